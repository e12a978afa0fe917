#pragma once
// Mastering: one tool command whose filter chain (low cut, three peaking equalisers, compressor,
// loudness normalisation, limiter) comes from a profile, an intensity and a loudness target.

#include <QString>
#include <QThread>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "media/media_error.h"

namespace tarvik::media {

struct MasterProfile {
    std::string_view id;
    std::string_view label;                // for a profile picker
    double low_gain, mid_gain, high_gain;  // dB at full intensity
    double threshold_offset;               // dB
    double ratio_offset;
};

inline constexpr std::array<MasterProfile, 7> MASTER_PROFILES = {{
    {"balanced", "Equilibrado · limpio y amplio", 1.0, 0.5, 0.5, 0.0, 0.0},
    {"nordic", "Nordic Epic · tambores, voces y profundidad", 1.8, -0.5, 1.1, -1.0, -0.15},
    {"afro_house", "Afro House · graves cálidos y percusión", 2.0, 0.4, 0.8, -0.5, 0.15},
    {"cinematic_hiphop", "Cinematic Hip-Hop · pegada y voz frontal", 2.3, -0.2, 1.4, -1.5, 0.35},
    {"power", "Potente · entrenamiento / hip-hop", 2.2, -0.3, 1.2, 0.0, 0.0},
    {"cinematic", "Cinemático · épico y profundo", 1.8, -0.2, 0.7, 0.0, 0.0},
    {"warm", "Cálido · vocal y orgánico", 1.3, 0.8, -0.5, 0.0, 0.0},
}};

inline constexpr const char* MASTER_CANCELLED = "Masterización cancelada.";

// The mastering was cancelled (its message is MASTER_CANCELLED).
class MasterCancelled : public MediaError {
  public:
    MasterCancelled() : MediaError(MASTER_CANCELLED) {}
};

// Custom additions: "bass", "presence", "air" (dB onto the low, mid, high gains) and "compression"
// (times 0.35 onto the ratio); missing keys count as 0, other keys are ignored.
using MasterAdjustments = std::map<std::string, double, std::less<>>;

// The filter chain as one text. The intensity is clamped to 0..1; an unknown profile id masters as
// "balanced". Numbers are written locale-independently.
std::string mastering_filter(std::string_view profile, double intensity, double target_lufs,
                             const MasterAdjustments& custom = {});

// Writes the mastered song to `output` as 24-bit PCM at 48 kHz with the source's channels (the
// container follows the extension), first `preview_seconds` only when given and non-zero. The tool
// writes a hidden temporary file beside the output, renamed into place at the end, so `output` only
// ever holds a complete file and no temporary file survives a failure. Refuses, before anything
// starts, a source that is not a regular file and an output that is the source itself (also through
// links). The tool reports its progress while it works: one that reports nothing for the stall limit
// is stopped, and `cancelled`, when given, is asked once a second. Throws MediaError ("No se pudo
// masterizar el audio:" and the tool's error output when the tool fails or stalls), MasterCancelled
// when `cancelled` answered true, or the file system's error when the rename fails.
void master_audio(const std::filesystem::path& source, const std::filesystem::path& output,
                  std::string_view profile = "balanced", double intensity = 0.65, double target_lufs = -14.0,
                  std::optional<double> preview_seconds = std::nullopt, const MasterAdjustments& custom = {},
                  const std::function<bool()>& cancelled = {});

// One mastering job on its own thread: run() calls master_audio, then emits completed(output) or
// failed(message). requestInterruption() cancels it (failed with MASTER_CANCELLED). Not reused.
class MasterThread : public QThread {
    Q_OBJECT
  public:
    MasterThread(const QString& source, const QString& output, const QString& profile, double intensity,
                 double target_lufs, std::optional<double> preview_seconds = std::nullopt,
                 std::optional<MasterAdjustments> custom = std::nullopt, QObject* parent = nullptr);

  signals:
    void completed(const QString& output);
    void failed(const QString& message);

  protected:
    void run() override;

  private:
    std::filesystem::path source_, output_;
    std::string profile_;
    double intensity_, target_lufs_;
    std::optional<double> preview_seconds_;
    MasterAdjustments custom_;
};

}  // namespace tarvik::media
