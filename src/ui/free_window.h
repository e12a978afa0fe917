#pragma once
// The main window of Tarvik Studio Free: files, identity, gallery, palettes, mastering comparison,
// export and the live preview. All of its state is touched by the interface thread alone.
//
// The window's code is split by concern, all in this one class:
//   free_window.cpp            construction, layout, language, cover/song loading, gallery and preview
//                              wiring, export enabling
//   free_window_transport.cpp  playback transport and the mastering A/B comparison
//   free_window_export.cpp     export control and the close guard
//   free_window_keys.cpp       keyboard shortcuts, their tooltips, tab order and focus following
//   free_window_clip.cpp       the best moment on the timeline, its nudge, and the thumbnail choice
#include <QMainWindow>
#include <QMediaPlayer>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/audio_analysis.h"
#include "models/best_moment.h"
#include "models/project.h"
#include "ui/export_formats.h"
#include "ui/free_i18n.h"
#include "ui/transport_rules.h"

class QAction;
class QAudioOutput;
class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;

namespace tarvik::media {
class ExportThread;
class MasterThread;
}  // namespace tarvik::media

namespace tarvik::ui {

class AuditionPlayer;
class DropZone;
class PreviewWidget;

class FreeMainWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit FreeMainWindow(QWidget* parent = nullptr);
    ~FreeMainWindow() override;

    // ---- State, in construction order ----
    models::Project base_project;  // artist "Your Artist"; never handed out directly
    std::string selected_product_id = "pulse_ring";
    std::string selected_palette_id = "crimson";
    // The current song's analysis; immutable once made and shared read-only (preview, export worker).
    std::shared_ptr<const models::AudioAnalysis> analysis;
    // The running export worker, parented to the window. Non-null exactly while a worker runs: the
    // handlers of its end signals forget it (deleteLater, then null); the export-enabling rule relies
    // on that.
    media::ExportThread* export_thread = nullptr;
    std::optional<double> export_started_at;  // monotonic_seconds() at export start
    int export_percent = 0;
    // The videos of the running export still to start (all three formats go one after another), how
    // many it makes, and the files it has finished.
    std::vector<ExportJob> export_queue;
    int export_job_count = 0;
    QStringList exported_files;
    // The running export's project and analysis as they were at its start (a song loaded meanwhile
    // reaches none of its videos or thumbnails), the stretch it makes (absent: the whole song), the
    // project of the video being made (its thumbnail is drawn from it), and the thumbnails that could
    // not be written.
    std::optional<models::Project> export_project;
    std::shared_ptr<const models::AudioAnalysis> export_analysis;
    std::optional<models::Clip> export_clip;
    std::optional<models::Project> exporting_project;
    QStringList thumbnail_failures;
    // The song's best moment as the user has nudged it; absent without an analysis.
    std::optional<models::Clip> best_clip;
    QTimer export_timer;  // repeating, 500 ms, not started
    // The running mastering worker; same ownership as export_thread.
    media::MasterThread* master_thread = nullptr;
    std::optional<std::filesystem::path> master_preview_path;
    std::optional<std::filesystem::path> master_source_path;  // absolute, links resolved
    QTemporaryDir temporary_folder;               // "tarvik-free-master-…" in the system temp folder
    QAudioOutput* audio_output = nullptr;         // volume 0.85, not muted
    QMediaPlayer* player = nullptr;               // the song
    // The comparison's output: the song's opening and the sample from memory, volume 0.85. While it
    // plays the song player runs on muted, so the preview and the clock follow it as always.
    AuditionPlayer* audition = nullptr;
    LevelMatchGains master_level_match;           // of the present sample
    std::string master_ab_active = "original";    // "original" or "master"
    QSettings settings;                           // "Tarvik Studio" / "Tarvik Studio Free"
    std::string language;                         // a code of LANGUAGES

    // ---- Widgets (all owned by Qt's parent tree) ----
    QLabel* brand_label = nullptr;
    QLabel* badge_label = nullptr;
    QLabel* language_label = nullptr;
    QButtonGroup* language_group = nullptr;
    std::vector<QPushButton*> language_buttons;  // in LANGUAGES order
    QScrollArea* panel_scroll = nullptr;         // the panel's scrolling part, groups 1 to 6
    QGroupBox* files_group = nullptr;
    DropZone* cover_zone = nullptr;
    DropZone* audio_zone = nullptr;
    DropZone* lyrics_zone = nullptr;             // .lrc or .srt
    QLabel* lyrics_offset_label = nullptr;
    QDoubleSpinBox* lyrics_offset_box = nullptr;  // seconds, becomes lyrics_offset
    QGroupBox* identity_group = nullptr;
    QLabel* title_label = nullptr;
    QLabel* artist_label = nullptr;
    QLineEdit* title_edit = nullptr;
    QLineEdit* artist_edit = nullptr;
    QGroupBox* visualizer_group = nullptr;
    QButtonGroup* card_group = nullptr;
    std::vector<QPushButton*> card_buttons;  // in PUBLIC_SHOWCASE_CATALOG order
    QGroupBox* color_group = nullptr;
    QButtonGroup* palette_group = nullptr;
    std::vector<QPushButton*> palette_buttons;  // in PALETTES order
    QGroupBox* master_group = nullptr;
    QLabel* master_note = nullptr;
    QPushButton* create_master_button = nullptr;
    QPushButton* original_button = nullptr;
    QPushButton* master_button = nullptr;
    QPushButton* stop_button = nullptr;
    QCheckBox* level_match_box = nullptr;  // beside the A/B buttons, checked
    QLabel* master_status = nullptr;
    QGroupBox* export_group = nullptr;
    QComboBox* format_combo = nullptr;     // EXPORT_FORMATS, then all three
    QLabel* clip_label = nullptr;               // "Best moment: 01:30 – 02:00"
    QComboBox* clip_length_combo = nullptr;     // CLIP_LENGTHS
    QPushButton* clip_earlier_button = nullptr;  // the clip 1 s earlier
    QPushButton* clip_later_button = nullptr;    // the clip 1 s later
    QCheckBox* thumbnail_box = nullptr;         // each export also writes its thumbnail
    QPushButton* export_button = nullptr;  // object name "freePrimary"
    QPushButton* export_clip_button = nullptr;  // exports the best moment alone
    QProgressBar* progress_bar = nullptr;
    QLabel* export_time_label = nullptr;
    // Beside the progress bar, shown only while an export runs; asks the worker to stop.
    QPushButton* export_cancel_button = nullptr;
    PreviewWidget* preview = nullptr;
    // Under the preview: the message of a failed preview render, until the next render succeeds.
    QLabel* preview_status = nullptr;
    QPushButton* play_button = nullptr;
    QSlider* timeline = nullptr;   // 0 … 1000
    QLabel* time_label = nullptr;  // "00:00 / 00:00"

    // ---- Keyboard actions (free_window_keys.cpp); each carries its shortcut ----
    QAction* play_action = nullptr;           // Space, except in a text field
    QAction* seek_back_action = nullptr;      // Left: 5 s back
    QAction* seek_forward_action = nullptr;   // Right: 5 s on
    QAction* seek_start_action = nullptr;     // Home
    QAction* open_cover_action = nullptr;     // Ctrl+O
    QAction* open_song_action = nullptr;      // Ctrl+Shift+O
    QAction* export_action = nullptr;         // Ctrl+E
    QAction* ab_action = nullptr;             // M: Original and Master in turn
    QAction* cancel_export_action = nullptr;  // Esc, after a confirmation

    // ---- Shell (free_window.cpp) ----
    void _build();
    static std::filesystem::path _downloads_directory();
    void _browse_image();
    void _browse_audio();
    void _set_image(const QString& path);
    void _set_audio(const QString& path);
    void _set_language(const std::string& code);
    void _apply_language();
    QString _t(std::string_view key, const TextValues& values = {}) const;

    // ---- Lyrics (free_window_lyrics.cpp) ----
    void _build_lyrics(QBoxLayout* files_layout);
    void _browse_lyrics();
    void _set_lyrics(const QString& path);
    void _apply_lyrics_language();

    // ---- Gallery and preview wiring (free_window.cpp) ----
    void _select_product(const std::string& product_id);
    void _select_palette(const std::string& palette_id);
    // The "From cover" button in the language's words, filled with the cover's spectrum colour.
    void _show_cover_palette();
    void _project_changed();
    models::Project _configured_project();
    void _refresh_preview();
    void _update_export_state();
    // Moves the preview to `seconds`. A failed render keeps the previous picture and shows its message
    // under the preview; the transport calls this instead of preview->set_position.
    void _preview_set_position(double seconds);

    // ---- Transport and mastering comparison (free_window_transport.cpp) ----
    void _toggle_playback();
    void _player_state(QMediaPlayer::PlaybackState state);
    void _player_position(qint64 milliseconds);
    void _seek(int value);
    void _seek_seconds(double seconds);
    void _update_time(double seconds);
    void _clear_master_preview();
    void _create_master_preview();
    void _master_preview_ready(const QString& path);
    void _master_preview_failed(const QString& message);
    void _play_master_original();
    void _play_master_result();
    void _switch_master_ab(const std::string& target);
    void _stop_master_comparison();
    // The comparison's output ran past the sample's end.
    void _audition_finished();
    // Gives the comparison's output the level-matching gains when the toggle is on, else none.
    void _apply_level_match();

    // ---- Best moment and thumbnail (free_window_clip.cpp) ----
    // The clip's rows and the thumbnail choice above the export button, the clip button under it.
    void _build_clip(QBoxLayout* export_layout);
    void _apply_clip_language();
    // Finds the best moment of the current analysis at the chosen length (or clears it without one).
    void _find_best_moment();
    void _set_clip_length(int index);
    void _nudge_clip(double seconds);
    // The clip on the timeline and in its label.
    void _show_clip();
    // Writes the thumbnail beside a finished video when the choice is on; a failure is kept for the
    // completion and leaves the video alone.
    void _write_thumbnail(const QString& video);

    // ---- Export control and close guard (free_window_export.cpp) ----
    void _export();
    void _export_clip();
    // Asks for the destination and starts the export of `clip` (absent: the whole song); a clip's
    // proposed name ends in "-clip.mp4".
    void _start_export(const std::optional<models::Clip>& clip);
    void _set_export_format(int index);
    void _start_next_export();
    void _export_progress_changed(int percent);
    void _export_done(const QString& path);
    void _export_failed(const QString& message);
    void _export_cancelled();
    void _update_export_timer();
    static QString _format_elapsed(double seconds);

    // ---- Keyboard and focus (free_window_keys.cpp) ----
    void _build_keys();       // the actions, the tab order and the scroll area following the focus
    void _apply_key_texts();  // the tooltips that name the shortcuts, in the current language
    void _seek_by(double seconds);
    void _toggle_master_ab();
    void _confirm_cancel_export();
    // Scrolls the panel so the export's progress bar and time text are in view.
    void _show_export_progress();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Arrow keys stay with the gallery and palette buttons instead of seeking.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Shows a failed preview render's message; an empty text hides the status line.
    void _show_preview_failure(const QString& message);
    // The play button takes the width of its widest text in any language, so the slider never moves.
    void _fix_play_button_width();
    // Hides the texts a finished, failed or cancelled export left; a running export keeps its own.
    void _clear_export_end();
    // The completion box listing `paths` (one a line), with "Open folder" and "Play" (for `path`, the
    // last video) beside OK.
    void _show_export_done(const QString& paths, const QString& path);
    // The panel following the application's focus; cut first when the window goes, before its widgets.
    QMetaObject::Connection focus_follow_;
};

}  // namespace tarvik::ui
