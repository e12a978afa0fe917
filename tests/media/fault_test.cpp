// Faults of the media tool itself: killed in the middle of each kind of job, hanging, and an export
// run twice over the same destination. After every case nothing of ours runs any more, no temporary
// file is left and the user's files are as they were.

#include <signal.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QObject>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "media/audio.h"
#include "media/export_thread.h"
#include "media/exporter.h"
#include "media/mastering.h"
#include "media/media_error.h"
#include "media/video_background.h"
#include "media_test_support.h"
#include "models/catalog.h"
#include "models/presets.h"

namespace tarvik::media {
namespace {

using namespace test_support;
using namespace std::chrono_literals;

constexpr auto HANG_LIMIT = 60s;  // far beyond any case here: reaching it means the call hung

class FaultTest : public ::testing::Test {
  public:  // the rows' functions use the files too
    TempDir dir;    // the user's files and the destination
    TempDir tools;  // the stand-in tools and their logs
    TempDir spill;  // the temporary folder
    // Must stay below spill: members are initialised in declaration order, and this one reads
    // spill's path. It is also destroyed before spill, so the folder outlives the variable's use
    // of it.
    ScopedEnv tmpdir{"TMPDIR", spill.path().string()};
    fs::path song, cover, clip;

    // The media are made once per suite and copied into each case's folder.
    static void SetUpTestSuite() {
        media_ = new TempDir;
        // A 220 Hz tone with a 55 Hz beat in the first 0.1 s of each half second, 3 s long. The
        // durations expected in the last test rest on that length. The escaped commas stay inside
        // the expression; bare ones would end the filter.
        make_wav(*media_ / "song.wav", "0.4*sin(2*PI*220*t)+0.4*sin(2*PI*55*t)*lt(mod(t\\,0.5)\\,0.1)", 3);
        make_media({"-f", "lavfi", "-i", "testsrc2=s=64x64", "-frames:v", "1", (*media_ / "cover.png").string()});
        // 2 s at 10 fps make 20 frames, while an export of the 3 s song at 15 fps has 45, so the
        // background differs from the export in both rate and length.
        make_media({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=2", "-c:v", "libx264", "-preset",
                    "ultrafast", (*media_ / "clip.mp4").string()});
    }
    static void TearDownTestSuite() { delete media_; }
    // Shared by the suites derived from this fixture. googletest runs suites one after another, so
    // each one sets the pointer again after the previous one has deleted its folder.
    static inline TempDir* media_ = nullptr;

    void SetUp() override {
        // Cases work on copies, so a job that damages an input cannot spoil the cases that follow.
        for (const char* name : {"song.wav", "cover.png", "clip.mp4"}) fs::copy_file(*media_ / name, dir / name);
        song = dir / "song.wav";
        cover = dir / "cover.png";
        clip = dir / "clip.mp4";
        // Both destinations hold something before the job starts, so a failed or cancelled job
        // that truncates, replaces or deletes the earlier result shows up in the comparison.
        std::ofstream(dir / "out.mp4") << "an earlier video";
        std::ofstream(dir / "sample.wav") << "an earlier sample";
    }

    // Frames of 64x36 keep the exports quick. The 15 fps equals the rate the export cases pass to
    // analyze_audio; change both together, so that the analysis has the project's frame rate.
    models::Project project(bool with_video) const {
        models::Project p = models::apply_product(models::Project{}, "pulse_ring");
        p.width = 64;
        p.height = 36;
        p.fps = 15;
        p.audio_path = song;
        p.image_path = cover;
        if (with_video) p.video_path = clip;
        return p;
    }
    // Take it once every input of the case is in place and before the job starts: a file added
    // later by the test itself would count as left behind.
    LeftBehindCheck snapshot() const { return LeftBehindCheck({dir.path(), spill.path()}); }
};

// --- the tool killed mid-job ------------------------------------------------------------------------

// Kills the run of the tool whose arguments contain a marker.
struct Killer {
    // Held by reference, so the tool has to outlive the killer and any thread started by soon().
    const RecordingTool& tool;
    void operator()(const std::string& marker) const {
        const std::optional<pid_t> pid = tool.wait_for_start(marker);
        // The assertion leaves the function when no run matched, so the empty optional is never
        // dereferenced below. It can be used here because the operator returns void.
        ASSERT_TRUE(pid) << "the tool never started with " << marker;
        ::kill(*pid, SIGKILL);
    }
    // Kills it a moment after it started, from another thread, while the caller's job runs.
    std::jthread soon(const std::string& marker) const {
        // The thread captures this, so the Killer must live until the thread is joined. The rows
        // keep the jthread as a local, and its destructor joins before the row's function returns.
        return std::jthread([this, marker] {
            // The pause lets the run get under way, so that the kill lands mid-job. When the tool
            // never started there is no pause, and the call below reports the failure.
            if (tool.wait_for_start(marker)) std::this_thread::sleep_for(300ms);
            (*this)(marker);
        });
    }
};

struct KilledCase {
    const char* name;
    const char* prefix;  // before the tool's arguments: "-re" slows a run down to the song's pace
    // Runs the job, killing the tool on the way, and returns the error message.
    std::string (*run)(FaultTest& test, const Killer& kill);
    const char* expected_start;
    // Looked for anywhere in the message. It serves texts with a varying middle, such as the
    // Analysis row, where the command line stands between the fixed start and the exit status.
    const char* expected_part;
};

// Turns the job's outcome into text that a row can compare. A job that succeeds gives "(no
// error)", which then fails the comparison and appears in the output.
std::string message_of(const std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

// Runs an export and kills the tool's run with the given marker from inside the progress callback,
// so the kill falls at a known stage and not after a guessed time. The analysis finishes before
// the export starts, and its run is not the one the marker picks.
std::string export_killing(FaultTest& test, const Killer& kill, bool with_video, int workers, const char* marker) {
    const models::Project project = test.project(with_video);
    const models::AudioAnalysis analysis = analyze_audio(test.song, 15);
    ExportOptions options;
    options.worker_count = workers;
    bool killed = false;
    options.progress_callback = [&](int percent) {
        // Kills once only. With reports of 18, 20 and 22, the first stops at the comparison and
        // leaves the flag alone, the second sets it and kills, and the third finds it set. A
        // second signal could go to a process ID that is no longer the tool's.
        if (percent >= 20 && !std::exchange(killed, true)) kill(marker);
    };
    return message_of([&] {
        export_video(project, models::get_preset(project.preset_id), analysis, test.dir / "out.mp4", options);
    });
}

// The marker picks the victim among several runs of the same program: "pipe:0" is the encoder
// taking frames on its input, "rgb24 pipe:1" the decoder delivering background frames. The export
// rows come with one and with two workers, since the error has to reach the caller in both
// arrangements.
const KilledCase KILLED_CASES[] = {
    {"ExportEncoder", "",
     [](FaultTest& t, const Killer& k) { return export_killing(t, k, false, 1, "pipe:0"); },
     "FFmpeg cerró la exportación antes de tiempo:\n", ""},
    {"ExportEncoderWithThreadsAndBackground", "",
     [](FaultTest& t, const Killer& k) { return export_killing(t, k, true, 2, "pipe:0"); },
     "FFmpeg cerró la exportación antes de tiempo:\n", ""},
    {"ExportBackgroundDecoder", "",
     [](FaultTest& t, const Killer& k) { return export_killing(t, k, true, 1, "rgb24 pipe:1"); },
     VIDEO_READ_FAILED, ""},
    {"ExportBackgroundDecoderWithThreads", "",
     [](FaultTest& t, const Killer& k) { return export_killing(t, k, true, 2, "rgb24 pipe:1"); },
     VIDEO_READ_FAILED, ""},
    {"Analysis", "-re",
     [](FaultTest& t, const Killer& k) {
         // The killer has to be running first, because analyze_audio blocks this thread until it
         // ends. At the song's pace the 3 s input keeps the tool busy long after the 300 ms pause.
         // The status -9 in the expected text is signal 9, SIGKILL, negated.
         const std::jthread killer = k.soon("f32le");
         return message_of([&] { analyze_audio(t.song); });
     },
     "FFmpeg no pudo decodificar el audio: la orden «", "» terminó con el estado -9."},
    {"Mastering", "-re",
     [](FaultTest& t, const Killer& k) {
         // The marker is the codec of the mastered file, so the killer waits for the run that
         // writes it and ignores a run without that argument.
         const std::jthread killer = k.soon("pcm_s24le");
         return message_of([&] { master_audio(t.song, t.dir / "sample.wav"); });
     },
     "No se pudo masterizar el audio:\nFFmpeg terminó con el estado -9.", ""},
    {"BackgroundRead", "",
     [](FaultTest& t, const Killer& k) {
         return message_of([&] {
             VideoFrameReader reader(t.clip, 32, 32, 15);
             // One frame is read before the kill, so the failure falls in the middle of the stream
             // and not at its opening.
             reader.read();
             k("rgb24 pipe:1");
             // A 32x32 frame of 3 bytes a pixel takes 3072 bytes, so a pipe of 64 KiB can still
             // hold about 21 of them after the kill. A thousand reads go far beyond that and must
             // meet the error.
             for (int i = 0; i < 1000; ++i) reader.read();  // frames already in the pipe come first
         });
     },
     VIDEO_READ_FAILED, ""},
};

class ToolKilledTest : public FaultTest, public ::testing::WithParamInterface<KilledCase> {};

TEST_P(ToolKilledTest, FailsWithItsMessageAndLeavesNothing) {
    const KilledCase& c = GetParam();
    // Taken before the tool exists and compared after the inner scope has closed, when the guard
    // and the override of the tool are gone and only what the job left can differ.
    const LeftBehindCheck check = snapshot();
    const RecordingTool tool(tools.path(), real_tool(c.prefix));
    {
        ScopedEnv use("BV_VISUALIZER_FFMPEG", tool.program().string());
        const HangGuard guard(tool, HANG_LIMIT);
        // The temporary Killer lives until this whole statement ends, which covers the threads the
        // rows start and join inside run.
        const std::string message = c.run(*this, Killer{tool});
        EXPECT_TRUE(message.starts_with(c.expected_start)) << message;
        EXPECT_NE(message.find(c.expected_part), std::string::npos) << message;
        EXPECT_FALSE(guard.fired()) << "the job hung";
    }
    check.expect_clean(&tool);
}

INSTANTIATE_TEST_SUITE_P(Matrix, ToolKilledTest, ::testing::ValuesIn(KILLED_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// --- the tool hangs ----------------------------------------------------------------------------------

struct ExportOutcome {
    // Atomic because the handlers are connected without a receiver object and so run in whichever
    // thread emits. The message is a plain string: read it only after the thread has been waited
    // for.
    std::atomic<int> cancelled = 0, completed = 0, failed = 0;
    QString message;
};

// Starts an export on its own thread, asks it to stop a moment after `ready` holds, and waits for it to end.
void cancel_export(FaultTest& test, const RecordingTool& tool, const std::function<bool()>& ready,
                   ExportOutcome& outcome, bool with_video = false) {
    const models::Project project = test.project(with_video);
    const models::AudioAnalysis analysis = [&] {
        // Lifts the override for the analysis alone. The caller has pointed it at a tool that
        // stalls, and the analysis would get stuck there before the export began.
        ScopedEnv real("BV_VISUALIZER_FFMPEG", std::nullopt);
        return analyze_audio(test.song, 15);
    }();
    ExportThread thread(project, models::get_preset(project.preset_id), analysis,
                        QString::fromStdString((test.dir / "out.mp4").string()));
    QObject::connect(&thread, &ExportThread::cancelled, [&] { ++outcome.cancelled; });
    QObject::connect(&thread, &ExportThread::completed, [&](const QString&) { ++outcome.completed; });
    QObject::connect(&thread, &ExportThread::failed, [&](const QString& m) {
        outcome.message = m;
        ++outcome.failed;
    });
    const HangGuard guard(tool, HANG_LIMIT);
    // The loop below also ends when the thread finishes by itself, so an export that fails before
    // it reaches the stall shows in the counters instead of keeping the test waiting.
    thread.start();
    while (!ready() && !thread.isFinished()) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);  // the job goes on into the tool's stall
    thread.requestInterruption();
    // This wait has no limit of its own. The guard above is what ends a hang, by killing the tool,
    // and fired() then tells that apart from a real cancellation.
    thread.wait();
    EXPECT_FALSE(guard.fired()) << "the cancelled export hung until its tool was killed";
}

TEST_F(FaultTest, HangingToolThatNeverReadsStillLetsTheExportBeCancelled) {
    const LeftBehindCheck check = snapshot();
    // With exec the sleep takes over the shell's process, so killing the tool leaves no sleeping
    // child behind. It never reads its input, and the 45 frames are more than a default 64 KiB
    // pipe holds, so the export gets stuck while writing.
    const RecordingTool tool(tools.path(), "exec sleep 600");
    ExportOutcome outcome;
    {
        ScopedEnv use("BV_VISUALIZER_FFMPEG", tool.program().string());
        // The zero wait makes this a single look at the log, which leaves the polling, and the
        // check for an ended thread, to cancel_export.
        cancel_export(*this, tool, [&] { return tool.wait_for_start("pipe:0", 0ms).has_value(); }, outcome);
    }
    EXPECT_EQ(outcome.cancelled.load(), 1) << outcome.message.toStdString();
    // A cancelled export must report that and nothing else: a second signal would give its
    // listener two endings for one job.
    EXPECT_EQ(outcome.completed.load() + outcome.failed.load(), 0);
    check.expect_clean(&tool);
}

TEST_F(FaultTest, HangingToolAtTheEndStillLetsTheExportBeCancelled) {
    const LeftBehindCheck check = snapshot();
    const fs::path all_read = tools / "all-read";
    // cat returns only at the end of its input, so the marker file appears once the export has
    // sent every frame and closed the pipe. The tool then sleeps, which puts the cancellation in
    // the final wait for the encoder.
    const RecordingTool tool(tools.path(), "cat > /dev/null; touch '" + all_read.string() + "'; exec sleep 600");
    ExportOutcome outcome;
    {
        ScopedEnv use("BV_VISUALIZER_FFMPEG", tool.program().string());
        cancel_export(*this, tool, [&] { return fs::exists(all_read); }, outcome);
    }
    EXPECT_TRUE(fs::exists(all_read)) << "the export ended before it wrote every frame";
    EXPECT_EQ(outcome.cancelled.load(), 1) << outcome.message.toStdString();
    EXPECT_EQ(outcome.completed.load() + outcome.failed.load(), 0);
    check.expect_clean(&tool);
}

TEST_F(FaultTest, HangingBackgroundDecoderStillLetsTheExportBeCancelled) {
    // The shell pattern below is matched against all arguments joined by spaces; its inner quotes
    // keep the space in the marker literal. Any other run is passed on to the real tool.
    const LeftBehindCheck check = snapshot();
    // The probe and the encoder work; the decoder of the background frames never delivers one.
    const RecordingTool tool(tools.path(), "case \"$*\" in *'rgb24 pipe:1'*) exec sleep 600 ;; *) " + real_tool() +
                                               " ;; esac");
    ExportOutcome outcome;
    {
        ScopedEnv use("BV_VISUALIZER_FFMPEG", tool.program().string());
        cancel_export(*this, tool, [&] { return tool.wait_for_start("rgb24 pipe:1", 0ms).has_value(); }, outcome,
                      true);
    }
    EXPECT_EQ(outcome.cancelled.load(), 1) << outcome.message.toStdString();
    EXPECT_EQ(outcome.completed.load() + outcome.failed.load(), 0);
    check.expect_clean(&tool);
}

TEST_F(FaultTest, HangingToolTimesOutTheVideoProbe) {
    const RecordingTool tool(tools.path(), "exec sleep 600");
    const fs::path video = dir / "never-probed.mp4";
    fs::copy_file(clip, video);  // a path of its own: earlier probes of the clip are cached
    // Comes after the copy, which would otherwise count as a file left behind.
    const LeftBehindCheck check = snapshot();
    {
        ScopedEnv use("BV_VISUALIZER_FFMPEG", tool.program().string());
        // The probe's own limit, 15 s by its message, ends well before the guard's 60 s, so a
        // guard that fired means the probe's limit did not work.
        const HangGuard guard(tool, HANG_LIMIT);
        try {
            probe_video(video);
            ADD_FAILURE() << "the probe succeeded";
        } catch (const TimeoutError& error) {
            EXPECT_EQ(std::string(error.what()), "FFmpeg tardó más de 15 segundos en leer el vídeo: " + video.string());
        }
        EXPECT_FALSE(guard.fired());
    }
    check.expect_clean(&tool);
}

// A tool that hangs from its start: every job gives up once the tool made no progress for the stall
// limit (shortened here), with its own message, and leaves nothing behind.
struct HangingCase {
    const char* name;
    std::string (*run)(FaultTest& test);
    // Compared as a whole, unlike the start and part of the killed cases: nothing in these
    // messages varies.
    const char* expected;
};

// The wording tells which side stalled. Analysis and mastering wait for data from the tool ("no
// entregó"), while the export waits for the tool to take its frames ("no aceptó").
const HangingCase HANGING_CASES[] = {
    {"Analysis", [](FaultTest& t) { return message_of([&] { analyze_audio(t.song); }); },
     "FFmpeg no pudo decodificar el audio:\nFFmpeg dejó de responder: no entregó ningún dato en 1 s."},
    {"Mastering", [](FaultTest& t) { return message_of([&] { master_audio(t.song, t.dir / "sample.wav"); }); },
     "No se pudo masterizar el audio:\nFFmpeg dejó de responder: no entregó ningún dato en 1 s."},
    {"ExportEncoder",
     [](FaultTest& t) {
         const models::Project project = t.project(false);
         const models::AudioAnalysis analysis = [&] {
             // The real tool does the analysis, so that the export itself is the job that meets
             // the hanging one.
             ScopedEnv real("BV_VISUALIZER_FFMPEG", std::nullopt);
             return analyze_audio(t.song, 15);
         }();
         return message_of([&] {
             export_video(project, models::get_preset(project.preset_id), analysis, t.dir / "out.mp4");
         });
     },
     "FFmpeg no pudo terminar el vídeo:\nFFmpeg dejó de responder: no aceptó ningún dato en 1 s."},
};

class HangingToolTest : public FaultTest, public ::testing::WithParamInterface<HangingCase> {};

TEST_P(HangingToolTest, GivesUpAfterTheStallLimit) {
    const HangingCase& c = GetParam();
    const LeftBehindCheck check = snapshot();
    const RecordingTool tool(tools.path(), "exec sleep 600");
    {
        ScopedEnv use("BV_VISUALIZER_FFMPEG", tool.program().string());
        // Must be set before the job runs, and its value has to agree with the "1 s" in the
        // expected messages.
        ScopedEnv soon("TARVIK_STALL_SECONDS", "1");
        const HangGuard guard(tool, HANG_LIMIT);
        EXPECT_EQ(c.run(*this), c.expected);
        EXPECT_FALSE(guard.fired()) << "the job hung";
    }
    check.expect_clean(&tool);
}

INSTANTIATE_TEST_SUITE_P(Matrix, HangingToolTest, ::testing::ValuesIn(HANGING_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FaultTest, MasteringIsCancelledMidJob) {
    const LeftBehindCheck check = snapshot();
    // At the song's pace the job runs for seconds: long enough to be cancelled under way.
    const RecordingTool tool(tools.path(), real_tool("-re"));
    QString failure;
    int completed = 0;
    {
        ScopedEnv use("BV_VISUALIZER_FFMPEG", tool.program().string());
        const HangGuard guard(tool, HANG_LIMIT);
        MasterThread thread(QString::fromStdString(song.string()),
                            QString::fromStdString((dir / "sample.wav").string()), "balanced", 0.65, -14.0);
        QObject::connect(&thread, &MasterThread::completed, [&](const QString&) { ++completed; });
        QObject::connect(&thread, &MasterThread::failed, [&](const QString& m) { failure = m; });
        thread.start();
        // Waiting for the run that writes the 24-bit file makes sure that the request interrupts a
        // working tool and not a thread that has yet to start one.
        ASSERT_TRUE(tool.wait_for_start("pcm_s24le"));
        std::this_thread::sleep_for(300ms);
        thread.requestInterruption();
        thread.wait();
        EXPECT_FALSE(guard.fired()) << "the cancelled job ran on";
    }
    EXPECT_EQ(completed, 0);
    // MasterThread reports a cancellation through failed with this fixed text, whereas
    // ExportThread has a signal of its own for it.
    EXPECT_EQ(failure.toStdString(), MASTER_CANCELLED);
    check.expect_clean(&tool);
}

// --- two exports in a row --------------------------------------------------------------------------

double duration_in(const std::string& report) {
    // Takes the first "duration=" in the report; the number starts 9 characters on, and stod stops
    // at the first character that cannot belong to it. "duration=3.000000" gives 3.0. Without the
    // key the result is -1.0, which no expected length comes near.
    const std::size_t at = report.find("duration=");
    return at == std::string::npos ? -1.0 : std::stod(report.substr(at + 9));
}

TEST_F(FaultTest, TwoExportsInARowToOneDestination) {
    const models::Project base = project(false);
    const models::AudioAnalysis analysis = analyze_audio(song, 15);
    const fs::path output = dir / "out.mp4";
    // Runs one export to its end and returns the report on the file it wrote. The handlers refer
    // to locals of this lambda, so a thread must go through it once only and be finished when it
    // returns.
    const auto run = [&](ExportThread& thread) {
        QString failure;
        int completed = 0;
        QObject::connect(&thread, &ExportThread::completed, [&](const QString&) { ++completed; });
        QObject::connect(&thread, &ExportThread::failed, [&](const QString& m) { failure = m; });
        thread.start();
        EXPECT_TRUE(thread.wait(QDeadlineTimer(std::chrono::milliseconds(HANG_LIMIT))));
        EXPECT_EQ(completed, 1) << failure.toStdString();
        return stream_report(output);
    };
    const LeftBehindCheck check = snapshot();
    ExportThread whole(base, models::get_preset(base.preset_id), analysis, QString::fromStdString(output.string()));
    // The tolerance of 0.1 s is one and a half frames at 15 fps. The file is measured before the
    // second export starts, since that one overwrites it.
    EXPECT_NEAR(duration_in(run(whole)), 3.0, 0.1);
    check.expect_clean(nullptr, {output});

    // The second export replaces the first one's file, whole and at once.
    const LeftBehindCheck after_first = snapshot();
    // The last argument limits the export to 1 s of the song. A different length is what proves
    // that the file now at the destination came from this run.
    ExportThread shorter(base, models::get_preset(base.preset_id), analysis, QString::fromStdString(output.string()),
                         1.0);
    EXPECT_NEAR(duration_in(run(shorter)), 1.0, 0.1);
    after_first.expect_clean(nullptr, {output});
}

}  // namespace
}  // namespace tarvik::media
