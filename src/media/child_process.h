#pragma once
// One child process of the media tool, run from an argument list (never through a shell).
//
// Promises:
//  - Standard error is always drained while the caller reads, writes or waits, and only a bounded
//    head and tail of it are kept, so a tool that prints megabytes of warnings neither blocks nor
//    fills memory.
//  - Output is read on demand straight from the operating system's pipe: nothing is buffered in this
//    process beyond what the caller asks for, so a decoder that runs ahead is held back by the pipe.
//  - No child outlives its owner: the destructor kills and reaps a child still running (also when
//    the caller unwinds from an exception), and the child gets SIGKILL when the thread that started
//    it ends (Linux parent-death signal), which covers a crash or kill of the whole program. A child
//    must therefore be started on the thread that will also own it for its whole life.
//  - The object belongs to one thread; it is not safe for concurrent use.
//
// Typical uses:
//  - run to completion: start with standard output discarded, wait(), look at exit_status() and
//    stderr_text();
//  - streamed output (audio decoding, background video): pipe_stdout, read_exactly() or read_some()
//    until they return less than asked, then wait();
//  - streamed input (the exporter's encoder): pipe_stdin, write_all() or lend_all() each raw frame
//    (it blocks while the tool is busy, so at most the pipe's buffer is in flight; PipeClosedError
//    when the tool has gone), close_stdin(), wait(); on failure or cancellation kill() or let the
//    destructor do it.

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvik::media {

struct ChildSpec {
    std::string program;                  // absolute path of the executable (no search along PATH)
    std::vector<std::string> args;        // the arguments after the program's own name
    bool pipe_stdin = false;              // false: standard input reads /dev/null
    bool pipe_stdout = false;             // false: standard output goes to /dev/null
    std::size_t stderr_head = 0;          // bytes kept from the start of standard error
    std::size_t stderr_tail = 64 * 1024;  // bytes kept from its end
    int stdout_pipe_bytes = 0;            // kernel buffer of the output pipe; 0 keeps the system's size
    int stdin_pipe_bytes = 0;             // kernel buffer of the input pipe; 0 keeps the system's size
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
    std::size_t read_some(std::span<std::byte> buffer, const std::function<void()>& while_stalled = {});
    // Repeats reads until `buffer` is full or the output ends; returns the bytes read.
    std::size_t read_exactly(std::span<std::byte> buffer, const std::function<void()>& while_stalled = {});
    // Stops reading: a child still writing gets a broken pipe instead of blocking.
    void close_stdout();

    // Writes all of `bytes`, blocking while the child is busy. Throws PipeClosedError when the child
    // no longer reads (it has exited or closed its input); SIGPIPE never reaches this process.
    // `while_stalled`, when given, is called after each second in which the child took nothing; it may
    // throw to give up (a tool that hangs would otherwise block the caller for ever).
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
    // SIGTERM / SIGKILL when still running.
    void terminate();
    void kill();
    // Stops reading the output, asks the child to terminate, waits up to `grace`, then kills it and
    // waits up to `grace` more. A child that blocks its terminate request still ends.
    void stop(Millis grace = Millis(1000));

    // Exit code of a child that exited, minus the signal number of one that a signal ended; only
    // meaningful after wait() returned a value.
    int exit_status() const { return status_; }
    // The kept head and tail of standard error, with a marker where bytes were left out.
    std::string stderr_text() const;

  private:
    void _put_all(std::span<const std::byte> bytes, const std::function<void()>& while_stalled, bool lend);
    void _drain_stderr();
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
