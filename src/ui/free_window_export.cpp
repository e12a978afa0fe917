// Export control and the close guard of FreeMainWindow.
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <system_error>

#include "media/export_thread.h"
#include "models/presets.h"
#include "ui/export_clip.h"
#include "ui/export_rules.h"
#include "ui/free_window.h"
#include "ui/window_rules.h"

namespace tarvik::ui {

namespace {

// Carries an export from the save dialog to the closing message. _start_export fixes the project,
// analysis and clip for the whole run and fills export_queue; _start_next_export takes one job at
// a time and gives it a worker thread of its own. The worker's signals come back as progress,
// done, failed or cancelled: done starts the next job or finishes, while the other two endings
// drop what is left of the queue. export_thread stays set while a worker is under way, and both
// cancelling and closeEvent go by it.
QString _qt_path(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }

// The cancel button shares a row with the progress bar; it is made the first time an export starts.
void _add_export_cancel_button(FreeMainWindow& window) {
    if (window.export_cancel_button) return;
    auto* layout = qobject_cast<QBoxLayout*>(window.export_group->layout());
    // Read before the bar is taken out, so the new row can go in at the same place.
    const int index = layout->indexOf(window.progress_bar);
    layout->removeWidget(window.progress_bar);
    auto* row = new QHBoxLayout();
    row->addWidget(window.progress_bar, 1);
    window.export_cancel_button = new QPushButton(QString::fromUtf8("✕"), window.export_group);
    window.export_cancel_button->hide();
    window.export_cancel_button->setToolTip(window._t("tip_cancel"));
    row->addWidget(window.export_cancel_button);
    layout->insertLayout(index, row);
    // The tab chain was laid before this button existed, so it is slipped in behind the export
    // button here.
    QWidget::setTabOrder(window.export_button, window.export_cancel_button);
    QObject::connect(window.export_cancel_button, &QPushButton::clicked, &window, [&window] {
        // This only asks the thread to stop; the panel is reset when the worker reports back
        // through _export_cancelled.
        if (window.export_thread) window.export_thread->requestInterruption();
    });
}

}  // namespace

void FreeMainWindow::_export() { _start_export(std::nullopt); }

void FreeMainWindow::_export_clip() {
    if (best_clip) _start_export(best_clip);
}

// Without a clip the whole song is exported. The state of the export is first touched after the
// dialog has returned a file, so backing out of it leaves the panel as it was.
void FreeMainWindow::_start_export(const std::optional<models::Clip>& clip) {
    if (!analysis || !base_project.audio_path) return;

    const std::filesystem::path folder = default_export_folder(_downloads_directory());
    std::error_code error;
    // A folder that already exists is no error here; the error_code form reports a failure without
    // throwing.
    std::filesystem::create_directories(folder, error);
    if (error) {
        // Without its folder the dialog would start nowhere useful; the export does not start.
        QMessageBox::critical(this, _t("export_error"),
                              _t("export_failed") + QStringLiteral("\n") + _qt_path(folder) + QStringLiteral("\n") +
                                  QString::fromStdString(error.message()));
        return;
    }

    QString name = default_export_file_name(title_edit->text());
    if (clip) name = clip_file_name(name);
    const QString proposal = _qt_path(folder / name.toStdU16String());
    const QString chosen =
        QFileDialog::getSaveFileName(this, _t("export_dialog"), proposal, QStringLiteral("MP4 (*.mp4)"));
    if (chosen.isEmpty()) return;
    const QString output = with_mp4_suffix(chosen);

    // Every job of this run works from these copies and not from base_project, so a change in the
    // panel cannot make the second video differ from the first.
    export_project = _configured_project();
    export_analysis = analysis;
    export_queue = export_jobs(*export_project, output);
    // The queue shrinks as jobs start, so the total is kept apart for the progress sum.
    export_job_count = int(export_queue.size());
    exported_files.clear();
    thumbnail_failures.clear();
    export_clip = clip;

    progress_bar->setValue(0);
    progress_bar->show();
    export_percent = 0;
    // Must be set before progress arrives, as _update_export_timer does nothing without it.
    export_started_at = monotonic_seconds();
    export_time_label->setText(_t("exporting"));
    export_time_label->show();
    export_timer.start();
    export_button->setEnabled(false);
    export_clip_button->setEnabled(false);
    setWindowTitle(window_title(export_percent));
    _add_export_cancel_button(*this);
    export_cancel_button->show();
    _show_export_progress();
    _start_next_export();
}

// Needs at least one job in the queue. The jobs of a run differ in size and output file; the rest
// comes from export_project.
void FreeMainWindow::_start_next_export() {
    const ExportJob job = export_queue.front();
    export_queue.erase(export_queue.begin());
    models::Project project = *export_project;
    project.width = job.width;
    project.height = job.height;
    auto* worker = new media::ExportThread(project, models::get_preset(project.preset_id), *export_analysis,
                                           job.output, std::nullopt, this);
    if (export_clip) worker->set_clip(*export_clip);
    // Moved only after the worker has been built from it. It keeps this job's width and height for
    // _write_thumbnail.
    exporting_project = std::move(project);
    // The worker reports from its own thread; with this window as the receiver, Qt queues the
    // calls to the window's thread, where widgets may be touched.
    connect(worker, &media::ExportThread::progress, this, [this](int percent) { _export_progress_changed(percent); });
    connect(worker, &media::ExportThread::completed, this, [this](const QString& path) { _export_done(path); });
    connect(worker, &media::ExportThread::failed, this, [this](const QString& message) { _export_failed(message); });
    connect(worker, &media::ExportThread::cancelled, this, [this] { _export_cancelled(); });
    // The end signals come from inside run(); the object goes only once the thread has really ended.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    export_thread = worker;
    worker->start();
}

void FreeMainWindow::_show_export_progress() {
    // The panel's layouts settle first, so the bar's place is known; once more after the posted
    // layout requests, which can still move it.
    const auto scroll_to = [this] {
        // The posted second call can arrive after a failure or a cancel has hidden the bar.
        if (progress_bar->isHidden()) return;
        export_group->layout()->activate();
        panel_scroll->widget()->layout()->activate();
        // The label goes first and the bar last, so the bar wins if the two do not fit together.
        panel_scroll->ensureWidgetVisible(export_time_label, 0, 10);
        panel_scroll->ensureWidgetVisible(progress_bar, 0, 10);
    };
    scroll_to();
    QTimer::singleShot(0, this, scroll_to);
}

void FreeMainWindow::_export_progress_changed(int percent) {
    // One bar for all the videos: each is its share of it.
    const int done = std::max(0, export_job_count - int(export_queue.size()) - 1);
    // With three jobs and the second at 50, one job waits in the queue, done is 3 - 1 - 1 = 1, and
    // the bar shows (100 + 50) / 3 = 50.
    export_percent = (done * 100 + std::clamp(percent, 0, 100)) / std::max(1, export_job_count);
    progress_bar->setValue(export_percent);
    setWindowTitle(window_title(export_percent));
    _update_export_timer();
}

void FreeMainWindow::_update_export_timer() {
    // No start time means no export is running, so a late call leaves the closing text alone.
    if (!export_started_at) return;
    export_time_label->setText(export_time_text(language, monotonic_seconds() - *export_started_at, export_percent));
    // A longer text may push the bar down; it is brought back unless the user scrolled away from it.
    const QRect bar(progress_bar->mapTo(panel_scroll->viewport(), QPoint(0, 0)), progress_bar->size());
    if (panel_scroll->viewport()->rect().intersects(bar)) _show_export_progress();
}

// Runs once for each finished video; only the last one, with the queue empty, gets to the closing
// steps.
void FreeMainWindow::_export_done(const QString& path) {
    exported_files.append(path);
    // Has to come before the next job starts, because that replaces exporting_project.
    _write_thumbnail(path);
    if (!export_queue.empty()) {
        // Only the pointer is let go; the old worker deletes itself once its thread has finished.
        export_thread = nullptr;
        _start_next_export();
        return;
    }
    // Taken before export_started_at is cleared below.
    const double elapsed = export_started_at ? monotonic_seconds() - *export_started_at : 0.0;
    export_timer.stop();
    export_thread = nullptr;
    if (export_cancel_button) export_cancel_button->hide();
    progress_bar->setValue(100);
    export_percent = 100;
    export_started_at.reset();
    export_time_label->setText(_t("completed", {{"elapsed", _format_elapsed(elapsed)}}));
    setWindowTitle(window_title(std::nullopt));
    _update_export_state();
    _show_export_done(exported_files.join(QStringLiteral("\n")), path);
    // The videos stand; a thumbnail that could not be written is told after them.
    if (!thumbnail_failures.isEmpty())
        QMessageBox::warning(this, _t("thumbnail_error"),
                             with_detail(_t("thumbnail_failed"), thumbnail_failures.join(QStringLiteral("\n\n"))));
}

// The first argument is the joined list for the text, the second the single file the buttons act
// on: after several videos, the last one.
void FreeMainWindow::_show_export_done(const QString& paths, const QString& path) {
    QMessageBox box(QMessageBox::Information, _t("export_done"), _t("video_created", {{"path", paths}}),
                    QMessageBox::Ok, this);
    QPushButton* open_folder = box.addButton(_t("open_folder"), QMessageBox::ActionRole);
    QPushButton* play = box.addButton(_t("play_video"), QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // The desktop's default handlers open the folder and play the video.
    if (box.clickedButton() == open_folder)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    else if (box.clickedButton() == play)
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void FreeMainWindow::_export_failed(const QString& message) {
    // One failed job ends the whole run. Videos already finished stay on disk, as nothing here
    // removes them.
    export_queue.clear();
    export_timer.stop();
    export_thread = nullptr;
    if (export_cancel_button) export_cancel_button->hide();
    export_started_at.reset();
    progress_bar->hide();
    export_time_label->setText(_t("export_failed"));
    setWindowTitle(window_title(std::nullopt));
    _update_export_state();
    // The box blocks until it is closed, so it comes after the panel is back in its resting state.
    QMessageBox::critical(this, _t("export_error"), message);
}

// Resets the same state as a failure but opens no box, since the user asked for the stop.
void FreeMainWindow::_export_cancelled() {
    export_queue.clear();
    export_timer.stop();
    export_thread = nullptr;
    if (export_cancel_button) export_cancel_button->hide();
    export_started_at.reset();
    progress_bar->hide();
    export_time_label->setText(_t("export_cancelled"));
    setWindowTitle(window_title(std::nullopt));
    _update_export_state();
}

QString FreeMainWindow::_format_elapsed(double seconds) { return format_elapsed(seconds); }

void FreeMainWindow::closeEvent(QCloseEvent* event) {
    // Held workers have not reported their end yet.
    if (export_thread) {
        QMessageBox::information(this, _t("close_export"), _t("close_export_body"));
        event->ignore();
        return;
    }
    if (master_thread) {
        QMessageBox::information(this, _t("close_master"), _t("close_master_body"));
        event->ignore();
        return;
    }
    // Playback stops and the mastered sample is deleted before the folder that holds it goes.
    _clear_master_preview();
    temporary_folder.remove();
    event->accept();
}

}  // namespace tarvik::ui
