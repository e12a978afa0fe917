/*
 * Turns one blocking export_video call into a background job: the constructor copies the inputs on
 * the caller's thread, and run() maps a normal return or an exception to the closing signal.
 */
#include "media/export_thread.h"

#include <exception>

#include "media/exporter.h"

namespace tarvik::media {

ExportThread::ExportThread(const models::Project& project, const models::VisualizerPreset& preset,
                           const models::AudioAnalysis& analysis, const QString& output,
                           std::optional<double> duration_limit, QObject* parent)
    : QThread(parent),
      snapshot_(project.snapshot()),
      preset_(preset),
      analysis_(analysis),
      output_(output.toStdString()),
      duration_limit_(duration_limit) {}

void ExportThread::run() {
    ExportOptions options;
    options.duration_limit = duration_limit_;
    // Read on the new thread without a lock, so the clip has to be set before start().
    options.clip = clip_;
    options.progress_callback = [this](int percent) { emit progress(percent); };
    options.cancelled = [this] { return isInterruptionRequested(); };
    try {
        export_video(snapshot_, preset_, analysis_, output_, options);
        emit completed(QString::fromStdString(output_.string()));
    } catch (const ExportCancelled&) {
        // This handler stands ahead of the general one so that a cancelled export is not reported
        // as a failure.
        emit cancelled();
    } catch (const std::exception& error) {
        emit failed(QString::fromUtf8(reported_message(error)));
    }
}

}  // namespace tarvik::media
