#pragma once
// Shared helpers of the media tests: a temporary folder, media made with the real tool, fake tools,
// environment overrides and the checks that nothing of ours is left behind.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
