// `tarvik-render analyze`, `master` and `frame` on media made with the media tool; `help` and the
// --set key check.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "media/audio.h"
#include "media/child_process.h"
#include "media/mastering.h"
#include "media/media_error.h"
#include "media/video_background.h"
#include "media_test_support.h"
#include "models/catalog.h"
#include "raster/codec.h"

namespace tarvik::media {
namespace {

using namespace test_support;

// Runs the built tool as a child process and judges it from outside, by its exit status, its two
// output streams and the files it leaves. One helper builds the child's spec, another reads its
// output to the end and then collects the status; a third joins the two, while the signal test
// uses them apart so that it can act on the running tool. The tests share a fixture that gives
// each one its own directory with a short song. They expect status 1 where the request is well
// formed but cannot be carried out, and 2 where the command line itself is wrong.
struct CliRun {
    // -1 marks a tool that is not there; it cannot be taken for the 0, 1 or 2 the tests expect.
    int status;
    std::string out, err;
};

// The tool run with `args`; a `shell_prefix` (as "ulimit -v 600000;") runs first in a shell that then
// becomes the tool.
ChildSpec tarvik_render_spec(const std::vector<std::string>& args, const std::string& shell_prefix = {}) {
    // The shell form and the plain form both start from this path; in the shell form it travels as
    // a separate argument and not as part of the script text.
    const fs::path program = fs::path(TARVIK_BIN_DIR) / "tarvik-render";
    ChildSpec spec;
    spec.program = program.string();
    spec.args = args;
    if (!shell_prefix.empty()) {
        spec.program = "/bin/sh";
        // After the script text, sh takes the next argument as $0 and the rest as "$@", so paths
        // with spaces or quotes reach the tool unchanged. The exec keeps the process id and the
        // exit status those of the tool, and limits set by the prefix stay in force across it.
        spec.args = {"-c", shell_prefix + " exec \"$0\" \"$@\"", program.string()};
        spec.args.insert(spec.args.end(), args.begin(), args.end());
    }
    spec.pipe_stdout = true;
    // 1 << 20 is 1048576, far above the length of the messages here, because several tests compare
    // the whole of stderr and not just its end.
    spec.stderr_tail = 1 << 20;
    spec.stall_limit = std::chrono::minutes(10);  // the program prints its result at the end only
    return spec;
}

// Reads stdout until it ends and only then waits. In the other order, a tool with more output than
// the pipe holds would block on its write and never exit.
CliRun finish(ChildProcess& tool) {
    std::string out;
    char buffer[65536];
    // A read of 0 ends the loop; until then each piece is appended with its own length, so output
    // longer than the 65536-byte buffer is joined up.
    while (const std::size_t got = tool.read_some(std::as_writable_bytes(std::span(buffer))))
        out.append(buffer, got);
    // The stderr text is taken after the wait, once the tool can add nothing more to it.
    const int status = *tool.wait();
    return {status, out, tool.stderr_text()};
}

// Runs the tool to its end in one call. A test that must do something while the tool is working
// builds a ChildProcess from the spec instead and calls finish itself.
CliRun tarvik_render(const std::vector<std::string>& args, const std::string& shell_prefix = {}) {
    if (!fs::exists(fs::path(TARVIK_BIN_DIR) / "tarvik-render")) return {-1, "", "tarvik-render is not built"};
    ChildProcess tool(tarvik_render_spec(args, shell_prefix));
    return finish(tool);
}

// GoogleTest makes a new fixture object for each test, so no test sees another's files, and checks
// on the directory's entries can list exactly what should be there.
class CliTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Must stay below `dir`: members are initialized in the order of their declaration, and this
    // one uses the directory.
    fs::path song = dir / "song.wav";
    void SetUp() override {
        if (!fs::exists(fs::path(TARVIK_BIN_DIR) / "tarvik-render"))
            GTEST_SKIP() << "tarvik-render is not built";
        // A 300 Hz tone that sounds for the first 0.2 s of every half second, so the 2 s hold four
        // bursts, at 0, 0.5, 1 and 1.5 s, with silence between. The commas are escaped because an
        // FFmpeg filter description would otherwise split at them.
        make_wav(song, "sin(2*PI*300*t)*lt(mod(t\\,0.5)\\,0.2)", 2);
    }
};

// Compares the tool's JSON with the same analysis made in this process at the same rate, so the
// expected numbers are not written down here and follow the analyzer when it changes.
TEST_F(CliTest, AnalyzeJsonCarriesTheWholeAnalysis) {
    const CliRun run = tarvik_render({"analyze", song.string(), "--fps", "24", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    const models::AudioAnalysis expected = analyze_audio(song, 24);
    EXPECT_EQ(json.at("fps"), 24);
    EXPECT_EQ(json.at("duration"), 2.0);
    EXPECT_EQ(json.at("frame_count"), expected.frame_count());
    // An ASSERT, because the loop below indexes the JSON by frame, and indexing a const array past
    // its end is undefined.
    ASSERT_EQ(json.at("spectrum").size(), std::size_t(expected.frame_count()));
    ASSERT_EQ(json.at("spectrum")[0].size(), 96u);
    // Numbers are written so that they read back as the same 32-bit floats.
    for (int f = 0; f < expected.frame_count(); ++f) {
        // The JSON has one array per frame while the analysis is flat, with 3 bands per frame:
        // frame 10, band 2 is element 10 * 3 + 2 = 32.
        for (int b = 0; b < 3; ++b)
            ASSERT_EQ(json["bands"][std::size_t(f)][std::size_t(b)].get<float>(),
                      expected.bands[std::size_t(f * 3 + b)]);
        // The flat spectrum has 96 values per frame; one of them, number 40, stands for the row.
        // For frame 10 that is element 10 * 96 + 40 = 1000.
        ASSERT_EQ(json["spectrum"][std::size_t(f)][40].get<float>(),
                  expected.spectrum[std::size_t(f * 96 + 40)]);
        ASSERT_EQ(json["onset"][std::size_t(f)].get<float>(), expected.onset[std::size_t(f)]);
        ASSERT_EQ(json["beat_motion"][std::size_t(f)].get<float>(), expected.beat_motion[std::size_t(f)]);
    }
}

TEST_F(CliTest, AnalyzeSummaryAndErrors) {
    const CliRun summary = tarvik_render({"analyze", song.string()});
    EXPECT_EQ(summary.status, 0) << summary.err;
    // No --fps is given, so this also fixes the default rate: 2 s at 30 fps make the 60 frames.
    EXPECT_TRUE(summary.out.starts_with("duration 2.000 s, 60 frames at 30 fps, mean bands: bass "))
        << summary.out;

    const CliRun missing = tarvik_render({"analyze", (dir / "none.mp3").string()});
    EXPECT_EQ(missing.status, 1);
    // Equality, not a prefix: the message and one newline must be all that reaches stderr.
    EXPECT_EQ(missing.err, "No se encontró el archivo: " + (dir / "none.mp3").string() + "\n");

    // A song left out, a rate of zero, a number with trailing letters and an unknown option. They
    // are usage errors with status 2, unlike the missing file above, which is found only when the
    // command runs.
    for (const std::vector<std::string>& usage : {std::vector<std::string>{"analyze"},
                                                  {"analyze", song.string(), "--fps", "0"},
                                                  {"analyze", song.string(), "--fps", "2x"},
                                                  {"analyze", song.string(), "--loud"}})
        EXPECT_EQ(tarvik_render(usage).status, 2) << usage.back();
}

TEST_F(CliTest, MasterWritesTheFile) {
    const fs::path output = dir / "mastered.wav";
    const CliRun run = tarvik_render({"master", song.string(), "-o", output.string(), "--profile", "nordic",
                                      "--intensity", "0.8", "--target", "-12", "--length", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, output.string() + "\n");
    // --length 1 keeps half of the 2 s song. At 48000 samples a second the tolerance of 0.01 s
    // admits 47520 to 48480 samples.
    EXPECT_NEAR(double(decode_audio(output, 48000).size()) / 48000.0, 1.0, 0.01);

    // A missing -o and an intensity that is not a number are usage errors; writing over the song
    // is a valid command line that is refused later, hence status 1.
    EXPECT_EQ(tarvik_render({"master", song.string()}).status, 2);
    EXPECT_EQ(tarvik_render({"master", song.string(), "-o", output.string(), "--intensity", "strong"}).status,
              2);
    const CliRun same = tarvik_render({"master", song.string(), "-o", song.string()});
    EXPECT_EQ(same.status, 1);
    EXPECT_TRUE(same.err.starts_with("El archivo masterizado no puede sustituir")) << same.err;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every command refuses an output that is one of its own inputs, by any spelling or link, and leaves
// that file as it was.
TEST_F(CliTest, AnOutputThatIsAnInputIsRefusedAndLeftAsItWas) {
    const fs::path cover = dir / "cover.png", analysis = dir / "song.json", project = dir / "project.json";
    make_media({"-f", "lavfi", "-i", "testsrc2=s=64x64", "-frames:v", "1", cover.string()});
    const CliRun analyzed = tarvik_render({"analyze", song.string(), "--json"});
    ASSERT_EQ(analyzed.status, 0) << analyzed.err;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(analysis) << analyzed.out;
    std::ofstream(project) << nlohmann::json{{"image_path", cover.string()}, {"width", 64}, {"height", 36}}.dump();
    // A hard link is a second name of the same file, with no target to resolve, so comparing
    // resolved paths would not reveal it; the symbolic link on the next line does lead back to the
    // song's path.
    fs::create_hard_link(cover, dir / "cover-link.png");
    fs::create_symlink(song, dir / "song-link.wav");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The file that must keep its bytes; the path given to -o may be another name for it.
        fs::path input;
    };
    const std::vector<std::string> frame = {"frame", "--time", "0.5", "--size", "64x36"};
    // Takes the arguments by value, so the shared `frame` list stays as it is for the next case.
    const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const Case cases[] = {
        {"frame onto its song", with(frame, {"--audio", song.string(), "-o", (dir / "." / "song.wav").string()}), song},
        {"frame onto a hard link of its cover",
         with(frame, {"--analysis", analysis.string(), "--cover", cover.string(), "-o", (dir / "cover-link.png").string()}),
         cover},
        {"frame onto its analysis", with(frame, {"--analysis", analysis.string(), "-o", analysis.string()}), analysis},
        {"frame onto its project", with(frame, {"--analysis", analysis.string(), "--project", project.string(), "-o",
                                                project.string()}),
         project},
        {"frame onto its project's cover",
         with(frame, {"--analysis", analysis.string(), "--project", project.string(), "-o", cover.string()}), cover},
        {"export onto a link to its song",
         {"export", "--audio", song.string(), "--size", "64x36", "--limit", "0.5", "-o", (dir / "song-link.wav").string()},
         song},
        {"export onto its project",
         {"export", "--audio", song.string(), "--project", project.string(), "-o", project.string()}, project},
        {"master onto a link to its song", {"master", song.string(), "-o", (dir / "song-link.wav").string()}, song},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again for each case, so a file changed by one command is reported under that case's
        // name and not under later ones as well.
        const std::string before = file_bytes(c.input);
        const CliRun run = tarvik_render(c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_FALSE(run.err.empty());
        EXPECT_EQ(file_bytes(c.input), before);
    }
    // The six are the song, the cover, the analysis, the project and the two links.
    EXPECT_EQ(dir.entries().size(), 6u);  // nothing new, no hidden file
}

// Sizes and rates from a project file or the command line are checked before anything else, the
// song's decoding included (this song cannot be decoded), with a message naming the value.
TEST_F(CliTest, SizesAndRatesAreRefusedBeforeAnyWork) {
    const fs::path garbage = dir / "garbage.wav", project = dir / "project.json", out = dir / "out";
    std::ofstream(garbage) << "not a song";
    struct Case {
        // The project file's whole text, followed by how each command's message must begin. The
        // prefixes end with a space after the number, so "-1 " would not accept a message about
        // -10.
        const char* project;
        const char* frame_says;
        const char* export_says;
    };
    const char* RATE = "imágenes por segundo no se puede";
    const Case cases[] = {
        {R"({"fps": 0})", "Un proyecto a 0 ", "El vídeo a 0 "},
        {R"({"fps": -1})", "Un proyecto a -1 ", "El vídeo a -1 "},
        {R"({"fps": 44101})", "Un proyecto a 44101 ", "El vídeo a 44101 "},
        {R"({"fps": 1e9})", "Un proyecto a 1e+09 ", "El vídeo a 1e+09 "},
        {R"({"width": 100000, "height": 100000})",
         "La imagen de 100000 × 100000 píxeles no se puede dibujar: cada lado debe medir entre 1 y 8192 píxeles.",
         "El vídeo de 100000 × 100000 píxeles no se puede exportar: cada lado debe medir entre 1 y 8192 píxeles."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project);
        // Opening the stream truncates the file, so each case replaces the project of the one
        // before.
        std::ofstream(project) << c.project;
        const CliRun frame = tarvik_render(
            {"frame", "--audio", garbage.string(), "--project", project.string(), "--time", "0", "-o", out.string()});
        EXPECT_EQ(frame.status, 1);
        EXPECT_TRUE(frame.err.starts_with(c.frame_says)) << frame.err;
        const CliRun video =
            tarvik_render({"export", "--audio", garbage.string(), "--project", project.string(), "-o", out.string()});
        EXPECT_EQ(video.status, 1);
        EXPECT_TRUE(video.err.starts_with(c.export_says)) << video.err;
        // The size cases spell out their whole message in the prefix; the rate cases stop after
        // the number, so the rest of the sentence is checked here.
        if (std::string_view(c.project).find("fps") != std::string_view::npos) {
            EXPECT_NE(frame.err.find(RATE), std::string::npos) << frame.err;
            EXPECT_NE(video.err.find(RATE), std::string::npos) << video.err;
        }
    }
    // The frame's own size takes the same limit as the export's.
    const CliRun large = tarvik_render(
        {"frame", "--audio", garbage.string(), "--time", "0", "--size", "16384x16384", "-o", out.string()});
    // A size on the command line is refused as a usage error with status 2, where the same kind of
    // value from a project file gives status 1.
    EXPECT_EQ(large.status, 2);
    EXPECT_NE(large.err.find("--size needs WxH with sides of 1 to 8192, not '16384x16384'"), std::string::npos)
        << large.err;
    // `out` is missing from the list: no refused command may create its output, not even an empty
    // one.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"garbage.wav", "project.json", "song.wav"}));
}

// A project file from another writer, with numbers written as fractions and texts of other types, draws.
TEST_F(CliTest, AProjectFileFromAnotherWriterDraws) {
    const fs::path project = dir / "project.json", out = dir / "frame.png";
    // 64.0 must serve as a whole number of pixels, and the number and the null must not stop the
    // project from loading.
    std::ofstream(project) << R"({"width": 64.0, "height": 36.0, "fps": 29.97, "title": 5, "artist": null})";
    const CliRun run =
        tarvik_render({"frame", "--audio", song.string(), "--project", project.string(), "--time", "0.5", "-o", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const raster::RgbImage frame = raster::load_rgb(out.string());
    // The command gives no --size, so 64 × 36 can only have come from the project's fractional
    // numbers.
    EXPECT_EQ(std::pair(frame.width(), frame.height()), std::pair(64, 36));
}

// A frame too large for the memory the tool may use ends with a message a user can act on, not with
// "std::bad_alloc" or an abort.
TEST_F(CliTest, RunningOutOfMemoryIsAnErrorWithAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    const fs::path cover = dir / "cover.png";
    make_media({"-f", "lavfi", "-i", "testsrc2=s=64x64", "-frames:v", "1", cover.string()});
    // 8192 is the largest side allowed, so the size check passes and the failure comes from
    // memory. One RGB image of that size takes 8192 * 8192 * 3 = 201326592 bytes, and ulimit -v
    // counts in units of 1024 bytes, so the limit is 614400000 bytes for the whole process.
    const CliRun run = tarvik_render({"frame", "--audio", song.string(), "--cover", cover.string(), "--size",
                                      "8192x8192", "--time", "0.5", "-o", (dir / "large.png").string()},
                                     "ulimit -v 600000;");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, std::string(OUT_OF_MEMORY) + "\n");
    // The unfinished large.png must not stay behind, under its own name or a temporary one.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cover.png", "song.wav"}));
}

TEST_F(CliTest, SignalsCancelTheMasterAndLeaveNothing) {
    // At the song's pace the job runs for seconds: long enough to be signalled under way.
    const TempDir tools;
    const RecordingTool slow(tools.path(), real_tool("-re"));
    const ScopedEnv use("BV_VISUALIZER_FFMPEG", slow.program().string());
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(::strsignal(signal));
        // Started without waiting, because the signal has to arrive while the job is under way.
        ChildProcess tool(tarvik_render_spec({"master", song.string(), "-o", (dir / "mastered.wav").string()}));
        bool started = false;
        // Polls for the temporary file that shows writing has begun; a signal sent sooner would
        // not test the cleaning up. 30000 rounds of at least 2 ms allow a minute or more before
        // the test gives up.
        for (int i = 0; i < 30000 && !started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            for (const std::string& name : dir.entries()) started = started || name.starts_with(".mastered.mastering-");
        }
        ASSERT_TRUE(started) << "the tool never began to write";
        ASSERT_EQ(::kill(tool.pid(), signal), 0);
        const CliRun run = finish(tool);
        EXPECT_EQ(run.status, 1);
        // The message shows that the tool handled the signal and ended by itself; the default
        // action of these signals would have killed it without a word.
        EXPECT_EQ(run.err, std::string(MASTER_CANCELLED) + "\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.wav"});
    }
}

// A background video whose frames are all scrambled: the decoder prints errors for ever, never a frame.
TEST_F(CliTest, FrameOverAScrambledVideoFails) {
    const fs::path video = dir / "scrambled.mp4";
    // The noise filter damages the encoded packets after the encoder, without touching the
    // container, so the file still opens as a 3 s video and the trouble starts only at decoding.
    make_media({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3", "-c:v", "libx264", "-preset",
                "ultrafast", "-bsf:v", "noise=1", video.string()});
    const fs::path analysis = dir / "analysis.json";
    std::ofstream(analysis) << tarvik_render({"analyze", song.string(), "--json"}).out;
    // Set after the analysis has run, so the short limit governs the frame command only. It is
    // also the source of the "2 s" in the expected message.
    const ScopedEnv soon("TARVIK_STALL_SECONDS", "2");
    const CliRun run = tarvik_render({"frame", "--analysis", analysis.string(), "--video", video.string(), "--time",
                                      "1", "--size", "160x90", "-o", (dir / "frame.png").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string(VIDEO_READ_FAILED) + "\nFFmpeg dejó de responder: no entregó ningún dato en 2 s.\n");
    EXPECT_FALSE(fs::exists(dir / "frame.png"));
}


TEST_F(CliTest, HelpListsEveryCommandAndTheValuesItsOptionsTake) {
    for (const char* spelling : {"--help", "help"}) {
        const CliRun all = tarvik_render({spelling});
        ASSERT_EQ(all.status, 0) << all.err;
        for (const char* command :
             {"analyze SONG", "demo", "export --audio", "frame (", "master SONG", "products"})
            EXPECT_NE(all.out.find(std::string("tarvik-render ") + command), std::string::npos) << command;
    }
    for (const char* command : {"frame", "export"}) {
        const CliRun help = tarvik_render({"help", command});
        ASSERT_EQ(help.status, 0) << help.err;
        // The expected names come from the catalogs themselves, so an entry added there and left
        // out of the help fails here.
        for (const models::VisualizerProduct& product : models::PUBLIC_SHOWCASE_CATALOG)
            EXPECT_NE(help.out.find(product.id), std::string::npos) << product.id;
        for (const models::Palette& palette : models::PALETTES)
            EXPECT_NE(help.out.find(palette.id), std::string::npos) << palette.id;
        // Every key of a new project's effect map, at the start of its own line with its kind.
        const models::EffectMap defaults = models::default_effect_options();
        // The newline and indent before the key and the space after it demand a whole key in the
        // first column; a longer key with the same beginning, or a mention in running text, does
        // not count.
        for (const auto& [key, value] : defaults.items())
            EXPECT_NE(help.out.find("\n  " + key + " "), std::string::npos) << key;
        EXPECT_NE(help.out.find("  glow                            number          1.0\n"),
                  std::string::npos);
        EXPECT_NE(help.out.find("(quality|balanced|fast)"), std::string::npos);
    }
    const CliRun master = tarvik_render({"help", "master"});
    ASSERT_EQ(master.status, 0) << master.err;
    for (const MasterProfile& profile : MASTER_PROFILES)
        EXPECT_NE(master.out.find(std::string(profile.id) + " "), std::string::npos) << profile.id;
    // A topic that is not a command is a usage error.
    EXPECT_EQ(tarvik_render({"help", "render"}).status, 2);
}

TEST_F(CliTest, SetTakesOnlyEffectOptions) {
    struct Case {
        const char* key;
        const char* message;
    };
    // A misspelled key gets the nearest known one as a suggestion, while keys that belong to the
    // project and not to its effects are answered with the option that sets them.
    const Case refused[] = {
        {"spectrum_colour", "unknown effect option 'spectrum_colour'; did you mean 'spectrum_color'?"},
        {"glwo", "did you mean 'glow'?"},
        {"fps", "export_render_fps sets the rate of an export"},
        {"width", "give it with --size WxH"},
        {"height", "give it with --size WxH"},
        {"title", "give it with --title TEXT"},
    };
    // This analysis file is never made; the accepted keys below rely on that to fail at a later
    // point than the refused ones.
    const std::string analysis = (dir / "none.json").string(), out = (dir / "frame.png").string();
    for (const Case& c : refused) {
        // Both commands take --set, and both must refuse a key with the same words.
        for (const char* command : {"frame", "export"}) {
            const CliRun run = tarvik_render(
                {command, "--set", std::string(c.key) + "=1", "--audio", song.string(), "-o", out});
            EXPECT_EQ(run.status, 2) << command << " " << c.key;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
    }
    // A known key passes the check; this run then fails on the missing analysis file, not on usage.
    for (const char* key : {"spectrum_color", "export_render_fps", "watermark_text"}) {
        const CliRun run = tarvik_render(
            {"frame", "--analysis", analysis, "--time", "0", "--set", std::string(key) + "=1", "-o", out});
        EXPECT_EQ(run.status, 1) << key << ": " << run.err;
    }
}

}  // namespace
}  // namespace tarvik::media
