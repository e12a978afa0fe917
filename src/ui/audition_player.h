#pragma once
// The A/B comparison's own output: the song's opening and its mastered sample, both decoded to PCM in
// memory, played through one short-buffered audio output. A switch changes which of the two feeds the
// output at the next sample, so it is heard as soon as the output's small buffer has played out,
// without the gap of starting or seeking a player and at exactly the same position.
//
// The output is fed on a thread of its own, so a busy interface thread (a preview frame being drawn)
// never runs its short buffer dry. The interface thread commands; the switch, the gains and seeks reach
// the feeding thread through atomics, starting and stopping through blocking calls.
#include <QAudioSink>
#include <QIODevice>
#include <QObject>
#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <memory>
#include <vector>

#include "media/loudness.h"

namespace tarvik::ui {

enum class AuditionSource { original, master };

// Hands the output the active version's samples from the shared position; silence past the end.
// Lives on the feeding thread.
class AuditionStream : public QIODevice {
    Q_OBJECT
  public:
    using QIODevice::QIODevice;
    // Changed only while no output runs.
    std::vector<float> original, master;  // interleaved stereo at media::EXCERPT_RATE
    std::unique_ptr<QAudioSink> sink;

    std::atomic<AuditionSource> source = AuditionSource::original;
    std::atomic<float> original_gain = 1.0f, master_gain = 1.0f;
    std::atomic<qint64> seek_to = -1;     // a frame the next read starts from; -1: none
    std::atomic<qint64> heard_frame = 0;  // the frame the listener hears, as of the last read

    qint64 frames() const;  // the shorter version's length
    // On the feeding thread: a new output from `frame`, and its end.
    void start_output(qint64 frame, float volume);
    void stop_output();
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

  signals:
    void ended();

  protected:
    qint64 readData(char* data, qint64 max_bytes) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    qint64 frame_ = 0;  // the next frame handed out
};

class AuditionPlayer : public QObject {
    Q_OBJECT
  public:
    explicit AuditionPlayer(float volume, QObject* parent = nullptr);
    ~AuditionPlayer() override;

    // Takes the two versions; stops what played.
    void load(std::vector<float> original, std::vector<float> master);
    void clear();
    bool loaded() const { return stream_->frames() > 0; }
    // Gains of the two versions, set once per sample (the switch never changes them).
    void set_gains(float original, float master);

    void play(qint64 position_ms);
    void stop();
    bool playing() const { return playing_; }
    void set_source(AuditionSource source) { stream_->source = source; }
    AuditionSource source() const { return stream_->source; }
    // Where the listener is: the frames handed out less those still waiting in the output's buffer.
    qint64 position_ms() const;
    void seek(qint64 position_ms);
    qint64 length_ms() const;

  signals:
    // The shorter version ran out while playing; the output has stopped.
    void finished();

  private:
    QThread feeder_;
    AuditionStream* stream_;  // on feeder_, deleted once it has ended
    float volume_;
    bool playing_ = false;
};

}  // namespace tarvik::ui
