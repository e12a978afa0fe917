#include "media/song_diagnosis.h"

#include <array>
#include <chrono>
#include <exception>
#include <string>
#include <system_error>

#include "media/child_process.h"
#include "media/ffmpeg.h"
#include "media/safe_input.h"

namespace tarvik::media {

namespace {

namespace fs = std::filesystem;

// Phrases the tool prints when a file's data stops before its structure says it should.
constexpr std::array<std::string_view, 5> _CUT_SHORT_SIGNS = {
    "moov atom not found",   // an MP4/M4A whose index never got written
    ": End of file",         // the demuxer ran out of bytes while reading the header
    "no 'data' tag found",   // a WAV header without its samples
    "partial file",
    "Truncat",
};

bool _contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::optional<SongProblem> song_problem_from_report(std::uintmax_t size, std::string_view report) {
    if (size == 0) return SongProblem::empty;
    for (std::string_view sign : _CUT_SHORT_SIGNS)
        if (_contains(report, sign)) return SongProblem::cut_short;
    // "Input #0" heads the stream list of a file the tool opened.
    if (_contains(report, "Input #0")) {
        if (!_contains(report, ": Audio:")) return SongProblem::no_audio;
        return std::nullopt;
    }
    if (_contains(report, "Invalid data found") || _contains(report, "Invalid argument") ||
        _contains(report, "misdetection possible"))
        return SongProblem::unreadable;
    return std::nullopt;
}

std::optional<SongProblem> diagnose_song(const fs::path& path) {
    try {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(path, error);
        if (error) return std::nullopt;
        if (size == 0) return SongProblem::empty;
        ChildSpec spec;
        spec.program = ffmpeg_path();
        spec.args = {"-nostdin", "-hide_banner"};
        for (std::string& arg : input_args(path, MediaKind::audio)) spec.args.push_back(std::move(arg));
        // Without an output the tool only opens the input, prints its streams and ends.
        ChildProcess tool(std::move(spec));
        if (!tool.wait(std::chrono::seconds(20))) return std::nullopt;
        return song_problem_from_report(size, tool.stderr_text());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarvik::media
