// The song's best moment in the window: its rules, the stretch on the timeline, the nudge, the clip's
// export and the thumbnail beside an export.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "media/audio.h"
#include "media/thumbnail.h"
#include "models/best_moment.h"
#include "models/presets.h"
#include "ui/export_clip.h"
#include "ui/free_i18n.h"
#include "ui/free_window.h"
#include "ui/timeline_slider.h"
#include "ui/transport_rules.h"
#include "ui/window_rules.h"
#include "ui_test_support.h"

namespace tarvik::ui {
namespace {

namespace fs = std::filesystem;
using testing::ModalWatcher;
using testing::SaveDialogAnswer;

// ---- Plain rules ----

models::AudioAnalysis _silent_song(double seconds, int fps = 30) {
    models::AudioAnalysis analysis;
    analysis.fps = fps;
    const auto frames = std::size_t(std::lround(seconds * fps));
    analysis.duration = double(frames) / fps;
    analysis.spectrum_bins = 4;
    analysis.bands.assign(frames * 3, 0.f);
    analysis.spectrum.assign(frames * 4, 0.f);
    analysis.onset.assign(frames, 0.f);
    analysis.beat_motion.assign(frames, 0.f);
    return analysis;
}

TEST(ClipRules, NudgeKeepsTheLengthInsideTheSong) {
    const models::AudioAnalysis song = _silent_song(20);
    struct Case {
        models::Clip clip;
        double by;
        models::Clip expected;
    };
    const Case cases[] = {
        {{2, 17}, 1, {3, 18}},  {{2, 17}, -1, {1, 16}},     {{4.5, 19.5}, 1, {5, 20}}, {{5, 20}, 1, {5, 20}},
        {{0, 15}, -1, {0, 15}}, {{0.5, 15.5}, -1, {0, 15}}, {{0, 20}, 1, {0, 20}},     {{0, 20}, -1, {0, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.clip.start << " by " << c.by);
        const models::Clip moved = nudged_clip(song, c.clip, c.by);
        EXPECT_NEAR(moved.start, c.expected.start, 1e-9);
        EXPECT_NEAR(moved.end, c.expected.end, 1e-9);
    }
    // A rate whose second is no whole number of frames keeps its frame count all the same.
    const models::AudioAnalysis odd = _silent_song(20, 24);
    models::Clip clip = models::best_moment(odd, 15);
    for (int i = 0; i < 7; ++i) clip = nudged_clip(odd, clip, 1);
    EXPECT_NEAR(clip.length(), 15, 1e-9);
    EXPECT_NEAR(clip.end, 20, 1e-9);
}

TEST(ClipRules, ProjectKeepsTheLengthAndTheThumbnailChoice) {
    models::Project project;
    EXPECT_EQ(chosen_clip_length(project), 30);
    EXPECT_FALSE(thumbnail_chosen(project));
    project.effect_options[CLIP_LENGTH_KEY] = 15;
    project.effect_options[EXPORT_THUMBNAIL_KEY] = true;
    EXPECT_EQ(chosen_clip_length(project), 15);
    EXPECT_TRUE(thumbnail_chosen(project));
    for (const models::EffectMap& other :
         {models::EffectMap(45), models::EffectMap("15"), models::EffectMap(nullptr)}) {
        project.effect_options[CLIP_LENGTH_KEY] = other;
        EXPECT_EQ(chosen_clip_length(project), 30) << other.dump();
    }
    project.effect_options[EXPORT_THUMBNAIL_KEY] = "yes";
    EXPECT_FALSE(thumbnail_chosen(project));
    EXPECT_EQ(clip_file_name(QStringLiteral("Song.mp4")), QStringLiteral("Song-clip.mp4"));
    EXPECT_EQ(clip_file_name(QStringLiteral("Song.MP4")), QStringLiteral("Song-clip.MP4"));
}

// ---- The window ----

// Whether the slider's band colour (over a dark track) shows at `x` on the track's middle line.
bool _band_at(TimelineSlider& slider, int x) {
    const QImage image = slider.grab().toImage();
    const QColor seen = image.pixelColor(x, image.height() / 2);
    return seen.red() > seen.blue() + 60;
}

class ClipWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::clear_settings();
        ASSERT_TRUE(folder.isValid());
        cover = root() / "cover.png";
        song = root() / "song.wav";
        testing::make_cover(cover);
        testing::make_loud_stretch_song(song, 20.0, 3.0, 8.0);
        window = std::make_unique<FreeMainWindow>();
        window->resize(window->minimumSize());
        window->show();
        slider = qobject_cast<TimelineSlider*>(window->timeline);
        ASSERT_NE(slider, nullptr);
    }
    void TearDown() override {
        if (window) testing::wait_until([&] { return window->export_thread == nullptr; });
        testing::clear_settings();
    }
    void load() {
        window->_set_image(q(cover));
        window->_set_audio(q(song));
        ASSERT_TRUE(window->analysis);
        // A tiny frame keeps a real export to a moment.
        window->base_project.width = 160;
        window->base_project.height = 90;
    }
    // Exports the clip into `name` through the button and the dialog; the boxes seen on the way.
    QStringList export_clip(const QString& name) {
        {
            SaveDialogAnswer dialog(q(root() / name.toStdString()));
            window->export_clip_button->click();
            proposed = dialog.proposed;
        }
        ModalWatcher boxes;
        EXPECT_TRUE(testing::wait_until([&] { return window->export_thread == nullptr && !boxes.seen.isEmpty(); }));
        QTest::qWait(50);  // a second box follows at once when there is one
        return boxes.seen;
    }

    fs::path root() const { return fs::path(folder.path().toStdString()); }
    static QString q(const fs::path& path) { return QString::fromStdString(path.string()); }
    QString t(std::string_view key, const TextValues& values = {}) const {
        return translate("es", key, values);
    }

    QTemporaryDir folder;
    fs::path cover, song;
    std::unique_ptr<FreeMainWindow> window;
    TimelineSlider* slider = nullptr;
    QString proposed;
};

TEST_F(ClipWindow, TheBestMomentShowsOnTheTimelineAndNudgesInsideTheSong) {
    EXPECT_EQ(window->clip_label->text(), t("best_moment_wait"));
    EXPECT_FALSE(slider->stretch());
    EXPECT_FALSE(window->export_clip_button->isEnabled());
    EXPECT_FALSE(window->clip_later_button->isEnabled());

    load();
    ASSERT_TRUE(window->best_clip);
    // The default length, then 15 s: each at the finder's place, over the loud stretch 3–8 s.
    EXPECT_NEAR(window->best_clip->length(), window->analysis->duration, 1e-9);  // 30 s: the whole song
    window->clip_length_combo->setCurrentIndex(0);
    EXPECT_EQ(window->clip_length_combo->currentText(), t("clip_seconds", {{"seconds", 15}}));
    const models::Clip found = models::best_moment(*window->analysis, 15);
    ASSERT_TRUE(window->best_clip);
    EXPECT_EQ(window->best_clip->start, found.start);
    EXPECT_EQ(window->best_clip->end, found.end);
    EXPECT_LE(found.start, 3.0);
    EXPECT_GE(found.end, 8.0);
    ASSERT_LT(found.end, 19.0);  // room after it to see the track bare
    EXPECT_EQ(window->base_project.effect_options[CLIP_LENGTH_KEY], 15.0);
    EXPECT_EQ(window->clip_label->text(),
              t("best_moment", {{"start", format_clock(found.start)}, {"end", format_clock(found.end)}}));
    ASSERT_TRUE(slider->stretch());
    EXPECT_EQ(slider->stretch()->first, timeline_value(found.start, window->analysis->duration));
    EXPECT_EQ(slider->stretch()->second, timeline_value(found.end, window->analysis->duration));
    EXPECT_TRUE(window->export_clip_button->isEnabled());

    // What a person sees: the band over the clip's middle, none near the song's end past it.
    const auto x_at = [&](double seconds) {
        return slider->x_at(timeline_value(seconds, window->analysis->duration));
    };
    EXPECT_TRUE(_band_at(*slider, x_at((found.start + found.end) / 2)));
    EXPECT_FALSE(_band_at(*slider, x_at(19.5)));

    // Later a second a click, up to the song's end and no further; the length stays.
    const double length = found.length();
    window->clip_later_button->click();
    EXPECT_NEAR(window->best_clip->start, found.start + 1, 1e-9);
    for (int i = 0; i < 10 && window->clip_later_button->isEnabled(); ++i) window->clip_later_button->click();
    EXPECT_FALSE(window->clip_later_button->isEnabled());
    EXPECT_NEAR(window->best_clip->end, window->analysis->duration, 1e-9);
    EXPECT_NEAR(window->best_clip->length(), length, 1e-9);
    EXPECT_TRUE(_band_at(*slider, x_at(19.5)));
    for (int i = 0; i < 30 && window->clip_earlier_button->isEnabled(); ++i)
        window->clip_earlier_button->click();
    EXPECT_FALSE(window->clip_earlier_button->isEnabled());
    EXPECT_EQ(window->best_clip->start, 0.0);
    EXPECT_NEAR(window->best_clip->length(), length, 1e-9);

    // 60 s is longer than the song: the clip is the whole song and does not move.
    window->clip_length_combo->setCurrentIndex(2);
    EXPECT_EQ(window->best_clip->start, 0.0);
    EXPECT_NEAR(window->best_clip->end, window->analysis->duration, 1e-9);
    EXPECT_FALSE(window->clip_earlier_button->isEnabled());
    EXPECT_FALSE(window->clip_later_button->isEnabled());

    // Another song that cannot be analysed leaves no stretch behind.
    const fs::path broken = root() / "broken.wav";
    { std::ofstream(broken) << "not a song"; }
    ModalWatcher boxes;
    window->_set_audio(q(broken));
    EXPECT_FALSE(window->best_clip);
    EXPECT_FALSE(slider->stretch());
    EXPECT_FALSE(window->export_clip_button->isEnabled());
}

TEST_F(ClipWindow, AClipExportIsTheClipsLengthWithItsThumbnailWhenChosen) {
    load();
    window->clip_length_combo->setCurrentIndex(0);
    window->clip_later_button->click();
    const models::Clip clip = *window->best_clip;
    window->thumbnail_box->setChecked(true);
    EXPECT_EQ(window->base_project.effect_options[EXPORT_THUMBNAIL_KEY], true);

    const QStringList seen = export_clip(QStringLiteral("moment.mp4"));
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("-clip.mp4"))) << proposed.toStdString();
    const fs::path video = root() / "moment.mp4", png = root() / "moment.png";
    ASSERT_EQ(seen.size(), 1) << seen.join('\n').toStdString();
    EXPECT_EQ(seen.front(),
              t("export_done") + '|' + t("video_created", {{"path", q(video) + '\n' + q(png)}}));
    // 15 s of pictures and of sound, not the song's 20.
    EXPECT_EQ(testing::video_frame_count(video), int(std::lround(clip.length() * 30)));
    EXPECT_NEAR(media::analyze_audio(video, 30).duration, clip.length(), 0.1);
    const QImage thumbnail(q(png));
    EXPECT_EQ(thumbnail.size(), QSize(1280, 720));
    EXPECT_EQ(window->progress_bar->value(), 100);
    EXPECT_TRUE(window->export_clip_button->isEnabled());

    // Unchecked: the video alone.
    window->thumbnail_box->setChecked(false);
    const QStringList plain = export_clip(QStringLiteral("plain.mp4"));
    EXPECT_TRUE(fs::file_size(root() / "plain.mp4") > 0);
    EXPECT_FALSE(fs::exists(root() / "plain.png"));
    EXPECT_EQ(plain,
              QStringList{t("export_done") + '|' + t("video_created", {{"path", q(root() / "plain.mp4")}})});

    // A thumbnail that cannot be written is told after the completion; the video stays.
    window->thumbnail_box->setChecked(true);
    fs::create_directory(root() / "blocked.png");
    const QStringList blocked = export_clip(QStringLiteral("blocked.mp4"));
    EXPECT_TRUE(fs::file_size(root() / "blocked.mp4") > 0);
    ASSERT_EQ(blocked.size(), 2) << blocked.join('\n').toStdString();
    EXPECT_EQ(blocked[0], t("export_done") + '|' + t("video_created", {{"path", q(root() / "blocked.mp4")}}));
    EXPECT_TRUE(blocked[1].startsWith(t("thumbnail_error") + '|' + t("thumbnail_failed")));
    EXPECT_TRUE(blocked[1].contains(q(root() / "blocked.png")));
}

TEST_F(ClipWindow, ASongLoadedDuringTheExportReachesNeitherItsVideoNorItsThumbnail) {
    load();
    window->clip_length_combo->setCurrentIndex(0);
    window->thumbnail_box->setChecked(true);
    const auto song_at_start = window->analysis;
    const models::Clip clip = *window->best_clip;
    {
        SaveDialogAnswer dialog(q(root() / "first.mp4"));
        window->export_clip_button->click();
    }
    ASSERT_NE(window->export_thread, nullptr);
    // The worker's end is handled by the event loop, so it always comes after this load.
    const fs::path other = root() / "other.wav";
    testing::make_song(other, 1.0);
    window->_set_audio(q(other));
    ASSERT_NE(window->analysis, song_at_start);
    ModalWatcher boxes;
    ASSERT_TRUE(testing::wait_until([&] { return window->export_thread == nullptr && !boxes.seen.isEmpty(); }));

    EXPECT_EQ(testing::video_frame_count(root() / "first.mp4"), int(std::lround(clip.length() * 30)));
    const fs::path expected = root() / "expected.png";
    models::Project project = *window->export_project;
    media::write_thumbnail(project, models::get_preset(project.preset_id), *song_at_start, clip, expected);
    EXPECT_EQ(QImage(q(root() / "first.png")), QImage(q(expected)));
}

}  // namespace
}  // namespace tarvik::ui
