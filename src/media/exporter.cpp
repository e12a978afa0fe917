#include "media/exporter.h"

#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <regex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "media/child_process.h"
#include "media/ffmpeg.h"
#include "media/frame_pool.h"
#include "media/safe_input.h"
#include "media/temporary_output.h"
#include "media/video_background.h"
#include "media/writing_thread.h"
#include "render/frame.h"

namespace tarvik::media {

namespace fs = std::filesystem;

namespace {

#if defined(__APPLE__)
constexpr bool IS_MACOS = true;
#else
constexpr bool IS_MACOS = false;
#endif
#if defined(_WIN32)
constexpr bool IS_WINDOWS = true;
#else
constexpr bool IS_WINDOWS = false;
#endif

// A limit up to this many seconds asks for a quick preview.
constexpr double QUICK_PREVIEW_MAX_SECONDS = 15.1;
// Above this many pixels per frame a batch holds one frame per thread instead of two.
constexpr long long LARGE_FRAME_PIXELS = 2'073'600;
// The encoder's input pipe: 1 MiB, the largest a user may ask for by default.
constexpr int ENCODER_PIPE_BYTES = 1 << 20;

static_assert(sizeof(raster::Rgb) == 3, "frames go to the tool as packed RGB");

std::string _utf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

const ExportQuality& _quality_row(std::string_view id) {
    const auto found = std::find_if(EXPORT_QUALITIES.begin(), EXPORT_QUALITIES.end(),
                                    [&](const ExportQuality& q) { return q.id == id; });
    return found != EXPORT_QUALITIES.end() ? *found : EXPORT_QUALITIES[1];
}

// Runs one encoder probe to completion; only a clean exit within 8 s counts as success.
bool _run_probe(const char* encoder, bool allow_sw) {
    try {
        ChildSpec spec;
        spec.program = ffmpeg_path();
        spec.args = {"-v", "error", "-f", "lavfi", "-i", "color=size=640x360:rate=1:duration=0.1",
                     "-frames:v", "1", "-c:v", encoder};
        if (allow_sw) spec.args.insert(spec.args.end(), {"-allow_sw", "1"});
        spec.args.insert(spec.args.end(), {"-f", "null", "-"});
        spec.stderr_tail = 4096;
        ChildProcess probe(std::move(spec));
        const std::optional<int> status = probe.wait(ChildProcess::Millis(8000));
        return status && *status == 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void refuse_project_file(const models::Project& project, const fs::path& output, const std::string& what) {
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0) return;  // nothing there yet: it cannot be an input
    const std::pair<const std::optional<fs::path>*, const char*> inputs[] = {
        {&project.audio_path, "la canción"},
        {&project.image_path, "la portada"},
        {&project.video_path, "el vídeo de fondo"},
        {&project.logo_path, "el logo"},
        {&project.reactor_logo_path, "el logo del reactor"},
    };
    for (const auto& [path, name] : inputs) {
        struct stat in {};
        if (*path && ::stat((*path)->c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw MediaError(what + " no puede sobrescribir " + name +
                             " del proyecto. Elige otro nombre de archivo: " + output.string());
    }
}

namespace {

// Checks the tool's report on the finished file: one H.264 stream, one AAC stream and a duration
// within one frame of the plan's. Throws MediaError(EXPORT_INVALID_RESULT …) otherwise.
void _check_result(const std::string& tool, const fs::path& file, const ExportPlan& plan) {
    ChildSpec spec;
    spec.program = tool;
    spec.args = {"-hide_banner", "-protocol_whitelist", "file", "-i", file_url(file)};
    ChildProcess probe(std::move(spec));
    if (!probe.wait(ChildProcess::Millis(15000))) {
        probe.kill();
        probe.wait();
    }
    const std::string report = _utf8(probe.stderr_text());
    static const std::regex STREAM(R"(Stream #\d+:\d+.*?: (Video|Audio|Subtitle|Data|Attachment): (\w+))");
    static const std::regex DURATION(R"(Duration:\s*(\d+):(\d+):(\d+(?:\.\d+)?))");
    int video = 0, audio = 0, others = 0;
    bool h264 = false, aac = false;
    std::string streams;
    for (std::sregex_iterator it(report.begin(), report.end(), STREAM), end; it != end; ++it) {
        const std::string kind = (*it)[1], codec = (*it)[2];
        streams += "\n" + it->str();
        if (kind == "Video") {
            ++video;
            h264 = codec == "h264";
        } else if (kind == "Audio") {
            ++audio;
            aac = codec == "aac";
        } else {
            ++others;
        }
    }
    std::smatch duration_match;
    double duration = -1;
    if (std::regex_search(report, duration_match, DURATION))
        duration = std::stod(duration_match[1]) * 3600 + std::stod(duration_match[2]) * 60 +
                   std::stod(duration_match[3]);
    // The report rounds to hundredths of a second.
    const double tolerance = 1.0 / plan.fps + 0.01;
    if (video == 1 && h264 && audio == 1 && aac && others == 0 && std::abs(duration - plan.duration) <= tolerance)
        return;
    throw MediaError(std::string(EXPORT_INVALID_RESULT) + "\nse esperaban un flujo H.264 y uno AAC de " +
                     fixed_text(plan.duration, 3) + " s; el archivo tiene " +
                     (duration < 0 ? std::string("una duración desconocida") : fixed_text(duration, 2) + " s") +
                     (streams.empty() ? "\n" + report : streams));
}

// Feeds frames to the encoder and reports progress on the schedule of the plan.
class _FrameWriter {
  public:
    // A frame larger than the pipe is lent to it rather than copied: once the next frame is all in the
    // pipe, the tool has read every byte of the one before, so only the last frame is held back.
    _FrameWriter(ChildProcess& tool, const ExportPlan& plan, const ExportOptions& options)
        : tool_(tool),
          plan_(plan),
          options_(options),
          every_(std::max(1, plan.fps / 2)) {
        const int pipe_bytes = tool.stdin_pipe_bytes();
        lend_ = pipe_bytes > 0 && 3LL * plan.width * plan.height > pipe_bytes;
    }

    void write(int index, raster::RgbImage frame) {
        const std::span bytes(reinterpret_cast<const std::byte*>(frame.data()),
                              std::size_t(frame.width()) * std::size_t(frame.height()) * 3);
        // A tool that stops reading without exiting must not make the export impossible to cancel.
        const auto stalled = [this] { check_cancelled(); };
        try {
            if (lend_) {
                tool_.lend_all(bytes, stalled);
                lent_ = std::move(frame);
            } else {
                tool_.write_all(bytes, stalled);
            }
        } catch (const PipeClosedError& error) {
            // A tool that stopped reading may still be writing its last words: collect them.
            if (!tool_.wait(ChildProcess::Millis(5000))) tool_.kill();
            // Ctrl-C reaches the tool too; the user asked for a cancellation, not a failure.
            if (cancelled()) throw ExportCancelled();
            const std::string errors = _utf8(tool_.stderr_text());
            throw MediaError(std::string(EXPORT_CLOSED_EARLY) + "\n" + (errors.empty() ? error.what() : errors));
        }
        if (options_.progress_callback && index % every_ == 0)
            options_.progress_callback(int((static_cast<long long>(index) + 1) * 100 / plan_.frame_count));
    }

    bool cancelled() const { return options_.cancelled && options_.cancelled(); }
    void check_cancelled() const {
        if (abandoned_ || cancelled()) throw ExportCancelled();
    }
    // Makes a write that waits on the tool give up at its next check (the export has failed already).
    void abandon() { abandoned_ = true; }

  private:
    ChildProcess& tool_;
    const ExportPlan& plan_;
    const ExportOptions& options_;
    int every_;
    bool lend_ = false;
    raster::RgbImage lent_;  // the last frame lent: the tool may still be reading it
    std::atomic<bool> abandoned_ = false;
};

}  // namespace

int _parallel_worker_count(int width, int height) {
    const unsigned processors = std::thread::hardware_concurrency();
    const int available = std::max(1, (processors == 0 ? 4 : int(processors)) - 2);
    const long long pixels = static_cast<long long>(width) * height;
    const int cap = pixels <= 921'600 ? 12 : pixels <= 2'073'600 ? 8 : pixels <= 3'686'400 ? 4 : 2;
    return std::min(cap, available);
}

bool _videotoolbox_available() {
    if constexpr (!IS_MACOS) return false;
    static const bool available = _run_probe("h264_videotoolbox", true);
    return available;
}

bool _nvenc_available() {
    if constexpr (!IS_WINDOWS) return false;
    static const bool available = _run_probe("h264_nvenc", false);
    return available;
}

namespace {

// A number from a project file as a message shows it: whole digits, or three figures and an exponent
// once it is very large.
std::string _shown(double value) {
    if (std::abs(value) < 1e9) return fixed_text(value, 0);
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 3).ptr;
    return std::string(text, end);
}

std::string _size_refused(double width, double height) {
    return "El vídeo de " + _shown(width) + " × " + _shown(height) +
           " píxeles no se puede exportar: cada lado debe medir entre 1 y " + std::to_string(MAX_EXPORT_SIDE) +
           " píxeles.";
}

std::string _rate_refused(double fps) {
    return "El vídeo a " + _shown(fps) +
           " imágenes por segundo no se puede exportar: la velocidad debe estar entre 1 y " +
           std::to_string(MAX_EXPORT_FPS) + ".";
}

}  // namespace

ExportPlan plan_export(const models::Project& project, const models::AudioAnalysis& analysis,
                       std::optional<double> duration_limit, std::optional<int> worker_count) {
    const models::EffectMap& options = project.effect_options;
    ExportPlan plan;
    const bool limited = duration_limit && *duration_limit != 0.0;
    plan.duration = limited ? std::min(analysis.duration, *duration_limit) : analysis.duration;
    plan.quick_preview = duration_limit && *duration_limit <= QUICK_PREVIEW_MAX_SECONDS &&
                         !models::effect_flag(options, "benchmark_native", false);

    // A size or rate below 1 cannot be drawn or encoded; it counts as 1. One past what a frame in memory
    // or the encoder can take is refused before anything starts.
    if (project.width < 1 || project.width > MAX_EXPORT_SIDE || project.height < 1 ||
        project.height > MAX_EXPORT_SIDE)
        throw MediaError(_size_refused(project.width, project.height));
    if (project.fps > MAX_EXPORT_FPS) throw MediaError(_rate_refused(project.fps));
    const double render_width = models::effect_number(options, "export_render_width", project.width);
    const double render_height = models::effect_number(options, "export_render_height", project.height);
    const double render_fps = models::effect_number(options, "export_render_fps", project.fps);
    if (!(render_width <= MAX_EXPORT_SIDE && render_height <= MAX_EXPORT_SIDE))
        throw MediaError(_size_refused(render_width, render_height));
    if (!(render_fps <= MAX_EXPORT_FPS)) throw MediaError(_rate_refused(render_fps));
    plan.width = int(std::max(1.0, render_width));
    plan.height = int(std::max(1.0, render_height));
    plan.fps = int(std::max(1.0, render_fps));
    if (plan.quick_preview) {
        plan.width = std::min(plan.width, 1280);
        plan.height = std::min(plan.height, 720);
        plan.fps = std::max(1, std::min(project.fps, 15));
    }
    plan.frame_count = std::max(1, int(plan.duration * plan.fps));

    plan.quality = models::effect_text(options, "export_quality", "balanced");
    const ExportQuality& row = _quality_row(plan.quality);
    plan.preset = row.preset;
    plan.crf = row.crf;
    if (IS_MACOS && models::effect_flag(options, "hardware_encoding", false) && _videotoolbox_available())
        plan.encoder = VideoEncoder::videotoolbox;
    else if (IS_WINDOWS && models::effect_flag(options, "hardware_encoding", true) && _nvenc_available())
        plan.encoder = VideoEncoder::nvenc;
    if (plan.encoder == VideoEncoder::software) {
        if (plan.quick_preview) {
            plan.preset = "ultrafast";
            plan.crf = "20";
        } else if (plan.width != project.width || plan.height != project.height) {
            plan.preset = "veryfast";
            plan.crf = "18";
        }
    }

    if (worker_count) plan.worker_count = std::max(1, *worker_count);
    else if (models::effect_flag(options, "parallel_rendering", true) && plan.frame_count >= 2 * plan.fps)
        plan.worker_count = _parallel_worker_count(plan.width, plan.height);
    return plan;
}

std::vector<std::string> encoder_arguments(const models::Project& project, const ExportPlan& plan,
                                           const fs::path& output) {
    if (!project.audio_path) throw MediaError(EXPORT_NO_AUDIO);
    std::vector<std::string> args = {"-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                     "-s", std::to_string(plan.width) + "x" + std::to_string(plan.height),
                                     "-r", std::to_string(plan.fps), "-i", "pipe:0"};
    if (plan.audio_start > 0) args.insert(args.end(), {"-ss", fixed_text(plan.audio_start, 3)});
    for (std::string& arg : input_args(*project.audio_path, MediaKind::audio)) args.push_back(std::move(arg));
    args.insert(args.end(), {"-t", fixed_text(plan.duration, 3), "-map", "0:v:0", "-map", "1:a:0"});
    if (plan.fades) {
        const double in = std::min(models::CLIP_FADE_IN, plan.duration / 4);
        const double out = std::min(models::CLIP_FADE_OUT, plan.duration / 2);
        args.insert(args.end(), {"-af", "afade=t=in:st=0:d=" + fixed_text(in, 3) + ",afade=t=out:st=" +
                                            fixed_text(plan.duration - out, 3) + ":d=" + fixed_text(out, 3)});
    }

    // yuv420p needs even sides: an odd project size gets one black column or row.
    std::vector<std::string> filters;
    if (plan.width != project.width || plan.height != project.height)
        filters.push_back("scale=" + std::to_string(project.width) + ":" + std::to_string(project.height) +
                          ":flags=lanczos");
    if (project.width % 2 != 0 || project.height % 2 != 0)
        filters.push_back("pad=" + std::to_string(project.width + project.width % 2) + ":" +
                          std::to_string(project.height + project.height % 2));
    if (!filters.empty()) {
        std::string chain = filters[0];
        for (std::size_t i = 1; i < filters.size(); ++i) chain += "," + filters[i];
        args.insert(args.end(), {"-vf", chain});
    }

    switch (plan.encoder) {
    case VideoEncoder::videotoolbox:
        args.insert(args.end(), {"-c:v", "h264_videotoolbox", "-b:v", "24M", "-maxrate", "32M", "-bufsize",
                                 "48M", "-allow_sw", "1", "-pix_fmt", "yuv420p"});
        break;
    case VideoEncoder::nvenc:
        args.insert(args.end(), {"-c:v", "h264_nvenc", "-preset", plan.quality == "fast" ? "p3" : "p5", "-tune",
                                 "hq", "-rc", "vbr", "-cq", plan.quality == "quality" ? "17" : "19", "-b:v", "0",
                                 "-pix_fmt", "yuv420p"});
        break;
    case VideoEncoder::software:
        args.insert(args.end(), {"-c:v", "libx264", "-preset", plan.preset, "-crf", plan.crf, "-threads", "0",
                                 "-pix_fmt", "yuv420p"});
        break;
    }
    args.insert(args.end(), {"-r", std::to_string(project.fps), "-c:a", "aac", "-b:a", "320k", "-movflags",
                             "+faststart", "-f", "mp4", file_url(output)});
    return args;
}

void export_video(const models::Project& project, const models::VisualizerPreset& preset,
                  const models::AudioAnalysis& song, const fs::path& output, const ExportOptions& options) {
    const std::string tool = ffmpeg_path();
    // A clip is drawn from its own frames, as a song of its own.
    const models::AudioAnalysis clipped =
        options.clip ? models::clip_analysis(song, *options.clip) : models::AudioAnalysis{};
    const models::AudioAnalysis& analysis = options.clip ? clipped : song;
    ExportPlan plan = plan_export(project, analysis, options.duration_limit, options.worker_count);
    if (options.clip) {
        plan.audio_start = models::clip_within(song, *options.clip).start;
        plan.fades = true;
    }
    if (!project.audio_path) throw MediaError(EXPORT_NO_AUDIO);
    const fs::path target = fs::absolute(output);
    refuse_project_file(project, target);

    // Declared before the tool, so the tool is gone before its file is deleted.
    TemporaryOutput temporary(target, "export", ".mp4");
    ChildSpec spec;
    spec.program = tool;
    spec.args = encoder_arguments(project, plan, temporary.path());
    spec.pipe_stdin = true;
    // Frames of megabytes go over in a few writes instead of a hundred. The buffer stays smaller than
    // a frame, so a tool that quits without reading is still met by a failing write.
    const long long frame_bytes = 3LL * plan.width * plan.height;
    if (frame_bytes > ENCODER_PIPE_BYTES) spec.stdin_pipe_bytes = ENCODER_PIPE_BYTES;
    ChildProcess encoder(std::move(spec));
    _FrameWriter writer(encoder, plan, options);
    const std::pair<int, int> size{plan.width, plan.height};

    std::optional<VideoFrameReader> background;
    if (project.video_path)
        background.emplace(*project.video_path, plan.width, plan.height, plan.fps, plan.audio_start);
    // A decoder that stalls must not make the export impossible to cancel either.
    const auto stalled = [&] { writer.check_cancelled(); };

    if (plan.worker_count > 1) {
        FramePool pool(plan.worker_count, [&](const FrameTask& task) {
            return render::render_frame(project, preset, analysis, task.seconds, size,
                                        task.background ? &*task.background : nullptr);
        });
        const long long pixels = static_cast<long long>(plan.width) * plan.height;
        const int batch = plan.worker_count * (pixels <= LARGE_FRAME_PIXELS ? 2 : 1);
        for (int first = 0; first < plan.frame_count; first += batch) {
            writer.check_cancelled();
            std::vector<FrameTask> tasks;
            for (int index = first; index < std::min(first + batch, plan.frame_count); ++index) {
                writer.check_cancelled();
                FrameTask& task = tasks.emplace_back();
                task.index = index;
                task.seconds = double(index) / plan.fps;
                if (background) task.background = background->read(stalled);
            }
            pool.submit(std::move(tasks));
            for (int index = first; index < std::min(first + batch, plan.frame_count); ++index)
                writer.write(index, pool.take());
        }
    } else {
        // Drawn here, written one frame behind on a thread of their own.
        WritingThread writing(
            [&](int index, raster::RgbImage frame) { writer.write(index, std::move(frame)); },
            [&] { writer.abandon(); });
        for (int index = 0; index < plan.frame_count; ++index) {
            writer.check_cancelled();
            const raster::RgbImage* frame_background = background ? &background->read(stalled) : nullptr;
            writing.write(index, render::render_frame(project, preset, analysis, double(index) / plan.fps,
                                                      size, frame_background));
        }
        writing.finish();
    }
    background.reset();

    encoder.close_stdin();
    // The tool may still take long to finish the file (or hang): the job stays cancellable meanwhile.
    std::optional<int> status;
    while (!(status = encoder.wait(ChildProcess::Millis(1000)))) writer.check_cancelled();
    if (*status != 0) {
        if (writer.cancelled()) throw ExportCancelled();
        throw MediaError(std::string(EXPORT_NOT_FINISHED) + "\n" + _utf8(encoder.stderr_text()));
    }
    _check_result(tool, temporary.path(), plan);
    fs::rename(temporary.path(), target);
    temporary.keep();
    if (options.progress_callback) options.progress_callback(100);
}

}  // namespace tarvik::media
