#pragma once
// Background videos: the probe and the reader that streams a video's frames, scaled and cropped to
// the frame size, at a fixed rate and looping without end, through one long-running decoder.

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "raster/image.h"

namespace tarvik::media {

class ChildProcess;

inline constexpr std::array<std::string_view, 5> VIDEO_EXTENSIONS = {".m4v", ".mkv", ".mov", ".mp4", ".webm"};

inline constexpr const char* VIDEO_SIZE_UNKNOWN = "No se pudieron leer las dimensiones del vídeo.";
inline constexpr const char* VIDEO_READ_FAILED = "FFmpeg no pudo leer el siguiente fotograma del fondo.";

struct VideoInfo {
    int width = 0;
    int height = 0;
    double duration = 0.0;  // seconds; 0 when the tool reports none
};

// True when a path is given and its extension, in lower case, is one of VIDEO_EXTENSIONS.
bool is_video_path(const std::optional<std::filesystem::path>& path);

// The video's size and duration from the tool's report (15 s at most: TimeoutError). Results are kept
// for the 32 most recently used path texts, shared by all threads; failures are not kept. Throws
// MediaError(VIDEO_SIZE_UNKNOWN) when the report shows no frame size.
VideoInfo probe_video(const std::filesystem::path& path);

// The size and duration read from the tool's report text, as probe_video does; throws
// MediaError(VIDEO_SIZE_UNKNOWN) when no line gives a frame size.
VideoInfo parse_probe_report(std::string_view report);

// Frames of one video at one size and rate. Belongs to the thread that made it (its decoder is tied
// to that thread's life). The decoder runs ahead by what the pipe holds, far less than two frames, so
// an idle reader costs nothing.
class VideoFrameReader {
  public:
    // Probes the file and starts the decoder at `start_seconds` (negative counts as 0; wrapped into the
    // video's duration). `fps` below 1 counts as 1. A decoder that delivers no byte of a frame for
    // `stall_limit` is stopped (StallError). Throws MediaError.
    VideoFrameReader(std::filesystem::path path, int width, int height, int fps, double start_seconds = 0.0,
                     std::optional<std::chrono::milliseconds> stall_limit = std::nullopt);
    // Closes the decoder, ignoring errors.
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // The next frame; current_seconds() advances by 1 / fps (never wrapped). Throws MediaError
    // (VIDEO_READ_FAILED, a line break and the decoder's error output when it has any) when the
    // decoder ends or breaks mid-frame, or when the reader is closed; StallError (VIDEO_READ_FAILED and
    // a line break first) when the decoder stalls, which also closes the reader. The image stays valid
    // until the next read, frame_at or close. `while_stalled`, when given, is called after each second
    // in which the decoder delivers nothing; it may throw to give up waiting.
    const raster::RgbImage& read(const std::function<void()>& while_stalled = {});
    // A frame near video time `seconds` (wrapped into the duration): restarts the decoder on a jump
    // back of more than 1.5 frames or forward of more than 1.25 s, otherwise reads ahead.
    const raster::RgbImage& frame_at(double seconds);
    // Ends the decoder: stops reading, asks it to terminate, kills it after 1 s. Idempotent.
    void close();

    double current_seconds() const { return current_seconds_; }
    const VideoInfo& info() const { return info_; }
    int fps() const { return fps_; }

  private:
    void _start(double seconds);

    std::filesystem::path path_;
    int width_, height_, fps_;
    std::optional<std::chrono::milliseconds> stall_limit_;  // absent: the usual one
    VideoInfo info_;
    std::unique_ptr<ChildProcess> decoder_;
    double current_seconds_ = 0.0;
    bool has_frame_ = false;  // a frame was read since the decoder started
    raster::RgbImage last_frame_, incoming_;
};

}  // namespace tarvik::media
