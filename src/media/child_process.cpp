#include "media/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "media/ffmpeg.h"
#include "media/media_error.h"

namespace tarvik::media {

using Clock = std::chrono::steady_clock;

// How long a write or read may wait on a stalled child before the caller's check runs.
constexpr ChildProcess::Millis _STALL_CHECK(1000);
// How often a wait looks whether the child ended while its error pipe stays open (a helper it
// started may hold the pipe after the child itself is gone).
constexpr ChildProcess::Millis _REAP_CHECK(50);
// What a wait reads of standard error after the child ended: what the pipe held at its end.
constexpr std::size_t _LAST_WORDS = 1 << 20;

std::chrono::milliseconds configured_stall_limit(std::chrono::milliseconds usual) {
    const char* text = std::getenv("TARVIK_STALL_SECONDS");
    if (!text || !*text) return usual;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (*end != '\0' || !(seconds > 0) || seconds > 1e7) return usual;
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

// The deadlines of one read or write: the caller's check once a second, and the stall limit since
// the last progress.
struct ChildProcess::Progress {
    explicit Progress(Millis limit) : limit(limit) { restart(); }
    void restart() {
        const auto now = Clock::now();
        deadline = now + limit;
        next_check = now + _STALL_CHECK;
    }
    Millis limit;
    Clock::time_point deadline, next_check;
};

// Owns one file descriptor until released.
class _Fd {
  public:
    _Fd() = default;
    ~_Fd() { reset(); }
    _Fd(const _Fd&) = delete;
    _Fd& operator=(const _Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held so far before taking the new one. Locals of this type clean up
    // when the ChildProcess constructor throws, because its destructor does not run then.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

static std::string _errno_text(int error) {
    return std::strerror(error);
}

// A pipe whose both ends close on exec; the parent's end is non-blocking.
static void _make_pipe(_Fd& read_end, _Fd& write_end, bool parent_reads) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw MediaError("No se pudo crear una tubería para FFmpeg: " + _errno_text(errno));
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    // The two ends have separate status flags, so the child still sees an ordinary blocking pipe.
    const int parent_fd = parent_reads ? fds[0] : fds[1];
    ::fcntl(parent_fd, F_SETFL, ::fcntl(parent_fd, F_GETFL) | O_NONBLOCK);
}

// Child side, between fork and exec: only async-signal-safe calls.
static void _install_fd(int from, int to) {
    // dup2 onto the same number does nothing and would leave close-on-exec set; a real dup2 copy
    // starts with the flag cleared.
    if (from == to)
        ::fcntl(to, F_SETFD, 0);  // keep it across exec
    else
        ::dup2(from, to);
}

[[noreturn]] static void _exec_child(const char* program, char* const* argv, pid_t parent, int in, int out,
                                     int err, int report) {
    // The child dies with the thread that started it, even when that thread's process is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // A group of its own: ending the group ends whatever the tool starts, and the terminal's signals
    // reach the owner only.
    ::setpgid(0, 0);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGQUIT, SIGHUP}) ::signal(sig, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    _install_fd(in, 0);
    _install_fd(out, 1);
    _install_fd(err, 2);
    // Descriptors that other threads opened without close-on-exec must not leak into the tool.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::execv(program, argv);
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(report, &error, sizeof error);
    ::_exit(127);
}

ChildProcess::ChildProcess(ChildSpec spec) : spec_(std::move(spec)) {
    // Built before the fork, because the child may not allocate memory. The pointers lead into the
    // strings of spec_, and execv needs the closing null.
    std::vector<char*> argv;
    argv.push_back(spec_.program.data());
    for (std::string& arg : spec_.args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    _Fd null_in, null_out, in_read, in_write, out_read, out_write, err_read, err_write, report_read,
        report_write;
    if (spec_.pipe_stdin) {
        _make_pipe(in_read, in_write, false);
        // The kernel may round the size up or refuse it; stdin_pipe_bytes() reads the size in
        // force.
        if (spec_.stdin_pipe_bytes > 0) ::fcntl(in_write.get(), F_SETPIPE_SZ, spec_.stdin_pipe_bytes);
    } else {
        null_in.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    if (spec_.pipe_stdout) {
        _make_pipe(out_read, out_write, true);
        if (spec_.stdout_pipe_bytes > 0) ::fcntl(out_read.get(), F_SETPIPE_SZ, spec_.stdout_pipe_bytes);
    } else {
        null_out.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    }
    _make_pipe(err_read, err_write, true);
    _make_pipe(report_read, report_write, true);
    const int child_in = spec_.pipe_stdin ? in_read.get() : null_in.get();
    const int child_out = spec_.pipe_stdout ? out_write.get() : null_out.get();
    if (child_in < 0 || child_out < 0)
        throw MediaError("No se pudo abrir /dev/null para FFmpeg: " + _errno_text(errno));

    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw MediaError("No se pudo iniciar FFmpeg: " + _errno_text(errno));
    if (pid_ == 0)
        _exec_child(spec_.program.c_str(), argv.data(), parent, child_in, child_out, err_write.get(),
                    report_write.get());

    // The report pipe ends at a successful exec (close-on-exec) or carries the exec's errno.
    report_write.reset();
    int error = 0;
    // This process has closed its own write end, otherwise the read would never see end of file.
    // The descriptor is made blocking so that the read waits for the exec.
    ssize_t got = 0;
    ::fcntl(report_read.get(), F_SETFL, ::fcntl(report_read.get(), F_GETFL) & ~O_NONBLOCK);
    do {
        got = ::read(report_read.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got == sizeof error) {
        // The child has failed to exec and is about to exit; it is collected here because the
        // destructor will not run.
        _reap(0);
        throw MediaError("No se pudo iniciar FFmpeg (" + spec_.program + "): " + _errno_text(error));
    }
    // The fields take over the parent's ends. The child's ends close with the locals on return: a
    // write end of the output kept open here would hide the end of output, and a read end of the
    // input would hide that the child has gone.
    stdin_fd_ = in_write.release();
    stdout_fd_ = out_read.release();
    stderr_fd_ = err_read.release();
}

ChildProcess::~ChildProcess() {
    _end_group();
    _reap(0);
    for (int fd : {stdin_fd_, stdout_fd_, stderr_fd_})
        if (fd >= 0) ::close(fd);
}

std::string ChildProcess::command_text() const {
    std::string text = spec_.program;
    for (const std::string& arg : spec_.args) text += " " + arg;
    return text;
}

// Collects the child at most once. Options 0 blocks until it ends; WNOHANG returns false while it
// still runs. The early return matters because the kernel may give a collected process number to
// another process.
bool ChildProcess::_reap(int options) {
    if (finished_) return true;
    int raw = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &raw, options);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    finished_ = true;
    // Exit code 3 gives status 3; an end by SIGKILL, signal 9, gives -9.
    if (got < 0)
        status_ = -1;  // reaped by someone else: the status is lost
    else
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1;
    return true;
}

void ChildProcess::_drain_stderr(std::size_t limit) {
    char buffer[16384];
    for (std::size_t read = 0; stderr_fd_ >= 0 && read < limit;) {
        const ssize_t got = ::read(stderr_fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        if (got <= 0) {
            ::close(stderr_fd_);
            stderr_fd_ = -1;
            return;
        }
        read += std::size_t(got);
        std::string_view chunk(buffer, std::size_t(got));
        const std::size_t to_head = std::min(chunk.size(), spec_.stderr_head - head_.size());
        head_.append(chunk.substr(0, to_head));
        tail_.append(chunk.substr(to_head));
        if (tail_.size() > 2 * spec_.stderr_tail + 4096) {
            tail_.erase(0, tail_.size() - spec_.stderr_tail);
            skipped_ = true;
        }
    }
}

std::string ChildProcess::stderr_text() const {
    // The tail may hold more than stderr_tail between trims, so the surplus dropped here counts as
    // a cut too.
    const bool cut = skipped_ || tail_.size() > spec_.stderr_tail;
    std::string text = head_;
    if (cut) text += "\n[…]\n";
    text += tail_.substr(tail_.size() - std::min(tail_.size(), spec_.stderr_tail));
    return text;
}

void ChildProcess::_await(int fd, short events, Progress& progress, const std::function<void()>& while_stalled,
                          const char* missing) {
    const auto until = std::min(progress.deadline, progress.next_check);
    const auto wait_ms = std::chrono::ceil<Millis>(until - Clock::now()).count();
    pollfd fds[2] = {{fd, events, 0}, {stderr_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, int(std::clamp<long long>(wait_ms, 0, _STALL_CHECK.count())));
    if (ready < 0 && errno != EINTR) throw MediaError("No se pudo esperar a FFmpeg: " + _errno_text(errno));
    if (ready > 0 && fds[1].revents) _drain_stderr();
    // Only bytes on the awaited pipe are progress: a tool that fills its error output with complaints
    // about a broken file is as stuck as one that sleeps.
    const auto now = Clock::now();
    if (now >= progress.next_check) {
        progress.next_check = now + _STALL_CHECK;
        if (while_stalled) while_stalled();
    }
    if (now < progress.deadline) return;
    stop();
    const long long ms = progress.limit.count();
    throw StallError(std::string("FFmpeg dejó de responder: no ") + missing + " ningún dato en " +
                     fixed_text(double(ms) / 1000.0, ms % 1000 == 0 ? 0 : 1) + " s.");
}

std::size_t ChildProcess::read_some(std::span<std::byte> buffer, const std::function<void()>& while_stalled) {
    Progress progress(spec_.stall_limit);
    while (stdout_fd_ >= 0 && !buffer.empty()) {
        const ssize_t got = ::read(stdout_fd_, buffer.data(), buffer.size());
        if (got >= 0) return std::size_t(got);
        if (errno == EINTR) continue;
        if (errno != EAGAIN) throw MediaError("No se pudo leer la salida de FFmpeg: " + _errno_text(errno));
        _await(stdout_fd_, POLLIN, progress, while_stalled, "entregó");
    }
    return 0;
}

std::size_t ChildProcess::read_exactly(std::span<std::byte> buffer, const std::function<void()>& while_stalled) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t got = read_some(buffer.subspan(done), while_stalled);
        // A single read may return less than asked; only 0 ends the loop, so a short total means
        // that the output has ended.
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::string ChildProcess::read_to_end(std::size_t keep, const std::function<void()>& check) {
    std::string kept;
    char buffer[16384];
    while (const std::size_t got = read_some(std::as_writable_bytes(std::span(buffer)), check)) {
        if (check) check();
        kept.append(buffer, got);
        if (kept.size() > 2 * keep + sizeof buffer) kept.erase(0, kept.size() - keep);
    }
    if (kept.size() > keep) kept.erase(0, kept.size() - keep);
    return kept;
}

int ChildProcess::stdout_pipe_bytes() const {
    return stdout_fd_ < 0 ? 0 : std::max(0, ::fcntl(stdout_fd_, F_GETPIPE_SZ));
}

int ChildProcess::stdin_pipe_bytes() const {
    return stdin_fd_ < 0 ? 0 : std::max(0, ::fcntl(stdin_fd_, F_GETPIPE_SZ));
}

void ChildProcess::close_stdout() {
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
    stdout_fd_ = -1;
}

void ChildProcess::write_all(std::span<const std::byte> bytes, const std::function<void()>& while_stalled) {
    _put_all(bytes, while_stalled, false);
}

void ChildProcess::lend_all(std::span<const std::byte> bytes, const std::function<void()>& while_stalled) {
    _put_all(bytes, while_stalled, true);
}

namespace {

// Holds SIGPIPE back on this thread while it writes to a pipe, and swallows the one that a write to a
// pipe without reader raised (unless one was pending before).
class _SigpipeHold {
  public:
    _SigpipeHold() {
        ::sigemptyset(&pipe_set_);
        ::sigaddset(&pipe_set_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_set_, &previous_);
        sigset_t pending;
        ::sigpending(&pending);
        was_pending_ = ::sigismember(&pending, SIGPIPE);
    }
    ~_SigpipeHold() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    _SigpipeHold(const _SigpipeHold&) = delete;
    _SigpipeHold& operator=(const _SigpipeHold&) = delete;
    void swallow() {
        if (was_pending_) return;
        const timespec zero{};
        while (::sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }

  private:
    sigset_t pipe_set_, previous_;
    bool was_pending_ = false;
};

}  // namespace

void ChildProcess::_put_all(std::span<const std::byte> bytes, const std::function<void()>& while_stalled,
                            bool lend) {
    if (stdin_fd_ < 0) throw PipeClosedError("La entrada de FFmpeg ya está cerrada.");
    _SigpipeHold hold;
    Progress progress(spec_.stall_limit);
    int error = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        iovec rest{const_cast<std::byte*>(bytes.data() + done), bytes.size() - done};
        const ssize_t put = lend ? ::vmsplice(stdin_fd_, &rest, 1, SPLICE_F_NONBLOCK)
                                 : ::write(stdin_fd_, rest.iov_base, rest.iov_len);
        if (put > 0) {
            done += std::size_t(put);
            progress.restart();
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) {
            error = errno;
            break;
        }
        _await(stdin_fd_, POLLOUT, progress, while_stalled, "aceptó");
    }
    if (error == EPIPE) {
        hold.swallow();
        throw PipeClosedError(_errno_text(error));
    }
    if (error != 0) throw MediaError("No se pudo escribir en FFmpeg: " + _errno_text(error));
}

void ChildProcess::close_stdin() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    stdin_fd_ = -1;
}

std::optional<int> ChildProcess::wait(std::optional<Millis> timeout) {
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    // Until the child ends keep draining its standard error.
    for (Millis step(1); !_reap(WNOHANG);) {
        const auto now = Clock::now();
        if (now >= deadline) return std::nullopt;
        const auto until = std::min(deadline, now + (stderr_fd_ >= 0 ? _REAP_CHECK : step));
        const int wait_ms = int(std::chrono::ceil<Millis>(until - now).count());
        if (stderr_fd_ < 0) {
            ::poll(nullptr, 0, wait_ms);
            step = std::min(step * 2, Millis(20));
            continue;
        }
        pollfd fd{stderr_fd_, POLLIN, 0};
        if (::poll(&fd, 1, wait_ms) > 0) _drain_stderr();
    }
    // Everything the child wrote is in the pipe now; a helper it left behind may still write more.
    _drain_stderr(_LAST_WORDS);
    return status_;
}

// Collects the child as a side effect if it has ended, which fixes exit_status().
bool ChildProcess::running() {
    return !_reap(WNOHANG);
}

void ChildProcess::terminate() {
    if (!finished_) ::kill(-pid_, SIGTERM);
}

void ChildProcess::kill() {
    if (!finished_) ::kill(-pid_, SIGKILL);
}

void ChildProcess::_end_group() {
    // The group lives on after its leader while a process the tool started is in it, and its number
    // stays taken until then; an empty group's kill finds no one.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

void ChildProcess::stop(Millis grace) {
    close_stdout();
    if (running()) {
        terminate();
        if (!wait(grace)) {
            kill();
            wait(grace);
        }
    }
    _end_group();
}

}  // namespace tarvik::media
