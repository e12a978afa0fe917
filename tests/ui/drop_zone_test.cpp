/*
 * Sends hand-made drag and drop events to a DropZone and checks what it accepts, shows and
 * reports. The helpers build a list of local file URLs, wrap it in an event and return whether the
 * zone accepted it. The first URL alone decides, for a drag as well as for a drop. An accepted
 * drop emits file_selected and updates the label and tooltip, while a refused one leaves them as
 * they were.
 */
#include <gtest/gtest.h>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include "ui/drop_zone.h"

namespace tarvik::ui {
namespace {

const std::set<std::string> AUDIO = {".aac", ".m4a", ".mp3", ".wav", ".flac"};

// The paths need not exist, since the checks concern names. A caller that writes *_files(...) in
// an argument keeps the data alive until the full expression ends, which outlasts the event that
// points to it.
std::unique_ptr<QMimeData> _files(std::initializer_list<const char*> paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const char* path : paths) urls << QUrl::fromLocalFile(QString::fromUtf8(path));
    mime->setUrls(urls);
    return mime;
}

bool _drag_accepted(DropZone& zone, const QMimeData& mime) {
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Start from "ignored", so that a true result can come only from the zone's own handling.
    event.ignore();
    QCoreApplication::sendEvent(&zone, &event);
    return event.isAccepted();
}

// QWidget declares event() protected while QObject has it public, hence the cast. The call is
// virtual and still arrives at the zone's own handler.
bool _drop(DropZone& zone, const QMimeData& mime) {
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    // Straight to the widget: the application only routes drops that a real drag started.
    static_cast<QObject&>(zone).event(&event);
    return event.isAccepted();
}

TEST(DropZone, StartsWithTitleAndDefaultText) {
    DropZone zone("AUDIO", {".MP3"});
    EXPECT_EQ(zone.title_label->text(), QStringLiteral("AUDIO"));
    EXPECT_EQ(zone.title_label->objectName(), QStringLiteral("dropTitle"));
    EXPECT_EQ(zone.path_label->objectName(), QStringLiteral("dropPath"));
    EXPECT_EQ(zone.path_label->text(), QString::fromUtf8("Arrastra aquí o haz clic"));
    EXPECT_TRUE(zone.property("dropZone").toBool());
    EXPECT_TRUE(zone.acceptDrops());
    // Extensions are stored in lower case, whatever case the caller used.
    EXPECT_EQ(zone.extensions, std::set<std::string>{".mp3"});
}

TEST(DropZone, DragEnterLooksAtTheFirstUrlOnly) {
    DropZone zone("AUDIO", AUDIO);
    EXPECT_TRUE(_drag_accepted(zone, *_files({"/music/Track.MP3"})));
    // The same kinds of file in both orders: with the song first the drag is accepted, with the
    // cover first it is refused.
    EXPECT_TRUE(_drag_accepted(zone, *_files({"/music/a.wav", "/music/cover.png"})));
    EXPECT_FALSE(_drag_accepted(zone, *_files({"/music/cover.png", "/music/a.wav"})));
    EXPECT_FALSE(_drag_accepted(zone, *_files({"/music/cover.jpg"})));
    QMimeData text_only;
    // Plain text that looks like a song's path carries no URL and is refused.
    text_only.setText("/music/a.wav");
    EXPECT_FALSE(_drag_accepted(zone, text_only));
}

TEST(DropZone, DropTakesTheFirstFile) {
    DropZone zone("AUDIO", AUDIO);
    // The spy records emissions from here on, so it has to exist before the first drop.
    QSignalSpy selected(&zone, &DropZone::file_selected);
    EXPECT_TRUE(_drop(zone, *_files({"/music/Track.MP3", "/music/b.wav"})));
    ASSERT_EQ(selected.count(), 1);
    // First emission, first argument: the full path with its case kept. The label shows just the
    // file name and the tooltip the whole path.
    EXPECT_EQ(selected.at(0).at(0).toString(), QStringLiteral("/music/Track.MP3"));
    EXPECT_EQ(zone.path_label->text(), QStringLiteral("Track.MP3"));
    EXPECT_EQ(zone.toolTip(), QStringLiteral("/music/Track.MP3"));

    // A refused drop emits nothing, so the count stays at 1 and the earlier file remains on
    // display.
    EXPECT_FALSE(_drop(zone, *_files({"/music/cover.png", "/music/c.wav"})));
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(zone.path_label->text(), QStringLiteral("Track.MP3"));

    zone.clear_path("Drop here or click");
    EXPECT_EQ(zone.path_label->text(), QStringLiteral("Drop here or click"));
    EXPECT_TRUE(zone.toolTip().isEmpty());
}

}  // namespace
}  // namespace tarvik::ui
