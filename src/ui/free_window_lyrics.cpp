// The lyrics file of FreeMainWindow: its drop zone under the song's, and the offset control.
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <set>

#include "models/lyrics.h"
#include "ui/drop_zone.h"
#include "ui/free_window.h"

namespace tarvik::ui {

namespace {

// Lets the user give the song a lyrics file and shift its timing. A drop and the file dialog both
// lead to _set_lyrics, which loads the file as a test and keeps only its path in base_project; the
// offset goes into effect_options. A file that loads and a changed offset each refresh the
// preview.
const std::set<std::string> LYRICS_EXTENSIONS = {".lrc", ".srt"};

}  // namespace

void FreeMainWindow::_build_lyrics(QBoxLayout* files_layout) {
    lyrics_zone = new DropZone(_t("lyrics"), LYRICS_EXTENSIONS, files_group);
    lyrics_zone->clear_path(_t("drop"));
    files_layout->addWidget(lyrics_zone);
    connect(lyrics_zone, &DropZone::file_selected, this, [this](const QString& path) { _set_lyrics(path); });
    connect(lyrics_zone, &DropZone::clicked, this, [this] { _browse_lyrics(); });

    auto* offset_row = new QHBoxLayout();
    lyrics_offset_label = new QLabel(_t("lyrics_offset"), files_group);
    lyrics_offset_box = new QDoubleSpinBox(files_group);
    lyrics_offset_box->setRange(-30.0, 30.0);
    lyrics_offset_box->setSingleStep(0.1);
    // One decimal matches the step of 0.1, so each step shows.
    lyrics_offset_box->setDecimals(1);
    lyrics_offset_box->setSuffix(QStringLiteral(" s"));
    offset_row->addWidget(lyrics_offset_label);
    offset_row->addWidget(lyrics_offset_box);
    files_layout->addLayout(offset_row);
    connect(lyrics_offset_box, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        base_project.effect_options["lyrics_offset"] = seconds;
        _refresh_preview();
    });
}

void FreeMainWindow::_browse_lyrics() {
    const QString path = QFileDialog::getOpenFileName(this, _t("select_lyrics"),
                                                      QString::fromStdU16String(_downloads_directory().u16string()),
                                                      QStringLiteral("Lyrics (*.lrc *.srt)"));
    // A closed dialog returns an empty path, and the lyrics chosen before stay.
    if (!path.isEmpty()) _set_lyrics(path);
}

void FreeMainWindow::_set_lyrics(const QString& path) {
    const std::filesystem::path file = std::filesystem::path(path.toStdU16String());
    try {
        // Loading throws before anything is stored, so an unreadable file leaves the earlier path
        // and the zone's text as they were.
        const models::Lyrics lyrics = models::load_lyrics(file);
        base_project.lyrics_path = file;
        lyrics_zone->set_path(path);
        // Warnings do not reject the file, and only the first is shown.
        if (!lyrics.warnings.empty())
            QMessageBox::information(this, _t("lyrics"), QString::fromStdString(lyrics.warnings.front()));
    } catch (const models::LyricsError& error) {
        QMessageBox::critical(this, _t("lyrics_error"), QString::fromUtf8(error.what()));
        return;
    }
    _refresh_preview();
}

void FreeMainWindow::_apply_lyrics_language() {
    lyrics_zone->title_label->setText(_t("lyrics"));
    // Only the empty zone's prompt is translated; clearing a filled one would wipe the chosen
    // file's path from view.
    if (!base_project.lyrics_path) lyrics_zone->clear_path(_t("drop"));
    lyrics_offset_label->setText(_t("lyrics_offset"));
}

}  // namespace tarvik::ui
