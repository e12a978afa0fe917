/*
 * Builds the throwaway surroundings of the media tests and inspects what a case leaves in them.
 * Media files and stream reports come from child processes run through ChildProcess, while the
 * process and memory checks read Linux's /proc directly. RecordingTool's script appends to a log
 * that starts() parses afresh on each call; wait_for_start, HangGuard and LeftBehindCheck rest on
 * that log. A LeftBehindCheck has to be constructed before the case runs and asked after it,
 * because its constructor takes the snapshot that expect_clean compares with.
 */
#include "media_test_support.h"

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "media/child_process.h"
#include "media/ffmpeg.h"

namespace tarvik::media::test_support {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarvik-media-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs the string's own writable
    // buffer, and path_ may be set only afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // A failed removal lands in the error code; an exception leaving a destructor would end the
    // whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so tests could not compare the list without
    // sorting it.
    std::sort(names.begin(), names.end());
    return names;
}

void make_media(const std::vector<std::string>& args) {
    ChildSpec spec;
    spec.program = ffmpeg_path();
    spec.args = {"-nostdin", "-v", "error", "-y"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    ChildProcess tool(std::move(spec));
    if (*tool.wait() != 0) throw std::runtime_error("making media failed: " + tool.stderr_text());
}

fs::path make_wav(const fs::path& path, const std::string& expression, double seconds) {
    // The duration is written with six decimals, so 3.0 becomes "d=3.000000". Float samples spare
    // the tone the rounding of 16-bit PCM.
    make_media({"-f", "lavfi", "-i", "aevalsrc=" + expression + ":s=44100:d=" + std::to_string(seconds),
                "-c:a", "pcm_f32le", path.string()});
    return path;
}

fs::path write_script(const fs::path& path, const std::string& body) {
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // The old value is copied before the change, as setenv may invalidate getenv's pointer.
    // previous_ stays empty for an unset variable, which the destructor then unsets instead of
    // leaving an empty string.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

// Fields of /proc/<pid>/stat after the command name: state, then the parent's pid.
static std::optional<std::pair<char, pid_t>> _state_and_parent(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // A process can end between the listing of /proc and this read; that gives nullopt, not an
    // error.
    if (!std::getline(stat, text)) return std::nullopt;
    // The command name stands in parentheses and may itself hold spaces and ")", so the last one
    // counts. In "42 (a) b) S 17" it is at index 8, the state at 10 and the parent's pid from 12.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size()) return std::nullopt;
    return std::pair{text[close + 2], pid_t(std::atoi(text.c_str() + close + 4))};
}

std::vector<pid_t> child_pids() {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // /proc also holds entries such as "self" and "meminfo"; an all-digit name marks a
        // process, and stoi would throw on the others.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto info = _state_and_parent(pid_t(std::stoi(name)));
        if (info && info->second == ::getpid()) children.push_back(pid_t(std::stoi(name)));
    }
    return children;
}

bool process_exists(pid_t pid) {
    const auto info = _state_and_parent(pid);
    // A zombie has finished running and merely waits for its parent to collect it, so it counts as
    // gone here although child_pids still lists it.
    return info && info->first != 'Z' && info->first != 'X';
}

long rss_kib() {
    std::ifstream status("/proc/self/status");
    // The line reads like "VmRSS:   5120 kB": the prefix is six characters long, and stol skips
    // the blanks and stops at the unit, giving 5120. Without such a line the result is 0.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
}

long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0;
}

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

static std::string _read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened reads as an
    // empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void rotate_mp4_display(const fs::path& file) {
    std::string data = _read_all(file);
    const std::size_t tkhd = data.find("tkhd");
    if (tkhd == std::string::npos) throw std::runtime_error("no track header in " + file.string());
    // After the version and flags: times, track id and duration (20 bytes, 32 in version 1), then
    // 16 bytes of reserved fields, layer, group and volume; the 3 × 3 matrix of 32-bit numbers follows.
    const std::size_t matrix = tkhd + 8 + (data[tkhd + 4] == 0 ? 20 : 32) + 16;
    // Entries are 16.16 fixed point, the last column 2.30: 0x10000 is 1, 0xFFFF0000 is -1 and
    // 0x40000000 is 1. A point (x, y) goes to (-y, x), which with y pointing down is a clockwise
    // quarter turn.
    const std::uint32_t quarter_turn[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000};
    // MP4 numbers are big-endian, so 0x10000 is stored as 00 01 00 00. Overwriting in place keeps
    // the file's length and thus its box sizes and offsets valid.
    for (int i = 0; i < 9; ++i)
        for (int b = 0; b < 4; ++b)
            data[matrix + std::size_t(4 * i + b)] = char((quarter_turn[i] >> (24 - 8 * b)) & 0xFF);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
}

RecordingTool::RecordingTool(const fs::path& folder, const std::string& body)
    : program_(folder / "recording-ffmpeg"), log_(folder / "recording-ffmpeg.log") {
    // Starts with an empty log, so starts() finds a file before the first run and no lines of an
    // earlier tool in the same folder.
    std::ofstream(log_).flush();
    write_script(program_, "echo \"$$ $*\" >> '" + log_.string() + "'\n" + body);
}

std::string real_tool(const std::string& prefix) {
    // The quoted "$@" passes each argument on unchanged, spaces included, whereas the unquoted
    // prefix is split by the shell into words.
    return "exec '" + ffmpeg_path() + "' " + prefix + " \"$@\"";
}

std::string stream_report(const fs::path& file) {
    ChildSpec spec;
    spec.program = (fs::path(ffmpeg_path()).parent_path() / "ffprobe").string();
    spec.args = {"-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate,width,height:format=duration",
                 "-of", "default=noprint_wrappers=1", file.string()};
    spec.pipe_stdout = true;
    ChildProcess tool(std::move(spec));
    // The output is drained before the wait: a child blocked on a full pipe would never exit. The
    // exit status is not examined, so a failed probe shows only in the text.
    const std::string out = read_output(tool);
    tool.wait();
    return out;
}

std::string read_output(ChildProcess& tool) {
    std::string out;
    char buffer[65536];
    while (const std::size_t got = tool.read_some(std::as_writable_bytes(std::span(buffer)))) out.append(buffer, got);
    return out;
}

std::vector<std::pair<pid_t, std::string>> RecordingTool::starts() const {
    std::vector<std::pair<pid_t, std::string>> found;
    std::ifstream log(log_);
    for (std::string line; std::getline(log, line);) {
        const std::size_t space = line.find(' ');
        // Splits at the first space: "812 -i a.wav" gives 812 and "-i a.wav". A line without a
        // space is skipped.
        if (space != std::string::npos) found.emplace_back(pid_t(std::stoi(line.substr(0, space))), line.substr(space + 1));
    }
    return found;
}

std::optional<pid_t> RecordingTool::wait_for_start(const std::string& marker, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The log is read at least once, even with a limit of zero. The pid found may belong to a run
    // that has already ended.
    do {
        for (const auto& [pid, args] : starts())
            if (args.find(marker) != std::string::npos) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

HangGuard::HangGuard(const RecordingTool& tool, std::chrono::milliseconds limit) {
    // The thread keeps a reference to the tool, so the tool must outlive the guard.
    thread_ = std::thread([this, &tool, limit] {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, limit, [&] { return done_; })) return;
        // Set before the kills, so a test whose call returns because of them already sees fired()
        // as true.
        fired_ = true;
        for (const auto& [pid, args] : tool.starts())
            if (process_exists(pid)) ::kill(pid, SIGKILL);
    });
}

HangGuard::~HangGuard() {
    {
        // Changing done_ under the mutex keeps the wake-up from falling between the thread's check
        // and its sleep. The lock must be released before the join, since the thread needs it to
        // leave its wait.
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

LeftBehindCheck::LeftBehindCheck(std::vector<fs::path> folders) : folders_(std::move(folders)) {
    for (const fs::path& folder : folders_)
        for (const auto& entry : fs::directory_iterator(folder))
            before_[entry.path()] =
                entry.is_regular_file() ? std::optional(_read_all(entry.path())) : std::nullopt;
}

void LeftBehindCheck::expect_clean(const RecordingTool* tool, const std::vector<fs::path>& created) const {
    const std::vector<pid_t> children = child_pids();
    // GoogleTest evaluates the streamed message only on failure, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(children.empty()) << "a child process was left behind: " << children.front();
    if (tool) {
        // child_pids sees direct children only; the logged pids also reveal runs that now have
        // another parent.
        for (const auto& [pid, args] : tool->starts()) {
            EXPECT_FALSE(process_exists(pid)) << "the tool still runs: " << pid << " " << args;
        }
    }
    for (const fs::path& folder : folders_)
        for (const auto& entry : fs::directory_iterator(folder)) {
            // Paths are compared as spelled, so `created` must name its files through the same
            // folder path as the constructor was given.
            const bool expected = std::find(created.begin(), created.end(), entry.path()) != created.end();
            EXPECT_TRUE(before_.contains(entry.path()) || expected) << "left behind: " << entry.path();
        }
    for (const auto& [path, bytes] : before_) {
        if (std::find(created.begin(), created.end(), path) != created.end()) continue;  // meant to be replaced
        // symlink_status does not follow links, so a dangling link still counts as present.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "lost: " << path;
        if (bytes && fs::exists(path)) {
            // Comparing inside EXPECT_TRUE keeps whole media files out of the failure message.
            EXPECT_TRUE(_read_all(path) == *bytes) << "changed: " << path;
        }
    }
}

LoopbackListener::LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the address is still zero, which lets the system choose a free one; getsockname
    // then reads it back.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("loopback listener failed");
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    ::close(fd_);
}

std::string LoopbackListener::url(const std::string& file) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + file;
}

bool LoopbackListener::connected() const {
    pollfd waiting{fd_, POLLIN, 0};
    // The kernel completes connections into the backlog without an accept, and one waiting there
    // makes the socket readable. The zero timeout makes this a glance, not a wait.
    return ::poll(&waiting, 1, 0) > 0;
}

}  // namespace tarvik::media::test_support
