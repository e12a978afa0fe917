#pragma once
// The transport's slider: a click on the track puts the handle under the pointer and seeks there
// (a plain slider steps one page towards the click, leaving the handle and the time apart).
#include <QSlider>

namespace tarvik::ui {

class TimelineSlider : public QSlider {
    Q_OBJECT

  public:
    explicit TimelineSlider(QWidget* parent = nullptr);

    // The value whose handle centre sits at `x` (widget coordinates), clamped to the range.
    int value_at(int x) const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace tarvik::ui
