#pragma once
// A frame that takes one file by drag and drop and shows its name.
#include <QFrame>
#include <QString>
#include <set>
#include <string>

class QLabel;
class QMimeData;

namespace tarvik::ui {

inline constexpr const char* DROP_ZONE_DEFAULT_TEXT = "Arrastra aquí o haz clic";

class DropZone : public QFrame {
    Q_OBJECT

  public:
    // `extensions` carry their leading dot; they are stored lower-cased.
    DropZone(const QString& title, const std::set<std::string>& extensions, QWidget* parent = nullptr);

    bool accepts(const QString& path) const;
    void set_path(const QString& path);
    void clear_path(const QString& message = QString::fromUtf8(DROP_ZONE_DEFAULT_TEXT));

    std::set<std::string> extensions;
    QLabel* title_label = nullptr;
    QLabel* path_label = nullptr;

  signals:
    void file_selected(const QString& path);
    // A mouse press of any button; the window opens the zone's browse dialog.
    void clicked();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    // The local path of the drag's first URL, empty when it carries none.
    static QString _first_path(const QMimeData* mime);
};

}  // namespace tarvik::ui
