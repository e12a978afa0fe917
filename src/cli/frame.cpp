// `tarvik-render frame`: one frame of a song as a PNG, from the song itself or from the JSON of
// `analyze --json`, so a frame can be drawn without decoding the song again.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/option_values.h"
#include "cli/project_options.h"
#include "files/output_file.h"
#include "media/audio.h"
#include "media/frame_limits.h"
#include "media/video_background.h"
#include "models/presets.h"
#include "raster/codec.h"
#include "render/frame.h"

namespace tarvik::cli {

namespace {

// Reads `key` of `data` as an array of `count` numbers (or of rows of `width` numbers, row-major).
std::vector<float> _numbers(const nlohmann::json& data, const char* key, std::size_t count, std::size_t width,
                            const std::string& file) {
    // Returns the exception instead of throwing it, so that each check below shows its own throw.
    const auto bad = [&](const std::string& what) {
        return std::runtime_error(file + ": invalid analysis file: " + key + " " + what);
    };
    const auto found = data.find(key);
    if (found == data.end() || !found->is_array()) throw bad("is missing or not a list");
    // Checked before reserve, so a frame_count far larger than the list is refused instead of
    // asking for that much memory.
    if (found->size() != count) throw bad("does not have frame_count entries");
    std::vector<float> out;
    out.reserve(count * width);
    for (const auto& entry : *found) {
        // A width of 0 stands for a flat list with one number per frame.
        if (width == 0) {
            if (!entry.is_number()) throw bad("holds something that is not a number");
            out.push_back(entry.get<float>());
            continue;
        }
        // Equal row lengths are what make the flat result indexable: value k of frame i sits at i
        // * width + k, so with 4 numbers a row, value 1 of frame 2 is at 9.
        if (!entry.is_array() || entry.size() != width) throw bad("has a row of the wrong length");
        for (const auto& value : entry) {
            if (!value.is_number()) throw bad("holds something that is not a number");
            out.push_back(value.get<float>());
        }
    }
    return out;
}

models::AudioAnalysis _read_analysis(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file + ": cannot open the analysis file");
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line reports together with JSON that is not an object.
    const nlohmann::json data = nlohmann::json::parse(in, nullptr, false);
    if (data.is_discarded() || !data.is_object()) throw std::runtime_error(file + ": invalid analysis file: not a JSON object");
    // Takes integers of at least 1 only; a value written as 30.0 is a floating-point number in
    // JSON terms here and is refused.
    const auto integer = [&](const char* key) {
        const auto found = data.find(key);
        if (found == data.end() || !found->is_number_integer() || found->get<long long>() < 1)
            throw std::runtime_error(file + ": invalid analysis file: " + key + " must be a positive integer");
        return found->get<long long>();
    };
    models::AudioAnalysis analysis;
    const long long fps = integer("fps");
    // The upper bound also keeps the conversion to int below from losing anything.
    if (fps > 1000) throw std::runtime_error(file + ": invalid analysis file: fps must be at most 1000");
    analysis.fps = int(fps);
    const auto frames = std::size_t(integer("frame_count"));
    const auto duration = data.find("duration");
    if (duration == data.end() || !duration->is_number())
        throw std::runtime_error(file + ": invalid analysis file: duration must be a number");
    analysis.duration = duration->get<double>();
    const auto spectrum = data.find("spectrum");
    // The bin count is not stored by name but taken from the first row of the spectrum; _numbers
    // then holds every other row to that length. A missing, empty or flat spectrum gives 0.
    const std::size_t bins = spectrum != data.end() && spectrum->is_array() && !spectrum->empty() &&
                                     spectrum->front().is_array()
                                 ? spectrum->front().size()
                                 : 0;
    // 0 has to stop here, because _numbers would take a width of 0 to mean a flat list.
    if (bins == 0) throw std::runtime_error(file + ": invalid analysis file: spectrum has no bins");
    analysis.spectrum_bins = int(bins);
    // All four lists must have exactly frame_count entries, so one frame index is valid in each of
    // them.
    analysis.bands = _numbers(data, "bands", frames, models::AudioAnalysis::BANDS, file);
    analysis.spectrum = _numbers(data, "spectrum", frames, bins, file);
    analysis.onset = _numbers(data, "onset", frames, 0, file);
    analysis.beat_motion = _numbers(data, "beat_motion", frames, 0, file);
    return analysis;
}

int _frame(const std::vector<std::string>& args) {
    ProjectOptions project_options;
    std::optional<std::string> audio, analysis_file, output;
    std::optional<double> seconds;
    std::optional<std::pair<int, int>> size;
    for (std::size_t i = 0; i < args.size();) {
        // As in the export command, parse_project_option advances i itself when it recognises an
        // option.
        if (parse_project_option(args, i, project_options)) continue;
        const std::string& option = args[i];
        if (option != "--audio" && option != "--analysis" && option != "--time" && option != "--size" && option != "-o")
            throw UsageError("unknown option '" + option + "'");
        if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
        const std::string& value = args[i + 1];
        i += 2;
        if (option == "--audio") audio = value;
        else if (option == "--analysis") analysis_file = value;
        else if (option == "--time") seconds = parse_number(option, value);
        else if (option == "--size") size = parse_size(option, value);
        else output = value;
    }
    // Equal answers mean that both were given or neither, and both cases are refused. Later code
    // relies on this when it reads analysis_file because audio is absent.
    if (audio.has_value() == analysis_file.has_value()) throw UsageError("give exactly one of --audio and --analysis");
    if (!seconds) throw UsageError("--time is required");
    if (!output) throw UsageError("-o OUT.png is required");

    const models::Project project = build_project(project_options);
    const models::VisualizerPreset& preset = models::get_preset(project.preset_id);
    // Every number and the output are checked before the song is decoded.
    const auto [w, h] = size.value_or(std::pair{project.width, project.height});
    // The checks use the size that will be drawn: --size if given, otherwise the project's own.
    media::check_frame_size(w, h, media::FrameUse::drawn);
    media::check_frame_rate(project.fps, media::FrameUse::drawn);
    // The song or the analysis file joins the job's inputs, so check_output here and save_png at
    // the end both get the full list of files the command reads beside the output path.
    std::vector<std::filesystem::path> inputs = job_inputs(project_options, project);
    for (const auto* input : {&audio, &analysis_file})
        if (*input) inputs.emplace_back(**input);
    files::check_output(*output, inputs);
    // A song is analysed at the project's frame rate, whereas an analysis file brings the fps it
    // was written with.
    const models::AudioAnalysis analysis =
        audio ? media::analyze_audio(*audio, project.fps) : _read_analysis(*analysis_file);
    // A background video gives the frame at this time, decoded at the frame's size, as the export does.
    std::optional<media::VideoFrameReader> video;
    // The reader starts at the requested time, so its first read() is the wanted picture. It is
    // declared outside the if because render_frame gets a pointer to what read() refers to, and
    // the reader has to live until the drawing is done; without a video the pointer is null.
    if (project.video_path) video.emplace(*project.video_path, w, h, project.fps, *seconds);
    const raster::RgbImage frame =
        render::render_frame(project, preset, analysis, *seconds, std::pair{w, h}, video ? &video->read() : nullptr);
    raster::save_png(frame, *output, inputs);
    return 0;
}

const CommandRegistration _registration(
    "frame", Command{std::string("frame (--audio SONG | --analysis FILE.json) ") + PROJECT_OPTIONS_USAGE +
                         " --time S [--size WxH] -o OUT.png",
                     _frame});

}  // namespace

}  // namespace tarvik::cli
