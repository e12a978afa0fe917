/*
 * Runs parec to write the monitor's samples to a raw file, then cuts them into windows with a
 * level and a pitch. The growing file doubles as the clock while recording, and stop() turns it
 * into the vector that heard_windows() reads.
 */
#include "heard_audio.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cmath>
#include <cstring>

namespace tarvik::ui::testing {

MonitorRecording::MonitorRecording() {
    recorder_.setStandardOutputFile(folder_.filePath("monitor.raw"));
    recorder_.start("parec", {"--device=@DEFAULT_MONITOR@", "--format=float32le",
                              QStringLiteral("--rate=%1").arg(HEARD_RATE), "--channels=1", "--latency-msec=10"});
    started_ = recorder_.waitForStarted(10'000);
    // The first samples arrive once the stream is connected.
    if (started_) started_ = QTest::qWaitFor([&] { return samples_so_far() > 0; }, 10'000);
}

MonitorRecording::~MonitorRecording() {
    if (recorder_.state() != QProcess::NotRunning) {
        recorder_.kill();
        recorder_.waitForFinished(5'000);
    }
}

std::size_t MonitorRecording::samples_so_far() const {
    return std::size_t(QFileInfo(folder_.filePath("monitor.raw")).size()) / sizeof(float);
}

std::vector<float> MonitorRecording::stop() {
    // Asks parec to end and waits, so that the file is read after its last write.
    recorder_.terminate();
    recorder_.waitForFinished(5'000);
    QFile file(folder_.filePath("monitor.raw"));
    std::vector<float> samples;
    if (!file.open(QIODevice::ReadOnly)) return samples;
    const QByteArray bytes = file.readAll();
    // The integer division drops a sample that was cut off midway.
    samples.resize(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<HeardWindow> heard_windows(const std::vector<float>& samples, std::size_t window) {
    std::vector<HeardWindow> windows;
    // An incomplete last window is left out: 1000 samples in windows of 480 give two.
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        double energy = 0.0;
        for (std::size_t i = start; i < start + window; ++i) energy += double(samples[i]) * samples[i];
        HeardWindow heard;
        // The floor keeps log10 away from zero; silence reads as -120 dB.
        heard.level_db = 10.0 * std::log10(std::max(1e-12, energy / double(window)));
        // Rising zero crossings, placed between samples by linear interpolation: the span from the first
        // to the last holds a whole number of periods.
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (std::size_t i = start + 1; i < start + window; ++i) {
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
                // From -0.25 to 0.75 the fraction is -0.25 / -1.0, so the crossing lies 0.25 after
                // sample i - 1.
                const double at = double(i - 1) + samples[i - 1] / double(samples[i - 1] - samples[i]);
                if (first < 0.0) first = at;
                last = at;
                ++crossings;
            }
        }
        // Eleven crossings spanning 1200 samples are ten periods: 10 * 48000 / 1200 = 400 Hz.
        if (heard.level_db > -60.0 && crossings >= 3) heard.pitch_hz = (crossings - 1) * HEARD_RATE / (last - first);
        windows.push_back(heard);
    }
    return windows;
}

}  // namespace tarvik::ui::testing
