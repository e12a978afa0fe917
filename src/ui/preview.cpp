/*
 * Renders one still of the project at a small fixed size and paints it scaled into the widget.
 * Setting the project or the position ends in refresh(), which gets a background from
 * _video_frame(), renders, and stores the picture in `pixmap`; paintEvent() draws that stored
 * picture, so a repaint or resize needs no new render. The video reader stays open from one
 * refresh to the next, and `video_key` tells which path and size it was opened for.
 */
#include "ui/preview.h"

#include <QCloseEvent>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "media/child_process.h"
#include "media/media_error.h"
#include "media/video_background.h"
#include "models/framing.h"
#include "render/frame.h"

namespace tarvik::ui {

// The preview waits for a background frame on the interface thread: a decoder that gives nothing
// for this long is taken for broken and the cover shows instead.
constexpr std::chrono::milliseconds PREVIEW_STALL_LIMIT(5000);

std::pair<int, int> preview_size(int width, int height) {
    const bool portrait = height > width;
    // A square frame is composed for its own framing: the preview shows it square.
    const bool square = models::framing_of(width, height) == models::Framing::square;
#ifdef Q_OS_WIN
    // 1920 × 1080 gives 640 × 360 here and 1080 × 1920 gives 202 × 360; square is tested first, so
    // orientation does not matter to it.
    return square ? std::pair{360, 360} : portrait ? std::pair{202, 360} : std::pair{640, 360};
#else
    return square ? std::pair{540, 540} : portrait ? std::pair{304, 540} : std::pair{960, 540};
#endif
}

int preview_video_fps(int project_fps) {
    return std::clamp(project_fps, 12, 24);
}

QRect fitted_rect(QSize picture, QSize widget) {
    // A 960 × 540 picture in an 800 × 600 widget scales to 800 × 450 and lands at (0, 75).
    const QSize scaled = picture.scaled(widget, Qt::KeepAspectRatio);
    return {(widget.width() - scaled.width()) / 2, (widget.height() - scaled.height()) / 2, scaled.width(),
            scaled.height()};
}

PreviewWidget::PreviewWidget(QWidget* parent) : QWidget(parent) {
    setMinimumSize(640, 360);
}

PreviewWidget::~PreviewWidget() {
    _close_video_reader();
}

void PreviewWidget::configure(models::Project project_, const models::VisualizerPreset& preset_,
                              std::shared_ptr<const models::AudioAnalysis> analysis_) {
    // The reader and stalled_video_key are left alone: the same video at the same size keeps its
    // open decoder, or stays given up if it stalled.
    project = std::move(project_);
    preset = preset_;
    analysis = std::move(analysis_);
    position = 0.0;
    refresh();
}

void PreviewWidget::set_position(double seconds) {
    position = seconds;
    refresh();
}

void PreviewWidget::clear() {
    _close_video_reader();
    stalled_video_key.reset();
    project.reset();
    preset.reset();
    analysis.reset();
    position = 0.0;
    pixmap.reset();
    update();
}

void PreviewWidget::refresh() {
    if (!project || !preset || !analysis) {
        update();
        return;
    }
    const auto size = preview_size(project->width, project->height);
    const raster::RgbImage* background = _video_frame(size);
    const raster::RgbImage frame =
        render::render_frame(*project, *preset, *analysis, position, size, background);
    // QImage borrows the bytes here. The row length is passed because the rows are packed: 202
    // pixels take 606 bytes, where QImage would otherwise assume rows padded to 608.
    const QImage image(reinterpret_cast<const uchar*>(frame.data()), frame.width(), frame.height(),
                       qsizetype(frame.width()) * 3, QImage::Format_RGB888);
    // copy() takes the pixels out of `frame`, which is gone when this function returns.
    pixmap = QPixmap::fromImage(image.copy());
    update();
}

const raster::RgbImage* PreviewWidget::_video_frame(std::pair<int, int> size) {
    if (!project->video_path) {
        _close_video_reader();
        return nullptr;
    }
    const auto key = std::pair{project->video_path->string(), size};
    if (key == stalled_video_key) return nullptr;
    // Another key drops the record, so going to a different video and back tries the stalled one
    // again.
    stalled_video_key.reset();
    try {
        if (!video_reader || key != video_key) {
            // The old decoder is closed before the new one starts. The key is set after
            // construction succeeds, so a constructor that throws leaves no key behind.
            _close_video_reader();
            video_reader = std::make_unique<media::VideoFrameReader>(
                *project->video_path, size.first, size.second, preview_video_fps(project->fps), position,
                media::configured_stall_limit(PREVIEW_STALL_LIMIT));
            video_key = key;
        }
        return &video_reader->frame_at(position);
    } catch (const media::StallError&) {
        stalled_video_key = key;
    } catch (const std::filesystem::filesystem_error&) {
    } catch (const std::runtime_error&) {  // media errors, time-outs
    } catch (const std::invalid_argument&) {
    }
    // The frame goes on with the cover or the preset colour; the next refresh tries the video again,
    // unless its decoder stalled.
    _close_video_reader();
    return nullptr;
}

void PreviewWidget::_close_video_reader() {
    if (video_reader) video_reader->close();
    video_reader.reset();
    video_key.reset();
}

void PreviewWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (pixmap) {
        const QRect target = fitted_rect(pixmap->size(), size());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawPixmap(target,
                           pixmap->scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return;
    }
    painter.setPen(QColor(Qt::gray));
    painter.drawText(rect(), Qt::AlignCenter, empty_text);
}

void PreviewWidget::closeEvent(QCloseEvent* event) {
    // The configuration and the picture stay, so a refresh after closing opens the video again.
    _close_video_reader();
    QWidget::closeEvent(event);
}

}  // namespace tarvik::ui
