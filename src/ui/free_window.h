#pragma once
// The main window of Tarvik Studio Free: files, identity, gallery, palettes, mastering comparison,
// export and the live preview. All of its state is touched by the interface thread alone.
//
// The window's code is split by concern, all in this one class:
//   free_window.cpp            construction, layout, language, cover/song loading, gallery and preview
//                              wiring, export enabling
//   free_window_transport.cpp  playback transport and the mastering A/B comparison
//   free_window_export.cpp     export control and the close guard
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
#include "models/project.h"
#include "ui/export_formats.h"
#include "ui/free_i18n.h"

class QAudioOutput;
class QButtonGroup;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace tarvik::media {
class ExportThread;
class MasterThread;
}  // namespace tarvik::media

namespace tarvik::ui {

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
    QTimer export_timer;  // repeating, 500 ms, not started
    // The running mastering worker; same ownership as export_thread.
    media::MasterThread* master_thread = nullptr;
    std::optional<std::filesystem::path> master_preview_path;
    std::optional<std::filesystem::path> master_source_path;  // absolute, links resolved
    QTemporaryDir temporary_folder;               // "tarvik-free-master-…" in the system temp folder
    QAudioOutput* audio_output = nullptr;         // volume 0.85, not muted
    QMediaPlayer* player = nullptr;               // the song
    QAudioOutput* master_audio_output = nullptr;  // volume 0.85, muted
    QMediaPlayer* master_player = nullptr;        // the mastered sample
    std::string master_ab_active = "original";    // "original" or "master"
    QSettings settings;                           // "Tarvik Studio" / "Tarvik Studio Free"
    std::string language;                         // a code of LANGUAGES

    // ---- Widgets (all owned by Qt's parent tree) ----
    QLabel* brand_label = nullptr;
    QLabel* badge_label = nullptr;
    QLabel* language_label = nullptr;
    QButtonGroup* language_group = nullptr;
    std::vector<QPushButton*> language_buttons;  // in LANGUAGES order
    QGroupBox* files_group = nullptr;
    DropZone* cover_zone = nullptr;
    DropZone* audio_zone = nullptr;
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
    QLabel* master_status = nullptr;
    QGroupBox* export_group = nullptr;
    QComboBox* format_combo = nullptr;     // EXPORT_FORMATS, then all three
    QPushButton* export_button = nullptr;  // object name "freePrimary"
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

    // ---- Gallery and preview wiring (free_window.cpp) ----
    void _select_product(const std::string& product_id);
    void _select_palette(const std::string& palette_id);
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
    void _update_time(double seconds);
    void _clear_master_preview();
    void _create_master_preview();
    void _master_preview_ready(const QString& path);
    void _master_preview_failed(const QString& message);
    void _play_master_original();
    void _play_master_result();
    void _switch_master_ab(const std::string& target);
    void _stop_master_comparison();

    // ---- Export control and close guard (free_window_export.cpp) ----
    void _export();
    void _set_export_format(int index);
    void _start_next_export();
    void _export_progress_changed(int percent);
    void _export_done(const QString& path);
    void _export_failed(const QString& message);
    void _export_cancelled();
    void _update_export_timer();
    static QString _format_elapsed(double seconds);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Shows a failed preview render's message; an empty text hides the status line.
    void _show_preview_failure(const QString& message);
};

}  // namespace tarvik::ui
