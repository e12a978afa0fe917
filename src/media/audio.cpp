#include "media/audio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "media/audio_kernel.h"
#include "media/child_process.h"
#include "media/ffmpeg.h"
#include "media/media_error.h"
#include "media/processor_count.h"
#include "media/safe_input.h"

namespace tarvik::media {

namespace fs = std::filesystem;

static_assert(std::endian::native == std::endian::little, "the tool writes little-endian samples (f32le)");

constexpr std::size_t _CHUNK_SAMPLES = 1 << 16;
constexpr std::size_t _SPILL_BATCH = 32;  // frames' magnitudes read back at once (256 KiB)
constexpr std::size_t _MAX_THREADS = 4;
constexpr std::size_t _MIN_BLOCK_FRAMES = 600;  // 20 s at 30 fps: shorter songs run on one thread
constexpr int _DECODER_PIPE_BYTES = 1 << 20;
// Fills a fraction of the pipe at the decoder's speed (about 100 MB/s of samples).
constexpr std::chrono::milliseconds _BATCH_PAUSE(2);

// Runs the decoder and hands its samples to `consume` as they arrive. Throws MediaError when the
// tool cannot start or ends with a non-zero status (the message names the command and the status).
static void _decode_stream(const fs::path& path, int sample_rate,
                           const std::function<void(std::span<const float>)>& consume) {
    ChildSpec spec;
    spec.program = ffmpeg_path();
    spec.args = {"-nostdin", "-v", "error"};
    for (std::string& arg : input_args(path, MediaKind::audio)) spec.args.push_back(std::move(arg));
    for (const char* arg : {"-map", "0:a:0", "-vn", "-sn", "-dn", "-ac", "1", "-ar"})
        spec.args.push_back(arg);
    spec.args.push_back(std::to_string(sample_rate));
    // Without -flush_packets 0 the tool writes every packet (a few kilobytes) to the pipe on its own.
    for (const char* arg : {"-flush_packets", "0", "-f", "f32le", "pipe:1"}) spec.args.push_back(arg);
    spec.pipe_stdout = true;
    spec.stdout_pipe_bytes = _DECODER_PIPE_BYTES;
    ChildProcess tool(std::move(spec));

    // The decoder writes a few kilobytes at a time. With a large pipe, a short pause after a short read
    // lets the output gather into large reads (far fewer wake-ups) without the decoder ever blocking.
    const int pipe_bytes = tool.stdout_pipe_bytes();
    const bool batch = pipe_bytes >= _DECODER_PIPE_BYTES;
    std::vector<float> buffer(_CHUNK_SAMPLES);
    std::size_t filled = 0;  // bytes in buffer, a partial sample may end it
    auto bytes = std::as_writable_bytes(std::span(buffer));
    const auto read = [&] {
        try {
            return tool.read_some(bytes.subspan(filled));
        } catch (const StallError& stall) {
            throw StallError(std::string("FFmpeg no pudo decodificar el audio:\n") + stall.what());
        }
    };
    while (const std::size_t got = read()) {
        if (batch && got < std::size_t(pipe_bytes) / 8) std::this_thread::sleep_for(_BATCH_PAUSE);
        filled += got;
        const std::size_t whole = filled / sizeof(float);
        if (whole == 0) continue;
        consume(std::span<const float>(buffer.data(), whole));
        const std::size_t rest = filled - whole * sizeof(float);
        std::memmove(bytes.data(), bytes.data() + whole * sizeof(float), rest);
        filled = rest;
    }
    const int status = *tool.wait();
    if (status != 0)
        throw MediaError("FFmpeg no pudo decodificar el audio: la orden «" + tool.command_text() +
                         "» terminó con el estado " + std::to_string(status) + ".");
}

std::vector<float> _decode_raw(const fs::path& path, int sample_rate) {
    std::vector<float> samples;
    _decode_stream(path, sample_rate, [&](std::span<const float> chunk) {
        samples.insert(samples.end(), chunk.begin(), chunk.end());
    });
    if (samples.empty()) throw MediaError(NO_SAMPLES);
    return samples;
}

std::vector<float> decode_audio(const fs::path& path, int sample_rate) {
    std::vector<float> samples = _decode_raw(path, sample_rate);
    const float peak = _peak(samples);
    if (peak > 0.0f)
        for (float& s : samples) s /= peak;
    return samples;
}

// An unlinked temporary file of floats (the frames' magnitudes): the page cache holds them, not this
// process.
class _SpillFile {
  public:
    _SpillFile() {
        const fs::path folder = fs::temp_directory_path();
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) {  // file systems without O_TMPFILE: create, then unlink at once
            std::string name = (folder / "tarvik-analysis-XXXXXX").string();
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ >= 0) ::unlink(name.c_str());
        }
        if (fd_ < 0) _fail();
    }
    // Closing drops the file's pages, a few milliseconds per 50 MB that nobody needs to wait for.
    ~_SpillFile() {
        try {
            std::thread([fd = fd_] { ::close(fd); }).detach();
        } catch (const std::system_error&) {
            ::close(fd_);
        }
    }
    _SpillFile(const _SpillFile&) = delete;
    _SpillFile& operator=(const _SpillFile&) = delete;

    void append(std::span<const float> values) {
        auto bytes = std::as_bytes(values);
        while (!bytes.empty()) {
            const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) _fail();
            bytes = bytes.subspan(std::size_t(put));
        }
    }
    // Reads values [first, first + out.size()), which must all have been appended.
    void read(std::size_t first, std::span<float> out) const {
        auto bytes = std::as_writable_bytes(out);
        auto offset = off_t(first * sizeof(float));
        while (!bytes.empty()) {
            const ssize_t got = ::pread(fd_, bytes.data(), bytes.size(), offset);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) _fail();
            bytes = bytes.subspan(std::size_t(got));
            offset += got;
        }
    }

  private:
    [[noreturn]] static void _fail() {
        throw MediaError(std::string("No se pudo usar el archivo temporal del análisis: ") +
                         std::strerror(errno));
    }
    int fd_ = -1;
};

// Cuts the song, as its samples arrive, into the frames' windows: frame i reads the song's samples
// [i * hop - _HALF_WINDOW, i * hop + _HALF_WINDOW), zeros outside the song. Keeps one window and the
// chunk being cut.
class _FrameWindows {
  public:
    explicit _FrameWindows(int hop) : hop_(hop), buffer_(std::size_t(_HALF_WINDOW), 0.0f) {}

    // Adds samples and hands every window they complete to `cut` (a pointer to _WINDOW samples).
    template <class Cut>
    void add(std::span<const float> samples, Cut&& cut) {
        buffer_.insert(buffer_.end(), samples.begin(), samples.end());
        received_ += samples.size();
        _cut_complete(cut);
    }

    // After the last sample: the windows of the frames up to _frame_count that run past the song's end.
    template <class Cut>
    void finish(Cut&& cut) {
        const std::size_t frames = _frame_count(received_, hop_);
        while (next_ < frames) {
            buffer_.resize(std::max(buffer_.size(), _offset(next_) + _WINDOW), 0.0f);
            _cut_complete(cut);
        }
    }

    std::size_t samples() const { return received_; }
    std::size_t frames_cut() const { return next_; }

  private:
    // Index in buffer_ of frame i's first sample (buffer_ starts at song sample first_ - _HALF_WINDOW).
    std::size_t _offset(std::size_t frame) const { return frame * std::size_t(hop_) - first_; }

    template <class Cut>
    void _cut_complete(Cut& cut) {
        for (; _offset(next_) + _WINDOW <= buffer_.size(); ++next_) cut(buffer_.data() + _offset(next_));
        // Drop what no later window reads, once it is at least as much as is kept.
        const std::size_t unread = std::min(_offset(next_), buffer_.size());
        if (unread >= buffer_.size() - unread) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(unread));
            first_ += unread;
        }
    }

    int hop_;
    std::vector<float> buffer_;
    std::size_t first_ = 0;  // samples dropped from the front of buffer_ so far
    std::size_t next_ = 0;   // the next frame to cut
    std::size_t received_ = 0;
};

models::AudioAnalysis analyze_audio(const fs::path& path, int fps, int sample_rate, int spectrum_bins) {
    // While the tool decodes, each frame's window goes through the spectrum kernel as soon as its
    // samples are in, and its magnitudes go to the spill file; the peak is known only at the end.
    const int hop = _hop(sample_rate, fps);
    _SpillFile spill;
    _SpectrumKernel spectrum;
    _FrameWindows windows(hop);
    std::vector<float> magnitudes(_PADDED_BINS);
    auto cut = [&](const float* window) {
        std::copy_n(window, _WINDOW, spectrum.chunk());
        spectrum.run(magnitudes.data());
        spill.append(magnitudes);
    };
    float peak = 0.0f;
    _decode_stream(path, sample_rate, [&](std::span<const float> chunk) {
        peak = _peak(chunk, peak);
        windows.add(chunk, cut);
    });
    const std::size_t samples = windows.samples();
    if (samples == 0) throw MediaError(NO_SAMPLES);
    windows.finish(cut);

    const std::size_t frames = windows.frames_cut();
    const float gain = _gain_for_peak(peak);
    _RawRows rows(frames, spectrum_bins);
    // Frames are independent but for the flux's look at the frame before, so blocks of frames run on
    // their own threads, each primed with the frame before its block: the rows equal a serial run.
    auto run_block = [&](std::size_t first, std::size_t last) {
        _FrameKernel kernel(sample_rate, spectrum_bins, gain);
        std::vector<float> batch(_SPILL_BATCH * std::size_t(_PADDED_BINS));
        for (std::size_t i = first > 0 ? first - 1 : 0; i < last; i += _SPILL_BATCH) {
            const std::size_t count = std::min(_SPILL_BATCH, last - i);
            spill.read(i * _PADDED_BINS, std::span(batch.data(), count * _PADDED_BINS));
            for (std::size_t j = 0; j < count; ++j)
                kernel.run(batch.data() + j * _PADDED_BINS, i + j < first ? nullptr : &rows, i + j);
        }
    };
    const std::size_t blocks =
        std::clamp<std::size_t>(std::min<std::size_t>(usable_processor_count(), _MAX_THREADS), 1,
                                std::max<std::size_t>(1, frames / _MIN_BLOCK_FRAMES));
    std::vector<std::exception_ptr> errors(blocks);
    std::vector<std::jthread> helpers;  // joined on every way out, also when starting one fails
    for (std::size_t b = 1; b < blocks; ++b)
        helpers.emplace_back([&, b] {
            try {
                run_block(frames * b / blocks, frames * (b + 1) / blocks);
            } catch (...) {
                errors[b] = std::current_exception();
            }
        });
    try {
        run_block(0, frames / blocks);
    } catch (...) {
        errors[0] = std::current_exception();
    }
    for (std::jthread& helper : helpers) helper.join();
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    return _finish(std::move(rows), fps, samples, sample_rate, spectrum_bins);
}

}  // namespace tarvik::media
