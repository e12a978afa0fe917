#pragma once
// Shared helpers of the media tests: a temporary folder, media made with the real tool, fake tools,
// environment overrides and the checks that nothing of ours is left behind.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvik::media {
class ChildProcess;
}

namespace tarvik::media::test_support {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the entries directly inside, sorted.
    std::vector<std::string> entries() const { return entries_of(path_); }
    static std::vector<std::string> entries_of(const fs::path& folder);

  private:
    fs::path path_;
};

// Runs the real tool with "-nostdin -v error -y" and `args`; throws with its error output on failure.
void make_media(const std::vector<std::string>& args);
// A mono 44.1 kHz WAV of an aevalsrc expression (commas inside it escaped as "\,").
fs::path make_wav(const fs::path& path, const std::string& expression, double seconds);

// Writes an executable shell script ("#!/bin/sh" + body).
fs::path write_script(const fs::path& path, const std::string& body);

// Sets (or with nullopt unsets) an environment variable until the end of the scope.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Processes whose parent is this process, zombies included.
std::vector<pid_t> child_pids();
bool process_exists(pid_t pid);  // alive and not a zombie

// Resident size of this process in KiB.
long rss_kib();

// Everything the child writes to its standard output (piped), until it closes it.
std::string read_output(ChildProcess& tool);

// The tool's "key=value" report on a file's streams (codec_name, channels, sample_rate, width,
// height) and its duration, one per line.
std::string stream_report(const fs::path& file);

// Peak resident size of this process in KiB (VmHWM), and a reset of that peak to the present size.
long peak_rss_kib();
void reset_peak_rss();

// Turns the first track of an MP4 file by 90° clockwise for display, as phones record portrait video:
// the pictures stay coded in landscape and the track header's display matrix says how to show them.
void rotate_mp4_display(const fs::path& file);

// The shell line that becomes the real tool; `prefix` goes before the arguments the program passes
// (e.g. "-re", which makes the tool read its first input no faster than it plays).
std::string real_tool(const std::string& prefix = "");

// A stand-in tool that appends "pid arguments" to a log at every start and then runs `body`, by
// default real_tool(): the real tool in its place (exec), so that the logged pid is the tool's own.
class RecordingTool {
  public:
    explicit RecordingTool(const fs::path& folder, const std::string& body = real_tool());
    const fs::path& program() const { return program_; }
    // Every start so far, in order: the pid and the arguments as one line.
    std::vector<std::pair<pid_t, std::string>> starts() const;
    // The pid of the first start whose arguments contain `marker`, waiting up to `limit` for it.
    std::optional<pid_t> wait_for_start(const std::string& marker,
                                        std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  private:
    fs::path program_, log_;
};

// Kills every process a RecordingTool started once `limit` has passed, so that a call that would hang
// for ever returns and the test can fail instead of stalling the suite.
class HangGuard {
  public:
    HangGuard(const RecordingTool& tool, std::chrono::milliseconds limit);
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
    bool fired() const { return fired_; }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// The contents of some folders before a case runs (names and bytes of the files directly inside),
// and the check after it that nothing was left behind: no process of ours, none of the tool's runs,
// no new entry but the expected ones, and every file that was there byte-identical.
class LeftBehindCheck {
  public:
    explicit LeftBehindCheck(std::vector<fs::path> folders);
    // Adds GoogleTest failures for anything left behind. `created` lists paths the case was meant to make.
    void expect_clean(const RecordingTool* tool = nullptr, const std::vector<fs::path>& created = {}) const;

  private:
    std::vector<fs::path> folders_;
    std::map<fs::path, std::optional<std::string>> before_;  // bytes of files; nothing for other entries
};

// A TCP listener on 127.0.0.1 that only records whether anyone connected.
class LoopbackListener {
  public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    int port() const { return port_; }
    std::string url(const std::string& file) const;
    bool connected() const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace tarvik::media::test_support
