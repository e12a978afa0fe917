#pragma once
// Errors of the media layer. Their messages are the system's own Spanish texts and are shown to the
// user unchanged.

#include <stdexcept>

namespace tarvik::media {

class MediaError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A child process stopped reading its standard input (it has exited or closed the pipe).
class PipeClosedError : public MediaError {
  public:
    using MediaError::MediaError;
};

// A child process did not finish within the time it was given; it has been stopped.
class TimeoutError : public MediaError {
  public:
    using MediaError::MediaError;
};

// A child process made no progress (no output, or no input taken) for its stall limit; it has been
// stopped.
class StallError : public TimeoutError {
  public:
    using TimeoutError::TimeoutError;
};

}  // namespace tarvik::media
