// The A/B comparison as a listener hears it: the null sink's monitor is recorded while the buttons are
// clicked, and each short stretch of the recording tells which version sounds (the sample of a quiet
// song is far louder than the song) and where in the song it is (the song's pitch rises with time).
#include <QAudioDevice>
#include <QCheckBox>
#include <QMediaDevices>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "heard_audio.h"
#include "ui/free_window.h"
#include "ui_test_support.h"

namespace tarvik::ui {
namespace {

namespace fs = std::filesystem;
using testing::HEARD_RATE;
using testing::HeardWindow;

constexpr std::size_t WINDOW = HEARD_RATE / 100;  // 10 ms
constexpr double SONG_AMPLITUDE = 0.03;           // about -33 dBFS: its sample is some 15 dB louder
// Margins for a loaded machine, well above what a listener accepts and what the window achieves (the
// measured figures are printed with each run).
constexpr double HEARD_WITHIN_S = 0.6;
constexpr double POSITION_KEPT_S = 0.15;
constexpr double LONGEST_SILENCE_S = 0.3;

enum class Heard { silence, original, master };

Heard _source(const HeardWindow& window, double split_db) {
    if (window.level_db < -55.0) return Heard::silence;
    return window.level_db > split_db ? Heard::master : Heard::original;
}

const char* _name(Heard heard) {
    return heard == Heard::master ? "master" : heard == Heard::original ? "original" : "silence";
}

double _position(const HeardWindow& window) {
    return (window.pitch_hz - testing::CHIRP_START_HZ) / testing::CHIRP_HZ_PER_SECOND;
}

struct Click {
    std::size_t sample;  // where in the recording the button was clicked
    Heard target;
    qint64 song_player_ms;  // the song player's position then, which the preview and the clock show
};

struct SwitchHeard {
    double heard_after_s = -1.0;  // from the click until the target sounds for 100 ms on end; -1: never
    double position_s = 0.0;      // the song position heard then
    double position_jump_s = 0.0;  // heard position against where the previous version would have been
    double longest_silence_s = 0.0;
};

// What is heard from each click until the next one (or the end of the recording).
std::vector<SwitchHeard> _listen(const std::vector<HeardWindow>& windows, const std::vector<Click>& clicks,
                                 double split_db) {
    std::vector<SwitchHeard> result;
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        const std::size_t from = clicks[i].sample / WINDOW;
        const std::size_t to = std::min(windows.size(), i + 1 < clicks.size() ? clicks[i + 1].sample / WINDOW
                                                                              : windows.size());
        SwitchHeard heard;
        std::size_t silent = 0, longest = 0, run = 0;
        for (std::size_t w = from; w < to; ++w) {
            silent = _source(windows[w], split_db) == Heard::silence ? silent + 1 : 0;
            longest = std::max(longest, silent);
            run = _source(windows[w], split_db) == clicks[i].target ? run + 1 : 0;
            if (run == 10 && heard.heard_after_s < 0.0) {
                const std::size_t start = w + 1 - run;
                heard.heard_after_s = double(start - from) / 100.0;
                heard.position_s = _position(windows[start + 2]);
                // Three windows before the click tell where the song stood, the time since then where
                // it should stand now.
                if (from >= 3 && windows[from - 3].pitch_hz > 0.0)
                    heard.position_jump_s =
                        heard.position_s - (_position(windows[from - 3]) + double(start + 2 - (from - 3)) / 100.0);
            }
        }
        heard.longest_silence_s = double(longest) / 100.0;
        result.push_back(heard);
    }
    return result;
}

// What windows [from, to) sound like, every 50 ms: for a failure's message.
std::string _heard_text(const std::vector<HeardWindow>& windows, std::size_t from, std::size_t to,
                        double split_db) {
    std::string text;
    char entry[64];
    for (std::size_t w = from; w < std::min(to, windows.size()); w += 5) {
        std::snprintf(entry, sizeof entry, "\n%6.2f s: %-8s at %6.2f s", double(w) / 100.0,
                      _name(_source(windows[w], split_db)), _position(windows[w]));
        text += entry;
    }
    return text;
}

// The first window in [from, to) that begins 100 ms on end of windows that `hold`; `to` when none does.
template <class Holds>
std::size_t _first_heard(const std::vector<HeardWindow>& windows, std::size_t from, std::size_t to, Holds hold) {
    for (std::size_t w = from, run = 0; w < to; ++w) {
        run = hold(windows[w]) ? run + 1 : 0;
        if (run == 10) return w + 1 - run;
    }
    return to;
}

class AuditionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QMediaDevices::audioOutputs().isEmpty())
            GTEST_SKIP() << "no audio output: playback needs the PulseAudio null sink that scripts/test starts";
        testing::clear_settings();
        ASSERT_TRUE(folder.isValid());
        song = fs::path(folder.path().toStdString()) / "chirp.wav";
        testing::make_chirp_song(song, 50.0, SONG_AMPLITUDE);
        window = std::make_unique<FreeMainWindow>();
        window->_set_audio(QString::fromStdString(song.string()));
        ASSERT_TRUE(window->analysis);
        window->create_master_button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->master_thread == nullptr; }, 120'000));
        ASSERT_TRUE(window->master_preview_path);
    }

    void click(testing::MonitorRecording& monitor, Heard target, int then_wait_ms) {
        clicks.push_back({monitor.samples_so_far(), target, window->player->position()});
        (target == Heard::master ? window->master_button : window->original_button)->click();
        QTest::qWait(then_wait_ms);
    }

    QTemporaryDir folder;
    fs::path song;
    std::unique_ptr<FreeMainWindow> window;
    std::vector<Click> clicks;
};

TEST_F(AuditionTest, SwitchesAreHeardAtOnceAtTheSamePosition) {
    window->level_match_box->setChecked(false);  // the louder sample tells which version sounds
    testing::MonitorRecording monitor;
    ASSERT_TRUE(monitor.recording()) << "parec could not record the sink's monitor";
    // A fresh comparison: the first click starts playing; then eight switches.
    click(monitor, Heard::original, 1500);
    for (int i = 0; i < 8; ++i) click(monitor, i % 2 == 0 ? Heard::master : Heard::original, 700);
    // After a seek to 20 s, eight more.
    emit window->timeline->sliderMoved(400);
    QTest::qWait(1200);
    const std::size_t after_seek = clicks.size();
    for (int i = 0; i < 8; ++i) click(monitor, i % 2 == 0 ? Heard::master : Heard::original, 700);
    // Matched levels: four more switches, told apart by the button alone.
    const std::size_t matched = clicks.size();
    window->level_match_box->setChecked(true);
    for (int i = 0; i < 4; ++i) click(monitor, i % 2 == 0 ? Heard::master : Heard::original, 700);
    const std::vector<float> samples = monitor.stop();
    window->stop_button->click();

    const std::vector<HeardWindow> windows = testing::heard_windows(samples, WINDOW);
    // The song plays some 15 dB below its sample; the split lies between the two.
    const double split_db = 20.0 * std::log10(SONG_AMPLITUDE / std::sqrt(2.0)) + 7.0;
    const std::vector<SwitchHeard> heard = _listen(windows, clicks, split_db);
    std::printf("switch  at (s)  target    heard after (s)  heard at (s)  jump (s)  longest silence (s)  "
                "song player at the click (s)\n");
    for (std::size_t i = 0; i < matched; ++i)
        std::printf("%6zu  %6.2f  %-8s  %15.2f  %12.2f  %8.3f  %19.2f  %28.2f\n", i,
                    double(clicks[i].sample) / HEARD_RATE, _name(clicks[i].target), heard[i].heard_after_s,
                    heard[i].position_s, heard[i].position_jump_s, heard[i].longest_silence_s,
                    double(clicks[i].song_player_ms) / 1000.0);

    for (std::size_t i = 0; i < matched; ++i) {
        SCOPED_TRACE("switch " + std::to_string(i) + " to " + _name(clicks[i].target));
        ASSERT_GE(heard[i].heard_after_s, 0.0) << "never heard";
        EXPECT_LE(heard[i].heard_after_s, i == 0 ? 2.0 : HEARD_WITHIN_S);
        // The first click starts from the beginning; after it the song runs on through every switch,
        // and the seek 1.2 s before the first switch after it moved both versions to 20 s.
        if (i == 0) {
            EXPECT_NEAR(heard[i].position_s, 0.0, 1.0);
        } else {
            EXPECT_NEAR(heard[i].position_jump_s, 0.0, POSITION_KEPT_S);
        }
        if (i == after_seek) {
            EXPECT_NEAR(heard[i].position_s, 21.2, 0.5);
        }
        // Silence only while the first click starts the players.
        if (i > 0) {
            EXPECT_LE(heard[i].longest_silence_s, LONGEST_SILENCE_S);
        }
    }

    // With matching on, both versions sound equally loud (the same tone, so the plain level tells) and
    // the sound never stops.
    double level_sum[2] = {0.0, 0.0};
    int level_count[2] = {0, 0};
    for (std::size_t i = matched; i < clicks.size(); ++i) {
        const std::size_t from = clicks[i].sample / WINDOW + 30;
        const std::size_t to = std::min(windows.size(), i + 1 < clicks.size() ? clicks[i + 1].sample / WINDOW
                                                                              : windows.size());
        const int version = clicks[i].target == Heard::master ? 1 : 0;
        for (std::size_t w = from; w < to; ++w) {
            EXPECT_GT(windows[w].level_db, -55.0) << "silence " << double(w) / 100.0 << " s into the recording";
            level_sum[version] += windows[w].level_db;
            ++level_count[version];
        }
    }
    ASSERT_GT(level_count[0], 0);
    ASSERT_GT(level_count[1], 0);
    const double original_db = level_sum[0] / level_count[0], master_db = level_sum[1] / level_count[1];
    std::printf("matched levels: original %.2f dB, master %.2f dB\n", original_db, master_db);
    EXPECT_NEAR(master_db, original_db, 1.5);
}

// Pause and resume, the sample's end with the original selected (the song goes on), a seek further on
// (the song is heard there) and a switch past the sample's end (both restart from the beginning).
TEST_F(AuditionTest, PauseResumeAndTheSampleEnd) {
    window->level_match_box->setChecked(false);
    testing::MonitorRecording monitor;
    ASSERT_TRUE(monitor.recording()) << "parec could not record the sink's monitor";
    click(monitor, Heard::master, 1000);
    const std::size_t paused_at = monitor.samples_so_far();
    window->play_button->click();  // the comparison stops and the song pauses
    QTest::qWait(600);
    click(monitor, Heard::original, 800);
    emit window->timeline->sliderMoved(880);  // 44 s: the sample ends a second later
    const std::size_t sought_at = monitor.samples_so_far();
    QTest::qWait(2000);
    const std::size_t far_seek_at = monitor.samples_so_far();
    emit window->timeline->sliderMoved(960);  // 48 s
    QTest::qWait(1000);
    click(monitor, Heard::master, 1000);  // past the restart point: both start again from 0
    const std::vector<float> samples = monitor.stop();
    window->stop_button->click();

    const std::vector<HeardWindow> windows = testing::heard_windows(samples, WINDOW);
    const double split_db = 20.0 * std::log10(SONG_AMPLITUDE / std::sqrt(2.0)) + 7.0;
    const std::vector<SwitchHeard> heard = _listen(windows, clicks, split_db);
    const double paused_position = _position(windows[paused_at / WINDOW - 3]);
    // Past the sample's end the original goes on: from the last moment of the sample's span that was
    // heard, how soon the song sounds on for 100 ms on end, where, and the longest silence meanwhile.
    const auto song_from = [&](double seconds) {
        return [&split_db, seconds](const HeardWindow& window) {
            return _source(window, split_db) == Heard::original && _position(window) >= seconds;
        };
    };
    const std::size_t from = sought_at / WINDOW + 20, to = far_seek_at / WINDOW;
    const std::size_t song_on = _first_heard(windows, from, to, song_from(45.0));
    ASSERT_LT(song_on, to) << "the song was not heard past the sample's end:"
                           << _heard_text(windows, from, to, split_db);
    std::size_t span_end = 0;
    for (std::size_t w = from; w < song_on; ++w)
        if (_source(windows[w], split_db) == Heard::original && _position(windows[w]) < 45.0) span_end = w;
    ASSERT_GT(span_end, 0u) << "the original was not heard before the sample's end";
    std::size_t silent = 0, longest = 0;
    for (std::size_t w = span_end + 1; w < to; ++w) {
        silent = _source(windows[w], split_db) == Heard::silence ? silent + 1 : 0;
        longest = std::max(longest, silent);
    }
    const double on_after = double(song_on - span_end - 1) / 100.0, on_at = _position(windows[song_on + 2]);
    const double on_jump = on_at - (_position(windows[span_end]) + double(song_on + 2 - span_end) / 100.0);
    // After the seek to 48 s the song is heard from there.
    const std::size_t seek_heard = _first_heard(windows, to, clicks[2].sample / WINDOW, song_from(47.5));
    ASSERT_LT(seek_heard, clicks[2].sample / WINDOW)
        << "the song was not heard after the seek to 48 s:"
        << _heard_text(windows, to, clicks[2].sample / WINDOW, split_db);
    const double seek_after = double(seek_heard - to) / 100.0, seek_at = _position(windows[seek_heard + 2]);
    std::printf("paused at %.2f s; resumed: heard after %.2f s at %.2f s; past the sample's end: the song heard "
                "again after %.2f s at %.2f s (jump %.3f s), longest silence %.2f s; after a seek to 48 s: heard "
                "after %.2f s at %.2f s; a switch past the end: heard after %.2f s at %.2f s\n",
                paused_position, heard[1].heard_after_s, heard[1].position_s, on_after, on_at, on_jump,
                double(longest) / 100.0, seek_after, seek_at, heard[2].heard_after_s, heard[2].position_s);

    ASSERT_GE(heard[1].heard_after_s, 0.0) << "the resumed original was never heard";
    EXPECT_LE(heard[1].heard_after_s, 2.0);
    EXPECT_NEAR(heard[1].position_s, paused_position + heard[1].heard_after_s, POSITION_KEPT_S);
    EXPECT_LE(on_after, 1.0);
    EXPECT_NEAR(on_jump, 0.0, 0.2);
    // The decoder starts afresh there, so the song sounds from 48 s after a gap, as after any seek.
    EXPECT_LE(seek_after, 2.0);
    EXPECT_NEAR(seek_at, 48.0, 0.2);
    ASSERT_GE(heard[2].heard_after_s, 0.0) << "the restarted master was never heard";
    EXPECT_NEAR(heard[2].position_s, heard[2].heard_after_s, 0.5);
}

}  // namespace
}  // namespace tarvik::ui
