/*
 * Runs a decoder process on a worker thread and hands its samples through a ring buffer to whoever
 * calls take. _decode appends behind the stored samples and sleeps on room_ while the ring is
 * full; take removes from the front and wakes it. One mutex guards the ring, the position, the
 * flags and the decoder's process number, and it is not held during a pipe read, so take waits at
 * most for a copy. The destructor must set stopping_, kill the decoder and wake the worker before
 * it joins, or the join could hang.
 */
#include "media/stereo_stream.h"

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "media/child_process.h"
#include "media/ffmpeg.h"
#include "media/loudness.h"
#include "media/safe_input.h"

namespace tarvik::media {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CHANNELS = 2;
// Two seconds ahead ride out a busy machine; the decoder fills them far faster than they play.
constexpr std::size_t AHEAD_SAMPLES = 2 * EXCERPT_RATE * CHANNELS;
constexpr std::size_t CHUNK_SAMPLES = 4096 * CHANNELS;

ChildSpec _decoder(const fs::path& file, std::int64_t first_frame) {
    ChildSpec spec;
    spec.program = ffmpeg_path();
    // Standing before the input, -ss makes the tool seek to the position instead of decoding and
    // discarding everything ahead of it.
    spec.args = {"-nostdin", "-v", "error", "-ss", fixed_text(double(first_frame) / EXCERPT_RATE, 6)};
    for (std::string& arg : input_args(checked_input_file(file), MediaKind::audio))
        spec.args.push_back(std::move(arg));
    spec.args.push_back("-map");
    spec.args.push_back("0:a:0");
    for (const char* arg : {"-vn", "-sn", "-dn", "-af"}) spec.args.push_back(arg);
    // Mono and surround songs both leave this filter as two channels, so the reader can count on 8
    // bytes per frame.
    spec.args.push_back("aresample=" + std::to_string(EXCERPT_RATE) + ",aformat=channel_layouts=stereo");
    for (const char* arg : {"-f", "f32le", "pipe:1"}) spec.args.push_back(arg);
    spec.pipe_stdout = true;
    return spec;
}

}  // namespace

StereoStream::StereoStream(fs::path file, std::int64_t first_frame)
    : ring_(AHEAD_SAMPLES),
      next_frame_(first_frame),
      thread_([this, file = std::move(file), first_frame] { _decode(file, first_frame); }) {}

StereoStream::~StereoStream() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Not yet reaped, so the number still names our decoder: its read ends at once.
        if (decoder_pid_ > 0) ::kill(-decoder_pid_, SIGKILL);
    }
    room_.notify_all();
    thread_.join();
}

void StereoStream::_decode(const fs::path& file, std::int64_t first_frame) {
    try {
        ChildSpec spec = _decoder(file, first_frame);
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        ChildProcess tool(std::move(spec));
        {
            const std::lock_guard lock(mutex_);
            decoder_pid_ = tool.pid();
            // The destructor may have run after the check above, while decoder_pid_ was still -1
            // and gave it nothing to kill; without this second look the worker could sit in a read
            // that nobody ends.
            if (stopping_) ::kill(-decoder_pid_, SIGKILL);
        }
        // Before the tool is reaped, also when a read throws: then the number may be reused.
        struct Forget {
            StereoStream& stream;
            ~Forget() {
                const std::lock_guard lock(stream.mutex_);
                stream.decoder_pid_ = -1;
            }
        } forget{*this};
        std::vector<float> chunk(CHUNK_SAMPLES);
        std::size_t filled = 0;  // bytes in chunk; a partial frame may end it
        auto bytes = std::as_writable_bytes(std::span(chunk));
        bool more = true;
        while (more) {
            const std::size_t got = tool.read_some(bytes.subspan(filled));
            more = got > 0;
            filled += got;
            // Rounds down to whole frames: 20 bytes give 20 / 8 * 2 = 4 samples, and the 4 bytes
            // left over move to the front of chunk, where the next read completes them.
            const std::size_t samples = filled / (CHANNELS * sizeof(float)) * CHANNELS;
            std::unique_lock lock(mutex_);
            for (std::size_t done = 0; done < samples;) {
                // Waiting releases the mutex, which lets take make the room this waits for.
                room_.wait(lock, [&] { return stopping_ || size_ < ring_.size(); });
                if (stopping_) break;
                const std::size_t count = std::min(samples - done, ring_.size() - size_);
                for (std::size_t i = 0; i < count; ++i)
                    ring_[(head_ + size_ + i) % ring_.size()] = chunk[done + i];
                size_ += count;
                done += count;
            }
            // The lock is still held here; leaving the loop body releases it before Forget locks
            // the same mutex, which cannot be locked twice by one thread.
            if (stopping_) break;
            lock.unlock();
            const std::size_t rest = filled - samples * sizeof(float);
            std::memmove(bytes.data(), bytes.data() + samples * sizeof(float), rest);
            filled = rest;
        }
    } catch (...) {
        // A decoder that cannot go on ends the song as heard.
    }
    const std::lock_guard lock(mutex_);
    decoder_done_ = true;
}

std::int64_t StereoStream::take(std::span<float> out) {
    std::size_t count;
    {
        const std::lock_guard lock(mutex_);
        // Whole frames only, so left and right never swap: room for 7 samples with 10 stored
        // copies 6.
        count = std::min(out.size(), size_) / CHANNELS * CHANNELS;
        for (std::size_t i = 0; i < count; ++i) out[i] = ring_[(head_ + i) % ring_.size()];
        head_ = (head_ + count) % ring_.size();
        size_ -= count;
        next_frame_ += std::int64_t(count / CHANNELS);
    }
    if (count > 0) room_.notify_one();
    return std::int64_t(count / CHANNELS);
}

std::int64_t StereoStream::next_frame() const {
    const std::lock_guard lock(mutex_);
    return next_frame_;
}

bool StereoStream::exhausted() const {
    const std::lock_guard lock(mutex_);
    // Both parts are needed: the decoder usually ends while samples still wait in the ring, and an
    // empty ring may only mean that it is behind.
    return decoder_done_ && size_ == 0;
}

}  // namespace tarvik::media
