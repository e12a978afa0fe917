/*
 * Builds the main window in which a cover, a song, two texts, a visualizer and a palette become a
 * live preview and an export. The user's choices land in base_project and in the selected product
 * and palette ids; _configured_project joins them, and _refresh_preview hands the result to the
 * preview together with the song's analysis. That analysis is the gate: while it is null the
 * preview is not refreshed, and _update_export_state counts it when it decides on the export
 * buttons. Covers are decoded and songs analysed on the interface thread under a wait cursor,
 * while an export runs on a worker held in export_thread. The language has to be settled before
 * _build runs, and _apply_language later changes the texts of the same widgets in place.
 */
#include "ui/free_window.h"

#include <QApplication>
#include <QAudioOutput>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "media/audio.h"
#include "media/media_error.h"
#include "media/song_diagnosis.h"
#include "media/video_palette.h"
#include "models/catalog.h"
#include "models/cover_palette.h"
#include "models/presets.h"
#include "ui/audition_player.h"
#include "ui/brand_plate.h"
#include "ui/drop_zone.h"
#include "render/utilities.h"
#include "ui/preview.h"
#include "ui/timeline_slider.h"
#include "ui/window_rules.h"

namespace tarvik::ui {

namespace {

// Rules in cascade order; widgets with a style sheet of their own override what they inherit here.
constexpr const char* WINDOW_STYLE_SHEET =
    "QWidget{background:#090c11;color:#e8edf2;font-size:14px;}"
    "QMainWindow{background:#070a0e;}"
    "QWidget#freeWorkspace{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
    "stop:0 #090c11,stop:0.52 #111821,stop:1 #080b10);}"
    "QFrame#freePanel{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
    "stop:0 #121922,stop:0.55 #0b1017,stop:1 #090d12);border:1px solid #384552;border-radius:14px;}"
    "QFrame[dropZone=\"true\"]{background:#121922;border:1px dashed "
    "#8c9aa8;border-radius:10px;min-height:62px;}"
    "QFrame[dropZone=\"true\"]:hover{border:1px solid #d8e0e7;background:#18212b;}"
    "#dropTitle{color:#e0e6eb;font-weight:700;}"
    "#dropPath{color:#8793a0;}"
    "QLineEdit{background:#151d27;border:1px solid #394756;border-radius:7px;padding:8px;}"
    "QLineEdit:focus{border:1px solid #d6dde4;}"
    "QGroupBox{background:#0e141c;border:1px solid #303b47;border-radius:9px;margin-top:12px;"
    "padding:12px 8px 8px;font-weight:700;color:#cfd7df;}"
    "QGroupBox::title{subcontrol-origin:margin;left:12px;padding:0 6px;}"
    "QPushButton{background:#252e39;border:1px solid #3c4957;border-radius:8px;padding:9px 12px;}"
    "QPushButton:hover{background:#34404d;border-color:#aab6c1;}"
    "QPushButton:disabled{background:#141a21;color:#59636e;border:1px dashed #2e3843;}"
    "QPushButton#freePrimary{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #6f7d89,stop:1 #a8b4bf);"
    "color:#071018;font-weight:800;border:1px solid #dce3e9;}"
    "QPushButton#freePrimary:disabled{background:#1a2028;color:#5f6a76;border:1px dashed #3a4652;}"
    "QPushButton#catalogCard{text-align:left;min-height:42px;}"
    "QPushButton#catalogCard:checked{background:#d5dde4;color:#111820;border-color:white;}"
    "QPushButton#palette{min-width:88px;}"
    "QPushButton#palette:checked{border:2px solid white;font-weight:800;}"
    "QProgressBar{background:#202832;border:0;border-radius:5px;text-align:center;}"
    "QProgressBar::chunk{background:#bdc8d1;border-radius:5px;}"
    "QScrollArea{border:0;background:transparent;}"
    "QScrollBar:vertical{background:#10161e;width:12px;}"
    "QScrollBar::handle:vertical{background:#657382;min-height:38px;border-radius:5px;}";

constexpr const char* BADGE_STYLE =
    "background:#d8e0e6;color:#111820;border:1px solid white;border-radius:15px;font-size:12px;"
    "font-weight:900;letter-spacing:2px;";
constexpr const char* LANGUAGE_LABEL_STYLE = "color:#8d99a5;font-size:11px;";
constexpr const char* LANGUAGE_BUTTON_STYLE =
    "QPushButton{padding:5px 4px;min-width:40px;font-size:11px;}"
    "QPushButton:checked{background:#d8e0e6;color:#111820;border-color:white;}";
constexpr const char* MASTER_NOTE_STYLE = "color:#8e9aa7;";
// Shared by master_status and by preview_status under the preview, so a change here shows in both
// places.
constexpr const char* MASTER_STATUS_STYLE = "color:#7f8b97;font-size:12px;";
constexpr const char* EXPORT_TIME_STYLE = "color:#aeb9c4;font-size:12px;";

// Lower-case suffixes with their dot, handed to the drop zones. The file dialogs in _browse_image
// and _browse_audio spell out the same types in their own filters, so a new type has to be added
// in both places.
const std::set<std::string> COVER_EXTENSIONS = {".jpg", ".png", ".jpeg", ".webp"};
const std::set<std::string> AUDIO_EXTENSIONS = {".aac", ".m4a", ".mp3", ".wav", ".flac"};

// The artist here is the same text _build puts into artist_edit. The two must stay equal, because
// the field is filled before its textChanged signal is connected and so does not copy its text
// into the project at start.
models::Project _initial_project() {
    models::Project project;
    project.artist = "Your Artist";
    return project;
}

// Reads the string as UTF-8, as fromStdString does; the overload for views below does the same.
QString _qt(const std::string& text) {
    return QString::fromStdString(text);
}
// A palette button filled with its spectrum colour.
QString _palette_style(const std::string& spectrum) {
    // The spectrum text goes in as the whole value of "background", so it has to be something a Qt
    // style sheet accepts there. Set on the button itself, this sheet wins over the window's: a
    // checked palette gets the 3px border from here, not the 2px one of QPushButton#palette.
    return QStringLiteral("QPushButton{background:%1;color:#071018;padding:9px 2px;}"
                          "QPushButton:checked{border:3px solid white;font-weight:900;}")
        .arg(QString::fromStdString(spectrum));
}

// The size is passed along because a string_view need not end in a null character.
QString _qt(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
// Goes through UTF-16 so that accents and other non-ASCII characters in a file name do not depend
// on the platform's narrow encoding.
std::filesystem::path _path(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

// The wait cursor for the span of a synchronous job on the interface thread.
class _WaitCursor {
  public:
    // Qt keeps override cursors on a stack: this pushes one and the destructor pops it. Because
    // the pop happens in a destructor, the normal cursor also comes back when the job throws.
    _WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~_WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would pop the cursor stack a second time for a single push.
    _WaitCursor(const _WaitCursor&) = delete;
    _WaitCursor& operator=(const _WaitCursor&) = delete;
};

}  // namespace

// The order matters: settings is ready before the stored language is read, and the language is
// fixed before _build, which asks _t for nearly all its texts. The player, its audio output and
// the audition player are children of the window, so Qt deletes them with it.
FreeMainWindow::FreeMainWindow(QWidget* parent)
    : QMainWindow(parent),
      base_project(_initial_project()),
      temporary_folder(QDir::tempPath() + QStringLiteral("/tarvik-free-master-XXXXXX")),
      settings(QStringLiteral("Tarvik Studio"), QStringLiteral("Tarvik Studio Free")) {
    // Ticks twice a second once started; nothing starts it here.
    export_timer.setInterval(500);
    export_timer.setSingleShot(false);
    connect(&export_timer, &QTimer::timeout, this, [this] { _update_export_timer(); });

    audio_output = new QAudioOutput(this);
    audio_output->setVolume(0.85f);
    audio_output->setMuted(false);
    player = new QMediaPlayer(this);
    player->setAudioOutput(audio_output);
    connect(player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) { _player_position(ms); });
    connect(player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { _player_state(state); });
    // Same volume as audio_output above, so the two players are set to the same loudness.
    audition = new AuditionPlayer(0.85f, this);
    connect(audition, &AuditionPlayer::finished, this, [this] { _audition_finished(); });

    // A stored code outside the list shows English but stays stored until the user picks another.
    language = settings.value(QStringLiteral("language"), QStringLiteral("es")).toString().toStdString();
    // Only the member changes, not the setting. From here on language is a code in LANGUAGES, so
    // exactly one language button starts out checked.
    if (!is_language(language)) language = "en";

    setWindowTitle(QStringLiteral("Tarvik Studio Free"));
    resize(1320, 820);
    // 20 + 420 (panel) + 20 + 640 (the preview's own minimum) + 20: nothing narrower shows it whole.
    setMinimumSize(1120, 700);
    setStyleSheet(QString::fromUtf8(WINDOW_STYLE_SHEET));
    _build();
}

FreeMainWindow::~FreeMainWindow() {
    disconnect(focus_follow_);  // focus moves while the widgets are taken down
    // The close guard keeps workers from being cut off; a window destroyed without closing (a test,
    // the process ending) still lets them finish rather than destroying a running thread.
    for (QThread* worker : findChildren<QThread*>()) worker->wait();
}

// Makes the widgets from top to bottom of the panel, then the stage beside it. Starting values are
// mostly set before the matching signal is connected, so filling the form does not run the
// handlers. This counts because preview and play_button are created near the end, after much of
// the panel that refers to them.
void FreeMainWindow::_build() {
    auto* workspace = new QWidget(this);
    workspace->setObjectName("freeWorkspace");
    auto* root = new QHBoxLayout(workspace);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(20);
    setCentralWidget(workspace);

    // Left panel.
    auto* panel = new QFrame(workspace);
    panel->setObjectName("freePanel");
    panel->setFixedWidth(420);
    auto* panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(14, 14, 14, 14);
    panel_layout->setSpacing(9);

    auto* header = new QHBoxLayout();
    brand_label = new QLabel(panel);
    brand_label->setPixmap(_silver_brand_pixmap());
    brand_label->setFixedSize(310, 58);
    header->addWidget(brand_label);
    badge_label = new QLabel(QStringLiteral("FREE"), panel);
    badge_label->setAlignment(Qt::AlignCenter);
    badge_label->setFixedSize(62, 30);
    badge_label->setStyleSheet(QString::fromUtf8(BADGE_STYLE));
    header->addWidget(badge_label, 0, Qt::AlignVCenter);
    panel_layout->addLayout(header);

    auto* language_row = new QHBoxLayout();
    language_row->setSpacing(4);
    language_label = new QLabel(_t("language"), panel);
    language_label->setStyleSheet(QString::fromUtf8(LANGUAGE_LABEL_STYLE));
    language_row->addWidget(language_label);
    language_group = new QButtonGroup(this);
    // In an exclusive group a click on the checked button leaves it checked, so the row cannot end
    // up with no language chosen. The visualizer and palette groups rely on the same behaviour.
    language_group->setExclusive(true);
    for (const Language& entry : LANGUAGES) {
        auto* button = new QPushButton(_qt(entry.label), panel);
        button->setToolTip(_qt(entry.label));
        button->setCheckable(true);
        // _set_language finds the button to check through this property, since the label holds a
        // flag and a name rather than the bare code.
        button->setProperty("languageCode", _qt(entry.code));
        button->setStyleSheet(QString::fromUtf8(LANGUAGE_BUTTON_STYLE));
        button->setChecked(entry.code == language);
        language_group->addButton(button);
        language_buttons.push_back(button);
        language_row->addWidget(button);
        // The lambda keeps its own string, since it runs long after this loop has ended.
        const std::string code(entry.code);
        connect(button, &QPushButton::clicked, this, [this, code] { _set_language(code); });
    }
    panel_layout->addLayout(language_row);

    auto* scroll = new QScrollArea(panel);
    panel_scroll = scroll;
    scroll->setWidgetResizable(true);
    // Without sideways scrolling a row that is too wide gets cut off. The panel is 420 wide with
    // margins of 14 on each side, which leaves at most 392 for the scroll area; hence the palettes
    // stand two to a row and the level match box has its own line.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(2, 2, 5, 10);
    content_layout->setSpacing(10);

    files_group = new QGroupBox(_t("files"), content);
    auto* files_layout = new QVBoxLayout(files_group);
    cover_zone = new DropZone(_t("cover"), COVER_EXTENSIONS, files_group);
    audio_zone = new DropZone(_t("audio"), AUDIO_EXTENSIONS, files_group);
    cover_zone->clear_path(_t("drop"));
    audio_zone->clear_path(_t("drop"));
    files_layout->addWidget(cover_zone);
    files_layout->addWidget(audio_zone);
    connect(cover_zone, &DropZone::file_selected, this, [this](const QString& path) { _set_image(path); });
    connect(audio_zone, &DropZone::file_selected, this, [this](const QString& path) { _set_audio(path); });
    connect(cover_zone, &DropZone::clicked, this, [this] { _browse_image(); });
    connect(audio_zone, &DropZone::clicked, this, [this] { _browse_audio(); });
    _build_lyrics(files_layout);
    content_layout->addWidget(files_group);

    identity_group = new QGroupBox(_t("identity"), content);
    auto* identity_layout = new QGridLayout(identity_group);
    title_label = new QLabel(_t("title"), identity_group);
    title_edit = new QLineEdit(identity_group);
    artist_label = new QLabel(_t("artist"), identity_group);
    artist_edit = new QLineEdit(QStringLiteral("Your Artist"), identity_group);
    identity_layout->addWidget(title_label, 0, 0);
    identity_layout->addWidget(title_edit, 0, 1);
    identity_layout->addWidget(artist_label, 1, 0);
    identity_layout->addWidget(artist_edit, 1, 1);
    // textChanged also fires when code sets the text, so the title that _set_audio fills in
    // reaches base_project by this route.
    connect(title_edit, &QLineEdit::textChanged, this, [this] { _project_changed(); });
    connect(artist_edit, &QLineEdit::textChanged, this, [this] { _project_changed(); });
    content_layout->addWidget(identity_group);

    visualizer_group = new QGroupBox(_t("visualizer"), content);
    auto* cards_layout = new QVBoxLayout(visualizer_group);
    card_group = new QButtonGroup(this);
    card_group->setExclusive(true);
    for (const models::VisualizerProduct& product : models::PUBLIC_SHOWCASE_CATALOG) {
        // Two lines on one button: the product's name and, below it, its collection.
        auto* card = new QPushButton(_qt(product.name) + '\n' + _qt(product.collection), visualizer_group);
        card->setObjectName("catalogCard");
        card->setProperty("productId", _qt(product.id));
        card->setCheckable(true);
        card->setChecked(product.id == selected_product_id);
        card_group->addButton(card);
        card_buttons.push_back(card);
        cards_layout->addWidget(card);
        const std::string id = product.id;
        connect(card, &QPushButton::clicked, this, [this, id] { _select_product(id); });
    }
    content_layout->addWidget(visualizer_group);

    color_group = new QGroupBox(_t("color"), content);
    // Two palettes a row: four in one row leave a checked bold name ("Electric Cyan") too little width.
    auto* palette_layout = new QGridLayout(color_group);
    // Drops the side margins to give the buttons more width but keeps the top and bottom ones.
    palette_layout->setContentsMargins(0, palette_layout->contentsMargins().top(), 0,
                                       palette_layout->contentsMargins().bottom());
    palette_layout->setSpacing(4);
    palette_group = new QButtonGroup(this);
    palette_group->setExclusive(true);
    for (const models::Palette& palette : models::PALETTES) {
        auto* button = new QPushButton(_qt(palette.name), color_group);
        button->setObjectName("palette");
        button->setCheckable(true);
        button->setStyleSheet(_palette_style(palette.spectrum));
        button->setChecked(palette.id == selected_palette_id);
        palette_group->addButton(button);
        // The position comes from the number of buttons already stored, so push_back must stay
        // after this line. The fifth palette sees size 4 and lands in row 4 / 2 = 2, column 4 % 2
        // = 0.
        palette_layout->addWidget(button, int(palette_buttons.size()) / 2, int(palette_buttons.size()) % 2);
        palette_buttons.push_back(button);
        const std::string id = palette.id;
        connect(button, &QPushButton::clicked, this, [this, id] { _select_palette(id); });
    }
    // Has to follow the loop, because it looks its button up in palette_buttons by the palette's
    // position.
    _show_cover_palette();
    content_layout->addWidget(color_group);

    master_group = new QGroupBox(_t("master_group"), content);
    auto* master_layout = new QVBoxLayout(master_group);
    master_note = new QLabel(_t("master_note"), master_group);
    master_note->setWordWrap(true);
    master_note->setStyleSheet(QString::fromUtf8(MASTER_NOTE_STYLE));
    master_layout->addWidget(master_note);
    create_master_button = new QPushButton(_t("create_master"), master_group);
    create_master_button->setEnabled(false);
    master_layout->addWidget(create_master_button);
    auto* ab_row = new QHBoxLayout();
    original_button = new QPushButton(_t("original"), master_group);
    master_button = new QPushButton(_t("master"), master_group);
    stop_button = new QPushButton(_t("stop"), master_group);
    // All three start disabled. _set_audio turns original_button on once a song has been analysed,
    // but does not itself turn on the other two.
    for (QPushButton* button : {original_button, master_button, stop_button}) {
        button->setEnabled(false);
        ab_row->addWidget(button);
    }
    master_layout->addLayout(ab_row);
    // On a line of its own under the A/B buttons: beside them, the row is wider than the panel in
    // most languages.
    level_match_box = new QCheckBox(_t("level_match"), master_group);
    // Checked before toggled is connected further down, so _apply_level_match does not run while
    // the window is being built.
    level_match_box->setChecked(true);
    master_layout->addWidget(level_match_box);
    master_status = new QLabel(_t("master_load"), master_group);
    master_status->setWordWrap(true);
    master_status->setStyleSheet(QString::fromUtf8(MASTER_STATUS_STYLE));
    master_layout->addWidget(master_status);
    connect(create_master_button, &QPushButton::clicked, this, [this] { _create_master_preview(); });
    connect(original_button, &QPushButton::clicked, this, [this] { _play_master_original(); });
    connect(master_button, &QPushButton::clicked, this, [this] { _play_master_result(); });
    connect(stop_button, &QPushButton::clicked, this, [this] { _stop_master_comparison(); });
    connect(level_match_box, &QCheckBox::toggled, this, [this] { _apply_level_match(); });
    content_layout->addWidget(master_group);

    export_group = new QGroupBox(_t("export_group"), content);
    auto* export_layout = new QVBoxLayout(export_group);
    format_combo = new QComboBox(export_group);
    for (const ExportFormat& format : EXPORT_FORMATS)
        format_combo->addItem(export_format_label(format),
                              QString::fromUtf8(format.id.data(), qsizetype(format.id.size())));
    // Must stay the last entry, right after the single formats: _apply_language retexts it at
    // index EXPORT_FORMATS.size().
    format_combo->addItem(_t("all_formats"), QString::fromUtf8(ALL_FORMATS.data(), qsizetype(ALL_FORMATS.size())));
    // Selected before the signal is connected, so showing the project's format does not count as a
    // choice by the user. Each entry is found by the id in its data, not by its label.
    format_combo->setCurrentIndex(
        format_combo->findData(QString::fromStdString(chosen_export_format(base_project))));
    export_layout->addWidget(format_combo);
    connect(format_combo, &QComboBox::currentIndexChanged, this, [this](int index) { _set_export_format(index); });
    export_button = new QPushButton(_t("export_button"), export_group);
    export_button->setObjectName("freePrimary");
    export_button->setEnabled(false);
    progress_bar = new QProgressBar(export_group);
    progress_bar->setRange(0, 100);
    progress_bar->hide();
    export_time_label = new QLabel(export_group);
    export_time_label->setWordWrap(true);
    export_time_label->setStyleSheet(QString::fromUtf8(EXPORT_TIME_STYLE));
    export_time_label->hide();
    export_layout->addWidget(export_button);
    _build_clip(export_layout);
    export_layout->addWidget(progress_bar);
    export_layout->addWidget(export_time_label);
    connect(export_button, &QPushButton::clicked, this, [this] { _export(); });
    content_layout->addWidget(export_group);

    // Takes up the spare height, so the groups stay together at the top when the panel is taller
    // than its content.
    content_layout->addStretch();
    scroll->setWidget(content);
    panel_layout->addWidget(scroll, 1);
    root->addWidget(panel);

    // Stage.
    auto* stage = new QVBoxLayout();
    preview = new PreviewWidget(workspace);
    stage->addWidget(preview, 1);
    // Stays hidden until _show_preview_failure has a message to put in it.
    preview_status = new QLabel(workspace);
    preview_status->setWordWrap(true);
    preview_status->setStyleSheet(QString::fromUtf8(MASTER_STATUS_STYLE));
    preview_status->hide();
    stage->addWidget(preview_status);
    auto* transport = new QHBoxLayout();
    play_button = new QPushButton(_t("play"), workspace);
    play_button->setEnabled(false);
    timeline = new TimelineSlider(workspace);
    timeline->setRange(0, 1000);
    timeline->setEnabled(false);
    time_label = new QLabel(QStringLiteral("00:00 / 00:00"), workspace);
    transport->addWidget(play_button);
    transport->addWidget(timeline, 1);
    transport->addWidget(time_label);
    stage->addLayout(transport);
    connect(play_button, &QPushButton::clicked, this, [this] { _toggle_playback(); });
    // sliderMoved reports dragging and is not sent by setValue, so resetting the slider from code,
    // as _set_audio does, does not seek.
    connect(timeline, &QSlider::sliderMoved, this, [this](int value) { _seek(value); });
    root->addLayout(stage, 1);

    // Needs play_button to exist and the window's style sheet to be set already, since both decide
    // the measured width.
    _fix_play_button_width();
    _build_keys();
}

// Tries "play" and "pause" in each of the six languages, twelve texts in all, and fixes the button
// at the widest size hint. Neither starting playback nor changing the language then shifts the
// timeline beside it.
void FreeMainWindow::_fix_play_button_width() {
    // Applies the style sheet's padding and font now; before that the size hint could be measured
    // with the plain style.
    play_button->ensurePolished();
    const QString shown = play_button->text();
    int widest = 0;
    for (const Language& entry : LANGUAGES)
        for (const char* key : {"play", "pause"}) {
            play_button->setText(translate(entry.code, key));
            widest = std::max(widest, play_button->sizeHint().width());
        }
    // The measuring loop has overwritten the text, so the one shown before is put back.
    play_button->setText(shown);
    play_button->setFixedWidth(widest);
}

// Removes the progress bar and the time text left by an ended export once a new cover or song
// makes them out of date. While export_thread is held they belong to a running export and are left
// alone.
void FreeMainWindow::_clear_export_end() {
    if (export_thread) return;
    progress_bar->hide();
    export_time_label->clear();
    export_time_label->hide();
}

// Start folder of both file dialogs. If the platform names no download folder, it falls back to
// "Downloads" under the home directory, without checking that this exists.
std::filesystem::path FreeMainWindow::_downloads_directory() {
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!location.isEmpty()) return _path(location);
    return _path(QDir::homePath()) / "Downloads";
}

void FreeMainWindow::_browse_image() {
    const QString path = QFileDialog::getOpenFileName(
        this, _t("select_cover"), QString::fromStdU16String(_downloads_directory().u16string()),
        QString::fromUtf8("Imágenes (*.png *.jpg *.jpeg *.webp)"));
    // An empty path means the dialog was cancelled; the present cover stays.
    if (path.isEmpty()) return;
    // Shows the new path before the file has been tried. If it cannot be decoded, _set_image puts
    // the earlier path or the drop text back.
    cover_zone->set_path(path);
    _set_image(path);
}

void FreeMainWindow::_browse_audio() {
    const QString path = QFileDialog::getOpenFileName(
        this, _t("select_audio"), QString::fromStdU16String(_downloads_directory().u16string()),
        QStringLiteral("Audio (*.mp3 *.wav *.m4a *.aac *.flac)"));
    if (path.isEmpty()) return;
    audio_zone->set_path(path);
    _set_audio(path);
}

// The picture is decoded first and base_project changes only if that succeeds, so a refused file
// leaves the previous cover, palette and preview as they were.
void FreeMainWindow::_set_image(const QString& path) {
    // A cover is refused when it arrives, not later under the preview; the decoded picture stays in
    // the renderer's cover cache for the preview.
    try {
        const _WaitCursor wait;
        render::load_cover(_path(path).string());
    } catch (const std::exception& error) {
        // image_path still holds the earlier cover at this point, so the zone goes back to it, or
        // to the drop text if there was none.
        if (base_project.image_path)
            cover_zone->set_path(QString::fromStdU16String(base_project.image_path->u16string()));
        else
            cover_zone->clear_path(_t("drop"));
        QMessageBox::warning(this, _t("cover_error"), with_detail(_t("cover_unreadable"), QString::fromUtf8(error.what())));
        return;
    }
    _clear_export_end();
    base_project.image_path = _path(path);
    cover_zone->set_path(path);
    // Must follow the assignment of image_path, since the palette button takes its colours from
    // there.
    _show_cover_palette();
    _refresh_preview();
    _update_export_state();
}

// Unlike a cover, a song is stored in base_project before it has been examined. If the analysis
// fails, the path stays set and shown, but analysis stays null and the play button and timeline
// stay off.
void FreeMainWindow::_set_audio(const QString& path) {
    _clear_master_preview();
    _clear_export_end();

    base_project.audio_path = _path(path);
    audio_zone->set_path(path);

    title_edit->setText(title_from_song(path));  // runs _project_changed when the text changes

    player->setSource(QUrl::fromLocalFile(path));

    // From here until the new result arrives _refresh_preview returns at once, so the new song is
    // not drawn with the previous song's analysis.
    analysis.reset();
    play_button->setEnabled(false);
    timeline->setEnabled(false);
    timeline->setValue(0);
    time_label->setText(QStringLiteral("00:00 / 00:00"));
    export_button->setEnabled(false);

    try {
        std::shared_ptr<const models::AudioAnalysis> result;
        {
            // The inner block ends the wait cursor as soon as the analysis is done. If it throws,
            // the unwinding restores the cursor before the catch block runs.
            const _WaitCursor wait;
            // Analysed at the project's own frame rate. The result goes into a local first, so an
            // exception leaves analysis null; the finished data is const and shared with the
            // preview rather than copied.
            result = std::make_shared<const models::AudioAnalysis>(
                media::analyze_audio(*base_project.audio_path, base_project.fps));
        }
        analysis = std::move(result);
        play_button->setEnabled(true);
        timeline->setEnabled(true);
        create_master_button->setEnabled(true);
        original_button->setEnabled(true);
        master_status->setText(_t("audio_ready"));
        _update_time(0.0);  // the song's length shows before it plays
        _refresh_preview();
    } catch (const std::exception& error) {
        // The tool's own report on the file decides the reason; the media layer's words stay the detail.
        std::optional<media::SongProblem> problem;
        {
            // Again in its own block, so that the message box below does not open under a wait
            // cursor.
            const _WaitCursor wait;
            problem = media::diagnose_song(*base_project.audio_path);
        }
        QMessageBox::critical(this, _t("analysis_error"),
                              analysis_failure_text(language, problem, QString::fromUtf8(media::reported_message(error))));
    }

    // Both calls run after a success and after a failure alike. _update_export_state comes last
    // because it reads analysis and best_clip.
    _find_best_moment();
    _update_export_state();
}

// Returns before touching the setting when the code is already the one shown; otherwise it stores
// the choice and then retexts the window. The code is expected to be one from LANGUAGES, as it is
// when it comes from the buttons.
void FreeMainWindow::_set_language(const std::string& code) {
    if (code == language) return;
    language = code;
    settings.setValue(QStringLiteral("language"), _qt(code));
    // A click has already checked its button; this keeps a call from code in step with the row.
    for (QPushButton* button : language_buttons)
        if (button->property("languageCode").toString() == _qt(code)) button->setChecked(true);
    _apply_language();
}

// Sets the texts again on the existing widgets, so the loaded files, typed texts and selections
// survive. A translated widget added to _build needs its line here too, or it keeps the language
// it was built in.
void FreeMainWindow::_apply_language() {
    language_label->setText(_t("language"));
    files_group->setTitle(_t("files"));
    identity_group->setTitle(_t("identity"));
    visualizer_group->setTitle(_t("visualizer"));
    color_group->setTitle(_t("color"));
    master_group->setTitle(_t("master_group"));
    export_group->setTitle(_t("export_group"));

    cover_zone->title_label->setText(_t("cover"));
    audio_zone->title_label->setText(_t("audio"));
    // The drop text is renewed only in an empty zone; a zone with a file goes on showing that
    // file's path.
    if (!base_project.image_path) cover_zone->clear_path(_t("drop"));
    if (!base_project.audio_path) audio_zone->clear_path(_t("drop"));
    _apply_lyrics_language();

    title_label->setText(_t("title"));
    artist_label->setText(_t("artist"));

    master_note->setText(_t("master_note"));
    create_master_button->setText(_t("create_master"));
    original_button->setText(_t("original"));
    master_button->setText(_t("master"));
    stop_button->setText(_t("stop"));
    level_match_box->setText(_t("level_match"));
    // With a song loaded but no master preview yet, neither branch applies and the status keeps
    // the text it had.
    if (!base_project.audio_path)
        master_status->setText(_t("master_load"));
    else if (master_preview_path)
        master_status->setText(_t("master_ready"));

    export_button->setText(_t("export_button"));
    _show_cover_palette();
    format_combo->setItemText(int(EXPORT_FORMATS.size()), _t("all_formats"));
    _apply_clip_language();

    // Asks the player for its state, so a song that is playing keeps "pause" rather than falling
    // back to "play".
    play_button->setText(_t(player->playbackState() == QMediaPlayer::PlayingState ? "pause" : "play"));
    _apply_key_texts();
}

// Uses the language of the moment. The returned text does not follow a later change, which is why
// _apply_language has to ask for each one again.
QString FreeMainWindow::_t(std::string_view key, const TextValues& values) const {
    return translate(language, key, values);
}

void FreeMainWindow::_select_product(const std::string& product_id) {
    selected_product_id = product_id;
    _refresh_preview();
    _update_export_state();
}

// Labels and colours the one palette button whose look depends on the project. It runs again when
// the cover changes, for the colours, and when the language changes, for the label.
void FreeMainWindow::_show_cover_palette() {
    const auto from_cover = std::find_if(models::PALETTES.begin(), models::PALETTES.end(), [](const models::Palette& p) {
        return p.id == models::FROM_COVER_PALETTE_ID;
    });
    // Relies on palette_buttons having the same order as PALETTES, and on PALETTES holding an
    // entry with FROM_COVER_PALETTE_ID.
    QPushButton* button = palette_buttons[std::size_t(from_cover - models::PALETTES.begin())];
    button->setText(_t("from_cover"));
    // A cover takes precedence; without one the colours come from the background video. If neither
    // source yields any, the button shows the palette's own spectrum.
    const auto colours = base_project.image_path ? models::cover_colours(*base_project.image_path)
                                                 : media::background_video_colours(base_project, from_cover->id);
    button->setStyleSheet(_palette_style(colours ? colours->spectrum : from_cover->spectrum));
}

// Leaves the export buttons alone, since the palette is not among the things _update_export_state
// looks at.
void FreeMainWindow::_select_palette(const std::string& palette_id) {
    selected_palette_id = palette_id;
    _refresh_preview();
}

void FreeMainWindow::_project_changed() {
    base_project.title = title_edit->text().toStdString();
    base_project.artist = artist_edit->text().toStdString();
    _refresh_preview();
}

void FreeMainWindow::_set_export_format(int index) {
    // Reads the format id from the entry's data, because the label of the last entry changes with
    // the language.
    choose_export_format(base_project, format_combo->itemData(index).toString().toStdString());
    _refresh_preview();
}

// The product and palette ids are kept apart from base_project and applied anew on each call. The
// two text fields are read again here, so the result is up to date even if no textChanged has run.
models::Project FreeMainWindow::_configured_project() {
    base_project.title = title_edit->text().toStdString();
    base_project.artist = artist_edit->text().toStdString();
    return models::apply_product(base_project, selected_product_id, selected_palette_id,
                                 media::background_video_colours(base_project, selected_palette_id));
}

void FreeMainWindow::_refresh_preview() {
    // Before a song is analysed there is nothing to draw. This check also lets the handlers call
    // in freely, for example when the title is typed first.
    if (!analysis) return;
    try {
        models::Project project = _configured_project();
        // Looked up before project is moved into configure, because the preset id is read from it.
        const models::VisualizerPreset& preset = models::get_preset(project.preset_id);
        preview->configure(std::move(project), preset, analysis);
        // An empty message clears what an earlier failure left under the preview.
        _show_preview_failure({});
    } catch (const std::exception& error) {
        // The failure is shown under the preview and goes no further, so callers such as
        // _set_image carry on and still update the export buttons.
        _show_preview_failure(QString::fromUtf8(media::reported_message(error)));
    }
}

// Handles errors as _refresh_preview does: a frame that cannot be drawn leaves a message, and the
// next position that works removes it. Qt does not support exceptions that leave a slot, so they
// have to be caught here.
void FreeMainWindow::_preview_set_position(double seconds) {
    try {
        preview->set_position(seconds);
        _show_preview_failure({});
    } catch (const std::exception& error) {
        _show_preview_failure(QString::fromUtf8(media::reported_message(error)));
    }
}

void FreeMainWindow::_show_preview_failure(const QString& message) {
    preview_status->setText(message);
    preview_status->setVisible(!message.isEmpty());
}

void FreeMainWindow::_update_export_state() {
    // The export handlers forget the worker when it reports its end, so a held worker is a running one.
    export_button->setEnabled(export_enabled(analysis != nullptr, base_project.image_path.has_value(),
                                             base_project.audio_path.has_value(), export_thread != nullptr));
    // The clip needs all that the full export needs and a best_clip as well. With the full export
    // possible but no clip found, export_button is on and this one is off. It reads the state set
    // just above, so the order of the two calls matters.
    export_clip_button->setEnabled(export_button->isEnabled() && best_clip.has_value());
}

}  // namespace tarvik::ui
