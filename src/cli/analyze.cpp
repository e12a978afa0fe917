// `tarvik-render analyze SONG [--fps N] [--json]`: the song's AudioAnalysis, as a one-line summary or
// as the JSON that `frame --analysis` reads.

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "cli/command.h"
#include "media/audio.h"

namespace tarvik::cli {

namespace {

// Turns one song into an analysis and writes it to standard output as a single string, either a
// short summary or one JSON object. The argument loop settles the song, frame rate and format
// before any audio is decoded, so bad usage costs no work. The JSON is put together by hand from
// the analysis arrays, with bands and spectrum cut into one row per frame. A static object adds
// the command to the registry before main runs.
constexpr int MAX_FPS = 1000;

int _parse_fps(const std::string& text) {
    int fps = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fps);
    // from_chars skips no spaces and stops at the first character it cannot use, so the check on
    // end rejects "30x", while empty or overflowing text sets error.
    if (error != std::errc() || end != text.data() + text.size() || fps < 1 || fps > MAX_FPS)
        throw UsageError("--fps needs a whole number from 1 to " + std::to_string(MAX_FPS) + ", not '" +
                         text + "'");
    return fps;
}

// Appends the shortest text that reads back as the same value (never locale-dependent).
template <class Number>
void _append(std::string& out, Number value) {
    // The shortest form of a double takes at most 24 characters, so 32 are enough and the error
    // code is not looked at.
    char text[32];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Writes a flat list when width is 0, otherwise rows: six values with width 3 give
// [[a,b,c],[d,e,f]]. The number of values must be a multiple of width, or the last row is left
// open.
void _append_rows(std::string& out, const std::vector<float>& values, std::size_t width) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        if (width > 0 && i % width == 0) out += '[';
        _append(out, values[i]);
        if (width > 0 && i % width == width - 1) out += ']';
    }
    out += ']';
}

std::string _json(const models::AudioAnalysis& analysis) {
    std::string out = "{\"fps\":" + std::to_string(analysis.fps) + ",\"duration\":";
    _append(out, analysis.duration);
    out += ",\"frame_count\":" + std::to_string(analysis.frame_count()) + ",\"bands\":";
    _append_rows(out, analysis.bands, models::AudioAnalysis::BANDS);
    out += ",\"spectrum\":";
    _append_rows(out, analysis.spectrum, std::size_t(analysis.spectrum_bins));
    out += ",\"onset\":";
    _append_rows(out, analysis.onset, 0);
    out += ",\"beat_motion\":";
    _append_rows(out, analysis.beat_motion, 0);
    out += "}\n";
    return out;
}

// The bands lie frame after frame, so i % BANDS picks the band to add to. Needs at least one
// frame, for the division and for back().
std::string _summary(const models::AudioAnalysis& analysis) {
    double mean[models::AudioAnalysis::BANDS] = {};
    for (std::size_t i = 0; i < analysis.bands.size(); ++i)
        mean[i % models::AudioAnalysis::BANDS] += analysis.bands[i];
    char text[256];
    const int frames = analysis.frame_count();
    std::snprintf(text, sizeof text,
                  "duration %.3f s, %d frames at %d fps, mean bands: bass %.3f, mids %.3f, highs %.3f, "
                  "beat motion %.3f\n",
                  analysis.duration, frames, analysis.fps, mean[0] / frames, mean[1] / frames,
                  mean[2] / frames, double(analysis.beat_motion.back()));
    return text;
}

int _analyze(const std::vector<std::string>& args) {
    std::optional<std::string> song;
    int fps = 30;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--fps") {
            if (i + 1 >= args.size()) throw UsageError("--fps needs a value");
            fps = _parse_fps(args[++i]);
        } else if (!song && !(args[i].starts_with("--") && args[i].size() > 2)) {
            song = args[i];
        } else {
            throw UsageError("unexpected argument '" + args[i] + "'");
        }
    }
    if (!song) throw UsageError("needs a SONG");
    const models::AudioAnalysis analysis = media::analyze_audio(*song, fps);
    const std::string text = json ? _json(analysis) : _summary(analysis);
    // Output is buffered, so a full disk may show only at the flush; both results decide the exit
    // status.
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

const CommandRegistration _registration("analyze", Command{"analyze SONG [--fps N] [--json]", _analyze});

}  // namespace

}  // namespace tarvik::cli
