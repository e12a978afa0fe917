#pragma once
// The live preview: one rendered frame of the configured project, scaled to fit the widget.
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "models/audio_analysis.h"
#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"

namespace tarvik::media {
class VideoFrameReader;
}

namespace tarvik::ui {

// The fixed render size for a project of width × height: a quarter of 1080p (a ninth on Windows),
// portrait when the height is greater than the width, square for a square framing.
std::pair<int, int> preview_size(int width, int height);

// The background video's decoding rate for a project rate: clamped to 12 … 24.
int preview_video_fps(int project_fps);

// The top-left corner and size at which a picture of `picture` is drawn inside `widget`: the
// largest aspect-preserving fit, centred, offsets rounded down.
QRect fitted_rect(QSize picture, QSize widget);

class PreviewWidget : public QWidget {
    Q_OBJECT

  public:
    explicit PreviewWidget(QWidget* parent = nullptr);
    ~PreviewWidget() override;

    // Stores the three, goes back to 0 s and renders. A failed render throws and keeps the picture.
    void configure(models::Project project, const models::VisualizerPreset& preset,
                   std::shared_ptr<const models::AudioAnalysis> analysis);
    void set_position(double seconds);
    void clear();
    void refresh();

    std::optional<models::Project> project;
    std::optional<models::VisualizerPreset> preset;
    std::shared_ptr<const models::AudioAnalysis> analysis;
    double position = 0.0;
    std::optional<QPixmap> pixmap;
    std::unique_ptr<media::VideoFrameReader> video_reader;
    std::optional<std::pair<std::string, std::pair<int, int>>> video_key;
    // The key whose decoder stalled: it is not tried again until another video or size is asked for
    // (or clear()), since every try would hold the interface for the whole stall limit.
    std::optional<std::pair<std::string, std::pair<int, int>>> stalled_video_key;
    const QString empty_text = QString::fromUtf8("Añade portada y audio");

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    const raster::RgbImage* _video_frame(std::pair<int, int> size);
    void _close_video_reader();
};

}  // namespace tarvik::ui
