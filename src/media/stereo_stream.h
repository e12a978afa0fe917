#pragma once
// A song decoded from a given frame on, as interleaved stereo float at EXCERPT_RATE, read ahead on a
// thread of its own into a bounded buffer, so that a real-time consumer (an audio output's read) takes
// what has arrived without ever waiting for the decoder.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace tarvik::media {

class StereoStream {
  public:
    // Starts decoding `file` at `first_frame` (frames at EXCERPT_RATE).
    StereoStream(std::filesystem::path file, std::int64_t first_frame);
    // Ends the decoder at once, wherever it stands.
    ~StereoStream();
    StereoStream(const StereoStream&) = delete;
    StereoStream& operator=(const StereoStream&) = delete;

    // Copies whole frames that have arrived into `out` (left, right, …); returns the frames copied.
    std::int64_t take(std::span<float> out);
    // The frame the next take starts with.
    std::int64_t next_frame() const;
    // The decoder has ended (the song's end, or a failure) and everything it gave was taken.
    bool exhausted() const;

  private:
    void _decode(const std::filesystem::path& file, std::int64_t first_frame);

    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::vector<float> ring_;  // samples; `size_` of them start at `head_`
    std::size_t head_ = 0, size_ = 0;
    std::int64_t next_frame_;
    bool decoder_done_ = false;
    bool stopping_ = false;
    pid_t decoder_pid_ = -1;  // while the decoder runs and has not been reaped
    std::thread thread_;      // last: it starts once everything it uses is there
};

}  // namespace tarvik::media
