#pragma once
// Errors of the media layer. Their messages are the system's own Spanish texts and are shown to the
// user unchanged.

#include <exception>
#include <new>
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

// What a boundary that reports (tarvik-render's exit, a worker thread's signal, the window's message box)
// says when an allocation failed: the error's own text ("std::bad_alloc") tells the user nothing.
inline constexpr const char* OUT_OF_MEMORY =
    "No hay memoria suficiente para este trabajo. Prueba con un tamaño de imagen más pequeño.";

// The message a reporting boundary shows for `error`: its own, or OUT_OF_MEMORY for a failed allocation.
inline const char* reported_message(const std::exception& error) {
    return dynamic_cast<const std::bad_alloc*>(&error) ? OUT_OF_MEMORY : error.what();
}

}  // namespace tarvik::media
