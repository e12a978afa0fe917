#pragma once
// One export on its own Qt thread, reporting through queued signals.

#include <QString>
#include <QThread>
#include <filesystem>
#include <optional>

#include "models/audio_analysis.h"
#include "models/best_moment.h"
#include "models/presets.h"
#include "models/project.h"

namespace tarvik::media {

// run() calls export_video with copies of its inputs taken at construction (the project through
// snapshot(), so later edits of the caller's project never reach the export), the thread's
// interruption request as the cancellation and progress() as the progress report. It ends with
// exactly one of completed(output), cancelled() or failed(message). Not reused; the encoder it starts
// belongs to this thread.
class ExportThread : public QThread {
    Q_OBJECT
  public:
    ExportThread(const models::Project& project, const models::VisualizerPreset& preset,
                 const models::AudioAnalysis& analysis, const QString& output,
                 std::optional<double> duration_limit = std::nullopt, QObject* parent = nullptr);

    // Exports only this stretch of the song (ExportOptions::clip); called before start().
    void set_clip(const models::Clip& clip) { clip_ = clip; }

  signals:
    void progress(int percent);
    void completed(const QString& output);
    void failed(const QString& message);
    void cancelled();

  protected:
    void run() override;

  private:
    models::Project snapshot_;
    models::VisualizerPreset preset_;
    models::AudioAnalysis analysis_;
    std::filesystem::path output_;
    std::optional<double> duration_limit_;
    std::optional<models::Clip> clip_;
};

}  // namespace tarvik::media
