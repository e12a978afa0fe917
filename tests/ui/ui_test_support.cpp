/*
 * Produces test media by running ffmpeg on its synthetic sources and answers dialogs on behalf of
 * a user. The makers block until the file is complete and throw when it cannot be made, so a test
 * never goes on with missing media. The three watchers poll the active modal widget every 10 ms,
 * because a modal dialog holds up the test's own code while its nested event loop still serves
 * timers. A watcher must therefore exist before the action that opens the dialog.
 */
#include "ui_test_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <stdexcept>

#include "media/ffmpeg.h"

namespace tarvik::ui::testing {

namespace {

// -y overwrites an existing file instead of asking, which would hang. The wait also fails when the
// tool cannot start or takes over 60 s, and the exit status is tested before the code because a
// crashed process has no meaningful exit code.
void _run_tool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QString::fromStdString(media::ffmpeg_path()), QStringList{"-v", "error", "-y"} + arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        throw std::runtime_error("media tool failed: " + tool.readAllStandardError().toStdString());
}

QString _q(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

void clear_settings() {
    QSettings settings(QStringLiteral("Tarvik Studio"), QStringLiteral("Tarvik Studio Free"));
    settings.clear();
    // Writes the emptied store out now instead of at some later turn of the event loop.
    settings.sync();
}

void make_song(const std::filesystem::path& path, double seconds) {
    _run_tool({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=220:duration=%1").arg(seconds), "-ac", "1",
               _q(path)});
}

// Pitch is the derivative of the phase: 300·t + 50·t² gives 300 + 100·t Hz, which is why the rate
// is halved here. At 2 s the tone is at 500 Hz.
void make_chirp_song(const std::filesystem::path& path, double seconds, double amplitude) {
    _run_tool({"-f", "lavfi", "-i",
               QStringLiteral("aevalsrc=%1*sin(2*PI*(%2*t+%3*t*t)):s=48000:d=%4")
                   .arg(amplitude)
                   .arg(CHIRP_START_HZ)
                   .arg(CHIRP_HZ_PER_SECOND / 2.0)
                   .arg(seconds),
               "-ac", "1", _q(path)});
}

// The amplitude is 0.9 inside the stretch and 0.03 outside. The commas inside the expression are
// escaped because a bare comma separates filters in ffmpeg's filter syntax.
void make_loud_stretch_song(const std::filesystem::path& path, double seconds, double loud_from, double loud_to) {
    _run_tool({"-f", "lavfi", "-i",
               QStringLiteral("aevalsrc=if(between(t\\,%1\\,%2)\\,0.9\\,0.03)*sin(2*PI*220*t):s=44100:d=%3")
                   .arg(loud_from)
                   .arg(loud_to)
                   .arg(seconds),
               "-ac", "1", _q(path)});
}

int video_frame_count(const std::filesystem::path& path) {
    QProcess tool;
    // Decodes to the null muxer, which writes nothing. Unlike _run_tool it leaves the log level
    // alone, because the count is read from the progress report on stderr.
    tool.start(QString::fromStdString(media::ffmpeg_path()),
               {"-hide_banner", "-nostdin", "-i", _q(path), "-map", "0:v:0", "-f", "null", "-"});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        throw std::runtime_error("media tool failed: " + tool.readAllStandardError().toStdString());
    const QString report = QString::fromUtf8(tool.readAllStandardError());
    static const QRegularExpression frames(QStringLiteral("frame=\\s*(\\d+)"));
    int count = -1;
    // The report repeats as decoding goes on, so the last match is the total; without any match
    // the result is −1.
    for (auto match = frames.globalMatch(report); match.hasNext();) count = match.next().captured(1).toInt();
    return count;
}

void make_cover(const std::filesystem::path& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(40, 90, 160));
    if (!image.save(_q(path), "PNG")) throw std::runtime_error("cannot write cover " + path.string());
}

// The rate is fixed at 24, so the default second holds 24 pictures. Keep width and height even,
// since yuv420p stores colour at half size in both directions.
void make_video(const std::filesystem::path& path, int width, int height, double seconds) {
    _run_tool({"-f", "lavfi", "-i",
               QStringLiteral("testsrc=size=%1x%2:rate=24:duration=%3").arg(width).arg(height).arg(seconds),
               "-pix_fmt", "yuv420p", _q(path)});
}

ModalWatcher::ModalWatcher() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        // A message box is ended with OK whichever buttons it has. Any other modal is recorded by
        // its title alone and closed.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen << box->windowTitle() + '|' + box->text();
            box->done(QMessageBox::Ok);
        } else if (modal != nullptr) {
            seen << modal->windowTitle();
            modal->close();
        }
    });
    timer_.start();
}

SaveDialogAnswer::SaveDialogAnswer(QString answer) : answer_(std::move(answer)) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, [this] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        proposed = dialog->selectedFiles().value(0);
        caption = dialog->windowTitle();
        if (answer_.isEmpty()) {
            dialog->reject();
        } else {
            // selectFile leaves the name field as it is while that field has the keyboard focus,
            // which the dialog takes at some moment after it shows: take the focus away first.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->clearFocus();
            dialog->selectFile(answer_);
            // accept is protected in QFileDialog but public in QDialog; the cast makes it
            // callable, and the virtual call still reaches the file dialog's version.
            static_cast<QDialog*>(dialog)->accept();  // the file dialog's own checks run
        }
    });
    timer_.start();
}

MessageBoxAnswer::MessageBoxAnswer(QString button) : button_(std::move(button)) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seen << box->windowTitle() + '|' + box->text();
        buttons.clear();
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* candidate : box->buttons()) {
            buttons << candidate->text();
            // The label must match exactly, including any '&' that marks a shortcut key.
            if (candidate->text() == button_) chosen = candidate;
        }
        // A real click lets the box report which button was pressed; done only ends it with a
        // result code.
        if (chosen != nullptr)
            chosen->click();
        else
            box->done(QMessageBox::Ok);
    });
    timer_.start();
}

// Returns as soon as the condition holds, and keeps handling events meanwhile, so timers, players
// and finished workers can make it come true.
bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    return QTest::qWaitFor(condition, timeout_ms);
}

}  // namespace tarvik::ui::testing
