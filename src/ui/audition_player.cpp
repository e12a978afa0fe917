#include "ui/audition_player.h"

#include <QAudioFormat>
#include <QMediaDevices>
#include <algorithm>
#include <cstring>

namespace tarvik::ui {

namespace {

constexpr int CHANNELS = 2;
constexpr qint64 FRAME_BYTES = CHANNELS * qint64(sizeof(float));
// Short, so that a switch is heard at once; its own thread keeps it filled.
constexpr qint64 BUFFER_MS = 60;

qint64 _frames_of_ms(qint64 ms) { return ms * media::EXCERPT_RATE / 1000; }

}  // namespace

qint64 AuditionStream::original_frames() const { return qint64(original.size() / CHANNELS); }

qint64 AuditionStream::sample_frames() const { return qint64(master.size() / CHANNELS); }

qint64 AuditionStream::bytesAvailable() const {
    // Every read is answered in full (silence where nothing is to be heard) until the output stops.
    return _frames_of_ms(BUFFER_MS) * FRAME_BYTES + QIODevice::bytesAvailable();
}

void AuditionStream::start_output(qint64 frame, float volume) {
    stop_output();
    QAudioFormat format;
    format.setSampleRate(media::EXCERPT_RATE);
    format.setChannelCount(CHANNELS);
    format.setSampleFormat(QAudioFormat::Float);
    sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    sink->setBufferSize(qsizetype(_frames_of_ms(BUFFER_MS) * FRAME_BYTES));
    sink->setVolume(volume);
    seek_to = -1;
    frame_ = std::max<qint64>(frame, 0);
    heard_frame = frame_;
    // The decoder starts now, so the rest of the song is there when the opening has played.
    _rest_of_song(std::max(frame_, original_frames()));
    open(QIODevice::ReadOnly);
    sink->start(this);
}

void AuditionStream::stop_output() {
    if (sink) {
        sink->stop();
        sink.reset();
    }
    rest_.reset();
    close();
}

media::StereoStream& AuditionStream::_rest_of_song(qint64 frame) {
    if (!rest_ || rest_->next_frame() != frame) rest_ = std::make_unique<media::StereoStream>(song, frame);
    return *rest_;
}

qint64 AuditionStream::readData(char* data, qint64 max_bytes) {
    const qint64 requested = seek_to.exchange(-1);
    if (requested >= 0) frame_ = std::max<qint64>(requested, 0);
    // What waits in the output's buffer plays before what this read hands over.
    const qint64 queued = sink ? (sink->bufferSize() - sink->bytesFree()) / FRAME_BYTES : 0;
    heard_frame = std::max<qint64>(0, frame_ - queued);

    const qint64 wanted = max_bytes / FRAME_BYTES;
    if (wanted == 0) return 0;  // the output also asks for nothing at times
    auto* out = reinterpret_cast<float*>(data);
    const bool master_heard = source == AuditionSource::master;
    const std::vector<float>& from = master_heard ? master : original;
    qint64 count = std::clamp<qint64>(qint64(from.size() / CHANNELS) - frame_, 0, wanted);
    if (count > 0) std::copy_n(from.data() + frame_ * CHANNELS, count * CHANNELS, out);
    bool ran_out = master_heard && count == 0;
    if (!master_heard && count < wanted) {
        // Whatever the decoder has ready; a decoder that is still starting is heard as a short gap.
        media::StereoStream& rest = _rest_of_song(frame_ + count);
        count += rest.take(std::span(out + count * CHANNELS, std::size_t((wanted - count) * CHANNELS)));
        ran_out = count == 0 && rest.exhausted();
    }
    const float gain = master_heard ? master_gain : original_gain;
    for (qint64 i = 0; i < count * CHANNELS; ++i) out[i] *= gain;
    frame_ += count;
    std::memset(out + count * CHANNELS, 0, std::size_t((wanted - count) * FRAME_BYTES));
    // Back in the opening (a seek, a restart): the decoder waits at its end again.
    if (frame_ < original_frames()) _rest_of_song(original_frames());
    // The output keeps asking at the end; it hears silence until it is stopped.
    if (ran_out) emit ended();
    return wanted * FRAME_BYTES;
}

AuditionPlayer::AuditionPlayer(float volume, QObject* parent)
    : QObject(parent), stream_(new AuditionStream), volume_(volume) {
    stream_->moveToThread(&feeder_);
    // Across threads: the output is stopped outside its own read.
    connect(stream_, &AuditionStream::ended, this, [this] {
        if (!playing_) return;
        stop();
        emit finished();
    });
    feeder_.start();
}

AuditionPlayer::~AuditionPlayer() {
    stop();
    feeder_.quit();
    feeder_.wait();
    delete stream_;
}

void AuditionPlayer::load(std::filesystem::path song, std::vector<float> original,
                          std::vector<float> master) {
    stop();
    stream_->song = std::move(song);
    stream_->original = std::move(original);
    stream_->master = std::move(master);
    stream_->heard_frame = 0;
}

void AuditionPlayer::clear() { load({}, {}, {}); }

void AuditionPlayer::set_gains(float original, float master) {
    stream_->original_gain = original;
    stream_->master_gain = master;
}

void AuditionPlayer::play(qint64 position_ms) {
    stop();
    if (!loaded()) return;
    const qint64 frame = _frames_of_ms(position_ms);
    QMetaObject::invokeMethod(
        stream_, [this, frame] { stream_->start_output(frame, volume_); }, Qt::BlockingQueuedConnection);
    playing_ = true;
}

void AuditionPlayer::stop() {
    if (!playing_) return;
    playing_ = false;
    QMetaObject::invokeMethod(
        stream_, [this] { stream_->stop_output(); }, Qt::BlockingQueuedConnection);
}

qint64 AuditionPlayer::position_ms() const { return stream_->heard_frame * 1000 / media::EXCERPT_RATE; }

void AuditionPlayer::seek(qint64 position_ms) {
    const qint64 frame = std::max<qint64>(_frames_of_ms(position_ms), 0);
    stream_->heard_frame = frame;
    if (playing_) stream_->seek_to = frame;
}

qint64 AuditionPlayer::length_ms() const { return stream_->sample_frames() * 1000 / media::EXCERPT_RATE; }

}  // namespace tarvik::ui
