// A clip of a song exported: its length, its audio cut from the right stretch with fades at both ends,
// its frames drawn from the stretch on the clip's own time, and the thumbnail beside it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

#include "media/audio.h"
#include "media/child_process.h"
#include "media/exporter.h"
#include "media/ffmpeg.h"
#include "media/thumbnail.h"
#include "media_test_support.h"
#include "models/best_moment.h"
#include "models/catalog.h"
#include "raster/codec.h"
#include "render/frame.h"

namespace tarvik::media {
namespace {

using namespace test_support;

// Quiet for 6 s, then loud.
fs::path _song(const fs::path& path) {
    // A sine at 0.8 has a root mean square of about 0.57, one at 0.03 about 0.02, so a threshold
    // of 0.3 tells the loud part from the quiet one.
    return make_wav(path, "if(gte(t\\,6)\\,0.8\\,0.03)*sin(2*PI*220*t)", 12);
}

// The file's audio as mono 8 kHz samples.
std::vector<float> _samples(const fs::path& file) {
    ChildSpec spec;
    spec.program = ffmpeg_path();
    // Raw 32-bit floats have no header, so the output is the samples and nothing else; one channel
    // at 8000 Hz makes the index of a sample its time times 8000.
    spec.args = {"-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1", "-ar", "8000", "-f", "f32le", "pipe:1"};
    spec.pipe_stdout = true;
    ChildProcess tool(std::move(spec));
    const std::string out = read_output(tool);
    // Checked after the output has been read to its end, since a tool blocked on a full pipe would
    // never exit.
    EXPECT_EQ(*tool.wait(), 0) << tool.stderr_text();
    std::vector<float> samples(out.size() / sizeof(float));
    // Copied and not cast, because a string's bytes need not be aligned for float. The samples
    // arrive in little-endian order, so this holds on a little-endian machine.
    std::memcpy(samples.data(), out.data(), samples.size() * sizeof(float));
    return samples;
}

// Root mean square of the samples from `from` to `to` seconds.
double _rms(const std::vector<float>& samples, double from, double to) {
    const auto first = std::size_t(from * 8000), last = std::min(samples.size(), std::size_t(to * 8000));
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += double(samples[i]) * samples[i];
    // The lower bound of 1 keeps an empty stretch from dividing by zero; its sum is 0 and so is
    // the result.
    return std::sqrt(sum / double(std::max<std::size_t>(1, last - first)));
}

// Takes the first duration in the tool's report. The report is kept in a variable because the
// match points into its text; without a match the check fails and 0 is returned.
double _duration(const fs::path& file) {
    std::smatch found;
    const std::string report = stream_report(file);
    EXPECT_TRUE(std::regex_search(report, found, std::regex("duration=([0-9.]+)"))) << report;
    return found.empty() ? 0 : std::stod(found[1]);
}

std::string _bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Follows one clip through the exporter and checks both ends: the encoded file's length and sound,
// and the raw frames caught on their way to the encoder.
TEST(ClipExport, CutsTheStretchWithFadesAndDrawsItsFramesOnItsOwnTime) {
    TempDir dir;
    const fs::path song = _song(dir / "song.wav");
    models::Project project = models::apply_product(models::Project{}, "pulse_ring");
    project.width = 160;
    project.height = 90;
    project.audio_path = song;
    project.title = "Clip";
    const models::VisualizerPreset& preset = models::get_preset(project.preset_id);
    const models::AudioAnalysis analysis = analyze_audio(song, 30);

    ExportOptions options;
    // Seconds 6 to 10 lie wholly in the loud part and start exactly where it does; 4 s at 30 fps
    // make the 120 frames expected below.
    options.clip = models::Clip{6, 10};
    const fs::path output = dir / "clip.mp4", raw = dir / "frames.rgb";
    {
        // The tool records the frames it is sent before encoding them.
        const std::string real = ffmpeg_path();
        // The script copies its standard input to a file when its arguments mention pipe:0, and
        // otherwise just becomes the real tool. The real path is read before the variable is set,
        // so the script does not call itself. The enclosing block restores the variable before the
        // result is examined.
        ScopedEnv tool("BV_VISUALIZER_FFMPEG",
                       write_script(dir / "recording-ffmpeg", "case \"$*\" in\n  *pipe:0*) tee '" + raw.string() +
                                                                  "' | exec '" + real + "' \"$@\" ;;\n  *) exec '" +
                                                                  real + "' \"$@\" ;;\nesac")
                           .string());
        export_video(project, preset, analysis, output, options);
    }

    // One frame of tolerance, 1/30 s.
    EXPECT_NEAR(_duration(output), 4.0, 1.0 / 30);
    const std::vector<float> samples = _samples(output);
    const double middle = _rms(samples, 1.5, 2.5);  // 7.5 to 8.5 s of the song
    EXPECT_GT(middle, 0.3) << "the clip's audio is not the song's loud part";
    EXPECT_LT(_rms(samples, 0.0, 0.3), 0.6 * middle);  // fading in over 0.5 s
    EXPECT_LT(_rms(samples, 3.7, 4.0), 0.5 * middle);  // fading out over the last 1.5 s
    // The closing fade begins at 4 - 1.5 = 2.5 s, so the level must already fall between these two
    // windows; a sudden cut near the end would pass the check above but not this one.
    EXPECT_LT(_rms(samples, 3.0, 3.3), _rms(samples, 2.5, 2.8));

    // 120 frames, frame k drawn from the song at 6 + k / 30 s with the clip's counter and progress.
    const std::string frames = _bytes(raw);
    const std::size_t frame_bytes = 160 * 90 * 3;
    // One frame is 160 * 90 * 3 = 43200 bytes, 5184000 in all. The ASSERT keeps the comparisons
    // below inside the recording.
    ASSERT_EQ(frames.size(), 120 * frame_bytes);
    const models::AudioAnalysis own = models::clip_analysis(analysis, *options.clip);
    // The first frame, one in the middle and the last. Frame 45 is at 1.5 s of the clip, which is
    // 7.5 s of the song.
    for (const int k : {0, 45, 119}) {
        SCOPED_TRACE(k);
        const raster::RgbImage expected = render::render_frame(project, preset, own, k / 30.0, std::pair{160, 90});
        // Compares a whole frame from the address of row 0, which relies on the image's rows lying
        // one after another without padding.
        EXPECT_EQ(frames.compare(std::size_t(k) * frame_bytes, frame_bytes,
                                 reinterpret_cast<const char*>(expected.row(0)), frame_bytes),
                  0);
    }
    // The song's own frame at that moment has the song's counter: the clip's frames are not it.
    const raster::RgbImage song_frame = render::render_frame(project, preset, analysis, 7.5, std::pair{160, 90});
    // Without this check, the equality above could also hold for frames drawn on the song's own
    // time.
    EXPECT_NE(frames.compare(45 * frame_bytes, frame_bytes, reinterpret_cast<const char*>(song_frame.row(0)),
                             frame_bytes),
              0);
}

TEST(ClipExport, TheCommandFindsTheBestMomentAndWritesTheThumbnailBeside) {
    const fs::path program = fs::path(TARVIK_BIN_DIR) / "tarvik-render";
    if (!fs::exists(program)) GTEST_SKIP() << "tarvik-render is not built";
    TempDir dir;
    // The loud part is exactly as long as the clip asked for, so the best moment is known
    // beforehand: 20 to 35 s of the 40.
    const fs::path song = make_wav(dir / "song.wav", "if(between(t\\,20\\,35)\\,0.8\\,0.03)*sin(2*PI*220*t)", 40);
    const fs::path output = dir / "best.mp4";
    ChildSpec spec;
    spec.program = program.string();
    spec.args = {"export", "--audio", song.string(), "--product", "silk_waves", "--size", "108x192", "--quality",
                 "fast", "--clip", "auto", "--clip-length", "15", "--thumbnail", "-o", output.string()};
    spec.pipe_stdout = true;
    spec.stderr_tail = 1 << 20;
    ChildProcess tool(std::move(spec));
    const std::string out = read_output(tool);
    ASSERT_EQ(*tool.wait(), 0) << tool.stderr_text();
    std::smatch clip;
    const std::string err = tool.stderr_text();
    // The chosen stretch is reported on stderr, which leaves stdout to the paths of the two files,
    // checked whole below.
    ASSERT_TRUE(std::regex_search(err, clip, std::regex("clip ([0-9.]+) - ([0-9.]+) s"))) << err;
    // The search may miss the edges of the loud part by 0.2 s, but the length of the file is held
    // to one frame.
    EXPECT_NEAR(std::stod(clip[1]), 20, 0.2);
    EXPECT_NEAR(std::stod(clip[2]), 35, 0.2);
    EXPECT_NEAR(_duration(output), 15, 1.0 / 30);
    const fs::path png = dir / "best.png";
    EXPECT_EQ(out, output.string() + "\n" + png.string() + "\n");
    const raster::RgbImage thumbnail = raster::load_rgb(png.string());
    // The video is only 108 × 192; the thumbnail keeps its upright framing but has a size of its
    // own.
    EXPECT_EQ(thumbnail.width(), 720);
    EXPECT_EQ(thumbnail.height(), 1280);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"best.mp4", "best.png", "song.wav"}));  // nothing hidden left

    // A range that runs backwards, a word that is neither a range nor auto, a length that is not
    // accepted, and a length given together with an explicit range. They are refused as usage
    // errors.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--clip", "9-3"},
                                                {"--clip", "soon"},
                                                {"--clip", "auto", "--clip-length", "20"},
                                                {"--clip", "3-9", "--clip-length", "15"}}) {
        ChildSpec refused;
        refused.program = program.string();
        refused.args = {"export", "--audio", song.string(), "-o", output.string()};
        refused.args.insert(refused.args.end(), bad.begin(), bad.end());
        ChildProcess run(std::move(refused));
        EXPECT_EQ(*run.wait(), 2) << bad[1];
    }
}

// The short side is 720 in each framing and the long one follows the shape: 1920 × 1080 gives 720
// * 1920 / 1080 = 1280. The thumbnail's path is the video's with the extension replaced.
TEST(Thumbnail, SizeFollowsTheFraming) {
    EXPECT_EQ(thumbnail_size(1920, 1080), (std::pair{1280, 720}));
    EXPECT_EQ(thumbnail_size(1080, 1920), (std::pair{720, 1280}));
    EXPECT_EQ(thumbnail_size(1080, 1080), (std::pair{720, 720}));
    EXPECT_EQ(thumbnail_path("/songs/night.mp4"), fs::path("/songs/night.png"));
}

}  // namespace
}  // namespace tarvik::media
