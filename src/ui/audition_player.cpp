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

qint64 AuditionStream::frames() const { return qint64(std::min(original.size(), master.size()) / CHANNELS); }

qint64 AuditionStream::bytesAvailable() const {
    return std::max<qint64>(0, frames() - frame_) * FRAME_BYTES + QIODevice::bytesAvailable();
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
    frame_ = std::clamp<qint64>(frame, 0, frames());
    heard_frame = frame_;
    open(QIODevice::ReadOnly);
    sink->start(this);
}

void AuditionStream::stop_output() {
    if (sink) {
        sink->stop();
        sink.reset();
    }
    close();
}

qint64 AuditionStream::readData(char* data, qint64 max_bytes) {
    const qint64 requested = seek_to.exchange(-1);
    if (requested >= 0) frame_ = std::clamp<qint64>(requested, 0, frames());
    // What waits in the output's buffer plays before what this read hands over.
    const qint64 queued = sink ? (sink->bufferSize() - sink->bytesFree()) / FRAME_BYTES : 0;
    heard_frame = std::max<qint64>(0, frame_ - queued);

    const qint64 wanted = max_bytes / FRAME_BYTES;
    const qint64 count = std::clamp<qint64>(frames() - frame_, 0, wanted);
    const bool master_heard = source == AuditionSource::master;
    const std::vector<float>& from = master_heard ? master : original;
    const float gain = master_heard ? master_gain : original_gain;
    auto* out = reinterpret_cast<float*>(data);
    const float* in = from.data() + frame_ * CHANNELS;
    for (qint64 i = 0; i < count * CHANNELS; ++i) out[i] = in[i] * gain;
    frame_ += count;
    if (count < wanted) {
        // The output keeps asking at the end; it hears silence until it is stopped.
        std::memset(out + count * CHANNELS, 0, std::size_t((wanted - count) * FRAME_BYTES));
        if (count == 0) emit ended();
    }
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

void AuditionPlayer::load(std::vector<float> original, std::vector<float> master) {
    stop();
    stream_->original = std::move(original);
    stream_->master = std::move(master);
    stream_->heard_frame = 0;
}

void AuditionPlayer::clear() { load({}, {}); }

void AuditionPlayer::set_gains(float original, float master) {
    stream_->original_gain = original;
    stream_->master_gain = master;
}

void AuditionPlayer::play(qint64 position_ms) {
    stop();
    if (!loaded()) return;
    const qint64 frame = _frames_of_ms(position_ms);
    QMetaObject::invokeMethod(stream_, [this, frame] { stream_->start_output(frame, volume_); },
                              Qt::BlockingQueuedConnection);
    playing_ = true;
}

void AuditionPlayer::stop() {
    if (!playing_) return;
    playing_ = false;
    QMetaObject::invokeMethod(stream_, [this] { stream_->stop_output(); }, Qt::BlockingQueuedConnection);
}

qint64 AuditionPlayer::position_ms() const { return stream_->heard_frame * 1000 / media::EXCERPT_RATE; }

void AuditionPlayer::seek(qint64 position_ms) {
    const qint64 frame = std::clamp<qint64>(_frames_of_ms(position_ms), 0, stream_->frames());
    stream_->heard_frame = frame;
    if (playing_) stream_->seek_to = frame;
}

qint64 AuditionPlayer::length_ms() const { return stream_->frames() * 1000 / media::EXCERPT_RATE; }

}  // namespace tarvik::ui
