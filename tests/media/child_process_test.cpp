// The child-process helper against small fake tools: exit status, bounded error output, time-outs,
// terminate-then-kill, broken input pipes, stalls, and no child (nor anything it started) left behind.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "media/child_process.h"
#include "media/media_error.h"
#include "media_test_support.h"

namespace tarvik::media {
namespace {

using namespace test_support;
using namespace std::chrono_literals;

// Runs ChildProcess against small shell scripts written into a temporary directory, so that each
// failure can be provoked on demand. A test takes a ChildSpec from the fixture, sets its pipes and
// limits, and moves it into a ChildProcess, which starts the tool; every option must therefore be
// set before that move. It then reads, writes, waits or stops, and checks the status, output or
// exception. The stall and helper tests build on the same fixture and take their scripts from
// tables. After each test the fixture checks that no child process remains.
class ChildProcessTest : public ::testing::Test {
  protected:
    TempDir dir;

    ChildSpec script(const std::string& body) {
        // The counter outlives a single test, so two scripts made in the same directory never
        // share a file name.
        static int count = 0;
        ChildSpec spec;
        spec.program = write_script(dir / ("tool-" + std::to_string(++count)), body).string();
        return spec;
    }
    // Runs after the test body's locals are gone, so every ChildProcess destructor has already had
    // its turn, while the temporary directory still exists.
    void TearDown() override { EXPECT_TRUE(child_pids().empty()) << "a child process was left behind"; }
};

TEST_F(ChildProcessTest, ReportsExitStatusArgumentsAndOutput) {
    // printf repeats its format for each argument, so the empty fourth one shows up as a bare "|"
    // and the output ends in "||".
    ChildSpec spec = script("printf '%s|' \"$@\"; echo oops >&2; exit 3");
    spec.args = {"a b", "-x", "file:/tmp/é ü", ""};
    spec.pipe_stdout = true;
    ChildProcess child(std::move(spec));
    std::string out(64, '\0');
    // The output is 24 bytes, less than the 64 asked for, so read_exactly returns short at end of
    // stream and its count trims the string.
    out.resize(child.read_exactly(std::as_writable_bytes(std::span(out))));
    EXPECT_EQ(out, "a b|-x|file:/tmp/é ü||");  // each argument arrives whole, nothing is interpreted
    EXPECT_EQ(child.wait(), 3);
    EXPECT_EQ(child.stderr_text(), "oops\n");
}

TEST_F(ChildProcessTest, StandardInputIsEmptyUnlessPiped) {
    ChildSpec spec = script("cat");
    spec.pipe_stdout = true;
    ChildProcess child(std::move(spec));
    std::byte buffer[16];
    // cat ends only when its input does, so a count of 0, meaning end of output, shows that the
    // tool got an empty input and not the test program's own.
    EXPECT_EQ(child.read_some(buffer), 0u);
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(ChildProcessTest, FloodedErrorOutputKeepsHeadAndTailOnly) {
    ChildSpec spec =
        script("echo FIRST >&2; head -c 8000000 /dev/zero | tr '\\000' x >&2; echo LAST >&2; exit 1");
    // Six bytes hold exactly "FIRST\n", so the omission marker follows straight after it. With the
    // 1000-byte tail and the 7-byte marker the text comes to 1013 bytes, under the 1100 checked
    // below.
    spec.stderr_head = 6;
    spec.stderr_tail = 1000;
    ChildProcess child(std::move(spec));
    EXPECT_EQ(child.wait(), 1);
    const std::string text = child.stderr_text();
    EXPECT_TRUE(text.starts_with("FIRST\n\n[…]\n")) << text.substr(0, 20);
    EXPECT_TRUE(text.ends_with("xxxLAST\n"));
    EXPECT_LT(text.size(), 1100u);
}

TEST_F(ChildProcessTest, ErrorOutputIsDrainedWhileOutputIsRead) {
    // The tool writes far more than a pipe holds to standard error before any output.
    ChildSpec spec = script("head -c 2000000 /dev/zero >&2; echo done");
    spec.pipe_stdout = true;
    ChildProcess child(std::move(spec));
    char out[5] = {};
    // Would never return if standard error were left unread meanwhile: the tool would block on its
    // full error pipe and not reach the echo.
    EXPECT_EQ(child.read_exactly(std::as_writable_bytes(std::span(out))), 5u);
    EXPECT_EQ(std::string(out, 4), "done");
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(ChildProcessTest, WaitTimesOutAndStopKillsAToolThatIgnoresTerminate) {
    // An ignored signal stays ignored across exec, so the sleep that replaces the shell also
    // disregards SIGTERM.
    ChildSpec spec = script("trap '' TERM; echo ready >&2; exec sleep 30");
    ChildProcess child(std::move(spec));
    // A wait that times out returns no status and leaves the tool running, so the caller can still
    // stop it.
    EXPECT_EQ(child.wait(200ms), std::nullopt);
    EXPECT_TRUE(child.running());
    child.stop(300ms);
    EXPECT_FALSE(child.running());
    // Death by a signal is reported as the negative signal number, which keeps it apart from
    // ordinary exit codes.
    EXPECT_EQ(child.exit_status(), -SIGKILL);
    EXPECT_EQ(child.stderr_text(), "ready\n");
}

TEST_F(ChildProcessTest, StopEndsAToolBlockedOnItsOutput) {
    ChildSpec spec = script("exec cat /dev/zero");
    spec.pipe_stdout = true;
    ChildProcess child(std::move(spec));
    std::byte buffer[100];
    // Getting 100 bytes proves that cat is up and writing. Nobody reads after this, so it fills
    // the pipe and blocks in its write.
    ASSERT_EQ(child.read_exactly(buffer), sizeof buffer);
    child.stop();
    EXPECT_FALSE(child.running());
}

TEST_F(ChildProcessTest, WritingToAToolThatQuitFailsWithoutSigpipe) {
    ChildSpec spec = script("head -c 10 >/dev/null; echo bye >&2");
    spec.pipe_stdin = true;
    ChildProcess child(std::move(spec));
    // Sixteen frames of 1 MiB are far more than the pipe can hold, so some write must meet the
    // closed end even if the first ones start before the tool quits.
    const std::vector<std::byte> frame(1 << 20);
    EXPECT_THROW(
        {
            for (int i = 0; i < 16; ++i) child.write_all(frame);
        },
        PipeClosedError);
    // A failed write does not use up the child: its exit status and error output can still be
    // collected.
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(child.stderr_text(), "bye\n");
}

TEST_F(ChildProcessTest, PipedInputReachesTheTool) {
    ChildSpec spec = script("wc -c");
    spec.pipe_stdin = true;
    spec.pipe_stdout = true;
    spec.stdin_pipe_bytes = 256 * 1024;  // the kernel may round it up, never down
    ChildProcess child(std::move(spec));
    EXPECT_GE(child.stdin_pipe_bytes(), 256 * 1024);
    const std::vector<std::byte> frame(300000);
    // Each frame is larger than the 262144 bytes requested for the pipe, so write_all has to carry
    // on through partial writes.
    child.write_all(frame);
    child.write_all(frame);
    // wc prints its count only at end of input; reading before this close would leave both sides
    // waiting for each other.
    child.close_stdin();
    char out[32] = {};
    child.read_exactly(std::as_writable_bytes(std::span(out)));
    EXPECT_EQ(std::atoi(out), 600000);
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(ChildProcessTest, UnstartableProgramFails) {
    ChildSpec spec;
    spec.program = (dir / "missing-tool").string();
    // The constructor itself reports the failure, so no ChildProcess object exists for a program
    // that could not be started.
    EXPECT_THROW(ChildProcess child(std::move(spec)), MediaError);
}

TEST_F(ChildProcessTest, DestructorKillsTheChildWhenTheCallerThrows) {
    pid_t pid = 0;
    try {
        ChildProcess child(script("exec sleep 30"));
        // Copied out because unwinding destroys the child before the handler is entered, and the
        // check needs the pid afterwards.
        pid = child.pid();
        throw std::runtime_error("caller failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(process_exists(pid));
}

TEST_F(ChildProcessTest, ChildDiesWithTheProgramThatStartedIt) {
    // The forked program has its own memory, so the pid of its child has to come back through a
    // pipe.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const fs::path sleeper = write_script(dir / "sleeper", "exec sleep 30");
    const pid_t program = ::fork();
    if (program == 0) {
        // The "program": starts a child, reports its pid and dies without any clean-up.
        ChildSpec spec;
        spec.program = sleeper.string();
        // Never deleted: the destructor must not be what ends the sleeper here.
        auto* child = new ChildProcess(std::move(spec));
        const pid_t pid = child->pid();
        [[maybe_unused]] ssize_t put = ::write(report[1], &pid, sizeof pid);
        ::kill(::getpid(), SIGKILL);
    }
    ::close(report[1]);
    pid_t grandchild = 0;
    ASSERT_EQ(::read(report[0], &grandchild, sizeof grandchild), ssize_t(sizeof grandchild));
    ::close(report[0]);
    ::waitpid(program, nullptr, 0);
    // The sleeper is not this process's own child, so it cannot be waited for and is polled
    // instead. Its 30 s sleep is much longer than the 5 s deadline, so it cannot pass by finishing
    // normally.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (process_exists(grandchild) && std::chrono::steady_clock::now() < deadline) ::usleep(10000);
    EXPECT_FALSE(process_exists(grandchild));
}

// --- stalls: no progress on the awaited pipe, whatever standard error does ---------------------------

struct StallCase {
    // Becomes part of the test name, so only letters, digits and underscores will do.
    const char* name;
    const char* body;
    bool writes;  // the caller writes to the tool (else it reads from it)
};

const StallCase STALL_CASES[] = {
    {"SleepingToolGivesNoOutput", "exec sleep 600", false},
    // A decoder that only complains about a broken file, megabytes a second, and never gives a frame.
    {"ToolFloodingItsErrorsGivesNoOutput", "yes 'Invalid NAL unit size (0 > 8233).' >&2", false},
    {"SleepingToolTakesNoInput", "exec sleep 600", true},
    {"ToolFloodingItsErrorsTakesNoInput", "yes 'error' >&2", true},
};

// Adds only the parameter interface, because ChildProcessTest already brings in ::testing::Test
// and TestWithParam would add it a second time.
class StallTest : public ChildProcessTest, public ::testing::WithParamInterface<StallCase> {
  protected:
    // Reads from or writes to the tool until something gives up.
    static void feed_or_drain(ChildProcess& child, bool writes, const std::function<void()>& while_stalled) {
        if (writes) {
            const std::vector<std::byte> frame(1 << 20);
            // Leaves only by an exception, whereas the reading loop below also ends when the tool
            // closes its output.
            for (;;) child.write_all(frame, while_stalled);
        }
        std::byte buffer[4096];
        while (child.read_some(buffer, while_stalled) > 0) {
        }
    }
    ChildSpec spec_for(const StallCase& c) {
        ChildSpec spec = script(c.body);
        // Opens just the one pipe under test, so progress on the other direction cannot hide the
        // stall.
        spec.pipe_stdin = c.writes;
        spec.pipe_stdout = !c.writes;
        return spec;
    }
};

TEST_P(StallTest, StallLimitEndsTheTool) {
    const StallCase& c = GetParam();
    ChildSpec spec = spec_for(c);
    spec.stall_limit = 300ms;
    ChildProcess child(std::move(spec));
    try {
        feed_or_drain(child, c.writes, {});
        // Reached only when the tool closed its output by itself, that is, when the stall limit
        // never took effect.
        ADD_FAILURE() << "the stalled tool was waited for until it ended";
    } catch (const StallError& error) {
        EXPECT_EQ(std::string(error.what()), std::string("FFmpeg dejó de responder: no ") +
                                                 (c.writes ? "aceptó" : "entregó") + " ningún dato en 0.3 s.");
    }
    // No stop() was called: by the time StallError reaches the caller the tool has already been
    // ended.
    EXPECT_FALSE(child.running());
}

TEST_P(StallTest, CallerIsAskedEverySecondMeanwhile) {
    // How a cancellation reaches a job whose tool is stuck: the caller's check throws.
    struct Cancelled {};
    const StallCase& c = GetParam();
    ChildSpec spec = spec_for(c);
    // Far beyond the test's length, so StallError cannot come first and the exception must be the
    // one thrown by the callback.
    spec.stall_limit = 600s;
    ChildProcess child(std::move(spec));
    EXPECT_THROW(feed_or_drain(child, c.writes, [] { throw Cancelled{}; }), Cancelled);
    child.stop();
}

INSTANTIATE_TEST_SUITE_P(Tools, StallTest, ::testing::ValuesIn(STALL_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ChildProcessTest, StallLimitComesFromTheEnvironmentWhenSet) {
    const ScopedEnv unset("TARVIK_STALL_SECONDS", std::nullopt);
    EXPECT_EQ(configured_stall_limit(5s), 5s);
    {
        ScopedEnv set("TARVIK_STALL_SECONDS", "0.25");
        EXPECT_EQ(configured_stall_limit(5s), 250ms);
        // A default-made ChildSpec picks up the variable when it is constructed, so callers that
        // set no limit follow it too.
        EXPECT_EQ(ChildSpec{}.stall_limit, 250ms);
    }
    // Empty, zero, negative, non-numeric and NaN values all fall back to the given limit. NaN
    // needs care when changing the parser, since a plain "<= 0" test is false for it.
    for (const char* bad : {"", "0", "-3", "soon", "nan"}) {
        ScopedEnv set("TARVIK_STALL_SECONDS", bad);
        EXPECT_EQ(configured_stall_limit(5s), 5s) << bad;
    }
    EXPECT_EQ(ChildSpec{}.stall_limit, USUAL_STALL_LIMIT);
}

// --- what the tool starts ends with it ---------------------------------------------------------------

struct HelperCase {
    const char* name;
    const char* then;  // what the tool does after starting its helper
    // Brings about the end of the tool in the way the row is named for; it runs once the helper is
    // known to have started.
    void (*end)(ChildProcess& child);
    bool ended_before_destruction;  // else only the destructor ends the helper
};

const HelperCase HELPER_CASES[] = {
    {"Stopped", "exec sleep 600", [](ChildProcess& child) { child.stop(300ms); }, true},
    {"Stalled", "exec sleep 600",
     [](ChildProcess& child) {
         std::byte buffer[16];
         // The tool writes nothing to its output, so this read runs into the 300 ms limit set by
         // the test.
         EXPECT_THROW(child.read_some(buffer), StallError);
     },
     true},
    {"Destroyed", "exec sleep 600", [](ChildProcess&) {}, false},
    // The helper keeps the pipes open after the tool itself has gone: waiting must not wait for it.
    {"ExitedBeforeIt", "exit 4", [](ChildProcess& child) { EXPECT_EQ(child.wait(), 4); }, false},
};

class HelperTest : public ChildProcessTest, public ::testing::WithParamInterface<HelperCase> {
  protected:
    // Killed helpers go to the system's reaper, which may take a moment to collect them.
    static void expect_gone(pid_t helper) {
        // Allows up to 5 s, 500 rounds of 10 ms, before calling the helper a survivor.
        for (int i = 0; i < 500 && process_exists(helper); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(process_exists(helper)) << "the helper outlived the tool";
    }
};

TEST_P(HelperTest, HelperTheToolStartedEndsWithIt) {
    const HelperCase& c = GetParam();
    const fs::path pid_file = dir / "helper.pid";
    // The background sleep inherits the tool's output pipe, and "$!" is its pid, which the file
    // passes to the test.
    ChildSpec spec = script("sleep 600 & echo $! > '" + pid_file.string() + "'; " + c.then);
    spec.pipe_stdout = true;
    spec.stall_limit = 300ms;
    pid_t helper = 0;
    {
        ChildProcess child(std::move(spec));
        // Until the file exists and holds a number the extraction leaves helper at 0, so the loop
        // retries for up to 30 s.
        for (int i = 0; i < 3000 && helper == 0; ++i) {
            std::this_thread::sleep_for(10ms);
            std::ifstream(pid_file) >> helper;
        }
        ASSERT_GT(helper, 0) << "the tool never started its helper";
        c.end(child);
        if (c.ended_before_destruction) expect_gone(helper);
    }
    // The block above has destroyed the child, so from here the helper must be gone in every row,
    // including those where the tool exited first or was never stopped.
    expect_gone(helper);
}

INSTANTIATE_TEST_SUITE_P(Ends, HelperTest, ::testing::ValuesIn(HELPER_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tarvik::media
