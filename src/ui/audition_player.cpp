#include "ui/audition_player.h"

#include <QAudioFormat>
#include <QMediaDevices>
#include <algorithm>
#include <cstring>

namespace tarvik::ui {

namespace {

constexpr int CHANNELS = 2;
constexpr qint64 FRAME_BYTES = CHANNELS * qint64(sizeof(float));
// Short enough that a switch is heard at once, long enough that a busy interface thread (it feeds the
// output) does not run it dry.
constexpr qint64 BUFFER_MS = 60;

qint64 _frames_of_ms(qint64 ms) { return ms * media::EXCERPT_RATE / 1000; }

}  // namespace

qint64 AuditionStream::frames() const {
    return qint64(std::min(original.size(), master.size()) / CHANNELS);
}

qint64 AuditionStream::bytesAvailable() const {
    return std::max<qint64>(0, frames() - frame) * FRAME_BYTES + QIODevice::bytesAvailable();
}

qint64 AuditionStream::readData(char* data, qint64 max_bytes) {
    const qint64 wanted = max_bytes / FRAME_BYTES;
    const qint64 count = std::clamp<qint64>(frames() - frame, 0, wanted);
    const std::vector<float>& from = source == AuditionSource::master ? master : original;
    const float gain = source == AuditionSource::master ? master_gain : original_gain;
    auto* out = reinterpret_cast<float*>(data);
    const float* in = from.data() + frame * CHANNELS;
    for (qint64 i = 0; i < count * CHANNELS; ++i) out[i] = in[i] * gain;
    frame += count;
    if (count < wanted) {
        // The output keeps asking at the end; it hears silence until it is stopped.
        std::memset(out + count * CHANNELS, 0, std::size_t((wanted - count) * FRAME_BYTES));
        if (count == 0) emit ended();
    }
    return wanted * FRAME_BYTES;
}

AuditionPlayer::AuditionPlayer(float volume, QObject* parent) : QObject(parent), volume_(volume) {
    // Queued: the output is stopped outside its own read.
    connect(&stream_, &AuditionStream::ended, this, [this] {
        if (!playing_) return;
        stop();
        emit finished();
    }, Qt::QueuedConnection);
}

AuditionPlayer::~AuditionPlayer() { stop(); }

void AuditionPlayer::load(std::vector<float> original, std::vector<float> master) {
    stop();
    stream_.original = std::move(original);
    stream_.master = std::move(master);
    stream_.frame = 0;
}

void AuditionPlayer::clear() { load({}, {}); }

void AuditionPlayer::set_gains(float original, float master) {
    stream_.original_gain = original;
    stream_.master_gain = master;
}

void AuditionPlayer::play(qint64 position_ms) {
    stop();
    if (!loaded()) return;
    QAudioFormat format;
    format.setSampleRate(media::EXCERPT_RATE);
    format.setChannelCount(CHANNELS);
    format.setSampleFormat(QAudioFormat::Float);
    sink_ = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    sink_->setBufferSize(qsizetype(_frames_of_ms(BUFFER_MS) * FRAME_BYTES));
    sink_->setVolume(volume_);
    stream_.frame = std::clamp<qint64>(_frames_of_ms(position_ms), 0, stream_.frames());
    stream_.open(QIODevice::ReadOnly);
    playing_ = true;
    sink_->start(&stream_);
}

void AuditionPlayer::stop() {
    playing_ = false;
    if (sink_) {
        sink_->stop();
        sink_.reset();
    }
    stream_.close();
}

qint64 AuditionPlayer::position_ms() const {
    qint64 frame = stream_.frame;
    if (sink_ && playing_) frame -= (sink_->bufferSize() - sink_->bytesFree()) / FRAME_BYTES;
    return std::max<qint64>(0, frame) * 1000 / media::EXCERPT_RATE;
}

void AuditionPlayer::seek(qint64 position_ms) {
    stream_.frame = std::clamp<qint64>(_frames_of_ms(position_ms), 0, stream_.frames());
}

qint64 AuditionPlayer::length_ms() const { return stream_.frames() * 1000 / media::EXCERPT_RATE; }

}  // namespace tarvik::ui
