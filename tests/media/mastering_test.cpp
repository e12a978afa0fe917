// Mastering: the filter chain per profile and intensity, the mastered file, and failures that leave
// neither a temporary file nor a damaged output.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "media/audio.h"
#include "media/child_process.h"
#include "media/loudness.h"
#include "media/ffmpeg.h"
#include "media/mastering.h"
#include "media/media_error.h"
#include "media_test_support.h"

namespace tarvik::media {
namespace {

using namespace test_support;

// Builds the expected chain from the values that depend on profile, intensity and target. They are
// passed as text because their formatting is under test too: two decimals for gains, threshold and
// ratio, one for the target. The WindowSample row spells its chain out in full, so the fixed parts
// are checked against more than this helper.
std::string chain(const std::string& low, const std::string& mid, const std::string& high,
                  const std::string& threshold, const std::string& ratio,
                  const std::string& target = "-14.0") {
    return "highpass=f=24,equalizer=f=95:t=q:w=0.8:g=" + low + ",equalizer=f=950:t=q:w=1.1:g=" + mid +
           ",equalizer=f=7200:t=q:w=0.9:g=" + high + ",acompressor=threshold=" + threshold +
           "dB:ratio=" + ratio + ":attack=18:release=180:knee=2.5dB:makeup=1dB,loudnorm=I=" + target +
           ":TP=-1.0:LRA=9,alimiter=limit=0.891:attack=5:release=50:level=disabled";
}

struct FilterCase {
    std::string name;
    std::string profile;
    double intensity, target;
    // Added on top of the profile and not scaled by the intensity: CustomOnly has its intensity
    // raised to 0 and still shows the full 1.00, -0.50 and 0.25.
    MasterAdjustments custom;
    std::string expected;
};

class MasteringFilterTest : public ::testing::TestWithParam<FilterCase> {};

// The balanced rows show the arithmetic. From intensity 0 to 1 the threshold goes from -16 to -21
// and the ratio from 1.80 to 3.20, so 0.65 gives -16 - 5*0.65 = -19.25 and 1.8 + 1.4*0.65 = 2.71.
// The gains are 1.00*0.65 = 0.65 and 0.50*0.65 = 0.325, written as 0.33.
TEST_P(MasteringFilterTest, Chain) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(mastering_filter(c.profile, c.intensity, c.target, c.custom), c.expected);
}

// Intensities outside 0 to 1 are clamped: 1.7 gives the values of 1, and -0.2 those of 0. In
// CustomOnly a compression of 1.0 raises the ratio from 1.80 to 2.15 and leaves the threshold
// alone. An unknown profile yields the balanced values, and an unknown adjustment key changes
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Profiles, MasteringFilterTest,
    ::testing::Values(
        FilterCase{"WindowSample",
                   "balanced",
                   0.65,
                   -14.0,
                   {},
                   "highpass=f=24,equalizer=f=95:t=q:w=0.8:g=0.65,equalizer=f=950:t=q:w=1.1:g=0.33,"
                   "equalizer=f=7200:t=q:w=0.9:g=0.33,acompressor=threshold=-19.25dB:ratio=2.71:attack=18:"
                   "release=180:knee=2.5dB:makeup=1dB,loudnorm=I=-14.0:TP=-1.0:LRA=9,"
                   "alimiter=limit=0.891:attack=5:release=50:level=disabled"},
        FilterCase{
            "IntensityAboveOne", "balanced", 1.7, -14.0, {}, chain("1.00", "0.50", "0.50", "-21.00", "3.20")},
        FilterCase{"IntensityBelowZero",
                   "balanced",
                   -0.2,
                   -14.0,
                   {},
                   chain("0.00", "0.00", "0.00", "-16.00", "1.80")},
        FilterCase{"CustomOnly",
                   "warm",
                   -0.2,
                   -14.0,
                   {{"bass", 1.0}, {"presence", -0.5}, {"air", 0.25}, {"compression", 1.0}},
                   chain("1.00", "-0.50", "0.25", "-16.00", "2.15")},
        FilterCase{"Nordic", "nordic", 0.65, -14.0, {}, chain("1.17", "-0.33", "0.72", "-20.25", "2.56")},
        FilterCase{"CinematicHipHop",
                   "cinematic_hiphop",
                   0.65,
                   -14.0,
                   {},
                   chain("1.49", "-0.13", "0.91", "-20.75", "3.06")},
        FilterCase{"UnknownKeyIgnored",
                   "afro_house",
                   1.0,
                   -14.0,
                   {{"unknown", 5.0}},
                   chain("2.00", "0.40", "0.80", "-21.50", "3.35")},
        FilterCase{
            "UnknownProfile", "club", 0.65, -14.0, {}, chain("0.65", "0.33", "0.33", "-19.25", "2.71")},
        FilterCase{
            "Target", "balanced", 0.65, -9.5, {}, chain("0.65", "0.33", "0.33", "-19.25", "2.71", "-9.5")}),
    [](const ::testing::TestParamInfo<FilterCase>& row) { return row.param.name; });

TEST(MasterProfilesTest, IdsInOrder) {
    std::string ids;
    for (const MasterProfile& p : MASTER_PROFILES) ids += std::string(p.id) + " ";
    // Joining the ids checks their order, their number and their spelling in one comparison; each
    // is followed by a space, hence the one at the end.
    EXPECT_EQ(ids, "balanced nordic afro_house cinematic_hiphop power cinematic warm ");
    EXPECT_EQ(MASTER_PROFILES[0].label, "Equilibrado · limpio y amplio");
}

class MasterAudioTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path song;

    void SetUp() override {
        song = dir / "song.mp3";
        // Two different tones, 220 Hz and 330 Hz, become the two channels of a 3 s stereo song.
        make_media({"-f", "lavfi", "-i", "sine=f=220:d=3", "-f", "lavfi", "-i", "sine=f=330:d=3",
                    "-filter_complex", "join=inputs=2:channel_layout=stereo", song.string()});
    }
    // Runs after failed cases as well, so a job that throws is held to the same rule as one that
    // succeeds: its child process must have been reaped.
    void TearDown() override { EXPECT_TRUE(child_pids().empty()) << "a child process was left behind"; }

    // The tool's report on a file (its stream line tells codec, rate and channels).
    static std::string report(const fs::path& path) {
        ChildSpec spec;
        spec.program = ffmpeg_path();
        // With an input and no output the tool prints the stream details to its error output and
        // exits with an error, so the status is deliberately not looked at. The "file:" prefix
        // keeps a colon in the name from being taken for a protocol.
        spec.args = {"-nostdin", "-hide_banner", "-i", "file:" + path.string()};
        ChildProcess tool(std::move(spec));
        tool.wait();
        return tool.stderr_text();
    }
    // Measures the length from the decoded samples and not from what the header claims: 72000
    // samples at 48000 Hz are 1.5 s.
    static double seconds(const fs::path& path) { return double(decode_audio(path, 48000).size()) / 48000.0; }
    static std::string contents(const fs::path& path) {
        std::stringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    }
};

TEST_F(MasterAudioTest, WritesTwentyFourBitWavAndNothingElse) {
    // Neither folder exists yet, so master_audio has to create the whole path.
    const fs::path output = dir / "out" / "nested" / "balanced-preview.wav";
    master_audio(song, output, "balanced", 0.65, -14.0, 1.5);
    const std::string stream = report(output);
    for (const char* part : {"Audio: pcm_s24le", "48000 Hz, stereo", "(24 bit)"})
        EXPECT_NE(stream.find(part), std::string::npos) << stream;
    // Half of the 3 s song was asked for, so this shows that the limit took effect; the tolerance
    // is 480 samples.
    EXPECT_NEAR(seconds(output), 1.5, 0.01);
    // A temporary file left next to the result would appear in this listing.
    EXPECT_EQ(TempDir::entries_of(output.parent_path()), std::vector<std::string>{"balanced-preview.wav"});
}

TEST_F(MasterAudioTest, LengthZeroOrLongerThanTheSongMastersItAll) {
    // No length, a length of zero and one beyond the song's 3 s all mean the whole song.
    for (std::optional<double> length :
         {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(45.0)}) {
        const fs::path output = dir / "whole.wav";
        master_audio(song, output, "warm", 0.5, -16.0, length);  // also replaces the previous result
        EXPECT_NEAR(seconds(output), 3.0, 0.05);
    }
}

TEST_F(MasterAudioTest, ToolFailureKeepsTheEarlierOutputAndNoTemporaryFile) {
    const fs::path broken = dir / "broken.mp3";
    // Text under an audio extension makes the tool itself fail, which is a later failure than a
    // missing source file.
    std::ofstream(broken) << "not a song";
    const fs::path output = dir / "keep.wav";
    std::ofstream(output) << "earlier sample";
    try {
        master_audio(broken, output);
        FAIL() << "expected an error";
    } catch (const MediaError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("No se pudo masterizar el audio:\n"))
            << error.what();
        // The fixed first line takes 32 characters with its line break, so more than 40 means that
        // at least 9 characters of the tool's own output follow it.
        EXPECT_GT(std::string(error.what()).size(), 40u) << "carries the tool's error output";
    }
    EXPECT_EQ(contents(output), "earlier sample");
    // Lists the whole folder, so a partly written result under any name would fail the test.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"broken.mp3", "keep.wav", "song.mp3"}));
}

TEST_F(MasterAudioTest, OutputThatIsTheSourceIsRefused) {
    const std::string original = contents(song);
    fs::create_symlink(song, dir / "link.mp3");
    fs::create_hard_link(song, dir / "hard.mp3");
    // Four names for one file. The symbolic link and the extra "." could be resolved from the
    // path, but the hard link is an equal second name, so only the identity of the file gives it
    // away.
    for (const fs::path& output : {song, dir / "link.mp3", dir / "hard.mp3", dir / "." / "song.mp3"}) {
        try {
            master_audio(song, output);
            ADD_FAILURE() << "no error for " << output;
        } catch (const MediaError& error) {
            // The message quotes the path as the caller gave it, not the resolved one.
            EXPECT_EQ(error.what(),
                      "El archivo masterizado no puede sustituir al audio de origen: " + output.string());
        }
    }
    EXPECT_EQ(contents(song), original);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"hard.mp3", "link.mp3", "song.mp3"}));
}

TEST_F(MasterAudioTest, AFolderInTheOutputsPlaceIsRefusedAndNothingIsLeft) {
    const fs::path output = dir / "taken.wav";
    // A rename cannot put a file in the place of a folder, and the entry inside keeps it from
    // being removed as an empty one. The job therefore fails at its last step, when the audio has
    // already been made.
    fs::create_directories(output / "inside");  // a folder that cannot be replaced
    EXPECT_THROW(master_audio(song, output, "balanced", 0.65, -14.0, 0.5), MediaError);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"song.mp3", "taken.wav"}));
}

struct LoudnessCase {
    std::string name;
    // The output path is missing here; the test appends it as the last argument, so a row must end
    // where the tool expects a file name.
    std::vector<std::string> song;  // the tool's arguments that make the song
};

class MasterLoudnessTest : public ::testing::TestWithParam<LoudnessCase> {};

// Whatever the song's level, the window's sample lands on its loudness target without its true peak
// passing -1 dBTP.
TEST_P(MasterLoudnessTest, SampleMeetsTheTarget) {
    TempDir dir;
    const fs::path song = dir / "song.wav";
    // A copy, because the parameter is const and the path has to be added.
    std::vector<std::string> args = GetParam().song;
    args.push_back(song.string());
    make_media(args);
    const fs::path sample = dir / "balanced-preview.wav";
    // 45 s out of a 50 s song, so the loudness has to be right for the part that is written and
    // not for the song as a whole.
    master_audio(song, sample, "balanced", 0.65, -14.0, 45.0);
    const Loudness loudness = measure_loudness(sample);
    // One unit either way is allowed for the loudness, but the true peak below gets no tolerance.
    EXPECT_NEAR(loudness.integrated_lufs, -14.0, 1.0);
    EXPECT_LE(loudness.true_peak_dbtp, -1.0);
}

// In QuietIntro 20 of the 45 s mastered are faint, so a level judged from the opening would be far
// off for the rest. The last two rows bring in a single channel and a 22050 Hz rate, which must
// not shift the result.
INSTANTIATE_TEST_SUITE_P(
    Songs, MasterLoudnessTest,
    ::testing::Values(
        // 20 s of a faint tone, then a loud noise and bass.
        LoudnessCase{"QuietIntro",
                     {"-f", "lavfi", "-i", "sine=f=220:d=50:beep_factor=6,volume=0.01", "-f", "lavfi", "-i",
                      "anoisesrc=c=pink:d=50:a=0.6", "-filter_complex",
                      "[1]volume='if(lt(t,20),0.003,1)':eval=frame[n];[0][n]amix=inputs=2:normalize=0,"
                      "aformat=channel_layouts=stereo"}},
        // Noise and tones pushed into a limiter: louder than the target, peaks at full scale.
        LoudnessCase{"LoudDenseMix",
                     {"-f", "lavfi", "-i", "anoisesrc=c=pink:d=50:a=0.9", "-f", "lavfi", "-i", "sine=f=80:d=50",
                      "-f", "lavfi", "-i", "sine=f=440:d=50:beep_factor=8", "-filter_complex",
                      "amix=inputs=3:normalize=0,volume=2,alimiter=limit=0.97:level=disabled,"
                      "aformat=channel_layouts=stereo"}},
        LoudnessCase{"Mono",
                     {"-f", "lavfi", "-i", "sine=f=330:d=50:beep_factor=4", "-f", "lavfi", "-i",
                      "anoisesrc=c=brown:d=50:a=0.2", "-filter_complex",
                      "amix=inputs=2:normalize=0,aformat=channel_layouts=mono"}},
        LoudnessCase{"Low22kHzRate",
                     {"-f", "lavfi", "-i", "sine=f=660:d=50:sample_rate=22050", "-f", "lavfi", "-i",
                      "anoisesrc=c=pink:d=50:a=0.1:r=22050", "-filter_complex",
                      "amix=inputs=2:normalize=0,aformat=channel_layouts=stereo", "-ar", "22050"}}),
    [](const ::testing::TestParamInfo<LoudnessCase>& row) { return row.param.name; });

TEST_F(MasterAudioTest, SilentSongMastersToSilence) {
    const fs::path silent = dir / "silent.wav";
    make_media({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo:d=2", silent.string()});
    const fs::path output = dir / "sample.wav";
    master_audio(silent, output);
    EXPECT_NEAR(seconds(output), 2.0, 0.01);
    // Silence cannot be raised to the target. The loudness standard ignores anything below -70
    // LUFS, so a reading at or under -69 means that no noise was amplified into the file.
    EXPECT_LE(measure_loudness(output).integrated_lufs, -69.0);
}

TEST_F(MasterAudioTest, ThreadSignalsCompletionOrFailure) {
    std::vector<QString> completed, failed;
    const QString output = QString::fromStdString((dir / "sample.wav").string());
    MasterThread good(QString::fromStdString(song.string()), output, "balanced", 0.65, -14.0, 1.0);
    // Shares its output path with the good thread, so the length check at the end also shows that
    // the failed job left the earlier result in place.
    MasterThread bad(QString::fromStdString((dir / "missing.mp3").string()), output, "balanced", 0.65, -14.0);
    for (MasterThread* thread : {&good, &bad}) {
        QObject::connect(thread, &MasterThread::completed,
                         [&](const QString& path) { completed.push_back(path); });
        QObject::connect(thread, &MasterThread::failed,
                         [&](const QString& message) { failed.push_back(message); });
        thread->start();
        // Each thread ends before the next one starts. The handlers can therefore append to the
        // vectors without a lock, and the good result exists before the bad job runs.
        thread->wait();
    }
    EXPECT_EQ(completed, std::vector<QString>{output});
    // Stops the test here when the list is not exactly one long, since the next line reads its
    // first element.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].startsWith("No se encontró el archivo: "));
    EXPECT_NEAR(seconds(dir / "sample.wav"), 1.0, 0.01);
}

}  // namespace
}  // namespace tarvik::media
