/*
 * Pure calculations for playback: slider and time conversion, how the song and its mastered sample
 * are kept in step, and whether that sample still fits the song. Nothing here touches a player;
 * the results are plain values for the caller to apply.
 */
#include "ui/transport_rules.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "ui/window_rules.h"

namespace tarvik::ui {

int timeline_value(double seconds, double duration) {
    // The fraction is cut, not rounded: 100 s of 180 s gives 555, which timeline_seconds() turns
    // back into 99.9 s.
    const double fraction = std::min(1.0, seconds / std::max(0.001, duration));
    return static_cast<int>(fraction * 1000.0);
}

double timeline_seconds(int value, double duration) { return duration * value / 1000.0; }

bool preview_moves(double seconds, double shown) { return std::abs(seconds - shown) >= PREVIEW_REFRESH_SECONDS; }

qint64 sample_seek_ms(qint64 song_ms) { return std::min(song_ms, MASTER_SEEK_CEILING_MS); }

QString transport_time_text(double seconds, double duration) {
    return format_clock(seconds) + QStringLiteral(" / ") + format_clock(duration);
}

MasterSwitch plan_master_switch(qint64 audible_ms, qint64 song_ms, qint64 sample_ms, bool both_playing) {
    MasterSwitch plan;
    // 44 750 ms and later restart at 0; 44 700 ms is kept.
    plan.position_ms = audible_ms >= MASTER_RESTART_MS ? 0 : std::max<qint64>(0, audible_ms);
    if (!both_playing) {
        plan.reposition = plan.start = true;
    } else if (std::abs(song_ms - sample_ms) > MASTER_DRIFT_MS) {
        plan.reposition = true;
    }
    return plan;
}

LevelMatchGains level_match_gains(double original_lufs, double master_lufs) {
    const double difference = master_lufs - original_lufs;  // dB the sample is louder
    // At -14 LUFS against a master at -8 the difference is 6 dB, so the master plays at about 0.5.
    // Equal loudness gives 1 for both.
    const auto lowered = static_cast<float>(std::pow(10.0, -std::abs(difference) / 20.0));
    LevelMatchGains gains;
    (difference > 0.0 ? gains.master : gains.original) = lowered;
    return gains;
}

std::filesystem::path resolved_path(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

bool sample_is_stale(const std::optional<std::filesystem::path>& audio_path,
                     const std::optional<std::filesystem::path>& source_path) {
    if (!audio_path || !source_path) return true;
    // Only the song's path is resolved here, so `source_path` must already be in resolved form for
    // the comparison to hold.
    return resolved_path(*audio_path) != *source_path;
}

}  // namespace tarvik::ui
