// The song's best moment in FreeMainWindow: found after the analysis, marked on the timeline, nudged
// a second at a time, exported alone; and the choice of a thumbnail beside each export.
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "media/media_error.h"
#include "media/thumbnail.h"
#include "models/presets.h"
#include "ui/export_clip.h"
#include "ui/free_window.h"
#include "ui/timeline_slider.h"
#include "ui/transport_rules.h"
#include "ui/window_rules.h"

namespace tarvik::ui {

namespace {

// Puts the clip controls and the thumbnail box into the export panel and keeps the label, the
// timeline mark and the buttons in step with best_clip. A new search, another length and a nudge
// all end in _show_clip, which redraws everything from analysis and best_clip. The chosen length
// and the thumbnail choice live in base_project.effect_options. _write_thumbnail reads the running
// export's own project, analysis and clip instead, so changes made in the panel meanwhile do not
// reach it.
constexpr const char* CLIP_LABEL_STYLE = "color:#aeb9c4;font-size:12px;";

}  // namespace

// The export button must already be in the layout: its index is where the new rows go in, each one
// pushing it further down.
void FreeMainWindow::_build_clip(QBoxLayout* export_layout) {
    int at = export_layout->indexOf(export_button);
    clip_label = new QLabel(export_group);
    clip_label->setWordWrap(true);
    clip_label->setStyleSheet(QString::fromUtf8(CLIP_LABEL_STYLE));
    export_layout->insertWidget(at++, clip_label);

    auto* row = new QHBoxLayout();
    clip_length_combo = new QComboBox(export_group);
    // The length itself travels as item data; the visible text stays empty until
    // _apply_clip_language fills it in.
    for (const double length : models::CLIP_LENGTHS) clip_length_combo->addItem(QString(), length);
    // Chosen before the signal is connected, so building the panel does not set off a search.
    clip_length_combo->setCurrentIndex(clip_length_combo->findData(chosen_clip_length(base_project)));
    clip_earlier_button = new QPushButton(export_group);
    clip_later_button = new QPushButton(export_group);
    row->addWidget(clip_length_combo, 1);
    row->addWidget(clip_earlier_button);
    row->addWidget(clip_later_button);
    export_layout->insertLayout(at++, row);

    thumbnail_box = new QCheckBox(export_group);
    thumbnail_box->setChecked(thumbnail_chosen(base_project));
    export_layout->insertWidget(at++, thumbnail_box);

    export_clip_button = new QPushButton(export_group);
    // With the export button first at index 3, the label, row and box take 3, 4 and 5, the button
    // ends at 6 and this one goes in at 7.
    export_layout->insertWidget(at + 1, export_clip_button);  // under the export button

    for (QWidget* control :
         {static_cast<QWidget*>(clip_length_combo), static_cast<QWidget*>(clip_earlier_button),
          static_cast<QWidget*>(clip_later_button), static_cast<QWidget*>(export_clip_button)})
        control->setEnabled(false);
    connect(clip_length_combo, &QComboBox::currentIndexChanged, this,
            [this](int index) { _set_clip_length(index); });
    connect(clip_earlier_button, &QPushButton::clicked, this, [this] { _nudge_clip(-CLIP_NUDGE_SECONDS); });
    connect(clip_later_button, &QPushButton::clicked, this, [this] { _nudge_clip(CLIP_NUDGE_SECONDS); });
    connect(thumbnail_box, &QCheckBox::toggled, this,
            [this](bool on) { base_project.effect_options[EXPORT_THUMBNAIL_KEY] = on; });
    connect(export_clip_button, &QPushButton::clicked, this, [this] { _export_clip(); });
    // Comes last because it touches all the widgets made above and ends in _show_clip.
    _apply_clip_language();
}

void FreeMainWindow::_apply_clip_language() {
    // Item i was made from CLIP_LENGTHS[i], so one index serves both lists and their order must
    // stay the same.
    for (int i = 0; i < clip_length_combo->count(); ++i)
        clip_length_combo->setItemText(i, _t("clip_seconds", {{"seconds", int(models::CLIP_LENGTHS[i])}}));
    clip_earlier_button->setText(_t("clip_earlier"));
    clip_later_button->setText(_t("clip_later"));
    clip_earlier_button->setToolTip(_t("tip_clip_earlier"));
    clip_later_button->setToolTip(_t("tip_clip_later"));
    thumbnail_box->setText(_t("thumbnail"));
    export_clip_button->setText(_t("export_clip"));
    _show_clip();
}

// Searches afresh, so a clip nudged by hand is replaced.
void FreeMainWindow::_find_best_moment() {
    if (analysis)
        best_clip = models::best_moment(*analysis, chosen_clip_length(base_project));
    else
        best_clip.reset();
    _show_clip();
}

void FreeMainWindow::_set_clip_length(int index) {
    // Stored before the search, which reads the length back from base_project.
    base_project.effect_options[CLIP_LENGTH_KEY] = clip_length_combo->itemData(index).toDouble();
    _find_best_moment();
}

void FreeMainWindow::_nudge_clip(double seconds) {
    if (!analysis || !best_clip) return;
    best_clip = nudged_clip(*analysis, *best_clip, seconds);
    _show_clip();
}

void FreeMainWindow::_show_clip() {
    auto* slider = qobject_cast<TimelineSlider*>(timeline);
    if (!analysis || !best_clip) {
        clip_label->setText(_t("best_moment_wait"));
        if (slider) slider->set_stretch(std::nullopt);
    } else {
        clip_label->setText(_t("best_moment", {{"start", format_clock(best_clip->start)},
                                               {"end", format_clock(best_clip->end)}}));
        if (slider)
            slider->set_stretch(std::pair(timeline_value(best_clip->start, analysis->duration),
                                          timeline_value(best_clip->end, analysis->duration)));
    }
    // A clip as long as the song has nowhere to go. In a 100 s song a clip from 0 to 30 can only
    // go later, and one from 70 to 100 only earlier.
    const bool movable = analysis && best_clip && best_clip->length() < analysis->duration;
    clip_length_combo->setEnabled(analysis != nullptr);
    clip_earlier_button->setEnabled(movable && best_clip->start > 0);
    clip_later_button->setEnabled(movable && best_clip->end < analysis->duration);
    _update_export_state();
}

// Called by _export_done after each video. A failure does not stop the export: it is collected in
// thumbnail_failures and shown after the last video.
void FreeMainWindow::_write_thumbnail(const QString& video) {
    // The choice as it stood when the export started.
    if (!exporting_project || !thumbnail_chosen(*exporting_project) || !export_analysis) return;
    const std::filesystem::path png = media::thumbnail_path(video.toStdU16String());
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        media::write_thumbnail(*exporting_project, models::get_preset(exporting_project->preset_id),
                               *export_analysis, export_clip, png);
        QApplication::restoreOverrideCursor();
        exported_files.append(QString::fromStdU16String(png.u16string()));
    } catch (const std::exception& error) {
        // Override cursors stack, so the failing path needs its own restore or the wait cursor
        // would stay.
        QApplication::restoreOverrideCursor();
        thumbnail_failures.append(QString::fromStdU16String(png.u16string()) + QStringLiteral("\n") +
                                  QString::fromUtf8(media::reported_message(error)));
    }
}

}  // namespace tarvik::ui
