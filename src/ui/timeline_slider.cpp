/*
 * Maps between pixels and slider values from the geometry the current style reports, and uses that
 * mapping both to seek on a click and to place the clip's band. Every conversion works on the
 * handle's centre, so a clicked point, the handle and the band's ends agree.
 */
#include "ui/timeline_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionSlider>

namespace tarvik::ui {

TimelineSlider::TimelineSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

TimelineSlider::Track TimelineSlider::_track() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this),
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this),
            option.upsideDown};
}

int TimelineSlider::value_at(int x) const {
    const Track track = _track();
    // The centre can travel the groove less one handle width. With a 220 px groove at x 0, a 20 px
    // handle and a range of 0 … 1000, x = 110 gives offset 100 of 200, so value 500.
    const int span = track.groove.width() - track.handle.width();
    const int offset = x - track.groove.x() - track.handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), offset, span, track.upside_down);
}

int TimelineSlider::x_at(int value) const {
    const Track track = _track();
    const int span = track.groove.width() - track.handle.width();
    return track.groove.x() + track.handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, track.upside_down);
}

void TimelineSlider::set_stretch(std::optional<std::pair<int, int>> stretch) {
    if (stretch == stretch_) return;
    stretch_ = stretch;
    update();
}

void TimelineSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        const QPoint at = event->position().toPoint();
        if (!_track().handle.contains(at)) {
            setValue(value_at(at.x()));
            // setValue() alone does not emit sliderMoved outside a drag; sending it here lets
            // listeners treat the click like a drag step.
            emit sliderMoved(value());
        }
    }
    // The handle is now under the pointer, so the press goes on as the start of a drag.
    QSlider::mousePressEvent(event);
}

void TimelineSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (!stretch_) return;
    const Track track = _track();
    const int left = x_at(stretch_->first), right = x_at(stretch_->second);
    const int height = std::max(6, track.groove.height() / 2);
    QPainter painter(this);
    // The band stops short of the handle, so the position stays in sight over the clip.
    painter.setClipRegion(QRegion(rect()) - QRegion(track.handle));
    QColor colour = stretch_colour();
    colour.setAlpha(isEnabled() ? 220 : 90);
    // At least 2 px wide, so a stretch too short for the slider's resolution still shows.
    painter.fillRect(QRect(left, track.groove.center().y() - height / 2, std::max(2, right - left), height),
                     colour);
}

}  // namespace tarvik::ui
