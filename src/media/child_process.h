#pragma once
// One child process of the media tool, run from an argument list (never through a shell).
//
// Promises:
//  - Standard error is always drained while the caller reads, writes or waits, and only a bounded
//    head and tail of it are kept, so a tool that prints megabytes of warnings neither blocks nor
//    fills memory.
//  - Output is read on demand straight from the operating system's pipe: nothing is buffered in this
//    process beyond what the caller asks for, so a decoder that runs ahead is held back by the pipe.
//  - Every read and write has a deadline measured in progress: when no output byte arrives (or the
//    child takes no input byte) for ChildSpec::stall_limit, whatever the child writes to standard
//    error meanwhile, the child is ended and StallError is thrown. A tool that hangs, or a decoder
//    that only prints errors, therefore never blocks its caller for ever.
//  - No child outlives its owner: each child leads a process group of its own, and the destructor
//    and stop() end that whole group (a helper the tool started goes with it), also when the caller
//    unwinds from an exception. The child gets SIGKILL when the thread that started it ends (Linux
//    parent-death signal), which covers a crash or kill of the whole program. A child must therefore
//    be started on the thread that will also own it for its whole life. Being a group of its own, a
//    child is not reached by the terminal's Ctrl-C: its owner decides how the job ends.
//  - The object belongs to one thread; it is not safe for concurrent use.
//
// Typical uses:
//  - run to completion: start with standard output discarded, wait(), look at exit_status() and
//    stderr_text();
//  - streamed output (audio decoding, background video): pipe_stdout, read_exactly() or read_some()
//    until they return less than asked, then wait();
//  - a long job that writes a file: pipe_stdout with the tool's progress report on it, read_to_end()
//    (so that the deadline and the caller's cancellation apply), then wait();
//  - streamed input (the exporter's encoder): pipe_stdin, write_all() or lend_all() each raw frame
//    (it blocks while the tool is busy, so at most the pipe's buffer is in flight; PipeClosedError
//    when the tool has gone), close_stdin(), wait(); on failure or cancellation kill() or let the
//    destructor do it.

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvik::media {

// How long a healthy tool may go without progress, even on a loaded machine.
inline constexpr std::chrono::milliseconds USUAL_STALL_LIMIT{60'000};

// `usual`, or the seconds that $TARVIK_STALL_SECONDS gives when it holds a positive number (scripts
// and tests that want a hanging tool found sooner, or a slow machine that wants more patience).
std::chrono::milliseconds configured_stall_limit(std::chrono::milliseconds usual = USUAL_STALL_LIMIT);

struct ChildSpec {
    std::string program;                  // absolute path of the executable (no search along PATH)
    std::vector<std::string> args;        // the arguments after the program's own name
    bool pipe_stdin = false;              // false: standard input reads /dev/null
    bool pipe_stdout = false;             // false: standard output goes to /dev/null
    std::size_t stderr_head = 0;          // bytes kept from the start of standard error
    std::size_t stderr_tail = 64 * 1024;  // bytes kept from its end
    int stdout_pipe_bytes = 0;            // kernel buffer of the output pipe; 0 keeps the system's size
    int stdin_pipe_bytes = 0;             // kernel buffer of the input pipe; 0 keeps the system's size
    // A read or write that sees no progress for this long ends the child and throws StallError.
    std::chrono::milliseconds stall_limit = configured_stall_limit();
};

class ChildProcess {
  public:
    using Millis = std::chrono::milliseconds;

    // Starts the child; throws MediaError when it cannot be started.
    explicit ChildProcess(ChildSpec spec);
    // Kills (SIGKILL) and reaps the child when it is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The output and input pipes' kernel buffers in bytes (0 without such a pipe).
    int stdout_pipe_bytes() const;
    int stdin_pipe_bytes() const;
    // The program and its arguments joined by spaces, for messages.
    std::string command_text() const;

    // Blocks until some output is there; returns the bytes read, 0 at the end of the output.
    // `while_stalled`, when given, is called after each second without output; it may throw to give up.
    // No output for the stall limit ends the child and throws StallError.
    std::size_t read_some(std::span<std::byte> buffer, const std::function<void()>& while_stalled = {});
    // Repeats reads until `buffer` is full or the output ends; returns the bytes read.
    std::size_t read_exactly(std::span<std::byte> buffer, const std::function<void()>& while_stalled = {});
    // Reads the output to its end as read_some does; returns its last `keep` bytes. `check`, when
    // given, runs after every read and after each second without output; it may throw to give up.
    std::string read_to_end(std::size_t keep, const std::function<void()>& check = {});
    // Stops reading: a child still writing gets a broken pipe instead of blocking.
    void close_stdout();

    // Writes all of `bytes`, blocking while the child is busy. Throws PipeClosedError when the child
    // no longer reads (it has exited or closed its input); SIGPIPE never reaches this process.
    // `while_stalled`, when given, is called after each second in which the child took nothing; it may
    // throw to give up. Nothing taken for the stall limit ends the child and throws StallError.
    void write_all(std::span<const std::byte> bytes, const std::function<void()>& while_stalled = {});
    // As write_all, but the pipe takes references to the pages of `bytes` instead of a copy of them.
    // The caller leaves the bytes unchanged until the child has read them: certain once more bytes
    // than the pipe holds (stdin_pipe_bytes) have been written behind them, or once the child ended.
    void lend_all(std::span<const std::byte> bytes, const std::function<void()>& while_stalled = {});
    // Ends the child's input (it sees end of file).
    void close_stdin();

    // Waits for the child to end, draining standard error meanwhile; without a timeout waits as long
    // as it takes. Returns the exit status, or nothing when the timeout passed first. Read the output
    // to its end before waiting: a child blocked on a full output pipe never ends.
    std::optional<int> wait(std::optional<Millis> timeout = std::nullopt);
    bool running();
    // SIGTERM / SIGKILL to the child's process group while the child still runs.
    void terminate();
    void kill();
    // Stops reading the output, asks the child to terminate, waits up to `grace`, then kills it and
    // waits up to `grace` more; what is left of its process group is killed too. A child that blocks
    // its terminate request still ends.
    void stop(Millis grace = Millis(1000));

    // Exit code of a child that exited, minus the signal number of one that a signal ended; only
    // meaningful after wait() returned a value.
    int exit_status() const { return status_; }
    // The kept head and tail of standard error, with a marker where bytes were left out.
    std::string stderr_text() const;

  private:
    struct Progress;

    void _put_all(std::span<const std::byte> bytes, const std::function<void()>& while_stalled, bool lend);
    // Reads what standard error holds, at most `limit` bytes.
    void _drain_stderr(std::size_t limit = SIZE_MAX);
    // Waits until `fd` is ready for `events` or a check of `progress` is due, draining standard error
    // meanwhile; then calls `while_stalled` once a second and ends the child at the stall limit.
    void _await(int fd, short events, Progress& progress, const std::function<void()>& while_stalled,
                const char* missing);
    void _end_group();
    bool _reap(int options);

    ChildSpec spec_;
    pid_t pid_ = -1;
    int stdin_fd_ = -1, stdout_fd_ = -1, stderr_fd_ = -1;
    bool finished_ = false;
    int status_ = 0;
    std::string head_, tail_;
    bool skipped_ = false;
};

}  // namespace tarvik::media
