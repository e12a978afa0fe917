#pragma once
// The main window's rules that need no window: file names, time texts, the export-enabling rule,
// the analysis error's text.
#include <QString>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "media/song_diagnosis.h"

namespace tarvik::ui {

// True when the suffix of `path`'s final component (from its last dot; a name whose only dot is its
// first character has none), lower-cased, is one of `extensions` (stored lower-cased, with the dot).
bool suffix_accepted(const std::filesystem::path& path, const std::set<std::string>& extensions);

// The title a newly chosen song gives: its final component without the last suffix.
QString title_from_song(const QString& path);

// The export button's rule: a song analysed, a cover and a song set, and no export running.
bool export_enabled(bool has_analysis, bool has_cover, bool has_audio, bool export_running);

// Export duration text: mm:ss under an hour, else hh:mm:ss; fractions dropped, negatives as 0.
QString format_elapsed(double seconds);

// Transport clock text: whole minutes (at least two digits, never wrapped into hours) and seconds.
QString format_clock(double seconds);

// The export file's default stem from the title field (letters, numbers, space, "_" and "-" stay).
QString default_export_stem(const QString& title);

// `path` with ".mp4" appended unless it already ends so, in any case.
QString with_mp4_suffix(const QString& path);

// A message box text: the plain reason, a blank line, then the detail in the words of the layer below.
QString with_detail(const QString& reason, const QString& detail);

// The interface text that names `problem`.
std::string_view song_problem_key(media::SongProblem problem);

// The analysis error box's text: the plain reason in `language` when one is known, then a blank line
// and the media layer's own message as the detail.
QString analysis_failure_text(std::string_view language, std::optional<media::SongProblem> problem,
                              const QString& detail);

// The monotonic clock in seconds, for elapsed times.
double monotonic_seconds();

}  // namespace tarvik::ui
