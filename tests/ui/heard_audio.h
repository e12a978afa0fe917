#pragma once
// What a listener hears from the PulseAudio null sink: its monitor recorded while a test plays, then
// read back as short windows, each with its level and the pitch of the tone heard in it.
#include <QProcess>
#include <QTemporaryDir>
#include <cstddef>
#include <vector>

namespace tarvik::ui::testing {

inline constexpr int HEARD_RATE = 48000;

// Records the default sink's monitor (mono float) from construction until stop().
class MonitorRecording {
  public:
    MonitorRecording();
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    bool recording() const { return started_; }
    // Samples recorded so far: marks when something happens, in the recording's own time.
    std::size_t samples_so_far() const;
    std::vector<float> stop();

  private:
    QTemporaryDir folder_;
    QProcess recorder_;
    bool started_ = false;
};

struct HeardWindow {
    double level_db = -120.0;  // RMS in dB below full scale
    double pitch_hz = 0.0;     // from the zero crossings; 0 when too quiet to tell
};

// Windows of `window` samples, one after another.
std::vector<HeardWindow> heard_windows(const std::vector<float>& samples, std::size_t window);

}  // namespace tarvik::ui::testing
