// The window as a person uses it: shortcuts, the timeline, the export's progress in view and in the
// title, the look of disabled buttons, texts at the minimum size in every language, and the reasons
// given for songs and covers that cannot be used.
#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSlider>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "media/export_thread.h"
#include "models/catalog.h"
#include "ui/drop_zone.h"
#include "ui/export_rules.h"
#include "ui/free_i18n.h"
#include "ui/free_window.h"
#include "ui/preview.h"
#include "ui/timeline_slider.h"
#include "ui/transport_rules.h"
#include "ui_test_support.h"

namespace tarvik::ui {
namespace {

namespace fs = std::filesystem;
using testing::MessageBoxAnswer;
using testing::ModalWatcher;
using testing::SaveDialogAnswer;

// Records the addresses the desktop would be asked to open.
class DesktopOpener : public QObject {
    Q_OBJECT

  public:
    // The handler is found by name through the meta-object, so `open` has to stay Q_INVOKABLE with
    // exactly this spelling. The registration holds for the whole process, which is why the
    // destructor takes it back: a later file address must not be sent to a destroyed object.
    DesktopOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~DesktopOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    Q_INVOKABLE void open(const QUrl& url) { opened << url; }
    QList<QUrl> opened;
};

// Each test gets its own window and temporary folder, so files and state cannot pass from one test
// to the next. What could pass between them is the stored settings, which are cleared on both
// sides.
class WindowUse : public ::testing::Test {
  protected:
    // The settings go before the window is built, because the tests expect its starting state.
    // Several compare against the Spanish texts without choosing a language first.
    void SetUp() override {
        testing::clear_settings();
        ASSERT_TRUE(folder.isValid());
        window = std::make_unique<FreeMainWindow>();
    }
    void TearDown() override {
        if (window && window->export_thread) window->export_thread->requestInterruption();  // a failed test's
        // Both background threads have to be finished before the window is destroyed. The
        // interruption above is only a request, so the end of the thread still has to be waited
        // for.
        if (window) testing::wait_until([&] { return window->export_thread == nullptr && window->master_thread == nullptr; });
        testing::clear_settings();
    }

    fs::path root() const { return fs::path(folder.path().toStdString()); }
    static QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

    // Key events and shortcuts need the active window, so this waits for the activation instead of
    // assuming it. The helpers with ASSERT macros must return void, since those macros leave the
    // function with a plain return.
    void show_active(QSize size = {1320, 820}) {
        window->resize(size);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Each call writes the same song.wav again, so a second call replaces the first song under an
    // unchanged path. The analysis is expected to be there as soon as `_set_audio` returns, with
    // no waiting.
    void load_song(double seconds) {
        const fs::path song = root() / "song.wav";
        testing::make_song(song, seconds);
        window->_set_audio(q(song));
        ASSERT_TRUE(window->analysis);
    }
    void load_cover_and_song(double seconds) {
        const fs::path cover = root() / "cover.png";
        testing::make_cover(cover);
        window->_set_image(q(cover));
        load_song(seconds);
        window->base_project.width = 160;  // a tiny frame keeps a real export to a moment
        window->base_project.height = 90;
    }
    // Builds the expected label with the function for transport times, so a test checks the
    // position and not the format. It reads the analysis, so a song must have been loaded before.
    QString time_at(double seconds) const { return transport_time_text(seconds, window->analysis->duration); }

    // Declared before the window, so it is destroyed after it: the files stay on disk for as long
    // as the window may use them.
    QTemporaryDir folder;
    std::unique_ptr<FreeMainWindow> window;
};

// ---- Keyboard ----

TEST_F(WindowUse, ShortcutsReachTheirActions) {
    show_active();
    ModalWatcher dialogs;  // closes the browse dialogs that the two open keys show
    const std::pair<QKeySequence, QAction*> rows[] = {
        {QKeySequence(Qt::Key_Space), window->play_action},
        {QKeySequence(Qt::Key_Left), window->seek_back_action},
        {QKeySequence(Qt::Key_Right), window->seek_forward_action},
        {QKeySequence(Qt::Key_Home), window->seek_start_action},
        {QKeySequence(Qt::CTRL | Qt::Key_E), window->export_action},
        {QKeySequence(Qt::Key_M), window->ab_action},
        {QKeySequence(Qt::Key_Escape), window->cancel_export_action},
        {QKeySequence(Qt::CTRL | Qt::Key_O), window->open_cover_action},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), window->open_song_action},
    };
    // No cover or song is loaded here, yet each action must fire exactly once. A disabled QAction
    // does not trigger, so none of these may depend on files being present.
    for (const auto& [keys, action] : rows) {
        SCOPED_TRACE(keys.toString().toStdString());
        window->activateWindow();  // a closed dialog hands the activation back late
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // A focused button would normally take Space as a press of its own. Starting from one
        // shows that the window's shortcut wins over it.
        window->language_buttons[0]->setFocus();
        QSignalSpy triggered(action, &QAction::triggered);
        QTest::keySequence(window->language_buttons[0], keys);
        EXPECT_EQ(triggered.count(), 1);
    }
    // The order follows the rows: Ctrl+O comes before Ctrl+Shift+O. The exact list also shows that
    // the other seven keys open no dialog, for instance export without files or Escape without an
    // export.
    EXPECT_EQ(dialogs.seen, (QStringList{translate("es", "select_cover"), translate("es", "select_audio")}));
}

TEST_F(WindowUse, TextFieldsKeepTheirKeys) {
    show_active();
    window->title_edit->setFocus();
    // The spies are connected before any key is typed, so a space or an "m" that leaked out of the
    // field as a shortcut would be counted.
    QSignalSpy play(window->play_action, &QAction::triggered);
    QSignalSpy ab(window->ab_action, &QAction::triggered);
    QSignalSpy back(window->seek_back_action, &QAction::triggered);
    QTest::keyClicks(window->title_edit, QStringLiteral("a m"));
    QTest::keyClick(window->title_edit, Qt::Key_Left);
    QTest::keyClick(window->title_edit, Qt::Key_Home);
    EXPECT_EQ(window->title_edit->text(), QStringLiteral("a m"));
    // The cursor stands at 3 after typing, Left takes it to 2 and Home to 0. Reaching 0 shows that
    // Home was handled by the field and not by the seek to the start.
    EXPECT_EQ(window->title_edit->cursorPosition(), 0);
    EXPECT_EQ(play.count(), 0);
    EXPECT_EQ(ab.count(), 0);
    EXPECT_EQ(back.count(), 0);
}

TEST_F(WindowUse, TooltipsNameTheShortcutsInEveryLanguage) {
    for (const Language& language : LANGUAGES) {
        SCOPED_TRACE(std::string(language.code));
        window->_set_language(std::string(language.code));
        const std::pair<QWidget*, const char*> tips[] = {
            {window->play_button, "tip_play"},
            {window->timeline, "tip_timeline"},
            {window->cover_zone->title_label, "tip_cover"},
            {window->audio_zone->title_label, "tip_audio"},
            {window->export_button, "tip_export"},
            {window->master_button, "tip_ab"},
        };
        for (const auto& [widget, key] : tips) EXPECT_EQ(widget->toolTip(), translate(language.code, key)) << key;
    }
    // The loop compares the tooltips with the same table of texts that `translate` reads, so it
    // would accept a text that names no key. These two lines check the wording itself, including
    // the German name of the Ctrl key.
    EXPECT_TRUE(translate("de", "tip_cover").contains(QStringLiteral("Strg+O")));
    EXPECT_TRUE(translate("en", "tip_play").contains(QStringLiteral("Space")));
}

TEST_F(WindowUse, ArrowKeysAndHomeSeek) {
    load_song(12.0);
    show_active();
    window->play_button->setFocus();
    QTest::keyClick(window->play_button, Qt::Key_Right);
    // One step is 5 seconds, well inside the 12 second song. The label, the slider and the preview
    // are checked separately because all three have to follow the same seek.
    EXPECT_EQ(window->time_label->text(), time_at(5.0));
    EXPECT_EQ(window->timeline->value(), timeline_value(5.0, window->analysis->duration));
    EXPECT_DOUBLE_EQ(window->preview->position, 5.0);
    QTest::keyClick(window->play_button, Qt::Key_Home);
    EXPECT_EQ(window->time_label->text(), time_at(0.0));
    EXPECT_EQ(window->timeline->value(), 0);
    QTest::keyClick(window->play_button, Qt::Key_Left);  // never before the start
    EXPECT_EQ(window->time_label->text(), time_at(0.0));
}

TEST_F(WindowUse, TabRunsDownThePanelAndTheGalleryFollowsArrows) {
    // A small window makes the panel taller than its viewport, so the controls further down are
    // visible only if the focus scrolls the panel.
    show_active({1120, 700});
    window->language_buttons[0]->setFocus();
    // Tab from the language row: each next control lies lower in the panel and is scrolled into view;
    // a group of exclusive buttons is one stop, at its checked button (the arrows move inside it).
    QWidget* viewport = window->panel_scroll->viewport();
    int last_y = -1;
    std::vector<QWidget*> order;
    // The limit of 30 ends the loop even if Tab never leaves the panel. The normal way out is the
    // break, at the first control that is not inside it.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!window->panel_scroll->widget()->isAncestorOf(focus)) break;
        // Measured in the panel's content, which does not move when the panel scrolls, so
        // positions from different stops can be compared. The visibility check below uses viewport
        // coordinates instead, because there scrolling is what counts.
        const int content_y = focus->mapTo(window->panel_scroll->widget(), QPoint(0, 0)).y();
        EXPECT_GT(content_y, last_y) << focus->metaObject()->className() << " at stop " << order.size();
        last_y = content_y;
        order.push_back(focus);
        const QRect shown(focus->mapTo(viewport, QPoint(0, 0)), focus->size());
        EXPECT_TRUE(viewport->rect().contains(shown)) << order.size();
    }
    // Comparing the whole list also catches a stop too many or too few. Only the first card and
    // the first palette appear, as each of those groups is a single stop.
    EXPECT_EQ(order, (std::vector<QWidget*>{window->title_edit, window->artist_edit, window->card_buttons[0],
                                            window->palette_buttons[0], window->thumbnail_box}));

    // Down in the gallery selects the next card, Up the previous; the panel follows to the last card.
    QPushButton* first = window->card_buttons.front();
    first->click();
    // `click()` from code selects the card but does not move the keyboard focus to it, so the
    // focus is set separately before the arrow key is sent.
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Down);
    EXPECT_TRUE(window->card_buttons[1]->isChecked());
    // The buttons stand in catalog order, so button 1 must select catalog entry 1.
    EXPECT_EQ(window->selected_product_id, models::PUBLIC_SHOWCASE_CATALOG[1].id);
    EXPECT_EQ(QApplication::focusWidget(), window->card_buttons[1]);
    // Starts on card 1 and presses Down once more than needed. With three cards there are two
    // presses: the first reaches the last card, the second must leave it selected instead of
    // wrapping round to the first.
    for (std::size_t i = 1; i < window->card_buttons.size(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QPushButton* last = window->card_buttons.back();
    EXPECT_TRUE(last->isChecked());
    EXPECT_TRUE(viewport->rect().contains(QRect(last->mapTo(viewport, QPoint(0, 0)), last->size())));
    QTest::keyClick(last, Qt::Key_Up);
    EXPECT_TRUE(window->card_buttons[window->card_buttons.size() - 2]->isChecked());
    // Right in the palettes selects the next palette instead of seeking.
    window->palette_buttons[0]->setFocus();
    QSignalSpy seek(window->seek_forward_action, &QAction::triggered);
    QTest::keyClick(window->palette_buttons[0], Qt::Key_Right);
    EXPECT_EQ(seek.count(), 0);
    EXPECT_EQ(window->selected_palette_id, models::PALETTES[1].id);
}

// ---- Timeline ----

TEST_F(WindowUse, LengthShowsOnceAnalysedAndATrackClickSeeksThere) {
    load_song(3.5);
    // The length is cut down to whole seconds: 3.5 seconds shows as 00:03, not 00:04.
    EXPECT_EQ(window->time_label->text(), QStringLiteral("00:00 / 00:03"));
    load_song(12.0);
    show_active();
    // The window holds the slider under a more general type. The cast is unchecked, so it relies
    // on the window really creating a TimelineSlider, whose `value_at` is needed below.
    auto* slider = static_cast<TimelineSlider*>(window->timeline);
    const int x = slider->width() * 3 / 4;
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
    const int value = slider->value();
    // Three quarters of the way along is 750 on the slider's scale. The margin of 40 allows for
    // the handle, whose width takes a part of the track.
    EXPECT_NEAR(value, 750, 40);  // not one page step from 0
    EXPECT_EQ(value, slider->value_at(x));
    const double seconds = timeline_seconds(value, window->analysis->duration);
    EXPECT_EQ(window->time_label->text(), time_at(seconds));
    EXPECT_DOUBLE_EQ(window->preview->position, seconds);
    // The handle sits under the pointer.
    QStyleOptionSlider option;
    // The option is filled in by hand because QSlider's own method for it is protected. It needs
    // the real range and position, or the style would place the handle somewhere else.
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = value;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    EXPECT_LE(std::abs(handle.center().x() - x), 2) << handle.center().x() << " vs " << x;

    // A song that cannot be analysed shows no length of the song before it.
    ModalWatcher boxes;
    const fs::path empty = root() / "empty.mp3";
    // A temporary stream creates the file with no content and closes it within this statement.
    std::ofstream{empty};
    window->_set_audio(q(empty));
    EXPECT_EQ(window->time_label->text(), QStringLiteral("00:00 / 00:00"));
}

TEST_F(WindowUse, PlayButtonKeepsOneWidth) {
    show_active({1120, 700});
    // The width in the starting language is the reference. Each language and player state below
    // must give the same width, so the controls beside the button do not shift when its text
    // changes.
    const int width = window->play_button->width();
    for (const Language& language : LANGUAGES)
        for (const auto state : {QMediaPlayer::PlayingState, QMediaPlayer::PausedState}) {
            window->_set_language(std::string(language.code));
            // The state is handed straight to the window's handler, so the button's text changes
            // without a song or any real playback.
            window->_player_state(state);
            QApplication::processEvents();
            EXPECT_EQ(window->play_button->width(), width) << language.code << " " << int(state);
            // A constant width alone could be reached by cutting the longer texts, so it must also
            // cover what the button asks for in each language.
            EXPECT_GE(width, window->play_button->sizeHint().width()) << language.code;
        }
}

// ---- Looks and texts ----

double _mean_level(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += c.red() + c.green() + c.blue();
        }
    // The average of red, green and blue over all pixels, from 0 for black to 255 for white. The
    // factor 3.0 comes first so that the whole product is computed in floating point.
    return sum / (3.0 * image.width() * image.height());
}

TEST_F(WindowUse, DisabledButtonsLookDisabled) {
    show_active();
    for (QPushButton* button : {window->create_master_button, window->master_button, window->stop_button,
                                window->export_button, window->play_button}) {
        SCOPED_TRACE(button->text().toStdString());
        // With nothing loaded all five buttons start disabled. If one did not, the two pictures
        // would no longer compare a disabled look with an enabled one.
        ASSERT_FALSE(button->isEnabled());
        const QImage disabled = button->grab().toImage();
        button->setEnabled(true);
        const QImage enabled = button->grab().toImage();
        button->setEnabled(false);
        // Darker as a whole: a person sees it cannot be pressed.
        EXPECT_GT(_mean_level(enabled) - _mean_level(disabled), 6.0)
            << _mean_level(enabled) << " vs " << _mean_level(disabled);
    }
}

// The texts under `root` wider than the room their widget gives them.
QStringList _clipped_texts(QWidget* root) {
    QStringList clipped;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // `isVisibleTo` skips widgets that are hidden themselves or inside a hidden parent. A
        // widget that is merely scrolled out of view is still measured.
        if (!label->isVisibleTo(root) || label->text().isEmpty()) continue;
        const QRect box = label->contentsRect();
        const QFontMetrics metrics(label->font());
        // A wrapping label can break at any space, so only its single words have to fit the width.
        // A label without wrapping keeps its lines whole, so each line is measured.
        QStringList pieces = label->wordWrap() ? label->text().split(QRegularExpression(QStringLiteral("\\s+")))
                                               : label->text().split('\n');
        for (const QString& piece : pieces)
            if (metrics.horizontalAdvance(piece) > box.width()) clipped << "label: " + piece;
        // Words that fit one by one may still need more lines than the label has room for, which
        // shows only in the height.
        if (label->wordWrap() && label->heightForWidth(box.width()) > box.height())
            clipped << "label height: " + label->text();
    }
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty()) continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        QFont font = button->font();
        if (button->isCheckable()) {
            // Measured as when checked: a checked palette has a thicker border and heavier letters.
            option.state |= QStyle::State_On;
            font.setWeight(QFont::Black);
        }
        // The room left for the text after the style has taken away border and padding. The
        // button's full width would hide a text that runs into its padding.
        const QRect box = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QFontMetrics metrics(font);
        for (const QString& line : button->text().split('\n'))
            if (metrics.horizontalAdvance(line) > box.width())
                clipped << QStringLiteral("button: %1 (%2 > %3)").arg(line).arg(metrics.horizontalAdvance(line)).arg(box.width());
    }
    for (QGroupBox* group : root->findChildren<QGroupBox*>()) {
        if (!group->isVisibleTo(root)) continue;
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        option.textAlignment = group->alignment();
        const QRect box = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        // Two ways to lose a title are checked: the text is wider than the rectangle for it, or
        // that rectangle reaches outside the group box.
        if (QFontMetrics(group->font()).horizontalAdvance(group->title()) > box.width() ||
            !group->rect().contains(box))
            clipped << "group: " + group->title();
    }
    return clipped;
}

TEST_F(WindowUse, NothingClippedAtTheMinimumSizeInAnyLanguage) {
    show_active(window->minimumSize());
    // A layout or the window system may give another size than the one asked for. The checks below
    // mean something only if the window really is at its minimum.
    ASSERT_EQ(window->size(), window->minimumSize());
    // The preview is whole: its right edge stays inside the workspace's margin.
    const QRect preview(window->preview->mapTo(window.get(), QPoint(0, 0)), window->preview->size());
    EXPECT_LE(preview.right(), window->width() - 20) << preview.right();
    EXPECT_GE(window->preview->width(), 640);
    for (const Language& language : LANGUAGES) {
        SCOPED_TRACE(std::string(language.code));
        window->_set_language(std::string(language.code));
        for (const auto state : {QMediaPlayer::StoppedState, QMediaPlayer::PlayingState}) {
            // Stopped and playing are both tried because the play button's text depends on the
            // state, and either text may be the longer one in a given language.
            window->_player_state(state);
            QApplication::processEvents();
            const QStringList clipped = _clipped_texts(window.get());
            EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
            // The panel scrolls only up and down: anything wider than it would be cut at its right edge.
            EXPECT_LE(window->panel_scroll->widget()->minimumSizeHint().width(),
                      window->panel_scroll->viewport()->width());
        }
    }
}

// ---- Export ----

TEST_F(WindowUse, ExportProgressIsInViewAndInTheTitle) {
    load_cover_and_song(1.0);
    show_active(window->minimumSize());
    QWidget* viewport = window->panel_scroll->viewport();
    const auto in_view = [&](QWidget* widget) {
        return viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
    };
    // Scrolls to the files first, so that finding the progress bar in view later can only come
    // from the start of the export.
    window->panel_scroll->ensureWidgetVisible(window->files_group);
    ASSERT_FALSE(in_view(window->export_button));  // the minimum size hides the export group at first
    {
        // The answerer must exist before the click, because the save dialog runs inside it and
        // `click()` returns only after the dialog is closed. The block then ends it, before the
        // one for message boxes is set up.
        SaveDialogAnswer dialog(q(root() / "clip.mp4"));
        window->export_button->click();
    }
    // Set up before the test waits below, so it is in place when the export ends and the
    // completion box opens. It presses the button with this text.
    MessageBoxAnswer boxes(translate("es", "open_folder"));
    DesktopOpener desktop;
    ASSERT_TRUE(window->export_thread != nullptr);
    EXPECT_EQ(window->windowTitle(), window_title(0));
    EXPECT_EQ(window_title(42), QString::fromUtf8("42 % · Tarvik Studio Free"));
    // Starting the export has to scroll the panel by itself: the export button was out of view
    // just before the click.
    EXPECT_TRUE(in_view(window->progress_bar));
    EXPECT_TRUE(in_view(window->export_time_label));

    ASSERT_TRUE(testing::wait_until([&] { return !boxes.seen.isEmpty(); }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarvik Studio Free"));
    // The completion box offers the folder and the video beside OK; "Open folder" asks the desktop.
    EXPECT_TRUE(boxes.buttons.contains(translate("es", "open_folder")));
    EXPECT_TRUE(boxes.buttons.contains(translate("es", "play_video")));
    // Exactly one address is expected, and it is the folder that holds the video, not the video
    // file.
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(q(root()))});

    // The texts of the finished export go when a new song comes.
    EXPECT_TRUE(window->export_time_label->isVisible());
    load_song(1.0);
    // `isHidden` is true only for a widget that was explicitly hidden, so a label that is just
    // scrolled out of view would not pass.
    EXPECT_TRUE(window->export_time_label->isHidden());
    EXPECT_TRUE(window->progress_bar->isHidden());
}

TEST_F(WindowUse, PlayInTheCompletionBoxOpensTheVideo) {
    load_cover_and_song(1.0);
    show_active();
    {
        SaveDialogAnswer dialog(q(root() / "clip.mp4"));
        window->export_button->click();
    }
    MessageBoxAnswer boxes(translate("es", "play_video"));
    DesktopOpener desktop;
    ASSERT_TRUE(testing::wait_until([&] { return !boxes.seen.isEmpty(); }));
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(q(root() / "clip.mp4"))});
}

TEST_F(WindowUse, EscapeCancelsTheExportOnlyAfterConfirmation) {
    load_cover_and_song(1.0);
    // An encoder that never reads its frames keeps the export running until it is cancelled.
    const fs::path tool = root() / "ffmpeg";
    {
        // `exec` replaces the shell with sleep, so ending the started process ends the sleep too
        // and leaves no child behind. The block closes the file before it is run, since Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream script(tool);
        script << "#!/bin/sh\nexec sleep 600\n";
    }
    // A file made by a stream has no execute permission, so it must be added before the export can
    // start the script.
    fs::permissions(tool, fs::perms::owner_all);
    // Set before the export begins, so that the export picks up the script in place of the real
    // encoder.
    qputenv("BV_VISUALIZER_FFMPEG", q(tool).toUtf8());
    show_active();
    {
        SaveDialogAnswer dialog(q(root() / "never.mp4"));
        window->export_button->click();
    }
    ASSERT_TRUE(window->export_thread != nullptr);
    const auto press_escape = [&] {
        window->activateWindow();  // a closed dialog hands the activation back late
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_Escape);
    };
    {
        MessageBoxAnswer keep(translate("es", "cancel_export_no"));
        press_escape();
        // Checked as soon as the key press returns, so the question must be asked and answered
        // while the key is being handled.
        ASSERT_EQ(keep.seen.size(), 1);
        EXPECT_EQ(keep.seen.front(), translate("es", "cancel_export") + '|' + translate("es", "cancel_export_body"));
    }
    // Time for a wrongly started cancellation to take effect; without it the next check could pass
    // simply because the thread had not ended yet.
    QTest::qWait(50);
    EXPECT_TRUE(window->export_thread != nullptr);  // kept running
    {
        MessageBoxAnswer stop(translate("es", "cancel_export_yes"));
        press_escape();
        EXPECT_EQ(stop.seen.size(), 1);
    }
    // The result is stored first so that the variable is removed before the ASSERT, which would
    // otherwise leave the test with the script still set as encoder.
    const bool ended = testing::wait_until([&] { return window->export_thread == nullptr; });
    qunsetenv("BV_VISUALIZER_FFMPEG");
    ASSERT_TRUE(ended);
    EXPECT_EQ(window->export_time_label->text(), translate("es", "export_cancelled"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarvik Studio Free"));

    // The cancelled text goes when a new cover comes.
    const fs::path cover = root() / "second.png";
    testing::make_cover(cover);
    window->_set_image(q(cover));
    EXPECT_TRUE(window->export_time_label->isHidden());
}

// ---- Songs that cannot be used ----

TEST_F(WindowUse, BadSongsLeadWithAPlainReason) {
    const fs::path video = root() / "clip.mp4";
    testing::make_video(video);
    const fs::path song = root() / "whole.m4a";
    testing::make_song(song, 3.0);
    const auto bytes_of = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string song_bytes = bytes_of(song);
    // The content is a std::string, which knows its length, so the zero bytes inside media files
    // are written out in full. The extension never matches the problem: video.mp3 holds a video,
    // notes.mp3 plain text.
    const struct {
        const char* name;
        std::string content;
        const char* reason;
    } rows[] = {
        {"empty.mp3", "", "song_empty"},
        {"video.mp3", bytes_of(video), "song_no_audio"},
        {"notes.mp3", "Verse 1: la la la\n", "song_unreadable"},
        {"cut.m4a", song_bytes.substr(0, song_bytes.size() / 3), "song_cut_short"},
    };
    for (const char* code : {"es", "de"}) {
        window->_set_language(code);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(code) + " " + row.name);
            const fs::path path = root() / row.name;
            // The temporary stream is flushed and closed at the end of this statement, so the file
            // is complete before the window reads it.
            std::ofstream(path, std::ios::binary) << row.content;
            // A new watcher for each row, so that `seen` holds only this song's box and the count
            // of one is meaningful.
            ModalWatcher boxes;
            window->_set_audio(q(path));
            ASSERT_EQ(boxes.seen.size(), 1);
            // The watcher records a box as its title, a bar and its text. The title is cut off
            // here so that the text can be checked from its first character.
            const QString title = translate(code, "analysis_error") + '|';
            ASSERT_TRUE(boxes.seen.front().startsWith(title)) << boxes.seen.front().toStdString();
            const QString text = boxes.seen.front().mid(title.size());
            // The reason first, then the media layer's own message as the detail.
            EXPECT_TRUE(text.startsWith(translate(code, row.reason) + "\n\n")) << text.toStdString();
            // The same Spanish sentence is expected under German as well: the reason follows the
            // chosen language, the detail stays as the media layer worded it.
            EXPECT_TRUE(text.contains(QString::fromUtf8("FFmpeg no pudo decodificar el audio"))) << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace tarvik::ui

#include "window_use_test.moc"
