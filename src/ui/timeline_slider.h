#pragma once
// The transport's slider: a click on the track puts the handle under the pointer and seeks there
// (a plain slider steps one page towards the click, leaving the handle and the time apart). It can
// mark a stretch of the song (the clip) as a band over its track.
#include <QColor>
#include <QSlider>
#include <optional>
#include <utility>

namespace tarvik::ui {

class TimelineSlider : public QSlider {
    Q_OBJECT

  public:
    explicit TimelineSlider(QWidget* parent = nullptr);

    // The value whose handle centre sits at `x` (widget coordinates), clamped to the range.
    int value_at(int x) const;
    // The x (widget coordinates) of the handle centre at `value`.
    int x_at(int value) const;

    // Marks the values from `stretch.first` to `stretch.second`; absent marks nothing.
    void set_stretch(std::optional<std::pair<int, int>> stretch);
    const std::optional<std::pair<int, int>>& stretch() const { return stretch_; }
    // The band's colour, drawn over the track.
    static QColor stretch_colour() { return QColor(0xe8, 0x9a, 0x3c); }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Track {
        QRect groove, handle;
        bool upside_down;
    };
    // The track and the handle where the style draws them now.
    Track _track() const;

    std::optional<std::pair<int, int>> stretch_;
};

}  // namespace tarvik::ui
