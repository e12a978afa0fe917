// Playback transport and the mastering A/B comparison of FreeMainWindow.
#include <QAudioOutput>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <system_error>

#include "media/loudness.h"
#include "media/mastering.h"
#include "ui/audition_player.h"
#include "ui/free_window.h"
#include "ui/preview.h"
#include "ui/transport_rules.h"

namespace tarvik::ui {

namespace {

// Plays the song and lets the user compare it with a mastered sample made by a worker thread. Song
// and sample have a player each; in a comparison both run together and muting alone decides which
// is heard, with master_ab_active naming that one. _create_master_preview starts the worker, and
// its end signals lead to _master_preview_ready or _master_preview_failed. A set
// master_preview_path means a sample is ready, and switching does nothing without it.
// _clear_master_preview takes all of this back to the song alone.
constexpr const char* MASTER_PROFILE = "balanced";
constexpr double MASTER_INTENSITY = 0.65;
constexpr double MASTER_TARGET_LUFS = -14.0;
// The name is fixed, so each new sample is written to the same path in the temporary folder.
constexpr const char* MASTER_SAMPLE_NAME = "balanced-preview.wav";

QString _qt_path(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }

// A sample that is already gone is no error.
void _delete_sample(const std::filesystem::path& path) {
    std::error_code ignored;
    // This overload reports through the error code and does not throw; a file that cannot be
    // deleted is simply left in place.
    std::filesystem::remove(path, ignored);
}

}  // namespace

void FreeMainWindow::_toggle_playback() {
    // The song player ran on unheard behind the comparison: it takes up where the listener was, once
    // it has paused (a seek issued while it still plays may land late).
    const bool comparing = audition->playing();
    const qint64 heard = audition->position_ms();
    audition->stop();
    master_ab_active = "original";
    audio_output->setMuted(false);
    if (player->playbackState() == QMediaPlayer::PlayingState)
        player->pause();
    else
        player->play();
    if (comparing) player->setPosition(heard);
}

void FreeMainWindow::_player_state(QMediaPlayer::PlaybackState state) {
    play_button->setText(_t(state == QMediaPlayer::PlayingState ? "pause" : "play"));
}

void FreeMainWindow::_player_position(qint64 milliseconds) {
    if (!analysis) return;
    const double seconds = double(milliseconds) / 1000.0;
    {
        // A value set by the program must never come back as a seek.
        const QSignalBlocker blocker(timeline);
        timeline->setValue(timeline_value(seconds, analysis->duration));
    }
    // Position reports come often and a render costs time, so preview_moves first compares the new
    // time with the one the preview shows.
    if (preview_moves(seconds, preview->position)) _preview_set_position(seconds);
    _update_time(seconds);
}

void FreeMainWindow::_seek(int value) {
    if (!analysis) return;
    _seek_seconds(timeline_seconds(value, analysis->duration));
}

void FreeMainWindow::_seek_seconds(double seconds) {
    if (!analysis) return;
    const auto milliseconds = static_cast<qint64>(seconds * 1000.0);
    player->setPosition(milliseconds);
    // The audition's original covers the whole song; the sample stops at its seek ceiling.
    if (master_preview_path)
        audition->seek(audition->source() == AuditionSource::master ? sample_seek_ms(milliseconds) : milliseconds);
    _preview_set_position(seconds);
    _update_time(seconds);
}

void FreeMainWindow::_update_time(double seconds) {
    if (!analysis) return;
    time_label->setText(transport_time_text(seconds, analysis->duration));
}

void FreeMainWindow::_clear_master_preview() {
    player->stop();
    audition->clear();
    master_ab_active = "original";
    audio_output->setMuted(false);
    if (master_preview_path) _delete_sample(*master_preview_path);
    master_preview_path.reset();
    master_source_path.reset();
    master_button->setEnabled(false);
    stop_button->setEnabled(false);
    create_master_button->setEnabled(false);
}

void FreeMainWindow::_create_master_preview() {
    std::error_code error;
    // With the error code, a failed check counts as a missing file and the method returns quietly.
    if (!base_project.audio_path || !std::filesystem::exists(*base_project.audio_path, error)) return;
    // A held worker has not reported yet, so one is still on its way.
    if (master_thread) return;
    if (master_preview_path) _delete_sample(*master_preview_path);

    const std::filesystem::path output =
        std::filesystem::path(temporary_folder.path().toStdU16String()) / MASTER_SAMPLE_NAME;
    // From here until the worker reports success, _switch_master_ab returns early and _seek leaves
    // the sample's player alone.
    master_preview_path.reset();
    // Remembers which song this sample belongs to, as another one may be loaded while the worker
    // runs.
    master_source_path = resolved_path(*base_project.audio_path);

    create_master_button->setEnabled(false);
    master_button->setEnabled(false);
    master_status->setText(_t("master_creating"));

    auto* worker = new media::MasterThread(_qt_path(*base_project.audio_path), _qt_path(output),
                                           QString::fromUtf8(MASTER_PROFILE), MASTER_INTENSITY, MASTER_TARGET_LUFS,
                                           double(MASTER_SAMPLE_MS) / 1000.0, std::nullopt, this);
    connect(worker, &media::MasterThread::completed, this, [this](const QString& path) { _master_preview_ready(path); });
    connect(worker, &media::MasterThread::failed, this,
            [this](const QString& message) { _master_preview_failed(message); });
    // The signals come from inside run(); the object goes only once the thread has really ended.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Until an end handler clears it, this pointer blocks a second worker and keeps closeEvent
    // from closing the window.
    master_thread = worker;
    worker->start();
}

void FreeMainWindow::_master_preview_ready(const QString& path) {
    master_thread = nullptr;
    const std::filesystem::path sample = path.toStdU16String();
    if (sample_is_stale(base_project.audio_path, master_source_path)) {
        _delete_sample(sample);
        return;
    }
    try {
        // Both openings in memory, so a switch never waits for a decoder; their loudness comes along.
        const double seconds = double(MASTER_SAMPLE_MS) / 1000.0;
        media::StereoExcerpt original = media::decode_stereo_excerpt(*base_project.audio_path, seconds);
        media::StereoExcerpt master = media::decode_stereo_excerpt(sample, seconds);
        master_level_match = level_match_gains(original.integrated_lufs, master.integrated_lufs);
        audition->load(*base_project.audio_path, std::move(original.samples), std::move(master.samples));
    } catch (const std::exception& error) {
        _delete_sample(sample);
        _master_preview_failed(QString::fromUtf8(error.what()));
        return;
    }
    _apply_level_match();
    master_preview_path = sample;
    master_ab_active = "original";
    audio_output->setMuted(false);
    create_master_button->setEnabled(true);
    master_button->setEnabled(true);
    stop_button->setEnabled(true);
    master_status->setText(_t("master_ready"));
}

void FreeMainWindow::_master_preview_failed(const QString& message) {
    master_thread = nullptr;
    master_preview_path.reset();
    // The song may have been removed in the meantime, so the button comes back only if there is
    // one.
    create_master_button->setEnabled(base_project.audio_path.has_value());
    master_status->setText(_t("master_failed"));
    QMessageBox::critical(this, _t("master_error"), message);
}

void FreeMainWindow::_play_master_original() { _switch_master_ab("original"); }

void FreeMainWindow::_play_master_result() { _switch_master_ab("master"); }

void FreeMainWindow::_switch_master_ab(const std::string& target) {
    if (!master_preview_path || (target != "original" && target != "master")) return;
    // During a comparison the audition output is what the listener hears, whichever version it plays.
    const qint64 audible = audition->playing() ? audition->position_ms() : player->position();
    // Past the sample's end only the original plays on: the sample player of a comparison has stopped.
    const bool both_playing = audition->sample_running() && player->playbackState() == QMediaPlayer::PlayingState;
    const MasterSwitch plan = plan_master_switch(audible, player->position(), audition->position_ms(), both_playing);
    if (plan.start) {
        audition->play(plan.position_ms);
        player->setPosition(plan.position_ms);
        player->play();
    } else if (plan.reposition) {
        // The output moves only to restart; for a drift only the muted song player follows it.
        if (plan.position_ms != audible) audition->seek(plan.position_ms);
        player->setPosition(plan.position_ms);
    }
    master_ab_active = target;
    audition->set_source(target == "master" ? AuditionSource::master : AuditionSource::original);
    audio_output->setMuted(true);
    stop_button->setEnabled(true);
    master_status->setText(
        _t("master_listening", {{"target", QString::fromStdString(target).toUpper()}}));
}

void FreeMainWindow::_stop_master_comparison() {
    player->stop();
    audition->stop();
    player->setPosition(0);
    audition->seek(0);
    master_ab_active = "original";
    audio_output->setMuted(false);
    if (master_preview_path) master_status->setText(_t("master_ready"));
}

void FreeMainWindow::_audition_finished() {
    // The original goes on in the audition output past the sample's end, so it ends with the song (or
    // with a decoder that failed): the song player, which ran on unheard, takes over from there.
    if (master_ab_active != "original") return;
    audio_output->setMuted(false);
    player->setPosition(audition->position_ms());
}

void FreeMainWindow::_apply_level_match() {
    const LevelMatchGains gains = level_match_box->isChecked() ? master_level_match : LevelMatchGains{};
    audition->set_gains(gains.original, gains.master);
}

}  // namespace tarvik::ui
