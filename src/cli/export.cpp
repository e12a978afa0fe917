// `tarvik-render export`: the whole song (or its first seconds) as an MP4, with a progress bar and the
// remaining time on standard error. --size sets the project's output size (as `frame` does). Ctrl-C (and
// SIGTERM, SIGHUP, SIGQUIT) cancels cleanly: no temporary file is left behind.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "cli/cancel_signals.h"
#include "cli/command.h"
#include "cli/option_values.h"
#include "cli/project_options.h"
#include "media/audio.h"
#include "media/exporter.h"
#include "models/presets.h"

namespace tarvik::cli {

namespace {

// "[#####.....]  45 %  0:31 left", redrawn in place.
class _ProgressBar {
  public:
    void show(int percent) {
        constexpr int WIDTH = 30;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::string bar(std::size_t(WIDTH), '.');
        for (int i = 0; i < percent * WIDTH / 100; ++i) bar[std::size_t(i)] = '#';
        std::string left = "--:--";
        if (percent > 0 && percent < 100) {
            const long seconds = std::lround(elapsed * (100 - percent) / percent);
            char text[32];
            std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
            left = text;
        } else if (percent >= 100) {
            left = "0:00";
        }
        std::fprintf(stderr, "\r[%s] %3d %%  %s left ", bar.c_str(), percent, left.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    // Ends the bar's line so that later messages start on their own.
    void finish() {
        if (shown_) std::fputc('\n', stderr);
        shown_ = false;
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool shown_ = false;
};

int _parse_threads(const std::string& text) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::logic_error&) {
        used = 0;
    }
    if (used != text.size() || value < 1 || value > 64) throw UsageError("--threads needs 1 to 64, not '" + text + "'");
    return value;
}

int _export(const std::vector<std::string>& args) {
    ProjectOptions project_options;
    std::optional<std::string> audio, output, quality;
    std::optional<std::pair<int, int>> size;
    media::ExportOptions export_options;
    for (std::size_t i = 0; i < args.size();) {
        if (parse_project_option(args, i, project_options)) continue;
        const std::string& option = args[i];
        if (option != "--audio" && option != "--limit" && option != "--threads" && option != "--quality" &&
            option != "--size" && option != "-o")
            throw UsageError("unknown option '" + option + "'");
        if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
        const std::string& value = args[i + 1];
        i += 2;
        if (option == "--audio") audio = value;
        else if (option == "--limit") export_options.duration_limit = parse_seconds(option, value);
        else if (option == "--threads") export_options.worker_count = _parse_threads(value);
        else if (option == "--quality") quality = value;
        else if (option == "--size") size = parse_size(option, value);
        else output = value;
    }
    if (!audio) throw UsageError("--audio SONG is required");
    if (!output) throw UsageError("-o OUT.mp4 is required");
    if (quality && *quality != "quality" && *quality != "balanced" && *quality != "fast")
        throw UsageError("--quality needs quality, balanced or fast, not '" + *quality + "'");

    models::Project project = build_project(project_options);
    project.audio_path = std::filesystem::absolute(*audio);
    if (quality) project.effect_options["export_quality"] = *quality;
    if (size) std::tie(project.width, project.height) = *size;
    const models::VisualizerPreset& preset = models::get_preset(project.preset_id);
    // Every number and the output are checked before the song is decoded.
    media::check_export_numbers(project);
    media::check_export_output(project, *output, job_inputs(project_options, project));
    const models::AudioAnalysis analysis = media::analyze_audio(*audio, project.fps);

    _ProgressBar bar;
    const CancelSignals outside_stop;
    export_options.progress_callback = [&](int percent) { bar.show(percent); };
    export_options.cancelled = [&] { return outside_stop.received(); };
    try {
        media::export_video(project, preset, analysis, *output, export_options);
    } catch (...) {
        bar.finish();
        throw;
    }
    bar.finish();
    std::printf("%s\n", output->c_str());
    return 0;
}

const CommandRegistration _registration(
    "export", Command{std::string("export --audio SONG ") + PROJECT_OPTIONS_USAGE +
                          " [--size WxH] [--limit S] [--threads N] [--quality quality|balanced|fast] -o OUT.mp4",
                      _export});

}  // namespace

}  // namespace tarvik::cli
