// Video export with the real media tool (songs, covers and videos made by the tests) and with small
// fake tools for the fault paths.

#include <gtest/gtest.h>

#include <signal.h>

#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "media/audio.h"
#include "media/child_process.h"
#include "media/export_thread.h"
#include "media/exporter.h"
#include "media/ffmpeg.h"
#include "media/safe_input.h"
#include "media_test_support.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "render/frame.h"

namespace tarvik::media {
namespace {

using namespace test_support;
using Strings = std::vector<std::string>;

// Mixes a steady 220 Hz tone with a 55 Hz thump that sounds for the first 0.12 s of every half
// second, so a song has a regular beat to analyse. The amplitudes add up to at most 0.9, which
// stays below clipping. The commas inside mod() and lt() are escaped because a bare comma
// separates filters in an ffmpeg filter graph.
fs::path make_song(const fs::path& path, double seconds) {
    return make_wav(path, "0.4*sin(2*PI*220*t)+0.5*sin(2*PI*55*t)*lt(mod(t\\,0.5)\\,0.12)", seconds);
}

fs::path make_cover(const fs::path& path) {
    make_media({"-f", "lavfi", "-i", "testsrc2=s=160x160", "-frames:v", "1", path.string()});
    return path;
}

// Leaves fps as apply_product gives it, and the expectations below rely on that being 30: the
// fixture's 2 s song makes 60 frames. A test that needs another rate sets it on the returned
// project.
models::Project small_project(const fs::path& song, const fs::path& cover, int width, int height) {
    models::Project project = models::apply_product(models::Project{}, "pulse_ring");
    project.width = width;
    project.height = height;
    project.audio_path = song;
    project.image_path = cover;
    project.title = "Prueba";
    return project;
}

// A file that cannot be opened gives an empty string and no error, so a comparison with known
// content fails where a comparison of two missing files would pass.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The streams and format of a file as ffprobe reports them.
nlohmann::json probe(const fs::path& file) {
    // ffprobe is taken from the folder of whatever ffmpeg_path() returns at the time of the call,
    // so probe the result while the real tool is in force and not a script from a test folder.
    ChildSpec spec;
    spec.program = (fs::path(ffmpeg_path()).parent_path() / "ffprobe").string();
    spec.args = {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", file.string()};
    spec.pipe_stdout = true;
    ChildProcess tool(std::move(spec));
    std::string out;
    // The output is read to its end before wait(). A tool that fills the pipe blocks until someone
    // reads, so waiting first could leave both sides waiting for each other.
    char buffer[65536];
    while (const std::size_t got = tool.read_some(std::as_writable_bytes(std::span(buffer)))) out.append(buffer, got);
    EXPECT_EQ(*tool.wait(), 0) << tool.stderr_text();
    return nlohmann::json::parse(out);
}

// Names of the top-level boxes of an MP4 file, in file order.
Strings top_level_boxes(const fs::path& file) {
    // Walks the file from box header to box header without looking inside the boxes. A header is a
    // four-byte big-endian size followed by a four-byte name, and the size counts the header
    // itself, so adding it to the position lands on the next box.
    const std::string data = read_bytes(file);
    Strings boxes;
    std::size_t at = 0;
    while (at + 8 <= data.size()) {
        std::uint64_t size = 0;
        // Big-endian: the bytes 00 00 00 20 build up to 32, so the next box starts 32 bytes
        // further on. The cast to an unsigned byte keeps values from 0x80 up from being
        // sign-extended where char is signed.
        for (int i = 0; i < 4; ++i) size = size << 8 | std::uint8_t(data[at + std::size_t(i)]);
        boxes.push_back(data.substr(at + 4, 4));
        // A size of 1 says that the real size follows the name as a 64-bit number, in bytes 8 to
        // 15 of the box. Large mdat boxes use this form.
        if (size == 1 && at + 16 <= data.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | std::uint8_t(data[at + std::size_t(i)]);
        }
        // A size of 0 means that the box runs to the end of the file, and other values below 8
        // cannot even hold the header. Stopping here also keeps the loop from standing still; the
        // name has already been recorded.
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

// A media tool that copies the raw frames it receives to `raw` and then does the real work.
fs::path recording_tool(const fs::path& dir, const fs::path& raw) {
    // The encoder call is recognised by "pipe:0" among its arguments; other calls go straight to
    // the real tool. The real tool's path is written into the script while it is made, which
    // callers do before they point BV_VISUALIZER_FFMPEG at the script, so the script does not
    // start itself. tee truncates the recording on each run, so it holds the frames of the latest
    // export.
    return write_script(dir / "recording-ffmpeg", "case \"$*\" in\n"
                                                  "  *pipe:0*) tee '" + raw.string() + "' | exec '" +
                                                      ffmpeg_path() + "' \"$@\" ;;\n"
                                                      "  *) exec '" + ffmpeg_path() + "' \"$@\" ;;\n"
                                                      "esac");
}

// Gives each test its own folder with a 2 s song and a cover. Many tests compare the complete
// folder listing with a fixed list, so another file made here has to be added to those lists too.
class ExportTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path song, cover;
    void SetUp() override {
        song = make_song(dir / "song.wav", 2);
        cover = make_cover(dir / "cover.png");
    }
    static const models::VisualizerPreset& preset(const models::Project& project) {
        return models::get_preset(project.preset_id);
    }
};

// --- the plan and the command line ---------------------------------------------------------------

struct ArgumentCase {
    const char* name;
    double song_seconds;
    // No value exports the whole song. A value of 0 also covers the whole song, but as a quick
    // preview.
    std::optional<double> limit;
    std::vector<std::pair<const char*, models::EffectMap>> options;
    int project_width, project_height;
    Strings expected_middle;  // the arguments between the song input and the output-side "-r"
    Strings expected_input;   // "-s" and "-r" of the raw input
    // The length in seconds as text with three decimals, as it stands after "-t".
    std::string expected_t;
    // The length times the rate of the raw input, not the project's rate: 10 s at the preview's 15
    // fps is 150 frames, while 15.2 s at 30 fps is 456.
    int expected_frames;
};

// Builds the whole expected command line for each case, so an added, missing or moved argument
// fails the test. Previews draw at 15 fps and use ultrafast with crf 20; a 1920 x 1080 preview is
// drawn at 1280 x 720 and scaled up, while a 640 x 360 one keeps its size. Odd sides are padded by
// one pixel because yuv420p stores colour for blocks of 2 x 2 pixels, and the pad comes after the
// scale since it has to fix the final size.
TEST_F(ExportTest, CommandLineFollowsThePlan) {
    const std::vector<ArgumentCase> cases = {
        {"quick preview of 10 s", 12, 10.0, {}, 1920, 1080,
         {"-vf", "scale=1920:1080:flags=lanczos", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "20"},
         {"-s", "1280x720", "-r", "15"}, "10.000", 150},
        {"render size differs", 2, std::nullopt, {{"export_render_width", 1280}, {"export_render_height", 720}},
         1920, 1080,
         {"-vf", "scale=1920:1080:flags=lanczos", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18"},
         {"-s", "1280x720", "-r", "30"}, "2.000", 60},
        {"unknown quality is balanced", 2, std::nullopt, {{"export_quality", "ultra"}}, 1920, 1080,
         {"-c:v", "libx264", "-preset", "medium", "-crf", "17"}, {"-s", "1920x1080", "-r", "30"}, "2.000", 60},
        {"fast quality", 2, std::nullopt, {{"export_quality", "fast"}}, 1920, 1080,
         {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20"}, {"-s", "1920x1080", "-r", "30"}, "2.000", 60},
        {"limit of 15.2 s is a full export", 20, 15.2, {}, 1920, 1080,
         {"-c:v", "libx264", "-preset", "medium", "-crf", "17"}, {"-s", "1920x1080", "-r", "30"}, "15.200", 456},
        {"benchmark_native suppresses the preview", 20, 15.1, {{"benchmark_native", true}}, 1920, 1080,
         {"-c:v", "libx264", "-preset", "medium", "-crf", "17"}, {"-s", "1920x1080", "-r", "30"}, "15.100", 453},
        {"limit 0 is the whole song but a preview", 3, 0.0, {}, 640, 360,
         {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "20"}, {"-s", "640x360", "-r", "15"}, "3.000", 45},
        {"odd project size is padded", 2, std::nullopt, {}, 161, 91,
         {"-vf", "pad=162:92", "-c:v", "libx264", "-preset", "medium", "-crf", "17"}, {"-s", "161x91", "-r", "30"},
         "2.000", 60},
        {"odd project size behind a scale", 2, std::nullopt, {{"export_render_width", 80}, {"export_render_height", 46}},
         161, 91,
         {"-vf", "scale=161:91:flags=lanczos,pad=162:92", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18"},
         {"-s", "80x46", "-r", "30"}, "2.000", 60},
    };
    const fs::path output = dir / ".out.mp4";
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        models::Project project = small_project(song, cover, c.project_width, c.project_height);
        for (const auto& [key, value] : c.options) project.effect_options[key] = value;
        // The duration is the one field of the analysis that is filled in. Nothing is drawn or
        // encoded here: the plan and its arguments are computed and compared.
        models::AudioAnalysis analysis;
        analysis.duration = c.song_seconds;
        const ExportPlan plan = plan_export(project, analysis, c.limit);
        EXPECT_EQ(plan.frame_count, c.expected_frames);
        EXPECT_EQ(plan.encoder, VideoEncoder::software);

        // The order matters to ffmpeg, where options apply to the next file named. The size and
        // rate before "-i pipe:0" describe the headerless raw frames, which could not be cut into
        // pictures without them; what follows the song input describes the output.
        Strings expected = {"-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24"};
        expected.insert(expected.end(), c.expected_input.begin(), c.expected_input.end());
        expected.insert(expected.end(), {"-i", "pipe:0"});
        const Strings song_input = input_args(song, MediaKind::audio);
        expected.insert(expected.end(), song_input.begin(), song_input.end());
        expected.insert(expected.end(), {"-t", c.expected_t, "-map", "0:v:0", "-map", "1:a:0"});
        expected.insert(expected.end(), c.expected_middle.begin(), c.expected_middle.end());
        // The output rate is the project's even when frames arrive more slowly, so a preview takes
        // 15 frames per second in and writes 30 out. The format is named explicitly rather than
        // left to the file name.
        expected.insert(expected.end(), {"-threads", "0", "-pix_fmt", "yuv420p", "-r",
                                         std::to_string(project.fps), "-c:a", "aac", "-b:a", "320k", "-movflags",
                                         "+faststart", "-f", "mp4", file_url(output)});
        EXPECT_EQ(encoder_arguments(project, plan, output), expected);
    }
}

TEST_F(ExportTest, SizesAndRatesNoFrameOrEncoderCanTakeAreRefusedBeforeAnythingStarts) {
    struct Case {
        const char* name;
        int width, height, fps;
        models::EffectMap options;
        const char* message;  // empty: accepted
    };
    // 8192 is still accepted, so the upper limit is inclusive. The values 1e12 and 1e300 do not
    // fit in an int, and the messages must quote them as given, so the check has to come before
    // any conversion to int. A render width of -5 is raised to 1 and accepted, while a project
    // height of 0 is refused.
    const Case cases[] = {
        {"largest side", 8192, 16, 30, {}, ""},
        {"project too wide",
         100000,
         1080,
         30,
         {},
         "El vídeo de 100000 × 1080 píxeles no se puede exportar: cada lado debe medir entre 1 y 8192 "
         "píxeles."},
        {"project without height",
         1920,
         0,
         30,
         {},
         "El vídeo de 1920 × 0 píxeles no se puede exportar: cada lado debe medir entre 1 y 8192 píxeles."},
        {"render size too large",
         1920,
         1080,
         30,
         {{"export_render_height", 1e12}},
         "El vídeo de 1920 × 1e+12 píxeles no se puede exportar: cada lado debe medir entre 1 y 8192 "
         "píxeles."},
        {"render size below 1 counts as 1", 1920, 1080, 30, {{"export_render_width", -5}}, ""},
        {"project rate",
         1920,
         1080,
         100000,
         {},
         "El vídeo a 100000 imágenes por segundo no se puede exportar: la velocidad debe estar entre 1 y "
         "240."},
        {"render rate",
         1920,
         1080,
         30,
         {{"export_render_fps", 1e300}},
         "El vídeo a 1e+300 imágenes por segundo no se puede exportar: la velocidad debe estar entre 1 y "
         "240."},
    };
    models::AudioAnalysis analysis;
    analysis.duration = 180;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        models::Project project = small_project(song, cover, c.width, c.height);
        project.fps = c.fps;
        for (const auto& [key, value] : c.options.items()) project.effect_options[key] = value;
        // Stays empty when the plan is accepted, which is how the accepted cases are told apart
        // below. An exception other than MediaError ends the test as a failure.
        std::string message;
        try {
            plan_export(project, analysis);
        } catch (const MediaError& error) {
            message = error.what();
        }
        // Refusals are compared by their ending, so text placed before the sentence does not
        // matter.
        if (std::string_view(c.message).empty())
            EXPECT_EQ(message, "");
        else
            EXPECT_TRUE(message.ends_with(c.message)) << message;
    }
    // The whole export stops there: no tool runs and the destination folder stays empty.
    models::Project project = small_project(song, cover, 100000, 1080);
    // The folder "out" does not exist beforehand, so finding it absent afterwards shows that the
    // refusal came before the export created its destination.
    const fs::path output = dir / "out" / "video.mp4";
    EXPECT_THROW(export_video(project, models::get_preset(project.preset_id), analysis, output), MediaError);
    EXPECT_FALSE(fs::exists(output.parent_path()));
}

// At 30 fps the threshold is 60 frames: 1.9 s gives 57 and one worker, 2.0 s gives 60 and the
// count for the frame size. Switching off parallel_rendering forces one worker again.
TEST_F(ExportTest, WorkerCountNeedsTwoSecondsOfFrames) {
    models::Project project = small_project(song, cover, 1920, 1080);
    models::AudioAnalysis analysis;
    analysis.duration = 1.9;  // 57 frames
    EXPECT_EQ(plan_export(project, analysis).worker_count, 1);
    analysis.duration = 2.0;
    EXPECT_EQ(plan_export(project, analysis).worker_count, _parallel_worker_count(1920, 1080));
    project.effect_options["parallel_rendering"] = false;
    EXPECT_EQ(plan_export(project, analysis).worker_count, 1);
    // An explicit count wins over the option: parallel_rendering is still false here, yet 3
    // workers are planned.
    EXPECT_EQ(plan_export(project, analysis, std::nullopt, 3).worker_count, 3);

    // The caps for growing frames, whatever this machine has.
    const int available = _parallel_worker_count(1, 1);
    // A 1 x 1 frame is small enough to show the count without the caps for larger frames. With 6
    // available, the three sizes below give 6, 4 and 2; with 2 available, each gives 2.
    EXPECT_GE(available, 1);
    EXPECT_EQ(_parallel_worker_count(1920, 1080), std::min(8, available));
    EXPECT_EQ(_parallel_worker_count(2560, 1440), std::min(4, available));
    EXPECT_EQ(_parallel_worker_count(3840, 2160), std::min(2, available));
    // Both hardware encoders must report as absent, which agrees with the software encoder that
    // the command line test expects in each plan.
    EXPECT_FALSE(_videotoolbox_available());
    EXPECT_FALSE(_nvenc_available());
}

// --- finished files ---------------------------------------------------------------------------------

struct FileCase {
    const char* name;
    int project_width, project_height;
    // The size at which frames are drawn; without a value they are drawn at the project's size.
    // The finished file has the project's size either way, padded to even sides: 81 x 45 becomes
    // 82 x 46.
    std::optional<std::pair<int, int>> render_size;
    int expected_width, expected_height;
};

TEST_F(ExportTest, FinishedFileIsAPlayableMp4) {
    const std::vector<FileCase> cases = {
        {"project size", 160, 90, std::nullopt, 160, 90},
        {"smaller render size", 160, 90, std::pair{80, 46}, 160, 90},
        {"odd size padded", 81, 45, std::nullopt, 82, 46},
    };
    // One analysis serves the three cases because the song and the rate stay the same; only
    // picture sizes change.
    const models::AudioAnalysis analysis = analyze_audio(song, 30);
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        models::Project project = small_project(song, cover, c.project_width, c.project_height);
        if (c.render_size) {
            project.effect_options["export_render_width"] = c.render_size->first;
            project.effect_options["export_render_height"] = c.render_size->second;
        }
        const fs::path output = dir / "out.mp4";
        std::vector<int> progress;
        ExportOptions options;
        options.progress_callback = [&](int percent) { progress.push_back(percent); };
        export_video(project, preset(project), analysis, output, options);

        const nlohmann::json info = probe(output);
        // Must stop the test on failure: the next lines index both streams through a const object,
        // where an element that does not exist is undefined behaviour and not an error.
        ASSERT_EQ(info["streams"].size(), 2u);
        const nlohmann::json& video = info["streams"][0];
        const nlohmann::json& audio = info["streams"][1];
        EXPECT_EQ(video["codec_name"], "h264");
        EXPECT_EQ(video["pix_fmt"], "yuv420p");
        EXPECT_EQ(video["width"], c.expected_width);
        EXPECT_EQ(video["height"], c.expected_height);
        EXPECT_EQ(video["r_frame_rate"], "30/1");
        EXPECT_EQ(audio["codec_name"], "aac");
        // The container may be off by one frame, 1/30 s, since audio packets and video frames do
        // not end at exactly the same moment.
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 2.0, 1.0 / 30);
        const Strings boxes = top_level_boxes(output);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
        // Both boxes must be found before their order is compared. With mdat missing its iterator
        // would be end(), and moov would count as coming first. The index in moov has to precede
        // the data so that a player can start before it has the whole file.
        ASSERT_NE(moov, boxes.end());
        ASSERT_NE(mdat, boxes.end());
        EXPECT_LT(moov, mdat);
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 100);
        // The exact listing also shows that no temporary file stayed behind. The output is removed
        // afterwards so that the next case starts without an earlier file.
        EXPECT_EQ(dir.entries(), (Strings{"cover.png", "out.mp4", "song.wav"}));
        fs::remove(output);
    }
}

TEST_F(ExportTest, ProgressEveryHalfSecondOfFrames) {
    const fs::path long_song = make_song(dir / "long.wav", 10);  // 300 frames at 30 fps
    models::Project project = small_project(long_song, cover, 320, 180);
    // Tiny frames keep the 300 drawings quick; the number of frames, which decides the reports,
    // does not depend on the size.
    project.effect_options["export_render_width"] = 16;
    project.effect_options["export_render_height"] = 10;
    std::vector<int> progress;
    ExportOptions options;
    options.progress_callback = [&](int percent) { progress.push_back(percent); };
    export_video(project, preset(project), analyze_audio(long_song, 30), dir / "out.mp4", options);
    // Half a second is 15 frames, and 15 of 300 is 5 %. Reports at frames 0, 15 and so on up to
    // 285 give 0 to 95, and the finished file adds 100: 21 reports in all, with none repeated.
    std::vector<int> expected;
    for (int percent = 0; percent <= 95; percent += 5) expected.push_back(percent);
    expected.push_back(100);
    EXPECT_EQ(progress, expected);
}

// Threads draw exactly the frames the export thread draws alone, over a background video that is
// shorter than the song and therefore loops.
TEST_F(ExportTest, ThreadsWriteTheSameFramesAsSerial) {
    // The clip has 30 frames and the song needs 60, so playback wraps exactly once, at frame 30.
    const fs::path video = dir / "clip.mp4";
    make_media({"-f", "lavfi", "-i", "testsrc2=s=192x108:r=30:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                video.string()});
    models::Project project = small_project(song, cover, 160, 90);
    project.video_path = video;
    const models::AudioAnalysis analysis = analyze_audio(song, 30);
    std::map<int, std::string> raw;
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        const fs::path frames = dir / ("frames-" + std::to_string(workers) + ".rgb");
        ScopedEnv tool("BV_VISUALIZER_FFMPEG", recording_tool(dir.path(), frames).string());
        ExportOptions options;
        options.worker_count = workers;
        export_video(project, preset(project), analysis, dir / "out.mp4", options);
        raw[workers] = read_bytes(frames);
    }
    // 60 frames of 160 x 90 pixels with 3 bytes each are 2,592,000 bytes. This must stop the test
    // on failure, because the comparison further down reads up to frame 30 without checking
    // bounds. The contents are compared inside EXPECT_TRUE so that a mismatch does not print
    // megabytes of pixels.
    ASSERT_EQ(raw[1].size(), 60u * 160 * 90 * 3);
    EXPECT_TRUE(raw[1] == raw[3]) << "the threaded frames differ from the serial ones";
    // The background really is in the frames: frame 30 shows the video's first frame again, frame 15
    // shows another one, so the two frames differ more from each other than 0 and 30 do.
    const std::size_t frame = 160 * 90 * 3;
    // Adds up the absolute differences of the bytes of two serial frames. The bytes are made
    // unsigned first, otherwise 127 and 128 would count as 255 apart where char is signed.
    const auto difference = [&](int a, int b) {
        long total = 0;
        for (std::size_t i = 0; i < frame; ++i)
            total += std::abs(int(std::uint8_t(raw[1][std::size_t(a) * frame + i])) -
                              int(std::uint8_t(raw[1][std::size_t(b) * frame + i])));
        return total;
    };
    EXPECT_LT(difference(0, 30), difference(0, 15));
}

// Frames larger than the pipe are lent to it instead of copied, and their memory goes back to the
// drawing: every frame must still reach the tool exactly as it was drawn. The sizes take the default
// pipe and the enlarged one; the recording tool reads slowly enough to keep the pipe full.
TEST_F(ExportTest, LentFramesReachTheToolAsDrawn) {
    const fs::path short_song = make_song(dir / "short.wav", 1);
    const models::AudioAnalysis analysis = analyze_audio(short_song, 30);
    const fs::path frames = dir / "frames.rgb";
    ScopedEnv tool("BV_VISUALIZER_FFMPEG", recording_tool(dir.path(), frames).string());
    // One frame takes 691,200 bytes at the first size and 1,769,472 at the second.
    for (const auto& [width, height] : {std::pair{640, 360}, std::pair{1024, 576}}) {
        const models::Project project = small_project(short_song, cover, width, height);
        std::string drawn;
        // The reference is drawn here by calling render_frame directly for the times 0, 1/30 and
        // so on up to 29/30 s, without the exporter or the pipe. Serial and threaded exports are
        // both held against it, so a fault shared by the two would show as well.
        for (int index = 0; index < 30; ++index) {
            const raster::RgbImage frame = render::render_frame(project, preset(project), analysis,
                                                                index / 30.0, std::pair{width, height});
            drawn.append(reinterpret_cast<const char*>(frame.data()),
                         std::size_t(width) * std::size_t(height) * 3);
        }
        for (const int workers : {1, 3}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", " +
                         std::to_string(workers) + " workers");
            ExportOptions options;
            options.worker_count = workers;
            export_video(project, preset(project), analysis, dir / "out.mp4", options);
            EXPECT_TRUE(read_bytes(frames) == drawn) << "the tool did not read the frames as drawn";
        }
    }
}

// --- failures and cancellation --------------------------------------------------------------------

TEST_F(ExportTest, CancellationAtTheThirdBatchLeavesNothing) {
    const models::AudioAnalysis analysis = analyze_audio(song, 30);
    const fs::path frames = dir / "frames.rgb";
    ScopedEnv tool("BV_VISUALIZER_FFMPEG", write_script(dir / "tool", "exec cat > '" + frames.string() + "'").string());
    models::Project project = small_project(song, cover, 160, 90);
    const std::size_t frame = 160 * 90 * 3;
    int asked = 0;
    std::uintmax_t at_cancel = 0;
    ExportOptions options;
    options.worker_count = 2;  // batches of 4 frames
    // Two batches of 4 frames ask 2 x (1 + 4) = 10 times, so the eleventh question comes when 8
    // frames have been handed over and none of batch 3 has been drawn.
    options.cancelled = [&] {
        // The check at the start of batch 3 follows one check per batch and one per frame of two batches.
        if (++asked < 11) return false;
        // Frames reach the tool's file some time after they were sent, so the callback waits until
        // 8 x 43,200 = 345,600 bytes have arrived. The 10 s limit lets the test fail on the size
        // check instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fs::file_size(frames) < 8 * frame && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        at_cancel = fs::file_size(frames);
        return true;
    };
    EXPECT_THROW(export_video(project, preset(project), analysis, dir / "out.mp4", options),
                 ExportCancelled);
    // Still 11, so the export does not ask again after the answer was yes. The unchanged file size
    // below shows that no further frame was sent while it was shutting down.
    EXPECT_EQ(asked, 11);
    EXPECT_EQ(at_cancel, 8 * frame);
    EXPECT_EQ(fs::file_size(frames), 8 * frame);
    EXPECT_EQ(dir.entries(), (Strings{"cover.png", "frames.rgb", "song.wav", "tool"}));
}

TEST_F(ExportTest, ExportThreadReportsEachOutcome) {
    models::Project project = small_project(song, cover, 160, 90);
    const models::AudioAnalysis analysis = analyze_audio(song, 30);
    const fs::path output = dir / "out.mp4";

    struct Outcome {
        std::vector<int> progress;
        std::optional<QString> completed, failed;
        int cancelled = 0;
    };
    // Runs one export to its end and collects its signals. The lambdas are connected without a
    // receiver object, so Qt calls them directly in the thread that emits, with no event loop
    // needed. They write to the local outcome, which is safe to read only because wait() returns
    // after the thread has ended.
    const auto run = [&](ExportThread& thread, bool interrupt_on_progress) {
        Outcome outcome;
        QObject::connect(&thread, &ExportThread::progress, [&](int percent) {
            outcome.progress.push_back(percent);
            // With 60 frames and a report every 15, the first percentage that reaches 20 is 25, so
            // the interruption arrives while frames remain to be drawn.
            if (interrupt_on_progress && percent >= 20) thread.requestInterruption();
        });
        QObject::connect(&thread, &ExportThread::completed, [&](const QString& path) { outcome.completed = path; });
        QObject::connect(&thread, &ExportThread::failed, [&](const QString& message) { outcome.failed = message; });
        QObject::connect(&thread, &ExportThread::cancelled, [&] { ++outcome.cancelled; });
        thread.start();
        thread.wait();
        return outcome;
    };

    {
        ExportThread thread(project, preset(project), analysis, QString::fromStdString(output.string()));
        project.width = 320;  // later edits do not reach the running export
        const Outcome outcome = run(thread, false);
        // Put back before the next blocks, which build their exports from the same project.
        project.width = 160;
        EXPECT_EQ(outcome.completed, QString::fromStdString(output.string()));
        EXPECT_FALSE(outcome.failed) << outcome.failed->toStdString();
        EXPECT_EQ(outcome.progress.back(), 100);
        EXPECT_EQ(probe(output)["streams"][0]["width"], 160);
    }
    {
        // Cancelled while frames are drawn: the earlier file stays as it was.
        const std::string earlier = read_bytes(output);
        ExportThread thread(project, preset(project), analysis, QString::fromStdString(output.string()));
        const Outcome outcome = run(thread, true);
        EXPECT_EQ(outcome.cancelled, 1);
        EXPECT_FALSE(outcome.completed);
        EXPECT_FALSE(outcome.failed);
        EXPECT_LT(outcome.progress.back(), 100);
        EXPECT_EQ(read_bytes(output), earlier);
        EXPECT_EQ(dir.entries(), (Strings{"cover.png", "out.mp4", "song.wav"}));
    }
    {
        project.effect_options["zoom"] = "strong";  // a numeric option that is no number fails the frame
        ExportThread thread(project, preset(project), analysis, QString::fromStdString((dir / "other.mp4").string()));
        const Outcome outcome = run(thread, false);
        // Must hold before the rest means anything: a failure has to arrive through failed, not as
        // a cancellation or a completed file.
        ASSERT_TRUE(outcome.failed);
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(outcome.cancelled, 0);
        EXPECT_EQ(dir.entries(), (Strings{"cover.png", "out.mp4", "song.wav"}));
    }
}

// One fake tool and the error it must lead to: message_start is the exporter's own sentence with
// its line break, message_part the detail that has to appear somewhere in the text.
struct FakeToolCase {
    const char* name;
    std::string script;
    std::string message_start;
    std::string message_part;
};

// Fake tools write junk to their output (the last argument, behind "file:") so that the clean-up
// has a partial file to delete.
constexpr const char* WRITE_JUNK = "for a; do out=\"$a\"; done; printf junk > \"${out#file:}\"; ";

TEST_F(ExportTest, FailingToolLeavesTheEarlierFileAlone) {
    // The first tool exits without reading, so the export finds its pipe closed early. The next
    // two read everything and then fail or claim success. The last one cuts the song to 0.5 s when
    // the encoder call begins, after the analysis has measured 2 s, and then runs the real tool;
    // song.wav stays shortened on disk afterwards.
    const std::vector<FakeToolCase> cases = {
        {"fails on the first frame", "echo 'boom: encoder missing' >&2; exit 1",
         std::string(EXPORT_CLOSED_EARLY) + "\n", "boom: encoder missing"},
        {"fails at the end", std::string(WRITE_JUNK) + "cat > /dev/null; echo 'disk full' >&2; exit 1",
         std::string(EXPORT_NOT_FINISHED) + "\n", "disk full"},
        {"claims success with a damaged file", std::string(WRITE_JUNK) + "cat > /dev/null; exit 0",
         std::string(EXPORT_INVALID_RESULT) + "\n", "se esperaban un flujo H.264 y uno AAC de 2.000 s"},
        // The picture comes from the pipe and lasts; the audio ends where the shrunk song does.
        {"reads a song that shrank meanwhile",
         "case \"$*\" in *pipe:0*) '" + ffmpeg_path() + "' -nostdin -v error -y -i '" + song.string() +
             "' -t 0.5 '" + (dir / "short.wav").string() + "' && mv '" + (dir / "short.wav").string() + "' '" +
             song.string() + "' ;; esac; exec '" + ffmpeg_path() + "' \"$@\"",
         std::string(EXPORT_INVALID_RESULT) + "\n", "el archivo tiene 2.00 s y su audio 0.5"},
    };
    const fs::path output = dir / "out.mp4";
    std::ofstream(output) << "an earlier video";
    models::Project project = small_project(song, cover, 160, 90);
    const models::AudioAnalysis analysis = analyze_audio(song, 30);
    for (const FakeToolCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The scripts live in a folder of their own so that they do not appear in the listing of
        // dir compared below.
        TempDir tools;
        ScopedEnv tool("BV_VISUALIZER_FFMPEG", write_script(tools / "ffmpeg", c.script).string());
        try {
            export_video(project, preset(project), analysis, output);
            ADD_FAILURE() << "the export succeeded";
        } catch (const MediaError& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with(c.message_start)) << message;
            EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
        }
        EXPECT_EQ(read_bytes(output), "an earlier video");
        EXPECT_EQ(dir.entries(), (Strings{"cover.png", "out.mp4", "song.wav"}));
        // The tool must have ended and been waited for by the time the error arrives; a child left
        // running or unreaped would show up here.
        EXPECT_TRUE(child_pids().empty());
    }
}

TEST_F(ExportTest, OutputThatIsAProjectFileIsRefused) {
    // Needed for the "sub/.." path below, which names the song in a different spelling and
    // resolves only if the folder exists.
    fs::create_directory(dir / "sub");
    fs::create_symlink(song, dir / "song-link.mp4");
    // A hard link has its own path and nothing in the name that leads to the cover, so comparing
    // paths, even resolved ones, would miss it. The files themselves have to be compared.
    fs::create_hard_link(cover, dir / "cover-copy.mp4");
    const models::Project project = small_project(song, cover, 160, 90);
    const models::AudioAnalysis analysis = analyze_audio(song, 30);
    const fs::path started = dir / "started";
    // Leaves a mark if it is started at all. The analysis is made before the tool is replaced, so
    // a mark could come only from the exports below.
    ScopedEnv tool("BV_VISUALIZER_FFMPEG", write_script(dir / "tool", "touch '" + started.string() + "'").string());
    const std::string song_bytes = read_bytes(song), cover_bytes = read_bytes(cover);
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {song, "la canción"},
        {dir / "sub" / ".." / "song.wav", "la canción"},
        {dir / "song-link.mp4", "la canción"},
        {dir / "cover-copy.mp4", "la portada"},
    };
    for (const auto& [output, what] : cases) {
        SCOPED_TRACE(output);
        try {
            export_video(project, preset(project), analysis, output);
            ADD_FAILURE() << "the export succeeded";
        } catch (const MediaError& error) {
            // The message shows the path the user chose, made absolute but not resolved: the
            // symlink is named as song-link.mp4 and the ".." stays in place, since fs::absolute
            // does not follow or shorten anything.
            EXPECT_EQ(std::string(error.what()), "El vídeo exportado no puede sobrescribir " + what +
                                                     " del proyecto. Elige otro nombre de archivo: " +
                                                     fs::absolute(output).string());
        }
    }
    EXPECT_FALSE(fs::exists(started));
    EXPECT_EQ(read_bytes(song), song_bytes);
    EXPECT_EQ(read_bytes(cover), cover_bytes);
}

// --- tarvik-render export ------------------------------------------------------------------------------

struct CliRun {
    int status;
    std::string out, err;
};

class ExportCliTest : public ExportTest {
  protected:
    fs::path program = fs::path(TARVIK_BIN_DIR) / "tarvik-render";
    void SetUp() override {
        // Skipping inside SetUp also skips the test body, so without the program no song or cover
        // is made and nothing is started.
        if (!fs::exists(program)) GTEST_SKIP() << "tarvik-render is not built";
        ExportTest::SetUp();
    }
    ChildSpec spec(const Strings& args) const {
        ChildSpec spec;
        spec.program = program.string();
        spec.args = args;
        spec.pipe_stdout = true;
        // Standard error carries the progress as well as the messages the tests search for, so the
        // kept tail is set generously, to 1,048,576.
        spec.stderr_tail = 1 << 20;
        spec.stall_limit = std::chrono::minutes(10);  // the program prints its result at the end only
        return spec;
    }
    // Reads standard output until the program closes it, then waits for the exit status and only
    // then takes the collected standard error, so that the text is complete.
    static CliRun finish(ChildProcess& tool) {
        std::string out;
        char buffer[65536];
        while (const std::size_t got = tool.read_some(std::as_writable_bytes(std::span(buffer))))
            out.append(buffer, got);
        const int status = *tool.wait();
        return {status, out, tool.stderr_text()};
    }
};

TEST_F(ExportCliTest, ExportsWithProgressOnStandardError) {
    const fs::path output = dir / "out.mp4";
    ChildProcess tool(spec({"export", "--audio", song.string(), "--cover", cover.string(), "--product", "pulse_ring",
                            "--size", "320x180", "--threads", "2", "--quality", "fast", "--limit", "1", "-o",
                            output.string()}));
    const CliRun run = finish(tool);
    ASSERT_EQ(run.status, 0) << run.err;
    // Standard output must hold the path and a line break and nothing else, so that a script can
    // use it directly; the progress belongs on standard error.
    EXPECT_EQ(run.out, output.string() + "\n");
    EXPECT_NE(run.err.find("100 %"), std::string::npos) << run.err;
    const nlohmann::json info = probe(output);
    EXPECT_EQ(info["streams"][0]["width"], 320);
    // The tolerance is one frame at 15 fps, the rate of a quick preview, which a limit of 1 s
    // produces.
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 1.0, 1.0 / 15);

    // Each bad value is added to an otherwise usable command line, so the refusal is due to that
    // value. Status 2 marks a rejected command line, different from the 1 of a cancelled export.
    for (const Strings& bad : {Strings{"--quality", "ultra"}, Strings{"--threads", "0"}, Strings{"--size", "0x10"},
                               Strings{"--limit", "-1"}}) {
        Strings args = {"export", "--audio", song.string(), "-o", output.string()};
        args.insert(args.end(), bad.begin(), bad.end());
        ChildProcess refused(spec(args));
        EXPECT_EQ(finish(refused).status, 2) << bad[0];
    }
}

TEST_F(ExportCliTest, SignalsCancelAndLeaveNothing) {
    // Ten seconds of song give 300 frames, enough work for the signal to arrive while the export
    // is still running.
    const fs::path long_song = make_song(dir / "long.wav", 10);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(::strsignal(signal));
        ChildProcess tool(spec({"export", "--audio", long_song.string(), "--cover", cover.string(), "--size",
                                "320x180", "-o", (dir / "out.mp4").string()}));
        // The encoder creates its hidden file once the first frames arrive: the export is under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto started = [&] {
            for (const std::string& name : dir.entries())
                if (name.starts_with(".out.export-")) return true;
            return false;
        };
        while (!started() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Asks again after the loop, so both a timeout and an export that has already finished
        // stop the test before a signal is sent.
        ASSERT_TRUE(started());
        ASSERT_EQ(::kill(tool.pid(), signal), 0);
        const CliRun run = finish(tool);
        // A normal exit with status 1 and the cancellation message means that the program handled
        // the signal itself instead of being ended by it.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(std::string(EXPORT_CANCELLED) + "\n"), std::string::npos) << run.err;
        // Neither a video nor a hidden file may remain. The next signal depends on this too,
        // because a leftover hidden file would make started() true before its export had begun.
        EXPECT_EQ(dir.entries(), (Strings{"cover.png", "long.wav", "song.wav"}));
    }
}

}  // namespace
}  // namespace tarvik::media
