// `tarvik-render export`: the whole song (or its first seconds, or a clip of it: the best moment or a
// stretch given) as an MP4, optionally with a thumbnail beside it, with a progress bar and the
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
#include "media/thumbnail.h"
#include "models/best_moment.h"
#include "models/presets.h"

namespace tarvik::cli {

namespace {

// "[#####.....]  45 %  0:31 left", redrawn in place.
class _ProgressBar {
  public:
    // Redraws the whole bar on each call. percent must not exceed 100, since it sets how many of
    // the 30 cells are indexed: 45 fills 45 * 30 / 100 = 13 of them.
    void show(int percent) {
        constexpr int WIDTH = 30;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::string bar(std::size_t(WIDTH), '.');
        for (int i = 0; i < percent * WIDTH / 100; ++i) bar[std::size_t(i)] = '#';
        std::string left = "--:--";
        if (percent > 0 && percent < 100) {
            // Assumes the rest runs at the average pace so far: 45 % after 25 s gives 25 * 55 /
            // 45, about 31 s, shown as 0:31. At 0 % there is no pace to divide by, so the dashes
            // stay.
            const long seconds = std::lround(elapsed * (100 - percent) / percent);
            char text[32];
            std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
            left = text;
        } else if (percent >= 100) {
            left = "0:00";
        }
        // The carriage return goes back over the same line, and the space at the end wipes the
        // last character when the time gets one shorter, as from 10:00 to 9:59.
        std::fprintf(stderr, "\r[%s] %3d %%  %s left ", bar.c_str(), percent, left.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    // Ends the bar's line so that later messages start on their own.
    void finish() {
        // Does nothing if no bar was drawn, so a failure before the first progress report leaves
        // no blank line.
        if (shown_) std::fputc('\n', stderr);
        shown_ = false;
    }

  private:
    // The clock starts when the bar is constructed, so the bar has to be created right before the
    // work it measures.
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
    // stoi stops at the first character it can't use, so comparing the length read with the whole
    // text refuses "4x". Empty text has a matching length of 0 but leaves value at 0, which the
    // range refuses, as it does after an overflow.
    if (used != text.size() || value < 1 || value > 64) throw UsageError("--threads needs 1 to 64, not '" + text + "'");
    return value;
}

double _parse_clip_length(const std::string& text) {
    // The text must match the whole number exactly: "30" is taken, "30.0" and "030" are not.
    for (const double length : models::CLIP_LENGTHS)
        if (text == std::to_string(int(length))) return length;
    throw UsageError("--clip-length needs 15, 30 or 60, not '" + text + "'");
}

// "START-END" in seconds of the song, START before END.
models::Clip _parse_clip(const std::string& text) {
    // The first dash splits the text: "12.5-40" gives 12.5 and 40, while a leading dash leaves an
    // empty START for parse_seconds.
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) throw UsageError("--clip needs auto or START-END, not '" + text + "'");
    const models::Clip clip{parse_seconds("--clip", text.substr(0, dash)), parse_seconds("--clip", text.substr(dash + 1))};
    // Written as a negation so that a NaN on either side would be refused as well.
    if (!(clip.end > clip.start)) throw UsageError("--clip needs START before END, not '" + text + "'");
    return clip;
}

int _export(const std::vector<std::string>& args) {
    ProjectOptions project_options;
    std::optional<std::string> audio, output, quality, clip, clip_length;
    bool thumbnail = false;
    std::optional<std::pair<int, int>> size;
    media::ExportOptions export_options;
    for (std::size_t i = 0; i < args.size();) {
        // parse_project_option moves i past what it takes, which is why the loop header has no
        // increment and the other branches advance i themselves.
        if (parse_project_option(args, i, project_options)) continue;
        const std::string& option = args[i];
        if (option == "--thumbnail") {
            thumbnail = true;
            ++i;
            continue;
        }
        if (option != "--audio" && option != "--limit" && option != "--threads" && option != "--quality" &&
            option != "--size" && option != "--clip" && option != "--clip-length" && option != "-o")
            throw UsageError("unknown option '" + option + "'");
        if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
        const std::string& value = args[i + 1];
        i += 2;
        if (option == "--audio") audio = value;
        else if (option == "--limit") export_options.duration_limit = parse_seconds(option, value);
        else if (option == "--threads") export_options.worker_count = _parse_threads(value);
        else if (option == "--quality") quality = value;
        else if (option == "--size") size = parse_size(option, value);
        else if (option == "--clip") clip = value;
        else if (option == "--clip-length") clip_length = value;
        else output = value;
    }
    if (!audio) throw UsageError("--audio SONG is required");
    if (!output) throw UsageError("-o OUT.mp4 is required");
    if (quality && *quality != "quality" && *quality != "balanced" && *quality != "fast")
        throw UsageError("--quality needs quality, balanced or fast, not '" + *quality + "'");
    // An absent --clip also compares unequal to "auto", so --clip-length on its own is refused
    // too.
    if (clip_length && clip != "auto") throw UsageError("--clip-length goes with --clip auto");
    const double length = clip_length ? _parse_clip_length(*clip_length) : 30.0;
    const bool best = clip == "auto";
    const models::Clip given = clip && !best ? _parse_clip(*clip) : models::Clip{};

    models::Project project = build_project(project_options);
    project.audio_path = std::filesystem::absolute(*audio);
    if (quality) project.effect_options["export_quality"] = *quality;
    // Set before the checks below, so they and the export see the size from the command line
    // rather than the project's.
    if (size) std::tie(project.width, project.height) = *size;
    const models::VisualizerPreset& preset = models::get_preset(project.preset_id);
    // Every number and the output are checked before the song is decoded.
    media::check_export_numbers(project);
    media::check_export_output(project, *output, job_inputs(project_options, project));
    const models::AudioAnalysis analysis = media::analyze_audio(*audio, project.fps);
    if (clip) {
        export_options.clip = best ? models::best_moment(analysis, length) : given;
        // The message shows what clip_within makes of the clip for this song; export_options.clip
        // keeps the clip as it was chosen.
        const models::Clip within = models::clip_within(analysis, *export_options.clip);
        std::fprintf(stderr, "clip %.3f - %.3f s\n", within.start, within.end);
    }

    _ProgressBar bar;
    // From here on the signals set a flag instead of ending the process; during the decoding above
    // they still had their earlier effect. The object must outlive export_video, whose cancelled
    // callback refers to it.
    const CancelSignals outside_stop;
    export_options.progress_callback = [&](int percent) { bar.show(percent); };
    export_options.cancelled = [&] { return outside_stop.received(); };
    try {
        media::export_video(project, preset, analysis, *output, export_options);
    } catch (...) {
        // Ended before the exception leaves, so that the error message does not land on the bar's
        // line.
        bar.finish();
        throw;
    }
    bar.finish();
    // Standard output carries just the paths of the finished files, while progress goes to
    // standard error, so a script can capture the result.
    std::printf("%s\n", output->c_str());
    if (thumbnail) {
        const std::filesystem::path png = media::thumbnail_path(*output);
        media::write_thumbnail(project, preset, analysis, export_options.clip, png);
        std::printf("%s\n", png.c_str());
    }
    return 0;
}

const CommandRegistration _registration(
    "export", Command{std::string("export --audio SONG ") + PROJECT_OPTIONS_USAGE +
                          " [--size WxH] [--limit S] [--threads N] [--quality quality|balanced|fast]"
                          " [--clip auto|START-END] [--clip-length 15|30|60] [--thumbnail] -o OUT.mp4",
                      _export});

}  // namespace

}  // namespace tarvik::cli
