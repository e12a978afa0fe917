#include "media_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "media/child_process.h"
#include "media/ffmpeg.h"

namespace tarvik::media::test_support {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarvik-media-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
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
    make_media({"-f", "lavfi", "-i", "aevalsrc=" + expression + ":s=44100:d=" + std::to_string(seconds),
                "-c:a", "pcm_f32le", path.string()});
    return path;
}

fs::path write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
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
    if (!std::getline(stat, text)) return std::nullopt;
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size()) return std::nullopt;
    return std::pair{text[close + 2], pid_t(std::atoi(text.c_str() + close + 4))};
}

std::vector<pid_t> child_pids() {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto info = _state_and_parent(pid_t(std::stoi(name)));
        if (info && info->second == ::getpid()) children.push_back(pid_t(std::stoi(name)));
    }
    return children;
}

bool process_exists(pid_t pid) {
    const auto info = _state_and_parent(pid);
    return info && info->first != 'Z' && info->first != 'X';
}

long rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
}

LoopbackListener::LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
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
    return ::poll(&waiting, 1, 0) > 0;
}

}  // namespace tarvik::media::test_support
