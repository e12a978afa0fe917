#pragma once
// What is wrong with a song the analysis could not use, in words a person can act on. The reason
// comes from the file itself and the media tool's own report on it, never from the file's name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvik::media {

enum class SongProblem {
    empty,       // the file has no bytes at all
    no_audio,    // a media file the tool reads, without any audio stream (a video without sound)
    unreadable,  // not a song file the tool can read
    cut_short,   // a song file whose data ends early (an unfinished download or copy)
};

// The reason for a file of `size` bytes from the tool's report on opening it (its standard error
// with the input's stream list); nothing when the report names no fault this knows.
std::optional<SongProblem> song_problem_from_report(std::uintmax_t size, std::string_view report);

// Asks the tool to open `path` as a song and reads its report. Nothing when the file is gone, the
// tool cannot run, or the report shows a song it opens without fault.
std::optional<SongProblem> diagnose_song(const std::filesystem::path& path);

}  // namespace tarvik::media
