/*
 * A frame widget that takes one local file by drag and drop and reports clicks to its owner. Drag
 * enter and drop apply the same path and suffix test, and a successful drop updates the labels
 * before it emits file_selected. A click opens nothing here; it only emits a signal.
 */
#include "ui/drop_zone.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

#include "ui/window_rules.h"

namespace tarvik::ui {

DropZone::DropZone(const QString& title, const std::set<std::string>& extensions_, QWidget* parent)
    : QFrame(parent) {
    // Taken by value because set elements are const; suffixes that differ only in case end up the
    // same.
    for (std::string suffix : extensions_) {
        std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        extensions.insert(suffix);
    }
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setProperty("dropZone", true);

    title_label = new QLabel(title, this);
    title_label->setObjectName("dropTitle");
    path_label = new QLabel(QString::fromUtf8(DROP_ZONE_DEFAULT_TEXT), this);
    path_label->setObjectName("dropPath");
    path_label->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_label);
    layout->addWidget(path_label);
}

bool DropZone::accepts(const QString& path) const {
    // Going through UTF-16 keeps non-ASCII names intact on Windows, where a narrow string would be
    // read in the local code page.
    return suffix_accepted(std::filesystem::path(path.toStdU16String()), extensions);
}

void DropZone::set_path(const QString& path) {
    // Changes the display only and emits nothing, so an owner can call it from a file_selected
    // handler without a loop.
    path_label->setText(QFileInfo(path).fileName());
    setToolTip(path);
}

void DropZone::clear_path(const QString& message) {
    path_label->setText(message);
    setToolTip(QString());
}

QString DropZone::_first_path(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls() || mime->urls().isEmpty()) return {};
    // Further files are ignored. A URL that is not a local file gives an empty string, which both
    // handlers refuse.
    return mime->urls().first().toLocalFile();
}

void DropZone::dragEnterEvent(QDragEnterEvent* event) {
    const QString path = _first_path(event->mimeData());
    if (!path.isEmpty() && accepts(path))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropZone::dropEvent(QDropEvent* event) {
    const QString path = _first_path(event->mimeData());
    if (path.isEmpty() || !accepts(path)) {
        event->ignore();
        return;
    }
    // Shown before the signal, so a handler that rejects the file can call clear_path and have the
    // last word.
    set_path(path);
    emit file_selected(path);
    event->acceptProposedAction();
}

void DropZone::mousePressEvent(QMouseEvent* event) {
    // Any mouse button counts, and the signal comes on press, not on release.
    event->accept();
    emit clicked();
}

}  // namespace tarvik::ui
