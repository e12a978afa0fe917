// Destinations that cannot take the result: a read-only folder, a full disk, a missing folder, a
// folder in the file's place. Each job fails with a message that says why, and the file that was
// already there stays byte-identical, with no temporary file beside it.

#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string_view>

#include "media/audio.h"
#include "media/child_process.h"
#include "media/exporter.h"
#include "media/mastering.h"
#include "media/media_error.h"
#include "media_test_support.h"
#include "models/catalog.h"
#include "models/presets.h"

namespace tarvik::media {
namespace {

using namespace test_support;

// Whether a new file can be made in `folder` (root ignores permission bits).
bool writable(const fs::path& folder) {
    const fs::path probe = folder / "write-probe";
    const bool made = std::ofstream(probe).good() && fs::exists(probe);
    std::error_code ignored;
    fs::remove(probe, ignored);
    return made;
}

bool run_quietly(const std::string& program, const std::vector<std::string>& args) {
    if (!fs::exists(program)) return false;
    ChildProcess tool({program, args});
    return tool.wait() == 0;
}

constexpr const char* WRITE_FAILED = "No se pudo escribir el archivo ";

struct Destination {
    const char* name;
    // Makes the destination folder at `folder` with the user's earlier files inside; returns why the
    // case cannot run here, or nothing.
    std::string (*prepare)(const fs::path& folder);
    void (*undo)(const fs::path& folder);
    // What export_video says. Whether the tool gives up on an output it cannot open before or after it
    // has read every frame depends on timing, so either message may come, both with the tool's words.
    const char* export_start;
    const char* export_part;
    const char* master_start;  // what master_audio says; nullptr: not a case for mastering
    const char* master_part;
};

void write_earlier_files(const fs::path& folder) {
    std::ofstream(folder / "earlier.mp4") << "an earlier video";
    std::ofstream(folder / "earlier.wav") << "an earlier sample";
}

const Destination DESTINATIONS[] = {
    {"ReadOnlyFolder",
     [](const fs::path& folder) -> std::string {
         fs::create_directory(folder);
         write_earlier_files(folder);
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
         // Root writes through permission bits; the immutable attribute stops it too.
         if (writable(folder)) run_quietly("/usr/bin/chattr", {"+i", folder.string()});
         return writable(folder) ? "this user can write into a read-only folder" : "";
     },
     [](const fs::path& folder) {
         run_quietly("/usr/bin/chattr", {"-i", folder.string()});
         fs::permissions(folder, fs::perms::owner_all);
     },
     WRITE_FAILED, "destination/earlier.mp4: no hay permiso para escribir en la carpeta.", WRITE_FAILED,
     "destination/earlier.wav: no hay permiso para escribir en la carpeta."},
    {"FullDisk",
     [](const fs::path& folder) -> std::string {
         fs::create_directory(folder);
         if (::mount("tarvik-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0)
             return std::string("a small file system cannot be mounted here (") + std::strerror(errno) +
                    "); a stand-in tool reports a write error in ExportTest.FailingToolLeavesTheEarlierFileAlone";
         write_earlier_files(folder);
         std::ofstream filler(folder / "filler", std::ios::binary);
         const std::string block(4096, 'x');
         while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
         }
         return "";
     },
     [](const fs::path& folder) { ::umount2(folder.c_str(), MNT_DETACH); },
     EXPORT_NOT_FINISHED, "No space left on device", "No se pudo masterizar el audio:\n", "No space left on device"},
    {"MissingFolder", [](const fs::path&) -> std::string { return ""; }, [](const fs::path&) {}, WRITE_FAILED,
     "destination/earlier.mp4: la carpeta no existe.", nullptr, nullptr},
    {"FolderInTheFilesPlace",
     [](const fs::path& folder) -> std::string {
         fs::create_directories(folder / "earlier.mp4");
         std::ofstream(folder / "earlier.mp4" / "inside") << "kept";
         return "";
     },
     [](const fs::path&) {}, WRITE_FAILED, "destination/earlier.mp4: ya existe una carpeta con ese nombre.",
     nullptr, nullptr},
    {"PipesInTheFilesPlace",
     [](const fs::path& folder) -> std::string {
         fs::create_directory(folder);
         for (const char* name : {"earlier.mp4", "earlier.wav"})
             if (::mkfifo((folder / name).c_str(), 0600) != 0) return std::string("mkfifo: ") + std::strerror(errno);
         return "";
     },
     [](const fs::path&) {}, WRITE_FAILED,
     "destination/earlier.mp4: no es un archivo normal (tubería, dispositivo o similar).", WRITE_FAILED,
     "destination/earlier.wav: no es un archivo normal (tubería, dispositivo o similar)."},
};

class DestinationTest : public ::testing::TestWithParam<Destination> {
  protected:
    static void SetUpTestSuite() {
        media_ = new TempDir;
        make_wav(*media_ / "song.wav", "0.5*sin(2*PI*220*t)", 1);
        make_media({"-f", "lavfi", "-i", "testsrc2=s=64x64", "-frames:v", "1", (*media_ / "cover.png").string()});
    }
    static void TearDownTestSuite() { delete media_; }

    // A 64 x 36 project at 15 fps with the suite's song and cover.
    static models::Project small_project() {
        models::Project project = models::apply_product(models::Project{}, "pulse_ring");
        project.width = 64;
        project.height = 36;
        project.fps = 15;
        project.audio_path = *media_ / "song.wav";
        project.image_path = *media_ / "cover.png";
        return project;
    }

    static TempDir* media_;
    TempDir dir;
    TempDir spill;
    ScopedEnv tmpdir{"TMPDIR", spill.path().string()};
};
TempDir* DestinationTest::media_ = nullptr;

// Undoes a destination's preparation on every way out of the test.
struct Undo {
    const Destination& destination;
    fs::path folder;
    ~Undo() { destination.undo(folder); }
};

TEST_P(DestinationTest, JobFailsAndTheEarlierFileSurvives) {
    const Destination& d = GetParam();
    const fs::path folder = dir / "destination";
    const Undo undo{d, folder};
    if (const std::string reason = d.prepare(folder); !reason.empty()) GTEST_SKIP() << reason;
    const std::vector<fs::path> watched =
        fs::exists(folder) ? std::vector{dir.path(), folder, spill.path()} : std::vector{dir.path(), spill.path()};

    const models::Project project = small_project();
    const models::AudioAnalysis analysis = analyze_audio(*project.audio_path, 15);

    const auto expect_failure = [&](const std::function<void()>& job, const char* start, const char* part) {
        const LeftBehindCheck check(watched);
        try {
            job();
            ADD_FAILURE() << "the job succeeded";
        } catch (const std::exception& error) {
            const std::string message = error.what();
            const bool tool_failed = start == std::string_view(EXPORT_NOT_FINISHED) &&
                                     message.starts_with(std::string(EXPORT_CLOSED_EARLY) + "\n");
            EXPECT_TRUE(message.starts_with(start) || tool_failed) << message;
            EXPECT_NE(message.find(part), std::string::npos) << message;
            EXPECT_EQ(message.find("/.earlier."), std::string::npos) << "names the hidden file: " << message;
        }
        check.expect_clean();
    };
    {
        SCOPED_TRACE("export");
        expect_failure([&] { export_video(project, models::get_preset(project.preset_id), analysis, folder / "earlier.mp4"); },
                       d.export_start, d.export_part);
    }
    if (d.master_start) {
        SCOPED_TRACE("mastering");
        expect_failure([&] { master_audio(*project.audio_path, folder / "earlier.wav"); }, d.master_start,
                       d.master_part);
    }
}

// Run as root, a job could replace a device node with a regular file; it names the device and leaves it.
TEST_F(DestinationTest, ADeviceIsNeverReplaced) {
    const models::Project project = small_project();
    const models::AudioAnalysis analysis = analyze_audio(*project.audio_path, 15);
    const auto message_of = [](const std::function<void()>& job) {
        try {
            job();
        } catch (const MediaError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    const std::string refused =
        "No se pudo escribir el archivo /dev/null: no es un archivo normal (tubería, dispositivo o similar).";
    EXPECT_EQ(message_of([&] { export_video(project, models::get_preset(project.preset_id), analysis, "/dev/null"); }),
              refused);
    EXPECT_EQ(message_of([&] { master_audio(*project.audio_path, "/dev/null"); }), refused);
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The temporary name stays within the file system's 255 bytes however long the chosen name is.
TEST_F(DestinationTest, TheLongestNamesAreWritten) {
    const models::Project project = small_project();
    const models::AudioAnalysis analysis = analyze_audio(*project.audio_path, 15);
    // 249 bytes, with two-byte letters where the temporary name is cut.
    std::string stem = "a";
    while (stem.size() < 245) stem += "ñ";
    const fs::path video = dir / (stem + ".mp4"), sample = dir / (stem + ".wav");
    ASSERT_EQ(video.filename().string().size(), 249u);
    export_video(project, models::get_preset(project.preset_id), analysis, video);
    master_audio(*project.audio_path, sample, "balanced", 0.65, -14.0, 0.5);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{video.filename().string(), sample.filename().string()}));
}

INSTANTIATE_TEST_SUITE_P(Matrix, DestinationTest, ::testing::ValuesIn(DESTINATIONS),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tarvik::media
