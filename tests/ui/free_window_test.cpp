/*
 * Drives a FreeMainWindow inside the test process, through clicks, drops and the window's own
 * setters, and checks the widgets together with the project state behind them. The fixture gives
 * every test an empty settings store and its own temporary folder, where the songs, covers and
 * lyrics it needs are written before their paths go to the window. With an empty store the window
 * speaks Spanish, so expected texts are Spanish until a test picks or stores another language. A
 * test that provokes a message box creates its ModalWatcher before the call that opens the box.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QUrl>
#include <fstream>

#include "models/catalog.h"
#include "models/cover_palette.h"
#include "ui/drop_zone.h"
#include "ui/free_i18n.h"
#include "ui/free_window.h"
#include "ui/preview.h"
#include "ui_test_support.h"

namespace tarvik::ui {
namespace {

// Settings outlive a window, so they are cleared on both sides of a test: before, so that a
// leftover language cannot change the start-up texts, and after, so that nothing leaks into later
// tests.
class FreeWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::clear_settings();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test works with
        // paths into a folder that was not created.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { testing::clear_settings(); }

    // Only builds the path; the test has to create the file itself.
    std::filesystem::path file(const char* name) const { return dir.filePath(name).toStdString(); }
    static QString q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }
    // Must name the same organisation and application as the window, or the checks would look into
    // another store. QSettings objects for one store share their values within a process, so a
    // write by the window is seen here at once.
    static QSettings store() {
        return QSettings(QStringLiteral("Tarvik Studio"), QStringLiteral("Tarvik Studio Free"));
    }

    QTemporaryDir dir;
};

// Searches by the languageCode property, so neither the order nor the caption of the buttons
// matters. Callers dereference the result directly: pass only a code that has a button.
QPushButton* _language_button(FreeMainWindow& window, const char* code) {
    for (QPushButton* button : window.language_buttons)
        if (button->property("languageCode").toString() == QLatin1String(code)) return button;
    return nullptr;
}

// The enabled state of the controls of the state table, in its column order.
struct Controls {
    // The order counts: _controls() and the expected values in the tests fill these by position.
    // {true, true, true, true, false, false, true} means everything is enabled except master and
    // stop.
    bool play, timeline, create, original, master, stop, export_;
    friend bool operator==(const Controls&, const Controls&) = default;
};

// isEnabled() is also false when a parent widget is disabled, so this is the state the user meets,
// not just each control's own flag.
Controls _controls(const FreeMainWindow& w) {
    return {w.play_button->isEnabled(),     w.timeline->isEnabled(),      w.create_master_button->isEnabled(),
            w.original_button->isEnabled(), w.master_button->isEnabled(), w.stop_button->isEnabled(),
            w.export_button->isEnabled()};
}

// Lets GoogleTest print a failed comparison as seven digits, such as 1111001, in the column order
// above. It has to stay in the namespace of Controls to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Controls& c) {
    return out << c.play << c.timeline << c.create << c.original << c.master << c.stop << c.export_;
}

TEST_F(FreeWindowTest, FirstStartIsSpanishAndAPickedLanguageSurvivesARestart) {
    {
        // The inner block destroys this window before the next one is built, so the second can
        // take the language only from what was stored.
        FreeMainWindow window;
        EXPECT_EQ(window.language, "es");
        EXPECT_TRUE(_language_button(window, "es")->isChecked());
        EXPECT_EQ(window.files_group->title(), QString::fromUtf8("1 · Archivos"));
        EXPECT_EQ(window.cover_zone->path_label->text(), QString::fromUtf8("Arrastra aquí o haz clic"));
        // Showing the default does not write it; the key appears only once a button is clicked.
        EXPECT_FALSE(store().contains("language"));

        _language_button(window, "en")->click();
        EXPECT_EQ(store().value("language").toString(), QStringLiteral("en"));
        EXPECT_TRUE(_language_button(window, "en")->isChecked());
        EXPECT_FALSE(_language_button(window, "es")->isChecked());
        EXPECT_EQ(window.files_group->title(), QString::fromUtf8("1 · Files"));
        EXPECT_EQ(window.cover_zone->path_label->text(), QStringLiteral("Drop here or click"));
        EXPECT_EQ(window.master_status->text(), QStringLiteral("Load a song to try mastering."));
        EXPECT_EQ(window.play_button->text(), QString::fromUtf8("▶ Play"));
    }
    FreeMainWindow restarted;
    EXPECT_EQ(restarted.language, "en");
    EXPECT_TRUE(_language_button(restarted, "en")->isChecked());
    EXPECT_EQ(restarted.export_button->text(), QStringLiteral("Export Free video"));
}

TEST_F(FreeWindowTest, UnknownStoredLanguageShowsEnglishAndStaysStored) {
    // An unknown code falls back to English, while a missing one gives Spanish as in the test
    // above.
    store().setValue("language", "pt");
    FreeMainWindow window;
    EXPECT_EQ(window.language, "en");
    EXPECT_TRUE(_language_button(window, "en")->isChecked());
    EXPECT_EQ(window.title_label->text(), QStringLiteral("Title"));
    // The fallback is for display only: building the window must not overwrite the stored code.
    EXPECT_EQ(store().value("language").toString(), QStringLiteral("pt"));
}

TEST_F(FreeWindowTest, ClickingTheCheckedLanguageDoesNothing) {
    FreeMainWindow window;
    // No translation contains this word, so any pass that sets the texts again would wipe it out
    // and be noticed.
    window.files_group->setTitle("marker");
    _language_button(window, "es")->click();
    EXPECT_TRUE(_language_button(window, "es")->isChecked());
    EXPECT_FALSE(store().contains("language"));
    EXPECT_EQ(window.files_group->title(), QStringLiteral("marker"));  // not re-texted
}

TEST_F(FreeWindowTest, ShellAfterStartUp) {
    FreeMainWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarvik Studio Free"));
    EXPECT_EQ(window.size(), QSize(1320, 820));
    EXPECT_EQ(window.minimumSize(), QSize(1120, 700));  // the panel and the whole preview
    EXPECT_TRUE(window.styleSheet().startsWith("QWidget{background:#090c11;"));
    EXPECT_EQ(window.centralWidget()->objectName(), QStringLiteral("freeWorkspace"));
    EXPECT_TRUE(window.temporary_folder.isValid());
    EXPECT_TRUE(QFileInfo(window.temporary_folder.path()).fileName().startsWith("tarvik-free-master-"));
    EXPECT_EQ(window.brand_label->size(), QSize(310, 58));
    EXPECT_EQ(window.badge_label->text(), QStringLiteral("FREE"));

    EXPECT_EQ(_controls(window), (Controls{false, false, false, false, false, false, false}));
    EXPECT_EQ(window.master_status->text(),
              QString::fromUtf8("Carga una canción para probar la masterización."));
    EXPECT_FALSE(window.preview->pixmap);
    // The window is never shown here, so isVisible() would be false for every widget; isHidden()
    // tells whether this one was hidden explicitly.
    EXPECT_TRUE(window.progress_bar->isHidden());
    EXPECT_TRUE(window.export_time_label->isHidden());
    EXPECT_EQ(window.time_label->text(), QStringLiteral("00:00 / 00:00"));
    EXPECT_EQ(window.title_edit->text(), QString());
    EXPECT_EQ(window.artist_edit->text(), QStringLiteral("Your Artist"));
    EXPECT_EQ(window.base_project.artist, "Your Artist");

    // Fatal, because the lines below index into the vector.
    ASSERT_EQ(window.card_buttons.size(), models::PUBLIC_SHOWCASE_CATALOG.size());
    EXPECT_TRUE(window.card_buttons[0]->isChecked());
    EXPECT_EQ(window.card_buttons[0]->property("productId").toString(), QStringLiteral("pulse_ring"));
    EXPECT_EQ(window.card_buttons[3]->text(), QStringLiteral("Crimson Frame\nCinematic"));
    ASSERT_EQ(window.palette_buttons.size(), 4u);
    EXPECT_TRUE(window.palette_buttons[0]->isChecked());
    EXPECT_EQ(window.palette_buttons[1]->text(), QStringLiteral("Electric Cyan"));
    EXPECT_TRUE(window.palette_buttons[2]->styleSheet().contains("background:#D3A55F"));
    // This caption follows the language, whereas the colour name checked above stays English in a
    // Spanish window.
    EXPECT_EQ(window.palette_buttons[3]->text(), QString::fromUtf8("De la portada"));
}

TEST_F(FreeWindowTest, SongCoverLanguageAndAFailedSong) {
    const auto song = file("live.at.home.wav");
    const auto cover = file("cover.png");
    testing::make_song(song);
    testing::make_cover(cover);
    FreeMainWindow window;

    window._set_image(q(cover));  // cover first: nothing renders without a song
    EXPECT_FALSE(window.preview->pixmap);
    // The cover's own blue fills the "From cover" swatch.
    EXPECT_TRUE(window.palette_buttons[3]->styleSheet().contains(
        QString::fromStdString("background:" + models::cover_colours(cover)->spectrum)));
    EXPECT_FALSE(window.palette_buttons[3]->styleSheet().contains("#8C919A"));
    EXPECT_FALSE(window.export_button->isEnabled());

    // The analysis has finished when this returns; the checks below read its results without
    // waiting.
    window._set_audio(q(song));
    // Only the last extension is cut off: "live.at.home.wav" becomes "live.at.home".
    EXPECT_EQ(window.title_edit->text(), QStringLiteral("live.at.home"));
    EXPECT_EQ(window.base_project.title, "live.at.home");
    ASSERT_NE(window.analysis, nullptr);
    EXPECT_EQ(_controls(window), (Controls{true, true, true, true, false, false, true}));
    EXPECT_EQ(window.master_status->text(),
              QString::fromUtf8("Audio listo. La prueba crea 45 s sin cambiar el proyecto."));
    ASSERT_TRUE(window.preview->pixmap);
    EXPECT_EQ(window.preview->pixmap->size(), QSize(960, 540));
    EXPECT_DOUBLE_EQ(window.preview->position, 0.0);
    EXPECT_EQ(window.preview->project->title, "live.at.home");

    // A language change keeps the file names and the status text of the moment.
    window._set_language("de");
    EXPECT_TRUE(_language_button(window, "de")->isChecked());
    EXPECT_EQ(window.cover_zone->path_label->text(), QStringLiteral("cover.png"));
    EXPECT_EQ(window.audio_zone->path_label->text(), QStringLiteral("live.at.home.wav"));
    EXPECT_EQ(window.cover_zone->title_label->text(), QStringLiteral("COVER"));
    EXPECT_EQ(window.palette_buttons[3]->text(), QStringLiteral("Aus dem Cover"));
    // Once a song is loaded the status line keeps the language it was written in. The line shown
    // before any song is translated on a switch, as the first test checks.
    EXPECT_EQ(window.master_status->text(),
              QString::fromUtf8("Audio listo. La prueba crea 45 s sin cambiar el proyecto."));

    // A song that cannot be analysed: the old picture stays, re-rendered with the new title.
    const auto bad = file("broken.mp3");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the window opens it.
    std::ofstream(bad) << "this is not audio";
    testing::ModalWatcher watcher;
    window._set_audio(q(bad));
    // Fatal, since seen[0] is read next. An entry holds the box's title and text joined by '|',
    // and the title is German because that is the current language.
    ASSERT_EQ(watcher.seen.size(), 1);
    EXPECT_TRUE(watcher.seen[0].startsWith(QStringLiteral("Audio konnte nicht analysiert werden|")));
    EXPECT_EQ(window.analysis, nullptr);
    // Of the seven controls only the original button stays enabled after a failed analysis.
    EXPECT_EQ(_controls(window), (Controls{false, false, false, true, false, false, false}));
    EXPECT_EQ(window.audio_zone->path_label->text(), QStringLiteral("broken.mp3"));
    // The project takes the new path even though the analysis failed; the path is not rolled back
    // to the earlier song.
    EXPECT_EQ(window.base_project.audio_path, bad);
    ASSERT_TRUE(window.preview->pixmap);
    EXPECT_EQ(window.preview->project->title, "broken");
}

TEST_F(FreeWindowTest, SelectionMadeBeforeASongIsRenderedByTheFirstAnalysis) {
    const auto song = file("song.wav");
    testing::make_song(song);
    FreeMainWindow window;
    window.card_buttons[1]->click();     // tribal_totem
    window.palette_buttons[2]->click();  // gold
    EXPECT_EQ(window.selected_product_id, "tribal_totem");
    EXPECT_EQ(window.selected_palette_id, "gold");
    EXPECT_FALSE(window.preview->pixmap);

    window._set_audio(q(song));
    ASSERT_TRUE(window.preview->project);
    EXPECT_EQ(window.preview->project->preset_id, models::get_product("tribal_totem").preset_id);
    EXPECT_EQ(window.preview->project->effect_options["spectrum_color"], "#D3A55F");
    // The selection goes into the project handed to the preview, while base_project keeps the
    // default preset. Writing it into the base would let one selection carry over into the next.
    EXPECT_EQ(window.base_project.preset_id, models::Project{}.preset_id);  // the base is never configured

    // Typing re-renders with the new identity; an artist of spaces stays spaces.
    window.preview->set_position(1.0);
    // setText() emits textChanged but not textEdited, so this also needs the window to listen to
    // the former. The position was moved to 1.0 first so that finding 0.0 afterwards proves the
    // reset.
    window.artist_edit->setText("  ");
    EXPECT_EQ(window.preview->project->artist, "  ");
    EXPECT_DOUBLE_EQ(window.preview->position, 0.0);
}

TEST_F(FreeWindowTest, UndecodableCoverIsRefusedWhenItArrives) {
    const auto song = file("song.wav");
    const auto good = file("good.png");
    const auto bad = file("bad.png");
    testing::make_song(song);
    testing::make_cover(good);
    std::ofstream(bad) << "not an image";
    FreeMainWindow window;
    testing::ModalWatcher boxes;
    // Title and text as the watcher joins them. The tests compare only this beginning, because
    // further detail follows the blank line.
    const QString refusal = translate("es", "cover_error") + '|' + translate("es", "cover_unreadable") + "\n\n";

    window._set_image(q(bad));  // no cover yet: the zone asks for one again
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen.front().startsWith(refusal)) << boxes.seen.front().toStdString();
    EXPECT_FALSE(window.base_project.image_path);
    EXPECT_EQ(window.cover_zone->path_label->text(), translate("es", "drop"));

    window._set_audio(q(song));
    window._set_image(q(good));
    ASSERT_TRUE(window.preview->pixmap);
    // Taken as a QImage because images compare by pixel content, which QPixmap does not offer.
    const QImage before = window.preview->pixmap->toImage();
    // Forgets the first refusal, so that a count of 1 below stands for the second one alone.
    boxes.seen.clear();
    window._set_image(q(bad));  // the earlier cover and its picture stay
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen.front().startsWith(refusal));
    // A refused cover leaves the project, the label and the picture as they were, and export stays
    // possible.
    EXPECT_EQ(window.base_project.image_path, good);
    EXPECT_EQ(window.cover_zone->path_label->text(), QStringLiteral("good.png"));
    EXPECT_EQ(window.preview->pixmap->toImage(), before);
    EXPECT_TRUE(window.preview_status->isHidden());
    EXPECT_TRUE(window.export_button->isEnabled());
}

TEST_F(FreeWindowTest, DroppedCoverReachesTheProject) {
    const auto cover = file("Cover.JPG.png");
    testing::make_cover(cover);
    FreeMainWindow window;
    // The drop event keeps only a pointer to this object, so it has to live until the event has
    // been delivered.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(q(cover))});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // QWidget declares event() protected but QObject has it public; the call is virtual, so the
    // zone's own handling still runs.
    static_cast<QObject*>(window.cover_zone)->event(&drop);  // as a real drag delivers it
    EXPECT_EQ(window.base_project.image_path, cover);
    EXPECT_EQ(window.cover_zone->path_label->text(), QStringLiteral("Cover.JPG.png"));
}

TEST_F(FreeWindowTest, DroppedLyricsAndTheirOffsetReachThePreview) {
    const auto song = file("song.wav");
    testing::make_song(song);
    const auto lyrics = file("song.lrc");
    std::ofstream(lyrics) << "[00:00.00]Hello there\n";
    FreeMainWindow window;
    // The song comes first because the preview has no project to carry the lyrics until one is
    // analysed.
    window._set_audio(q(song));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(q(lyrics))});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(window.lyrics_zone)->event(&drop);
    EXPECT_EQ(window.base_project.lyrics_path, lyrics);
    EXPECT_EQ(window.lyrics_zone->path_label->text(), QStringLiteral("song.lrc"));
    ASSERT_TRUE(window.preview->project);
    EXPECT_EQ(window.preview->project->lyrics_path, lyrics);
    window.lyrics_offset_box->setValue(1.5);
    // at() throws when the key is missing, so an offset that never arrived cannot pass as a
    // default value.
    EXPECT_EQ(window.preview->project->effect_options.at("lyrics_offset"), 1.5);

    // A file that is no lyrics file says why and leaves the one before.
    const auto bad = file("bad.srt");
    std::ofstream(bad) << "1\nsoon --> later\nWords\n";
    testing::ModalWatcher watcher;
    window._set_lyrics(q(bad));
    ASSERT_EQ(watcher.seen.size(), 1);
    EXPECT_TRUE(watcher.seen[0].contains(QStringLiteral("bad.srt, line 2"))) << watcher.seen[0].toStdString();
    EXPECT_EQ(window.base_project.lyrics_path, lyrics);
}

}  // namespace
}  // namespace tarvik::ui
