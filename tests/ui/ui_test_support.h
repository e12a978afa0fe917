#pragma once
// Shared helpers of the widget tests: real media made with the media tool, settings reset and
// watchers that answer the window's message boxes and file dialogs.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <functional>

namespace tarvik::ui::testing {

// Empties the window's settings store.
void clear_settings();

// A short mono sine song made by the media tool (0.5 s is plenty for the analysis).
void make_song(const std::filesystem::path& path, double seconds = 1.0);

// A mono 48 kHz tone whose pitch tells the position: CHIRP_START_HZ + CHIRP_HZ_PER_SECOND × seconds.
inline constexpr double CHIRP_START_HZ = 300.0;
inline constexpr double CHIRP_HZ_PER_SECOND = 100.0;
void make_chirp_song(const std::filesystem::path& path, double seconds, double amplitude);

// A mono sine song, quiet except from `loud_from` to `loud_to` seconds.
void make_loud_stretch_song(const std::filesystem::path& path, double seconds, double loud_from, double loud_to);

// The number of pictures in the video stream of `path`, decoded by the media tool.
int video_frame_count(const std::filesystem::path& path);

// A small opaque PNG cover.
void make_cover(const std::filesystem::path& path, int width = 64, int height = 64);

// A short test-pattern video made by the media tool.
void make_video(const std::filesystem::path& path, int width = 160, int height = 90, double seconds = 1.0);

// Runs the event loop until `condition` holds or `timeout_ms` passed; whether it held.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 120'000);

// Closes every modal dialog that opens while it lives, recording "title|text" of each.
class ModalWatcher : public QObject {
  public:
    ModalWatcher();
    QStringList seen;

  private:
    QTimer timer_;
};

// Answers the save dialog: records the proposed file, then picks `answer` (or cancels when empty).
class SaveDialogAnswer : public QObject {
  public:
    explicit SaveDialogAnswer(QString answer);
    QString proposed, caption;

  private:
    QString answer_;
    QTimer timer_;
};

// Answers every message box that opens while it lives by clicking its button labelled `button`
// (OK when it has none), recording "title|text" and the box's button labels.
class MessageBoxAnswer : public QObject {
  public:
    explicit MessageBoxAnswer(QString button);
    QStringList seen;
    QStringList buttons;  // the labels of the last box, in the box's order

  private:
    QString button_;
    QTimer timer_;
};

}  // namespace tarvik::ui::testing
