#pragma once
// Video export: every frame of the song drawn at a render size and rate and written as raw RGB into
// one encoder process of the media tool, which adds the song's audio and writes an H.264/AAC MP4.
//
// Promises:
//  - The chosen path only ever holds a complete, checked video: the tool writes a hidden temporary
//    file in the destination folder, renamed onto the chosen path only after the tool succeeded and a
//    probe found one H.264 stream, one AAC stream and the expected duration. On any failure or
//    cancellation the temporary file is deleted and a file already at the chosen path is untouched.
//  - An output path that is one of the project's own files (song, cover, background video, logos),
//    through any spelling or link, a folder or anything but a regular file (a device, a pipe) is
//    refused before anything starts, and again just before the rename.
//  - Messages name the chosen file, never the hidden temporary one.
//  - Frames reach the tool strictly in index order; at most one batch of frames is held in memory.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/frame_limits.h"
#include "media/media_error.h"
#include "models/audio_analysis.h"
#include "models/best_moment.h"
#include "models/presets.h"
#include "models/project.h"

namespace tarvik::media {

inline constexpr const char* EXPORT_CANCELLED = "Exportación cancelada.";
inline constexpr const char* EXPORT_CLOSED_EARLY = "FFmpeg cerró la exportación antes de tiempo:";
inline constexpr const char* EXPORT_NOT_FINISHED = "FFmpeg no pudo terminar el vídeo:";
inline constexpr const char* EXPORT_INVALID_RESULT = "FFmpeg terminó, pero el vídeo exportado no es válido:";
inline constexpr const char* EXPORT_NO_AUDIO = "El proyecto no tiene canción para exportar.";

// The largest side and rate an export takes; a plan past them is refused with a message naming the
// size or rate.
inline constexpr int MAX_EXPORT_SIDE = MAX_FRAME_SIDE;
inline constexpr int MAX_EXPORT_FPS = MAX_FRAME_RATE;

// The export was cancelled (its message is EXPORT_CANCELLED).
class ExportCancelled : public MediaError {
  public:
    ExportCancelled() : MediaError(EXPORT_CANCELLED) {}
};

enum class VideoEncoder { software, videotoolbox, nvenc };

// Software encoder settings per `export_quality`; an id not listed takes the "balanced" row.
struct ExportQuality {
    std::string_view id, preset, crf;
};
inline constexpr std::array<ExportQuality, 3> EXPORT_QUALITIES = {{
    {"quality", "slow", "15"},
    {"balanced", "medium", "17"},
    {"fast", "veryfast", "20"},
}};

// Everything an export decides before the tool starts.
struct ExportPlan {
    double duration = 0;         // effective seconds of the video
    bool quick_preview = false;  // small size, 15 fps, "ultrafast"
    int width = 0, height = 0;   // render size: the frames on the pipe
    int fps = 1;                 // render rate
    int frame_count = 1;
    std::string quality;         // the quality id as given
    VideoEncoder encoder = VideoEncoder::software;
    std::string preset, crf;     // software encoder settings after the overrides
    int worker_count = 1;        // drawing threads; 1 draws on the export thread
    double audio_start = 0;      // where in the song the video's audio starts (a clip's start)
    bool fades = false;          // a clip: the audio fades in and out (CLIP_FADE_IN, CLIP_FADE_OUT)
};

struct ExportOptions {
    std::optional<double> duration_limit;        // seconds; absent or 0: the whole song
    std::function<void(int)> progress_callback;  // integer percentage, 0..100
    std::function<bool()> cancelled;             // asked before frames are drawn; true stops the job
    std::optional<int> worker_count;             // forces the number of drawing threads (at least 1)
    std::optional<models::Clip> clip;            // only this stretch: its frames on its own time, its
                                                 // audio cut with fades; the duration limit then applies to it
};

// Throws MediaError naming the value when the project's size or rate, or its export_render_width,
// export_render_height or export_render_fps (below 1 counting as 1), is past the limits above.
// plan_export checks this first; a caller may ask before costly work (the song's analysis).
void check_export_numbers(const models::Project& project);

// The plan for `project` and `analysis`. Runs the hardware-encoder probes where the system has them
// (never on Linux). Throws MediaError for a size or rate past the limits above.
ExportPlan plan_export(const models::Project& project, const models::AudioAnalysis& analysis,
                       std::optional<double> duration_limit = std::nullopt,
                       std::optional<int> worker_count = std::nullopt);

// Throws MediaError unless `output` can take the project's export: its folder exists and what stands
// there is nothing or a regular file that is none of the project's own files nor `other_inputs` (a
// project file, say). The export checks this itself; a caller may ask first, before costly work.
void check_export_output(const models::Project& project, const std::filesystem::path& output,
                         const std::vector<std::filesystem::path>& other_inputs = {});

// The tool's arguments (after the program) writing the plan's MP4 to `output`. The song goes in the
// checked "file:" form with whitelists, so it throws MediaError when the project's song is not a
// regular file. Odd project sizes are padded to even ones by the filter (yuv420p needs even sides).
std::vector<std::string> encoder_arguments(const models::Project& project, const ExportPlan& plan,
                                           const std::filesystem::path& output);

// Writes the MP4 of the project's song to `output` (see the promises above). Throws MediaError with
// the system's message, ExportCancelled when `cancelled` answered true, or the drawing's own error.
void export_video(const models::Project& project, const models::VisualizerPreset& preset,
                  const models::AudioAnalysis& analysis, const std::filesystem::path& output,
                  const ExportOptions& options = {});

// Drawing threads for a frame of width × height: max(1, usable processors − 2), capped at 12, 8, 4 or 2 as
// the frame grows past 1280 × 720, 1920 × 1080 and 2560 × 1440, so that 4K frames do not exhaust memory.
int _parallel_worker_count(int width, int height);

// Whether the hardware encoder works here; probed at most once per process (8 s at most), false
// without running anything on a system that does not have it.
bool _videotoolbox_available();
bool _nvenc_available();

}  // namespace tarvik::media
