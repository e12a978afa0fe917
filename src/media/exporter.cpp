#include "media/exporter.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <regex>
#include <span>
#include <system_error>
#include <utility>

#include "media/child_process.h"
#include "media/export_memory.h"
#include "media/ffmpeg.h"
#include "media/frame_limits.h"
#include "media/frame_pool.h"
#include "media/processor_count.h"
#include "media/safe_input.h"
#include "media/output_target.h"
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
// How far the audio of a finished video may end past its picture: the encoder's last packets, of
// 1024 samples each, cover the song's end.
constexpr double AUDIO_END_TOLERANCE = 0.1;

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

// A render size or rate below 1 counts as 1; NaN stays NaN, which the checks refuse.
double _at_least_one(double value) {
    return value < 1 ? 1.0 : value;
}

// The project's files an export must never replace, with the words a message names each by.
std::vector<std::pair<fs::path, const char*>> _project_inputs(const models::Project& project) {
    const std::pair<const std::optional<fs::path>*, const char*> fields[] = {
        {&project.audio_path, "la canción"},
        {&project.image_path, "la portada"},
        {&project.video_path, "el vídeo de fondo"},
        {&project.logo_path, "el logo"},
        {&project.reactor_logo_path, "el logo del reactor"},
    };
    std::vector<std::pair<fs::path, const char*>> inputs;
    for (const auto& [path, name] : fields)
        if (*path) inputs.emplace_back(**path, name);
    return inputs;
}

std::vector<fs::path> _paths_of(const std::vector<std::pair<fs::path, const char*>>& inputs,
                                const std::vector<fs::path>& extra) {
    std::vector<fs::path> paths = extra;
    for (const auto& [path, name] : inputs) paths.push_back(path);
    return paths;
}

// The media layer's message for an output that cannot take the export; one of the project's own files
// is named by what it is.
MediaError _export_output_error(const files::OutputError& error,
                                const std::vector<std::pair<fs::path, const char*>>& inputs) {
    if (error.problem() == files::OutputProblem::is_input)
        for (const auto& [path, name] : inputs)
            if (path.string() == error.detail())
                return MediaError(std::string("El vídeo exportado no puede sobrescribir ") + name +
                                  " del proyecto. Elige otro nombre de archivo: " + error.target().string());
    return output_error(error);
}

// The hidden file the tool writes, beside `target`; refused as check_export_output says.
files::OutputFile _export_output(const models::Project& project, const fs::path& target) {
    const auto inputs = _project_inputs(project);
    try {
        return files::OutputFile(target, "export", _paths_of(inputs, {}));
    } catch (const files::OutputError& error) {
        throw _export_output_error(error, inputs);
    }
}

// The seconds of "hours:minutes:seconds" in `match` (groups 1 to 3).
double _clock_seconds(const std::smatch& match) {
    return std::stod(match[1]) * 3600 + std::stod(match[2]) * 60 + std::stod(match[3]);
}

// Checks the finished file: one H.264 stream, one AAC stream, and a container and an audio stream
// that both last the plan's duration (the audio within a few of its packets: a song that shrank while
// the tool read it leaves a full-length video with short audio). Throws MediaError(EXPORT_INVALID_RESULT
// …) otherwise.
void _check_result(const std::string& tool, const files::OutputFile& output, const ExportPlan& plan) {
    ChildSpec spec;
    spec.program = tool;
    // The report on standard error lists the streams; the copy of the audio stream to nowhere ends
    // with the stream's length in the progress report on standard output.
    spec.args = {"-nostdin", "-hide_banner", "-protocol_whitelist", "file", "-i", file_url(output.path()),
                 "-map", "0:a:0", "-c", "copy", "-f", "null", "-progress", "pipe:1", "-nostats", "/dev/null"};
    spec.pipe_stdout = true;
    ChildProcess probe(std::move(spec));
    std::string progress;
    try {
        progress = probe.read_to_end(4096);
    } catch (const StallError& stall) {
        throw MediaError(std::string(EXPORT_INVALID_RESULT) + "\n" + stall.what());
    }
    probe.wait();
    std::string report = named_for_user(_utf8(probe.stderr_text()), output);
    report.resize(std::min(report.size(), report.find("\nOutput #")));  // the input's part only
    static const std::regex STREAM(R"(Stream #\d+:\d+.*?: (Video|Audio|Subtitle|Data|Attachment): (\w+))");
    static const std::regex DURATION(R"(Duration:\s*(\d+):(\d+):(\d+(?:\.\d+)?))");
    static const std::regex OUT_TIME(R"(out_time=(\d+):(\d+):(\d+(?:\.\d+)?))");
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
    std::smatch match;
    const double duration = std::regex_search(report, match, DURATION) ? _clock_seconds(match) : -1;
    double audio_duration = -1;  // the last report of the copy is the whole stream's
    for (std::sregex_iterator it(progress.begin(), progress.end(), OUT_TIME), end; it != end; ++it)
        audio_duration = _clock_seconds(*it);
    // The report rounds to hundredths of a second; the audio's last packet runs past the end.
    const double tolerance = 1.0 / plan.fps + 0.01;
    const double audio_tolerance = tolerance + AUDIO_END_TOLERANCE;
    if (video == 1 && h264 && audio == 1 && aac && others == 0 && std::abs(duration - plan.duration) <= tolerance &&
        std::abs(audio_duration - plan.duration) <= audio_tolerance)
        return;
    const auto seconds = [](double value, const char* unknown) {
        return value < 0 ? std::string(unknown) : fixed_text(value, 2) + " s";
    };
    throw MediaError(std::string(EXPORT_INVALID_RESULT) + "\nse esperaban un flujo H.264 y uno AAC de " +
                     fixed_text(plan.duration, 3) + " s; el archivo tiene " +
                     seconds(duration, "una duración desconocida") + " y su audio " +
                     seconds(audio_duration, "una duración desconocida") + (streams.empty() ? "\n" + report : streams));
}

// Feeds frames to the encoder and reports progress on the schedule of the plan.
class _FrameWriter {
  public:
    // A frame larger than the pipe is lent to it rather than copied: once the next frame is all in the
    // pipe, the tool has read every byte of the one before, so only the last frame is held back.
    _FrameWriter(ChildProcess& tool, const files::OutputFile& output, const ExportPlan& plan,
                 const ExportOptions& options)
        : tool_(tool),
          output_(output),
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
        } catch (const StallError& stall) {
            if (cancelled()) throw ExportCancelled();
            throw MediaError(std::string(EXPORT_NOT_FINISHED) + "\n" + stall.what());
        } catch (const PipeClosedError& error) {
            // A tool that stopped reading may still be writing its last words: collect them.
            if (!tool_.wait(ChildProcess::Millis(5000))) tool_.kill();
            // Ctrl-C reaches the tool too; the user asked for a cancellation, not a failure.
            if (cancelled()) throw ExportCancelled();
            const std::string errors = named_for_user(_utf8(tool_.stderr_text()), output_);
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
    const files::OutputFile& output_;
    const ExportPlan& plan_;
    const ExportOptions& options_;
    int every_;
    bool lend_ = false;
    raster::RgbImage lent_;  // the last frame lent: the tool may still be reading it
    std::atomic<bool> abandoned_ = false;
};

}  // namespace

int _parallel_worker_count(int width, int height) {
    const int available = std::max(1, usable_processor_count() - 2);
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

void check_export_numbers(const models::Project& project) {
    check_frame_size(project.width, project.height, FrameUse::exported);
    check_frame_rate(project.fps, FrameUse::exported);
    const models::EffectMap& options = project.effect_options;
    check_frame_size(_at_least_one(models::effect_number(options, "export_render_width", project.width)),
                     _at_least_one(models::effect_number(options, "export_render_height", project.height)),
                     FrameUse::exported);
    check_frame_rate(_at_least_one(models::effect_number(options, "export_render_fps", project.fps)),
                     FrameUse::exported);
}

void check_export_output(const models::Project& project, const fs::path& output,
                         const std::vector<fs::path>& other_inputs) {
    const auto inputs = _project_inputs(project);
    try {
        files::check_output(output, _paths_of(inputs, other_inputs));
    } catch (const files::OutputError& error) {
        throw _export_output_error(error, inputs);
    }
}

ExportPlan plan_export(const models::Project& project, const models::AudioAnalysis& analysis,
                       std::optional<double> duration_limit, std::optional<int> worker_count) {
    const models::EffectMap& options = project.effect_options;
    ExportPlan plan;
    const bool limited = duration_limit && *duration_limit != 0.0;
    plan.duration = limited ? std::min(analysis.duration, *duration_limit) : analysis.duration;
    plan.quick_preview = duration_limit && *duration_limit <= QUICK_PREVIEW_MAX_SECONDS &&
                         !models::effect_flag(options, "benchmark_native", false);

    check_export_numbers(project);
    plan.width = int(_at_least_one(models::effect_number(options, "export_render_width", project.width)));
    plan.height = int(_at_least_one(models::effect_number(options, "export_render_height", project.height)));
    plan.fps = int(_at_least_one(models::effect_number(options, "export_render_fps", project.fps)));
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
    // First, so that it ends last, once every frame is gone.
    const ExportMemory memory;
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
    // Declared before the tool, so the tool is gone before its file is deleted.
    files::OutputFile temporary = _export_output(project, fs::absolute(output));
    ChildSpec spec;
    spec.program = tool;
    spec.args = encoder_arguments(project, plan, temporary.path());
    spec.pipe_stdin = true;
    // Frames of megabytes go over in a few writes instead of a hundred. The buffer stays smaller than
    // a frame, so a tool that quits without reading is still met by a failing write.
    const long long frame_bytes = 3LL * plan.width * plan.height;
    if (frame_bytes > ENCODER_PIPE_BYTES) spec.stdin_pipe_bytes = ENCODER_PIPE_BYTES;
    ChildProcess encoder(std::move(spec));
    _FrameWriter writer(encoder, temporary, plan, options);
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
        throw MediaError(std::string(EXPORT_NOT_FINISHED) + "\n" +
                         named_for_user(_utf8(encoder.stderr_text()), temporary));
    }
    _check_result(tool, temporary, plan);
    try {
        temporary.commit();
    } catch (const files::OutputError& error) {
        throw _export_output_error(error, _project_inputs(project));
    }
    if (options.progress_callback) options.progress_callback(100);
}

}  // namespace tarvik::media
