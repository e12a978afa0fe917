/*
 * Turns four termination signals into one process-wide atomic flag. The constructor clears the
 * flag and installs the handler, the handler only sets it, and received() polls it. The saved
 * handlers are process-wide too, so a second live object would save the first one's handler as the
 * previous one.
 */
#include "cli/cancel_signals.h"

#include <signal.h>

#include <array>
#include <atomic>

namespace tarvik::cli {

namespace {

constexpr std::array<int, 4> CANCEL_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<bool> _received = false;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
std::array<struct sigaction, CANCEL_SIGNALS.size()> _previous{};

void _on_signal(int) {
    _received = true;
}

}  // namespace

CancelSignals::CancelSignals() {
    // Cleared before the handlers go in, so a signal arriving during the loop still counts.
    _received = false;
    struct sigaction action {};
    action.sa_handler = _on_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < CANCEL_SIGNALS.size(); ++i) {
        ::sigaction(CANCEL_SIGNALS[i], nullptr, &_previous[i]);
        // A signal the program was started with ignored stays ignored (nohup, a background job).
        if (_previous[i].sa_handler != SIG_IGN) ::sigaction(CANCEL_SIGNALS[i], &action, nullptr);
    }
}

CancelSignals::~CancelSignals() {
    for (std::size_t i = 0; i < CANCEL_SIGNALS.size(); ++i) ::sigaction(CANCEL_SIGNALS[i], &_previous[i], nullptr);
}

bool CancelSignals::received() const {
    return _received;
}

}  // namespace tarvik::cli
