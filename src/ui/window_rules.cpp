/*
 * Turns paths, times, titles and failures into the names and texts the window shows, without
 * keeping any state. Both time formats share one conversion to whole seconds, so they drop
 * fractions alike, and the analysis error text is built by mapping the problem to a key,
 * translating it and appending the detail.
 */
#include "ui/window_rules.h"

#include <QList>
#include <algorithm>
#include <cctype>
#include <chrono>

#include "ui/free_i18n.h"

namespace tarvik::ui {

namespace {

std::string _lower_suffix(const std::filesystem::path& path) {
    std::string suffix = path.filename().extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return suffix;
}

long long _whole_seconds(double seconds) {
    if (!(seconds > 0)) return 0;  // negatives and NaN count as 0
    return static_cast<long long>(seconds);
}

QString _two_digits(long long value) {
    // Two is a minimum width: 5 becomes "05", while 125 stays "125".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

bool suffix_accepted(const std::filesystem::path& path, const std::set<std::string>& extensions) {
    const std::string suffix = _lower_suffix(path);
    // A file without a suffix is refused even if the set holds an empty string.
    return !suffix.empty() && extensions.contains(suffix);
}

QString title_from_song(const QString& path) {
    // Going through UTF-16 both ways keeps accented and non-Latin letters whatever the narrow
    // encoding is. "Live.v2.flac" gives "Live.v2".
    const std::filesystem::path p = path.toStdU16String();
    return QString::fromStdU16String(p.filename().stem().u16string());
}

bool export_enabled(bool has_analysis, bool has_cover, bool has_audio, bool export_running) {
    return has_analysis && has_cover && has_audio && !export_running;
}

QString format_elapsed(double seconds) {
    const long long total = _whole_seconds(seconds);
    // 3725 s splits into 1, 2 and 5, shown as 01:02:05; format_clock() shows the same time as
    // 62:05.
    const long long hours = total / 3600, minutes = (total % 3600) / 60, secs = total % 60;
    if (hours > 0) return _two_digits(hours) + ':' + _two_digits(minutes) + ':' + _two_digits(secs);
    return _two_digits(minutes) + ':' + _two_digits(secs);
}

QString format_clock(double seconds) {
    const long long total = _whole_seconds(seconds);
    return _two_digits(total / 60) + ':' + _two_digits(total % 60);
}

QString default_export_stem(const QString& title) {
    QString stem = title.trimmed();
    // A title of nothing but whitespace counts as empty too, since it is trimmed first.
    if (stem.isEmpty()) stem = QStringLiteral("Tarvik Free");
    QString out;
    // Walk by code point so letters outside the basic plane keep both halves.
    for (const uint code_point : stem.toUcs4()) {
        const char32_t ch = code_point;
        // Anything else becomes one underscore per code point, path separators and dots included:
        // "Vol. 2/3" gives "Vol_ 2_3".
        const bool keep = QChar::isLetterOrNumber(ch) || ch == U' ' || ch == U'_' || ch == U'-';
        if (keep)
            out += QString::fromUcs4(&ch, 1);
        else
            out += QLatin1Char('_');
    }
    return out.trimmed();
}

QString with_mp4_suffix(const QString& path) {
    if (path.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive)) return path;
    return path + QStringLiteral(".mp4");
}

QString with_detail(const QString& reason, const QString& detail) {
    return reason + QStringLiteral("\n\n") + detail;
}

std::string_view song_problem_key(media::SongProblem problem) {
    switch (problem) {
        case media::SongProblem::empty: return "song_empty";
        case media::SongProblem::no_audio: return "song_no_audio";
        case media::SongProblem::unreadable: return "song_unreadable";
        case media::SongProblem::cut_short: return "song_cut_short";
    }
    // Reached by a value outside the listed ones, which reads as an unreadable song.
    return "song_unreadable";
}

QString analysis_failure_text(std::string_view language, std::optional<media::SongProblem> problem,
                              const QString& detail) {
    // With no known problem the detail stands alone, untranslated.
    if (!problem) return detail;
    return with_detail(translate(language, song_problem_key(*problem)), detail);
}

double monotonic_seconds() {
    using namespace std::chrono;
    // The clock's starting point is arbitrary, so only the difference between two calls means
    // anything; changes to the system time do not affect it.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tarvik::ui
