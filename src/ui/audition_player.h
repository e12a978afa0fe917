#pragma once
// The A/B comparison's own output: the song's opening and its mastered sample, both decoded to PCM in
// memory, played through one short-buffered audio output. A switch changes which of the two feeds the
// output at the next sample, so it is heard as soon as the output's small buffer has played out,
// without the gap of starting or seeking a player and at exactly the same position. Past the sample's
// end the original goes on in the same output, from a decoder that reads the rest of the song ahead,
// so the song is heard on without waiting for another player to start.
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
#include <filesystem>
#include <memory>
#include <vector>

#include "media/loudness.h"
#include "media/stereo_stream.h"

namespace tarvik::ui {

enum class AuditionSource { original, master };

// Hands the output the active version's samples from the shared position: the sample until its end,
// then silence; the song's opening from memory, then the rest of the song from its decoder.
// Lives on the feeding thread.
class AuditionStream : public QIODevice {
    Q_OBJECT
  public:
    using QIODevice::QIODevice;
    // Changed only while no output runs.
    std::filesystem::path song;
    std::vector<float> original, master;  // interleaved stereo at media::EXCERPT_RATE
    std::unique_ptr<QAudioSink> sink;

    std::atomic<AuditionSource> source = AuditionSource::original;
    std::atomic<float> original_gain = 1.0f, master_gain = 1.0f;
    std::atomic<qint64> seek_to = -1;     // a frame the next read starts from; -1: none
    std::atomic<qint64> heard_frame = 0;  // the frame the listener hears, as of the last read

    qint64 original_frames() const;  // the opening held in memory
    qint64 sample_frames() const;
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
    // The song's decoder, made to continue at `frame` when it does not already.
    media::StereoStream& _rest_of_song(qint64 frame);

    qint64 frame_ = 0;                           // the next frame handed out
    std::unique_ptr<media::StereoStream> rest_;  // the song past the opening in memory
};

class AuditionPlayer : public QObject {
    Q_OBJECT
  public:
    explicit AuditionPlayer(float volume, QObject* parent = nullptr);
    ~AuditionPlayer() override;

    // Takes the song (its opening decoded, the rest read on demand) and its sample; stops what played.
    void load(std::filesystem::path song, std::vector<float> original, std::vector<float> master);
    void clear();
    bool loaded() const { return stream_->sample_frames() > 0; }
    // Gains of the two versions, set once per sample (the switch never changes them).
    void set_gains(float original, float master);

    void play(qint64 position_ms);
    void stop();
    bool playing() const { return playing_; }
    // Playing, and not yet past the sample's end (beyond it only the original can be heard).
    bool sample_running() const { return playing_ && position_ms() < length_ms(); }
    void set_source(AuditionSource source) { stream_->source = source; }
    AuditionSource source() const { return stream_->source; }
    // Where the listener is: the frames handed out less those still waiting in the output's buffer.
    qint64 position_ms() const;
    void seek(qint64 position_ms);
    qint64 length_ms() const;  // the sample's

  signals:
    // The version heard ran out while playing (the sample at its end, the original at the song's);
    // the output has stopped.
    void finished();

  private:
    QThread feeder_;
    AuditionStream* stream_;  // on feeder_, deleted once it has ended
    float volume_;
    bool playing_ = false;
};

}  // namespace tarvik::ui
