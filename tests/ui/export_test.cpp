// Export control and the close guard: the plain rules, then the window running real, tiny exports.
#include <QFile>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ui/export_formats.h"
#include "ui/export_rules.h"
#include "ui/free_i18n.h"
#include "ui/free_window.h"
#include "ui/preview.h"
#include "ui/window_rules.h"
#include "ui_test_support.h"

namespace tarvik::ui {
namespace {

namespace fs = std::filesystem;
using testing::ModalWatcher;
using testing::SaveDialogAnswer;

// ---- Plain rules ----

TEST(ExportRules, TimeTextWaitsForTwoPercent) {
    // Below 2 % there is no estimate at all, only the elapsed time. The fraction of the 30.4 s is
    // cut off there, not rounded.
    EXPECT_EQ(export_time_text("en", 30.4, 0), QString::fromUtf8("Elapsed: 00:30 · Calculating time remaining…"));
    EXPECT_EQ(export_time_text("en", 30.4, 1), QString::fromUtf8("Elapsed: 00:30 · Calculating time remaining…"));
    // The rest is elapsed × (100 − percent) / percent: 30.4 × 98 / 2 = 1489.6 s, shown as 24:49
    // because the fraction is cut. Had the elapsed time been cut to 30 s first, the result would
    // be the 24:30 of the next case.
    EXPECT_EQ(export_time_text("en", 30.4, 2),
              QString::fromUtf8("Elapsed: 00:30 · Approx. remaining: 24:49 · 2%"));
    EXPECT_EQ(export_time_text("en", 30.0, 2), QString::fromUtf8("Elapsed: 00:30 · Approx. remaining: 24:30 · 2%"));
    // The hours field appears once a time reaches 3600 s; shorter times keep the minutes and
    // seconds form.
    EXPECT_EQ(export_time_text("en", 3600, 50), QString::fromUtf8("Elapsed: 01:00:00 · Approx. remaining: 01:00:00 · 50%"));
    EXPECT_EQ(export_time_text("en", 90, 100), QString::fromUtf8("Elapsed: 01:30 · Approx. remaining: 00:00 · 100%"));
}

// Colon, slash and dot each become one underscore, so a title can neither add a folder level nor
// pass for a suffix. Letters outside ASCII stay as they are, and an empty or blank title falls
// back to a fixed name.
TEST(ExportRules, DefaultDestination) {
    EXPECT_EQ(default_export_folder("/home/ana/Downloads"), fs::path("/home/ana/Downloads/Tarvik Studio Free"));
    const std::pair<const char*, const char*> names[] = {
        {"Intro: Part 1/2", "Intro_ Part 1_2.mp4"},
        {"", "Tarvik Free.mp4"},
        {" \t ", "Tarvik Free.mp4"},
        {"Café Ñu", "Café Ñu.mp4"},
        {"月光 2", "月光 2.mp4"},
        {"a.b", "a_b.mp4"},
    };
    for (const auto& [title, name] : names)
        EXPECT_EQ(default_export_file_name(QString::fromUtf8(title)), QString::fromUtf8(name)) << title;
}

// ---- The window ----

class ExportWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // Settings are cleared before the window is built, so a language or choice saved by an
        // earlier test cannot change the texts expected here.
        testing::clear_settings();
        ASSERT_TRUE(folder.isValid());
        cover = root() / "cover.png";
        song = root() / "song.wav";
        testing::make_cover(cover);
        testing::make_song(song, 1.0);
        window = std::make_unique<FreeMainWindow>();
        window->show();
        window->_set_image(q(cover));
        window->_set_audio(q(song));
        // The analysis is ready as soon as _set_audio returns, so no test has to wait for it.
        ASSERT_TRUE(window->analysis);
        // A tiny frame keeps a real export to a moment.
        window->base_project.width = 160;
        window->base_project.height = 90;
        ASSERT_TRUE(window->export_button->isEnabled());
    }
    void TearDown() override {
        // Waits for either worker before the fixture destroys the window. The guard covers a SetUp
        // that stopped at an assertion before the window was made.
        if (window) testing::wait_until([&] { return window->export_thread == nullptr && window->master_thread == nullptr; });
    }

    fs::path root() const { return fs::path(folder.path().toStdString()); }
    static QString q(const fs::path& path) { return QString::fromStdString(path.string()); }
    // With cleared settings the window starts in Spanish, so the expected texts are looked up with
    // "es".
    QString t(std::string_view key, const TextValues& values = {}) const { return translate("es", key, values); }

    // Starts an export into `answer` through the real button and dialog.
    void start_export(const QString& answer) {
        // The answer must be in place before the click, because the click returns only after the
        // save dialog has been dealt with. What the dialog proposed is copied out before the
        // helper goes out of scope.
        SaveDialogAnswer dialog(answer);
        window->export_button->click();
        proposed = dialog.proposed;
        caption = dialog.caption;
    }

    // Declared before the window, so it is destroyed after it: the song, the cover and the outputs
    // stay on disk for as long as the window lives.
    QTemporaryDir folder;
    fs::path cover, song;
    std::unique_ptr<FreeMainWindow> window;
    QString proposed, caption;
};

TEST_F(ExportWindow, ExportRunsToCompletion) {
    // The title carries a colon and a slash to show that the proposed file name goes through the
    // same replacement as the plain rule above.
    window->title_edit->setText(QStringLiteral("Intro: Part 1/2"));
    const fs::path default_folder = window->_downloads_directory() / "Tarvik Studio Free";

    start_export({});  // cancelled dialog: nothing starts, the folder is made
    EXPECT_EQ(caption, t("export_dialog"));
    EXPECT_EQ(proposed, q(default_folder / "Intro_ Part 1_2.mp4"));
    EXPECT_TRUE(fs::is_directory(default_folder));
    EXPECT_EQ(window->export_thread, nullptr);
    EXPECT_TRUE(window->progress_bar->isHidden());

    start_export(q(root() / "clip"));  // no suffix: ".mp4" is added
    ModalWatcher boxes;  // made after the save dialog, which it would close
    const fs::path output = root() / "clip.mp4";
    ASSERT_TRUE(window->export_thread != nullptr);
    EXPECT_FALSE(window->export_button->isEnabled());
    EXPECT_TRUE(window->progress_bar->isVisible());
    EXPECT_TRUE(window->export_time_label->isVisible());
    EXPECT_EQ(window->export_time_label->text(), t("exporting"));
    ASSERT_TRUE(window->export_cancel_button != nullptr);
    EXPECT_TRUE(window->export_cancel_button->isVisible());
    EXPECT_TRUE(window->export_timer.isActive());

    EXPECT_FALSE(window->close());  // refused while the export runs
    ASSERT_FALSE(boxes.seen.isEmpty());
    EXPECT_EQ(boxes.seen.front(), t("close_export") + '|' + t("close_export_body"));
    EXPECT_TRUE(window->isVisible());
    // Drops the refusal box, so that the wait below ends on the completion box and not on this
    // one.
    boxes.seen.clear();

    ASSERT_TRUE(testing::wait_until([&] { return window->export_thread == nullptr; }));
    // The box is awaited apart from the thread, since the thread pointer can be cleared before the
    // box has been seen.
    ASSERT_TRUE(testing::wait_until([&] { return !boxes.seen.isEmpty(); }));
    EXPECT_EQ(boxes.seen.front(), t("export_done") + '|' + t("video_created", {{"path", q(output)}}));
    EXPECT_TRUE(fs::file_size(output) > 0);
    EXPECT_EQ(window->progress_bar->value(), 100);
    EXPECT_TRUE(window->progress_bar->isVisible());
    // Filling in an empty elapsed time leaves just the words before it, so the check does not
    // depend on how long the export took.
    EXPECT_TRUE(window->export_time_label->text().startsWith(t("completed", {{"elapsed", ""}})));
    EXPECT_TRUE(window->export_button->isEnabled());
    EXPECT_FALSE(window->export_cancel_button->isVisible());
    EXPECT_FALSE(window->export_timer.isActive());
    EXPECT_FALSE(window->export_started_at);

    // The path is copied while the folder exists, because an accepted close deletes the folder
    // although the window object lives on.
    const QString temporary = window->temporary_folder.path();
    ASSERT_TRUE(QFileInfo::exists(temporary));
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(QFileInfo::exists(temporary));
}

TEST_F(ExportWindow, CancelButtonStopsTheExport) {
    start_export(q(root() / "cancelled.MP4"));
    ModalWatcher boxes;
    // Still set even if the worker is already done: its end is handled by the event loop, which
    // has not run since the click.
    ASSERT_TRUE(window->export_thread != nullptr);
    window->export_cancel_button->click();
    ASSERT_TRUE(testing::wait_until([&] { return window->export_thread == nullptr; }));
    EXPECT_EQ(window->export_time_label->text(), t("export_cancelled"));
    EXPECT_TRUE(window->progress_bar->isHidden());
    EXPECT_FALSE(window->export_cancel_button->isVisible());
    EXPECT_TRUE(window->export_button->isEnabled());
    // Looks for a leftover under the chosen name and under the name with a second suffix, in case
    // the upper-case one was not recognised.
    EXPECT_FALSE(fs::exists(root() / "cancelled.MP4"));
    EXPECT_FALSE(fs::exists(root() / "cancelled.MP4.mp4"));
    // Gives a late box time to appear; without the pause the empty list would prove little. A
    // cancel by the user is reported in the label alone.
    QTest::qWait(50);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(", ").toStdString();
}

TEST_F(ExportWindow, FailureShowsTheWorkersMessage) {
    // A media tool that fails at once, forced through the tool's environment variable.
    const fs::path tool = root() / "ffmpeg";
    {
        // The inner scope closes the script before it is run: its text must be flushed, and Linux
        // refuses to execute a file that is still open for writing.
        QFile script(q(tool));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 'encoder exploded' >&2\nexit 1\n");
    }
    fs::permissions(tool, fs::perms::owner_all);
    qputenv("BV_VISUALIZER_FFMPEG", q(tool).toUtf8());
    start_export(q(root() / "broken.mp4"));
    ModalWatcher boxes;
    // The result is kept and asserted only after the variable is unset. An assertion here would
    // return early and leave the failing tool in force for later tests.
    const bool ended = testing::wait_until([&] { return window->export_thread == nullptr; });
    qunsetenv("BV_VISUALIZER_FFMPEG");
    ASSERT_TRUE(ended);
    ASSERT_TRUE(testing::wait_until([&] { return !boxes.seen.isEmpty(); }));
    EXPECT_TRUE(boxes.seen.front().startsWith(t("export_error") + '|')) << boxes.seen.front().toStdString();
    // The script's error output has to reach the user inside the box, not just a general failure
    // text.
    EXPECT_TRUE(boxes.seen.front().contains("encoder exploded")) << boxes.seen.front().toStdString();
    EXPECT_EQ(window->export_time_label->text(), t("export_failed"));
    EXPECT_TRUE(window->progress_bar->isHidden());
    EXPECT_TRUE(window->export_button->isEnabled());
    EXPECT_FALSE(fs::exists(root() / "broken.mp4"));
}

TEST_F(ExportWindow, UnusableDefaultFolderStartsNothing) {
    const fs::path downloads = window->_downloads_directory();
    const fs::path blocker = downloads / "Tarvik Studio Free";
    fs::create_directories(downloads);
    // Clears a folder of that name left by an earlier export, since a file cannot be created in
    // its place.
    fs::remove_all(blocker);
    QFile(q(blocker)).open(QIODevice::WriteOnly);  // a file where the folder should go
    ModalWatcher boxes;
    // Clicked directly and not through start_export: the folder fails before a save dialog is due,
    // and the error box is already recorded when the click returns.
    window->export_button->click();
    // Removed ahead of the assertions, so that a failure here does not block the default folder
    // for other tests.
    fs::remove(blocker);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen.front().startsWith(t("export_error") + '|' + t("export_failed")))
        << boxes.seen.front().toStdString();
    EXPECT_EQ(window->export_thread, nullptr);
    EXPECT_TRUE(window->export_button->isEnabled());
    EXPECT_TRUE(window->progress_bar->isHidden());
}

TEST_F(ExportWindow, TimeTextFollowsProgressReports) {
    window->export_time_label->show();
    // Backdates the start instead of running an export, so the progress handler can be called by
    // hand with no worker behind it.
    window->export_started_at = monotonic_seconds() - 30.3;
    window->_export_progress_changed(1);
    EXPECT_EQ(window->export_time_label->text(), t("calculating", {{"elapsed", "00:30"}}));
    window->_export_progress_changed(2);
    // 30.3 s for 2 % leaves 24 minutes and some seconds.
    const QString text = window->export_time_label->text();
    // The estimate starts at 30.3 × 98 / 2 = 1484.7 s, or 24:44, and grows by about 5 s for each
    // tenth of a second the test itself takes. The "xx" marks the seconds, and the text is
    // compared only before and after it.
    const QString expected = t("elapsed", {{"elapsed", "00:30"}, {"remaining", "24:xx"}, {"percent", 2}});
    EXPECT_TRUE(text.startsWith(expected.left(expected.indexOf("xx")))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(expected.mid(expected.indexOf("xx") + 2))) << text.toStdString();
    EXPECT_EQ(window->progress_bar->value(), 2);

    window->_export_progress_changed(140);
    // A report above 100 is clamped in the stored percent as well as in the bar, which keeps the
    // remaining time from going negative.
    EXPECT_EQ(window->export_percent, 100);
    EXPECT_EQ(window->progress_bar->value(), 100);

    // A new language shows at the next refresh.
    window->language_buttons[0]->click();
    // Called by hand, as no export is running here. It rebuilds the text from the stored start and
    // percent; at 100 % the remaining time is exactly 00:00, so the whole text can be compared.
    window->_update_export_timer();
    EXPECT_EQ(window->export_time_label->text(),
              translate("en", "elapsed", {{"elapsed", "00:30"}, {"remaining", "00:00"}, {"percent", 100}}));
}

TEST_F(ExportWindow, CloseRefusedWhileASampleIsMade) {
    ModalWatcher boxes;
    window->create_master_button->click();
    ASSERT_TRUE(window->master_thread != nullptr);
    EXPECT_FALSE(window->close());
    ASSERT_FALSE(boxes.seen.isEmpty());
    EXPECT_EQ(boxes.seen.front(), t("close_master") + '|' + t("close_master_body"));
    EXPECT_TRUE(window->isVisible());

    ASSERT_TRUE(testing::wait_until([&] { return window->master_thread == nullptr; }));
    ASSERT_TRUE(window->master_preview_path);
    // Copied before the close, which must delete the sample along with the temporary folder.
    const fs::path sample = *window->master_preview_path;
    EXPECT_TRUE(fs::exists(sample));
    const QString temporary = window->temporary_folder.path();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(fs::exists(sample));
    EXPECT_FALSE(QFileInfo::exists(temporary));
}

// ---- Formats ----

TEST(ExportFormats, AllThreeAreOneVideoPerFormatBesideTheChosenName) {
    models::Project project;
    // A project with no stored choice counts as 16:9.
    EXPECT_EQ(chosen_export_format(project), "16:9");
    choose_export_format(project, "9:16");
    EXPECT_EQ(std::pair(project.width, project.height), std::pair(1080, 1920));
    EXPECT_EQ(chosen_export_format(project), "9:16");
    const auto single = export_jobs(project, QStringLiteral("/v/song.mp4"));
    ASSERT_EQ(single.size(), 1u);
    // A single format keeps the chosen name untouched; only "all" adds a format tag.
    EXPECT_EQ(single[0].output, QStringLiteral("/v/song.mp4"));

    choose_export_format(project, "all");
    EXPECT_EQ(std::pair(project.width, project.height), std::pair(1920, 1080));  // the preview shows 16:9
    const auto jobs = export_jobs(project, QStringLiteral("/v/song.MP4"));
    ASSERT_EQ(jobs.size(), 3u);
    // The tag goes before the suffix, whose case is kept, and the colon of the format is written
    // as "x" to suit a file name.
    EXPECT_EQ(jobs[0].output, QStringLiteral("/v/song-16x9.MP4"));
    EXPECT_EQ(jobs[1].output, QStringLiteral("/v/song-9x16.MP4"));
    EXPECT_EQ(jobs[2].output, QStringLiteral("/v/song-1x1.MP4"));
    EXPECT_EQ(std::pair(jobs[2].width, jobs[2].height), std::pair(1080, 1080));
    project.effect_options["export_format"] = "4:3";  // not one of ours
    EXPECT_EQ(chosen_export_format(project), "16:9");
    EXPECT_EQ(export_format_label(EXPORT_FORMATS[1]), QString::fromUtf8("9:16 (1080 × 1920)"));
}

TEST_F(ExportWindow, TheChosenFormatShapesThePreviewAndAllThreeExportUnderOneBar) {
    ASSERT_EQ(window->format_combo->count(), 4);
    EXPECT_EQ(window->format_combo->itemText(3), t("all_formats"));
    window->format_combo->setCurrentIndex(1);
    // Choosing a format overwrites the tiny frame from SetUp, so the exports in this test are not
    // shrunk by it.
    EXPECT_EQ(std::pair(window->base_project.width, window->base_project.height), std::pair(1080, 1920));
    ASSERT_TRUE(window->preview->pixmap);
    // The preview is 540 high: 540 × 1080 / 1920 = 303.75, rounded to 304.
    EXPECT_EQ(window->preview->pixmap->size(), QSize(304, 540));
    window->format_combo->setCurrentIndex(2);
    EXPECT_EQ(window->preview->pixmap->size(), QSize(540, 540));
    EXPECT_EQ(window->base_project.effect_options["export_format"], "1:1");

    window->format_combo->setCurrentIndex(3);
    // Collects each value the bar takes, in order, so that a drop between two videos is caught
    // even if it lasts a moment.
    std::vector<int> shown;
    const auto follow = QObject::connect(window->progress_bar, &QProgressBar::valueChanged,
                                         [&](int value) { shown.push_back(value); });
    {
        start_export(q(root() / "three.mp4"));
        // The watcher ends with this block, because it would close the save dialog of the second
        // export below.
        ModalWatcher boxes;
        ASSERT_TRUE(testing::wait_until([&] { return !boxes.seen.isEmpty(); }));
        const QStringList files = {q(root() / "three-16x9.mp4"), q(root() / "three-9x16.mp4"),
                                   q(root() / "three-1x1.mp4")};
        EXPECT_EQ(boxes.seen.front(), t("export_done") + '|' + t("video_created", {{"path", files.join('\n')}}));
        for (const QString& file : files) EXPECT_TRUE(QFileInfo(file).size() > 0) << file.toStdString();
        EXPECT_FALSE(fs::exists(root() / "three.mp4"));
        // Disconnected before the next export, whose bar may rightly start from a low value again.
        QObject::disconnect(follow);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "the one bar went back";
        // With three videos sharing one bar, the second spans about 33 to 67. A value inside that
        // range shows that progress within a video moves the bar, not just its completion.
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](int v) { return v > 33 && v < 67; }));
        EXPECT_EQ(window->progress_bar->value(), 100);
        EXPECT_TRUE(window->export_button->isEnabled());
    }

    // One cancel stops the rest too.
    start_export(q(root() / "stopped.mp4"));
    ASSERT_TRUE(window->export_thread != nullptr);
    window->export_cancel_button->click();
    ASSERT_TRUE(testing::wait_until([&] { return window->export_thread == nullptr; }));
    // Lets the event loop run on, so that a next video wrongly started after the cancel would show
    // up in the checks that follow.
    QTest::qWait(100);
    EXPECT_EQ(window->export_thread, nullptr);
    EXPECT_TRUE(window->export_queue.empty());
    EXPECT_EQ(window->export_time_label->text(), t("export_cancelled"));
    for (const char* name : {"stopped-16x9.mp4", "stopped-9x16.mp4", "stopped-1x1.mp4"})
        EXPECT_FALSE(fs::exists(root() / name)) << name;
}

}  // namespace
}  // namespace tarvik::ui
