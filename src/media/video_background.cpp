/*
 * Supplies a background video's frames, scaled and cropped to a fixed size, from a decoder process
 * that loops the file. probe_video first learns the size and duration by parsing the tool's text
 * report, and remembers recent answers for all threads. VideoFrameReader then starts a decoder at
 * a position and reads raw RGB pictures from its pipe in order. frame_at maps a time onto that
 * forward-only stream by repeating the last picture, reading on, or restarting the decoder;
 * current_seconds_ ties the two together and must advance with each picture read.
 */
#include "media/video_background.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <list>
#include <mutex>
#include <string>
#include <utility>

#include "media/child_process.h"
#include "media/ffmpeg.h"
#include "media/media_error.h"
#include "media/safe_input.h"

namespace tarvik::media {

namespace fs = std::filesystem;
using Millis = std::chrono::milliseconds;

constexpr Millis _PROBE_TIMEOUT(15000);
constexpr Millis _CLOSE_GRACE(1000);
constexpr std::size_t _PROBE_CACHE_SIZE = 32;
constexpr std::size_t _REPORT_HEAD = 256 * 1024;  // the report's start holds duration and streams
// Up to this distance frame_at reads and drops the frames between, about 37 at 30 fps; beyond it a
// new decoder is started at the target.
constexpr double _JUMP_AHEAD_SECONDS = 1.25;
constexpr double _TOLERANCE_FRAMES = 1.5;

bool is_video_path(const std::optional<fs::path>& path) {
    if (!path || path->empty()) return false;
    std::string extension = path->extension().string();
    // Lowercasing lets "Trip.MP4" match as ".mp4". The unsigned char parameter matters because
    // tolower is undefined for negative values, which bytes outside ASCII can have in a plain
    // char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(VIDEO_EXTENSIONS.begin(), VIDEO_EXTENSIONS.end(), extension) != VIDEO_EXTENSIONS.end();
}

static bool _is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The run of digits at `at`; its length is 0 when there is none.
static std::string_view _digits(std::string_view text, std::size_t at) {
    // `at` may equal the text's length, which gives an empty run, but must not exceed it, or
    // substr throws.
    std::size_t end = at;
    while (end < text.size() && _is_digit(text[end])) ++end;
    return text.substr(at, end - at);
}

// The line's text after its leading blanks when it starts with `prefix`, else nothing. Only the
// report's own lines are read: a file name or a metadata value cannot pose as one, because the tool
// prints those after a label and a colon.
static std::optional<std::string_view> _line_starting(std::string_view line, std::string_view prefix) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line.substr(first).substr(0, prefix.size()) != prefix)
        return std::nullopt;
    return line.substr(first);
}

// "Duration:", optional blanks, hours:minutes:seconds with an optional fraction.
static std::optional<double> _duration(std::string_view line) {
    const auto text = _line_starting(line, "Duration:");
    if (!text) return std::nullopt;
    // 9 is the length of "Duration:". A value that is not a number, such as "N/A", fails at the
    // first digit run below and leaves the duration unknown.
    std::size_t at = text->find_first_not_of(" \t", 9);
    if (at == std::string_view::npos) return std::nullopt;
    double parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::string_view number = _digits(*text, at);
        if (number.empty()) return std::nullopt;
        std::size_t end = at + number.size();
        if (i < 2) {
            if (end >= text->size() || (*text)[end] != ':') return std::nullopt;
        } else if (end + 1 < text->size() && (*text)[end] == '.' && _is_digit((*text)[end + 1])) {
            // A dot counts only with a digit behind it, and only in the seconds: "00:03:25.50"
            // gives 0, 3 and 25.5, so 205.5 seconds.
            end += 1 + _digits(*text, end + 1).size();
        }
        std::from_chars(text->data() + at, text->data() + end, parts[i]);
        at = end + 1;
    }
    return parts[0] * 3600.0 + parts[1] * 60.0 + parts[2];
}

// On a stream's line, after "Video:", the first WxH of 2 to 5 digits each not touching other digits.
static std::optional<std::pair<int, int>> _video_size(std::string_view line) {
    if (!_line_starting(line, "Stream #")) return std::nullopt;
    const std::size_t video = line.find("Video:");
    if (video == std::string_view::npos) return std::nullopt;
    for (std::size_t at = video + 6; at < line.size(); ++at) {
        // Only the start of a digit run is tried; otherwise the tail of a number that is too long
        // could pass as a width.
        if (!_is_digit(line[at]) || _is_digit(line[at - 1])) continue;
        const std::string_view w = _digits(line, at);
        const std::size_t x = at + w.size();
        // The length limits keep codec tags out: in "h264 (avc1 / 0x31637661), yuv420p, 1920x1080"
        // the "0" before the first x is too short, 264 and 420 have no x behind them, and
        // 1920x1080 is taken.
        if (w.size() < 2 || w.size() > 5 || x >= line.size() || line[x] != 'x') continue;
        const std::string_view h = _digits(line, x + 1);
        if (h.size() < 2 || h.size() > 5) continue;
        int width = 0, height = 0;
        std::from_chars(w.data(), w.data() + w.size(), width);
        std::from_chars(h.data(), h.data() + h.size(), height);
        return std::pair{width, height};
    }
    return std::nullopt;
}

static VideoInfo _probe_uncached(const fs::path& path) {
    ChildSpec spec;
    spec.program = ffmpeg_path();
    spec.args = {"-nostdin", "-hide_banner"};
    for (std::string& arg : input_args(path, MediaKind::video)) spec.args.push_back(std::move(arg));
    spec.stderr_head = _REPORT_HEAD;
    ChildProcess tool(std::move(spec));
    // The tool exits with an error (no output is named); its report on standard error is the answer.
    if (!tool.wait(_PROBE_TIMEOUT)) {
        tool.stop(_CLOSE_GRACE);
        throw TimeoutError("FFmpeg tardó más de 15 segundos en leer el vídeo: " + path.string());
    }
    return parse_probe_report(tool.stderr_text());
}

VideoInfo parse_probe_report(std::string_view report) {
    std::optional<double> duration;
    std::optional<std::pair<int, int>> size;
    for (std::size_t begin = 0; begin < report.size();) {
        // A last line without a newline ends at the report's end, because find then returns the
        // largest possible value and min picks the size.
        const std::size_t end = std::min(report.find('\n', begin), report.size());
        const std::string_view line = report.substr(begin, end - begin);
        if (!duration) duration = _duration(line);
        if (!size) size = _video_size(line);
        begin = end + 1;
    }
    // A size is required, while a missing duration becomes 0.0, which the reader takes as unknown
    // and then does not wrap times.
    if (!size) throw MediaError(VIDEO_SIZE_UNKNOWN);
    return {size->first, size->second, duration.value_or(0.0)};
}

VideoInfo probe_video(const fs::path& path) {
    static std::mutex guard;
    static std::list<std::pair<std::string, VideoInfo>> recent;  // most recently used first
    const std::string key = path.string();
    {
        std::lock_guard lock(guard);
        const auto found =
            std::find_if(recent.begin(), recent.end(), [&](const auto& e) { return e.first == key; });
        if (found != recent.end()) {
            // splice relinks the node without copying it, so `found` stays valid for the return.
            recent.splice(recent.begin(), recent, found);
            return found->second;
        }
    }
    // Probing runs unlocked: a slow file never holds up another thread's lookups.
    const VideoInfo info = _probe_uncached(path);
    std::lock_guard lock(guard);
    // Another thread may have probed the same path in the meantime; removing its entry keeps one
    // per path. A probe that throws never gets here, so failures are not remembered and the next
    // call tries again.
    std::erase_if(recent, [&](const auto& e) { return e.first == key; });
    recent.emplace_front(key, info);
    if (recent.size() > _PROBE_CACHE_SIZE) recent.pop_back();
    return info;
}

// Fixed notation with `decimals` digits, independent of the C locale.
static std::string _fixed(double value, int decimals) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

VideoFrameReader::VideoFrameReader(fs::path path, int width, int height, int fps, double start_seconds,
                                   std::optional<Millis> stall_limit)
    : path_(std::move(path)), width_(width), height_(height), fps_(std::max(1, fps)), stall_limit_(stall_limit) {
    if (width_ < 1 || height_ < 1) throw MediaError("Tamaño de fotograma no válido para el vídeo de fondo.");
    // Has to come before _start, which wraps the start time by the duration found here.
    info_ = probe_video(path_);
    last_frame_ = raster::RgbImage(width_, height_);
    // Both pictures have the same size, because read fills one and then swaps it with the other.
    incoming_ = raster::RgbImage(width_, height_);
    _start(std::max(0.0, start_seconds));
}

VideoFrameReader::~VideoFrameReader() {
    try {
        close();
    } catch (...) {
        // Closing only stops a child process; nothing left to report from a destructor.
    }
}

void VideoFrameReader::_start(double seconds) {
    close();
    // The file repeats, so a start past its end falls inside it: 25 s into a 10 s video becomes 5
    // s.
    if (info_.duration > 0) seconds = std::fmod(seconds, info_.duration);
    const std::string w = std::to_string(width_), h = std::to_string(height_);
    ChildSpec spec;
    spec.program = ffmpeg_path();
    // -stream_loop -1 repeats the input without end, so a pipe that runs dry means a failure and
    // not the end of the video. Both it and -ss are input options and have to precede the input.
    spec.args = {"-nostdin", "-v", "error", "-stream_loop", "-1", "-ss", _fixed(seconds, 6)};
    for (std::string& arg : input_args(path_, MediaKind::video)) spec.args.push_back(std::move(arg));
    for (const char* arg : {"-map", "0:v:0", "-an", "-sn", "-dn", "-vf"}) spec.args.push_back(arg);
    // Scales until the frame covers the target, then cuts the overhang evenly: 1920x1080 for a
    // 720x1280 target becomes about 2276x1280 and loses its sides. The fps filter spaces the
    // frames evenly, which is what lets read count time by adding 1 / fps_.
    spec.args.push_back("scale=" + w + ":" + h + ":force_original_aspect_ratio=increase,crop=" + w + ":" + h +
                        ",fps=" + std::to_string(fps_));
    for (const char* arg : {"-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"}) spec.args.push_back(arg);
    spec.pipe_stdout = true;
    if (stall_limit_) spec.stall_limit = *stall_limit_;
    decoder_ = std::make_unique<ChildProcess>(std::move(spec));
    current_seconds_ = seconds;
    has_frame_ = false;
}

// Returns a reference to last_frame_, whose content the next successful read replaces; a caller
// that needs the picture longer has to copy it.
const raster::RgbImage& VideoFrameReader::read(const std::function<void()>& while_stalled) {
    if (!decoder_) throw MediaError(VIDEO_READ_FAILED);
    static_assert(sizeof(raster::Rgb) == 3, "frames are packed RGB");
    const std::span<std::byte> bytes(reinterpret_cast<std::byte*>(incoming_.data()),
                                     std::size_t(width_) * std::size_t(height_) * 3);
    std::size_t got = 0;
    try {
        // Reading into incoming_ keeps a partly filled picture out of last_frame_ when the decoder
        // fails midway.
        got = decoder_->read_exactly(bytes, while_stalled);
    } catch (const StallError& stall) {
        // A broken file can keep the looping decoder busy with errors for ever, without a frame.
        close();
        throw StallError(std::string(VIDEO_READ_FAILED) + "\n" + stall.what());
    }
    if (got < bytes.size()) {
        // Let the decoder finish so that its error output is complete.
        decoder_->close_stdout();
        if (!decoder_->wait(_CLOSE_GRACE)) decoder_->stop(_CLOSE_GRACE);
        std::string message = VIDEO_READ_FAILED;
        std::string errors = decoder_->stderr_text();
        while (!errors.empty() && std::isspace(static_cast<unsigned char>(errors.back()))) errors.pop_back();
        if (!errors.empty()) message += "\n" + errors;
        throw MediaError(message);
    }
    std::swap(incoming_, last_frame_);
    last_frame_.mark_all();
    has_frame_ = true;
    // From here on this is the time of the next picture in the pipe, one frame after the one
    // returned. It is not wrapped at the video's end.
    current_seconds_ += 1.0 / fps_;
    return last_frame_;
}

const raster::RgbImage& VideoFrameReader::frame_at(double seconds) {
    double target = std::max(0.0, seconds);
    if (info_.duration > 0) target = std::fmod(target, info_.duration);
    const double tolerance = _TOLERANCE_FRAMES / fps_;
    const double delta = target - current_seconds_;
    // Behind the stream there is nothing to read back, so the decoder restarts. This also happens
    // when the target wraps: with a 10 s video, a target of 0.1 s against a stream at 10 s gives
    // -9.9.
    if (delta < -tolerance || delta > _JUMP_AHEAD_SECONDS) {
        _start(target);
        return read();
    }
    // After a start last_frame_ is still blank or from the old position, so one picture has to be
    // read even when the times already agree.
    if (!has_frame_) return read();
    while (current_seconds_ + tolerance < target) read();
    return last_frame_;
}

void VideoFrameReader::close() {
    // Makes repeated calls harmless: _start calls this before the first decoder exists, and the
    // destructor calls it after a stall has already closed it.
    if (!decoder_) return;
    decoder_->stop(_CLOSE_GRACE);
    decoder_.reset();
}

}  // namespace tarvik::media
