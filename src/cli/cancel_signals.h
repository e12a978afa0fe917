#pragma once
// The signals that end a command from outside (Ctrl-C, `kill`, a closed terminal, Ctrl-\) turned into
// a request to cancel the running job, so that the job ends its children and deletes its temporary
// files before the program exits.

namespace tarvik::cli {

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT for the life of the object, restoring their previous
// handling afterwards; one that the program was started with ignored stays ignored. One at a time.
class CancelSignals {
  public:
    CancelSignals();
    ~CancelSignals();
    CancelSignals(const CancelSignals&) = delete;
    CancelSignals& operator=(const CancelSignals&) = delete;

    // Whether one of the signals arrived; safe to ask from any thread.
    bool received() const;
};

}  // namespace tarvik::cli
