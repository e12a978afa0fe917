#pragma once
// The transport's and the mastering comparison's rules that need no window: slider and clock values,
// the preview's refresh step, the sample's seek ceiling, the A/B switch decision and the level match.
#include <QString>
#include <QtGlobal>
#include <filesystem>
#include <optional>

namespace tarvik::ui {

inline constexpr qint64 MASTER_SAMPLE_MS = 45'000;                          // length of the sample
inline constexpr qint64 MASTER_RESTART_MS = MASTER_SAMPLE_MS - 250;         // a switch from here restarts at 0
inline constexpr qint64 MASTER_SEEK_CEILING_MS = MASTER_SAMPLE_MS - 100;    // a seek never puts the sample later
inline constexpr qint64 MASTER_DRIFT_MS = 35;                               // players further apart are re-aligned
inline constexpr double PREVIEW_REFRESH_SECONDS = 0.08333333333333333;      // the double nearest to 1/12 s

// The slider value (0 … 1000) for `seconds` of a song of `duration` seconds; a duration under 1 ms
// counts as 1 ms, so the value never exceeds 1000.
int timeline_value(double seconds, double duration);

// The song position in seconds for slider value `value` (0 … 1000).
double timeline_seconds(int value, double duration);

// True when a position report at `seconds` moves far enough from the frame shown at `shown` to render.
bool preview_moves(double seconds, double shown);

// Where a seek of the song to `song_ms` puts the sample player: never beyond its seek ceiling.
qint64 sample_seek_ms(qint64 song_ms);

// The time label: position and full duration as mm:ss, joined by " / ".
QString transport_time_text(double seconds, double duration);

// What a comparison switch does with the players; the mutes always swap to the target.
struct MasterSwitch {
    bool reposition = false;  // both players go to `position_ms`
    bool start = false;       // … and are started (they were not both playing)
    qint64 position_ms = 0;
};

// The switch decision from the audible player's position, both positions and whether both play.
MasterSwitch plan_master_switch(qint64 audible_ms, qint64 song_ms, qint64 sample_ms, bool both_playing);

// Linear gains for the two versions in a comparison: the louder one comes down to the quieter one's
// integrated loudness, the quieter one plays as it is.
struct LevelMatchGains {
    float original = 1.0f;
    float master = 1.0f;
};
LevelMatchGains level_match_gains(double original_lufs, double master_lufs);

// `path` made absolute with links resolved as far as it exists (a missing tail is kept as written).
std::filesystem::path resolved_path(const std::filesystem::path& path);

// True when a finished sample no longer belongs to the loaded song: no song, no recorded source, or a
// song that resolves to another file than the one the sample was made from.
bool sample_is_stale(const std::optional<std::filesystem::path>& audio_path,
                     const std::optional<std::filesystem::path>& source_path);

}  // namespace tarvik::ui
