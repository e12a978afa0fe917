// The transport and the mastering A/B comparison: the plain rules, then the window with real players
// on the PulseAudio null sink that scripts/test starts, and real mastered samples.
#include <QAudioDevice>
#include <QAudioOutput>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "media/loudness.h"
#include "ui/audition_player.h"
#include "ui/free_i18n.h"
#include "ui/free_window.h"
#include "ui/preview.h"
#include "ui/transport_rules.h"
#include "ui_test_support.h"

namespace tarvik::ui {
namespace {

namespace fs = std::filesystem;
using testing::ModalWatcher;

// ---- Plain rules ----

TEST(TransportRules, TimelineValue) {
    // The slider runs from 0 to 1000 and the fraction is cut off: 60 / 180 × 1000 = 333.3 gives
    // 333. With a duration of 0 the divisor becomes 0.001 s, so 0.0005 s lands on 500; 0.5 s over
    // 0.0002 s would give 500,000 and is capped at 1000.
    const struct {
        double seconds, duration;
        int value;
    } cases[] = {
        {0, 180, 0},   {60, 180, 333},   {180, 180, 1000}, {200, 180, 1000},  // never past the end
        {0.0005, 0, 500}, {0.5, 0.0002, 1000},                                  // under 1 ms counts as 1 ms
    };
    for (const auto& c : cases) EXPECT_EQ(timeline_value(c.seconds, c.duration), c.value) << c.seconds << " of " << c.duration;
    EXPECT_DOUBLE_EQ(timeline_seconds(500, 120), 60.0);
}

// The limit of 1/12 s is inclusive and applies to the distance in either direction. 10.08 − 10.0 =
// 0.08 stays below it, as does 0.0833333, which is a hair short of 1/12.
TEST(TransportRules, PreviewRendersOnlyAfterATwelfthOfASecond) {
    EXPECT_FALSE(preview_moves(10.08, 10.0));
    EXPECT_TRUE(preview_moves(0.08333333333333333, 0.0));
    EXPECT_TRUE(preview_moves(0.0, 0.08333333333333333));  // backwards too
    EXPECT_FALSE(preview_moves(0.0833333, 0.0));
}

// Seeks in the sample stop at 44,900 ms, 100 ms before the end of the 45 s sample; smaller values
// pass unchanged. The time text cuts off fractions (61.9 s is 01:01) and lets minutes run past 59
// instead of showing hours.
TEST(TransportRules, SampleSeekCeilingAndTimeText) {
    EXPECT_EQ(sample_seek_ms(60'000), 44'900);
    EXPECT_EQ(sample_seek_ms(44'900), 44'900);
    EXPECT_EQ(sample_seek_ms(30'000), 30'000);
    EXPECT_EQ(transport_time_text(61.9, 75 * 60), QStringLiteral("01:01 / 75:00"));
}

TEST(TransportRules, MasterSwitchDecision) {
    // The expected plan reads: reposition the players, start them, and the position to use. Start
    // is wanted exactly when the two are not both playing. Reposition is wanted when they are not
    // both playing or have drifted too far apart: 35 ms is still tolerated, 40 ms is not. A
    // repositioned pair goes to the audible position, or to 0 once that has reached 44,750 ms.
    const struct {
        const char* what;
        qint64 audible, song, sample;
        bool both_playing;
        MasterSwitch expected;
    } cases[] = {
        {"only the song plays at 20 s", 20'000, 20'000, 0, false, {true, true, 20'000}},
        {"20 ms apart swaps mutes only", 30'000, 30'000, 30'020, true, {false, false, 30'000}},
        {"35 ms apart swaps mutes only", 30'035, 30'000, 30'035, true, {false, false, 30'035}},
        {"40 ms apart re-aligns on the audible one", 30'040, 30'000, 30'040, true, {true, false, 30'040}},
        {"44.8 s, not both playing, restarts from 0", 44'800, 44'800, 0, false, {true, true, 0}},
        {"44.8 s, 40 ms apart, restarts from 0", 44'800, 44'800, 44'760, true, {true, false, 0}},
        {"44.8 s within 35 ms only swaps", 44'800, 44'800, 44'790, true, {false, false, 0}},
        {"exactly 44.75 s restarts", 44'750, 44'750, 44'750, false, {true, true, 0}},
        {"just before 44.75 s stays", 44'749, 44'749, 44'749, false, {true, true, 44'749}},
    };
    for (const auto& c : cases) {
        const MasterSwitch plan = plan_master_switch(c.audible, c.song, c.sample, c.both_playing);
        EXPECT_EQ(plan.reposition, c.expected.reposition) << c.what;
        EXPECT_EQ(plan.start, c.expected.start) << c.what;
        // The position means something only when the players are moved. The row at 44.8 s that
        // only swaps lists 0 there, and that value is not compared.
        if (plan.reposition) {
            EXPECT_EQ(plan.position_ms, c.expected.position_ms) << c.what;
        }
    }
}

// Only the louder side is turned down, so neither gain exceeds 1 and matching cannot cause
// clipping. For −30 and −14 the master is 16 dB louder: it gets −16 dB, a factor of about 0.158,
// while the original stays at 1. The gains are linear factors, hence the 20·log10 in the checks.
TEST(TransportRules, LevelMatchLowersTheLouderByTheDifference) {
    const struct {
        double original, master;
        double original_db, master_db;  // the gains in dB
    } cases[] = {{-30.0, -14.0, 0.0, -16.0}, {-10.5, -14.0, -3.5, 0.0}, {-14.0, -14.0, 0.0, 0.0}, {-70.0, -70.0, 0.0, 0.0}};
    for (const auto& c : cases) {
        const LevelMatchGains gains = level_match_gains(c.original, c.master);
        EXPECT_NEAR(20.0 * std::log10(gains.original), c.original_db, 1e-4) << c.original << " " << c.master;
        EXPECT_NEAR(20.0 * std::log10(gains.master), c.master_db, 1e-4) << c.original << " " << c.master;
    }
}

// Staleness compares files, not spellings: a link and a path with "." in it both lead to the same
// song. A missing path on either side counts as stale.
TEST(TransportRules, SampleStaleness) {
    QTemporaryDir folder;
    const fs::path root = folder.path().toStdString();
    const fs::path song = root / "song.wav", other = root / "other.wav", link = root / "link.wav";
    // Opening for writing creates the empty files; they must exist because fs::canonical fails on
    // a missing path.
    QFile(QString::fromStdString(song.string())).open(QIODevice::WriteOnly);
    QFile(QString::fromStdString(other.string())).open(QIODevice::WriteOnly);
    fs::create_symlink(song, link);
    const fs::path source = resolved_path(link);
    // Compared with the canonical path rather than `song`, because the temporary folder itself may
    // sit behind a link.
    EXPECT_EQ(source, fs::canonical(song));
    EXPECT_FALSE(sample_is_stale(song, source));
    EXPECT_FALSE(sample_is_stale(root / "." / "song.wav", source));
    EXPECT_TRUE(sample_is_stale(other, source));
    EXPECT_TRUE(sample_is_stale(std::nullopt, source));
    EXPECT_TRUE(sample_is_stale(song, std::nullopt));
}

// ---- The window ----

bool _have_audio_sink() { return !QMediaDevices::audioOutputs().isEmpty(); }

// A macro rather than a function because GTEST_SKIP returns from the function it stands in; inside
// a helper it would leave only the helper and the test would run on.
#define REQUIRE_AUDIO_SINK()                                                                      \
    if (!_have_audio_sink()) GTEST_SKIP() << "no audio output: playback needs the PulseAudio null " \
                                             "sink that scripts/test starts"

// Gives each test a fresh window with a 50 s song loaded, its own temporary folder and an emptied
// settings store. Tests reach into the window's members directly and click its real buttons.
// Playback tests also need REQUIRE_AUDIO_SINK; the others work without sound, by emitting the
// player's or slider's signals or by checking files and labels.
class TransportWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::clear_settings();
        ASSERT_TRUE(folder.isValid());
        song = root() / "song.wav";
        // Longer than the 45 s sample so the sample's seek ceiling shows.
        testing::make_song(song, 50.0);
        window = std::make_unique<FreeMainWindow>();
        window->_set_audio(q(song));
        // The analysis must be there as soon as _set_audio returns; nothing waits for it here.
        ASSERT_TRUE(window->analysis);
    }
    // A sample worker may still be running when a test ends, so the event loop runs until the
    // window has let go of it, before the window is destroyed. The null check matters because
    // TearDown also runs after a SetUp that failed before creating the window.
    void TearDown() override {
        if (window) testing::wait_until([&] { return window->master_thread == nullptr; }, 120'000);
    }

    fs::path root() const { return fs::path(folder.path().toStdString()); }
    static QString q(const fs::path& path) { return QString::fromStdString(path.string()); }
    // The expected texts are looked up in Spanish, the language the window shows once its settings
    // are empty.
    QString t(std::string_view key, const TextValues& values = {}) const { return translate("es", key, values); }

    // Makes a real sample and waits for it.
    void make_sample() {
        window->create_master_button->click();
        ASSERT_TRUE(window->master_thread != nullptr);
        EXPECT_EQ(window->master_status->text(), t("master_creating"));
        EXPECT_FALSE(window->create_master_button->isEnabled());
        // A null master_thread only says that the worker is done, whether it succeeded or not; the
        // sample's path below tells success from failure.
        ASSERT_TRUE(testing::wait_until([&] { return window->master_thread == nullptr; }, 120'000));
        ASSERT_TRUE(window->master_preview_path) << window->master_status->text().toStdString();
        EXPECT_TRUE(window->audition->loaded());
    }

    // Members are destroyed in reverse order, so the window goes first and the folder with the
    // media it uses goes last.
    QTemporaryDir folder;
    fs::path song;
    std::unique_ptr<FreeMainWindow> window;
};

TEST_F(TransportWindow, PositionReportsDriveSliderTimeAndPreview) {
    // The report is emitted by hand, so the player itself stays at 0 and no sound device is
    // needed. 12.345 s of 50 s is 246.9 on the slider, cut to 246.
    emit window->player->positionChanged(12'345);
    EXPECT_EQ(window->timeline->value(), 246);
    EXPECT_EQ(window->time_label->text(), QStringLiteral("00:12 / 00:50"));
    EXPECT_DOUBLE_EQ(window->preview->position, 12.345);

    // A smaller step than a twelfth of a second moves slider and clock but renders nothing.
    emit window->player->positionChanged(12'400);
    EXPECT_DOUBLE_EQ(window->preview->position, 12.345);
    emit window->player->positionChanged(13'100);
    EXPECT_EQ(window->time_label->text(), QStringLiteral("00:13 / 00:50"));
    EXPECT_DOUBLE_EQ(window->preview->position, 13.1);

    // Values the program sets never seek.
    window->timeline->setValue(800);
    // Gives a wrongly triggered seek time to show in the player. setValue on a slider nobody holds
    // emits valueChanged but not sliderMoved, the signal of a user's drag.
    QTest::qWait(50);
    EXPECT_EQ(window->player->position(), 0);
}

TEST_F(TransportWindow, SliderSeeksSongAndCapsTheSample) {
    make_sample();
    // Copied, because loading another song clears the window's path and the check for the deleted
    // file still needs it.
    const fs::path sample = *window->master_preview_path;
    EXPECT_EQ(sample.filename(), "balanced-preview.wav");
    EXPECT_EQ(sample.parent_path(), fs::path(window->temporary_folder.path().toStdString()));
    EXPECT_TRUE(fs::exists(sample));
    EXPECT_TRUE(window->master_button->isEnabled());
    EXPECT_TRUE(window->stop_button->isEnabled());
    EXPECT_TRUE(window->create_master_button->isEnabled());
    EXPECT_EQ(window->master_status->text(), t("master_ready"));

    emit window->timeline->sliderMoved(950);  // the user drags to 47.5 s
    EXPECT_TRUE(testing::wait_until([&] { return window->player->position() == 47'500; })) << window->player->position();
    // The comparison's original covers the whole song; the sample stops at its seek ceiling.
    EXPECT_EQ(window->audition->position_ms(), 47'500);
    EXPECT_EQ(window->time_label->text(), QStringLiteral("00:47 / 00:50"));
    EXPECT_DOUBLE_EQ(window->preview->position, 47.5);
    window->audition->set_source(AuditionSource::master);
    // 960 of 1000 is 48 s, past the sample's ceiling, so the position read from the master stops
    // at 44,900 ms while the original above reached 47,500.
    emit window->timeline->sliderMoved(960);
    EXPECT_EQ(window->audition->position_ms(), 44'900);

    // Another song deletes the sample and returns to "song ready, no sample".
    const fs::path next = root() / "next.wav";
    testing::make_song(next, 1.0);
    window->_set_audio(q(next));
    EXPECT_FALSE(fs::exists(sample));
    EXPECT_FALSE(window->master_preview_path);
    EXPECT_FALSE(window->master_button->isEnabled());
    EXPECT_FALSE(window->stop_button->isEnabled());
    EXPECT_TRUE(window->create_master_button->isEnabled());
}

TEST_F(TransportWindow, PlayAndPause) {
    REQUIRE_AUDIO_SINK();
    window->play_button->click();
    ASSERT_TRUE(testing::wait_until([&] { return window->player->playbackState() == QMediaPlayer::PlayingState; }));
    EXPECT_EQ(window->play_button->text(), t("pause"));
    // Either sign of progress will do: one slider step is 50 ms of this song, while the clock text
    // changes only after a full second.
    ASSERT_TRUE(testing::wait_until([&] { return window->time_label->text() != QStringLiteral("00:00 / 00:50") ||
                                   window->timeline->value() > 0; },
                      60'000))
        << "position reports never reached the window";
    window->play_button->click();
    ASSERT_TRUE(testing::wait_until([&] { return window->player->playbackState() == QMediaPlayer::PausedState; }));
    EXPECT_EQ(window->play_button->text(), t("play"));
}

TEST_F(TransportWindow, ComparisonSwitchesTheAuditionsSource) {
    REQUIRE_AUDIO_SINK();
    make_sample();
    window->original_button->click();  // neither plays: both start together
    ASSERT_TRUE(testing::wait_until([&] { return window->player->playbackState() == QMediaPlayer::PlayingState; }));
    EXPECT_TRUE(window->audition->playing());
    EXPECT_EQ(window->audition->source(), AuditionSource::original);
    EXPECT_TRUE(window->audio_output->isMuted()) << "the song player runs on unheard";
    EXPECT_EQ(window->master_status->text(), t("master_listening", {{"target", "ORIGINAL"}}));

    window->master_button->click();
    EXPECT_EQ(window->master_ab_active, "master");
    // Checked straight after the click, without waiting: the audition is already playing and only
    // changes its source.
    EXPECT_EQ(window->audition->source(), AuditionSource::master);
    EXPECT_TRUE(window->audition->playing());
    EXPECT_EQ(window->master_status->text(), t("master_listening", {{"target", "MASTER"}}));
    EXPECT_TRUE(window->stop_button->isEnabled());

    // Play during a comparison: the sample stops, the song is heard again and pauses.
    window->play_button->click();
    EXPECT_FALSE(window->audition->playing());
    EXPECT_EQ(window->master_ab_active, "original");
    EXPECT_FALSE(window->audio_output->isMuted());
    ASSERT_TRUE(testing::wait_until([&] { return window->player->playbackState() == QMediaPlayer::PausedState; }));

    // The song is paused now, so this click has to start the comparison again, which gives Stop
    // something to end.
    window->master_button->click();
    EXPECT_TRUE(window->audition->playing());
    window->stop_button->click();
    EXPECT_EQ(window->player->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_FALSE(window->audition->playing());
    // Both positions are waited for because a media player may report its return to 0 only later,
    // through the event loop.
    EXPECT_TRUE(testing::wait_until([&] { return window->player->position() == 0 && window->audition->position_ms() == 0; }));
    EXPECT_FALSE(window->audio_output->isMuted());
    EXPECT_EQ(window->master_status->text(), t("master_ready"));
}

TEST_F(TransportWindow, SwitchNearTheSampleEndRestartsBothFromZero) {
    REQUIRE_AUDIO_SINK();
    make_sample();
    // 44,800 ms lies past the 44,750 ms limit and neither side plays, so the switch must
    // reposition both to 0 and start them. The seek is waited for, since the switch decides from
    // the position the player reports.
    window->player->setPosition(44'800);
    ASSERT_TRUE(testing::wait_until([&] { return window->player->position() == 44'800; })) << window->player->position();
    window->master_button->click();
    ASSERT_TRUE(testing::wait_until([&] { return window->player->playbackState() == QMediaPlayer::PlayingState; }));
    EXPECT_TRUE(window->audition->playing());
    // Playback has already moved on from 0 by now, so the check is only that both are below the
    // limit, not that they are at 0.
    EXPECT_LT(window->player->position(), 44'750);
    EXPECT_LT(window->audition->position_ms(), 44'750);
}

// The sample is louder than the quiet song: matching lowers it by the difference the meter finds,
// and the toggle off plays both as they are.
TEST_F(TransportWindow, LevelMatchLowersTheLouderVersion) {
    make_sample();
    const double seconds = double(MASTER_SAMPLE_MS) / 1000.0;
    // Both files are measured over the same stretch from the start, the sample's length, because
    // the song is 5 s longer than the sample.
    const double original = media::measure_loudness(song, seconds).integrated_lufs;
    const double master = media::measure_loudness(*window->master_preview_path, seconds).integrated_lufs;
    // Without a clear difference in loudness a gain near 1 would pass the checks below and prove
    // nothing.
    ASSERT_GT(master - original, 3.0);
    EXPECT_TRUE(window->level_match_box->isChecked());
    EXPECT_EQ(window->level_match_box->text(), t("level_match"));
    EXPECT_FLOAT_EQ(window->master_level_match.original, 1.0f);
    // The meter reads the stereo excerpt and the file itself alike within a tenth of a unit.
    EXPECT_NEAR(20.0 * std::log10(window->master_level_match.master), original - master, 0.1);
}

// The worker outlives the song it was started for. Its late result must be thrown away: no sample
// path, no file left, the status of a freshly loaded song and no message box.
TEST_F(TransportWindow, SampleOfAReplacedSongIsDeletedSilently) {
    ModalWatcher boxes;
    window->create_master_button->click();
    media::MasterThread* const worker = window->master_thread;
    ASSERT_TRUE(worker != nullptr);

    const fs::path next = root() / "next.wav";
    testing::make_song(next, 1.0);
    window->_set_audio(q(next));
    window->create_master_button->click();  // the first worker has not reported: nothing starts
    // The same pointer shows that the second click started no other worker.
    EXPECT_EQ(window->master_thread, worker);

    ASSERT_TRUE(testing::wait_until([&] { return window->master_thread == nullptr; }, 120'000));
    EXPECT_FALSE(window->master_preview_path);
    EXPECT_FALSE(fs::exists(fs::path(window->temporary_folder.path().toStdString()) / "balanced-preview.wav"));
    EXPECT_FALSE(window->master_button->isEnabled());
    EXPECT_EQ(window->master_status->text(), t("audio_ready"));
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(", ").toStdString();
}

TEST_F(TransportWindow, FailedSampleShowsTheWorkersMessage) {
    // Needed so the error box gets closed; it would otherwise wait for a user.
    ModalWatcher boxes;
    {
        // The window keeps its finished analysis, but the worker reads the file again and fails on
        // it. The inner block closes the file, so the broken content is on disk before the click.
        QFile broken(q(song));  // the song turns unreadable after its analysis
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not a song");
    }
    window->create_master_button->click();
    ASSERT_TRUE(testing::wait_until([&] { return window->master_thread == nullptr; }, 120'000));
    // The watcher looks for boxes on a timer, so the box may be recorded a little after the worker
    // is gone.
    ASSERT_TRUE(testing::wait_until([&] { return !boxes.seen.isEmpty(); }));
    // Only the start is compared, because the rest of the message is the detail of the failure.
    // The watcher joins title and text with '|'.
    EXPECT_TRUE(boxes.seen.front().startsWith(t("master_error") + "|No se pudo masterizar el audio:"))
        << boxes.seen.front().toStdString();
    EXPECT_EQ(window->master_status->text(), t("master_failed"));
    EXPECT_TRUE(window->create_master_button->isEnabled());
    EXPECT_FALSE(window->master_button->isEnabled());
    EXPECT_FALSE(window->master_preview_path);

    // A song that disappeared: the click does nothing.
    fs::remove(song);
    // The button is still enabled after the failure, so the click does reach the window; the
    // window has to notice the missing file itself.
    window->create_master_button->click();
    EXPECT_EQ(window->master_thread, nullptr);
}

}  // namespace
}  // namespace tarvik::ui
