/*
 * Runs the media tool with its ebur128 meter and reads the loudness from the summary it prints on
 * standard error. Both entry points build their input arguments with _meter_input and end in
 * _summary_or_fail once the process has finished. The excerpt decoder also collects the samples
 * from standard output during that same run.
 */
#include "media/loudness.h"

#include <cstdlib>
#include <span>
#include <string>

#include "media/child_process.h"
#include "media/ffmpeg.h"
#include "media/media_error.h"
#include "media/safe_input.h"

namespace tarvik::media {

namespace fs = std::filesystem;

// The number after `label` in `text`, searched from `from`.
static std::optional<double> _value_after(std::string_view text, std::string_view label, std::size_t from) {
    const std::size_t at = text.find(label, from);
    if (at == std::string_view::npos) return std::nullopt;
    // strtod needs a terminated string, which a view does not promise, so a short piece is copied.
    // It skips the padding before the number.
    const std::string rest(text.substr(at + label.size(), 32));
    char* end = nullptr;
    const double value = std::strtod(rest.c_str(), &end);  // also reads "-inf"
    // Nothing was converted: absent, which a caller can tell from a measured 0.
    if (end == rest.c_str()) return std::nullopt;
    return value;
}

std::optional<Loudness> loudness_summary(std::string_view report) {
    // The meter also logs running values labelled "I:" while it works, so the search starts at the
    // last "Summary:".
    const std::size_t summary = report.rfind("Summary:");
    if (summary == std::string_view::npos) return std::nullopt;
    const std::optional<double> integrated = _value_after(report, "I:", summary);
    if (!integrated) return std::nullopt;
    // "Peak:" is looked for after this heading, whose own "peak:" is lower case and does not
    // match. A summary with "I: -14.2" and, under the heading, "Peak: -1.0" gives {-14.2, -1.0}.
    // Without the heading the peak stays 0.0, as for the excerpt's meter, which is not asked for
    // peaks.
    const std::size_t true_peak = report.find("True peak:", summary);
    const std::optional<double> peak =
        true_peak == std::string_view::npos ? std::nullopt : _value_after(report, "Peak:", true_peak);
    return Loudness{*integrated, peak.value_or(0.0)};
}

static std::vector<std::string> _meter_input(const fs::path& file, std::optional<double> seconds) {
    // The meter prints its summary at the information level.
    std::vector<std::string> args = {"-nostdin", "-hide_banner", "-nostats", "-v", "info"};
    for (std::string& arg : input_args(checked_input_file(file), MediaKind::audio)) args.push_back(std::move(arg));
    // An absent, zero or negative length adds no limit, so the whole stream is measured.
    if (seconds && *seconds > 0.0) {
        args.push_back("-t");
        args.push_back(fixed_text(*seconds, 3));
    }
    for (const char* arg : {"-map", "0:a:0", "-vn", "-sn", "-dn"}) args.push_back(arg);
    return args;
}

static Loudness _summary_or_fail(ChildProcess& tool, int status) {
    const std::string report = tool.stderr_text();
    // A failed run is refused even if it printed a summary, and a run with status 0 is refused
    // without one.
    const std::optional<Loudness> loudness = status == 0 ? loudness_summary(report) : std::nullopt;
    if (!loudness)
        throw MediaError("No se pudo medir la sonoridad: la orden «" + tool.command_text() +
                         "» terminó con el estado " + std::to_string(status) + ".");
    return *loudness;
}

Loudness measure_loudness(const fs::path& file, std::optional<double> seconds) {
    ChildSpec spec;
    spec.program = ffmpeg_path();
    spec.args = _meter_input(file, seconds);
    for (const char* arg : {"-af", "ebur128=peak=true", "-f", "null", "-"}) spec.args.push_back(arg);
    ChildProcess tool(std::move(spec));
    const int status = *tool.wait();
    return _summary_or_fail(tool, status);
}

StereoExcerpt decode_stereo_excerpt(const fs::path& file, double seconds) {
    ChildSpec spec;
    spec.program = ffmpeg_path();
    spec.args = _meter_input(file, seconds);
    // The meter sits after the conversion, so it measures the samples handed back.
    spec.args.push_back("-af");
    spec.args.push_back("aresample=" + std::to_string(EXCERPT_RATE) +
                        ",aformat=channel_layouts=stereo,ebur128");
    for (const char* arg : {"-flush_packets", "0", "-f", "f32le", "pipe:1"}) spec.args.push_back(arg);
    spec.pipe_stdout = true;
    ChildProcess tool(std::move(spec));

    // A second more than asked holds whatever the resampler adds at the end.
    StereoExcerpt excerpt;
    // Two floats per frame: 10 seconds reserve 11 × 48000 × 2 = 1056000 floats.
    excerpt.samples.resize(std::size_t((seconds + 1.0) * EXCERPT_RATE) * 2);
    // Read before waiting: a tool whose output pipe is full blocks until someone reads it, and
    // would not exit.
    const std::size_t got = tool.read_exactly(std::as_writable_bytes(std::span(excerpt.samples)));
    const int status = *tool.wait();
    excerpt.integrated_lufs = _summary_or_fail(tool, status).integrated_lufs;
    // `got` is in bytes and a stereo pair takes 8. The division drops an incomplete pair: 20 bytes
    // give 2 pairs, so 4 floats remain.
    excerpt.samples.resize(got / (2 * sizeof(float)) * 2);
    return excerpt;
}

}  // namespace tarvik::media
