// Keyboard use of FreeMainWindow: the shortcuts and the tooltips that name them, the tab order
// through the panel, arrow keys in the gallery and palettes, and the panel following the focus.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <functional>

#include "media/export_thread.h"
#include "ui/drop_zone.h"
#include "ui/free_window.h"
#include "ui/transport_rules.h"

namespace tarvik::ui {

namespace {

// Gives the window its keyboard control, mostly by calling the methods its buttons use.
// _build_keys makes the shortcuts, links the tab order and installs the event filter, so it must
// run after the widgets it names exist. The arrows have two meanings: Left and Right seek in the
// song, but while a gallery or palette button has the focus, eventFilter claims all four arrows to
// move the choice. _apply_key_texts can be called again to set the tooltips anew.
constexpr double SEEK_STEP_SECONDS = 5.0;

// The window owns the action. It sits in no menu, so addAction is what makes its shortcut work.
QAction* _shortcut(FreeMainWindow& window, const QKeySequence& keys, std::function<void()> run) {
    auto* action = new QAction(&window);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    QObject::connect(action, &QAction::triggered, &window, std::move(run));
    return action;
}

bool _is_arrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

}  // namespace

void FreeMainWindow::_build_keys() {
    // A text field keeps Space, M, the arrows and Home for itself: Qt asks the focus widget first.
    play_action = _shortcut(*this, Qt::Key_Space, [this] {
        // The shortcut fires whatever state the button is in, so the button's own lock is checked
        // here.
        if (play_button->isEnabled()) _toggle_playback();
    });
    seek_back_action = _shortcut(*this, Qt::Key_Left, [this] { _seek_by(-SEEK_STEP_SECONDS); });
    seek_forward_action = _shortcut(*this, Qt::Key_Right, [this] { _seek_by(SEEK_STEP_SECONDS); });
    // Back by the whole position is the start.
    seek_start_action = _shortcut(*this, Qt::Key_Home, [this] { _seek_by(-double(player->position()) / 1000.0); });
    open_cover_action = _shortcut(*this, QKeySequence(Qt::CTRL | Qt::Key_O), [this] { _browse_image(); });
    open_song_action =
        _shortcut(*this, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this] { _browse_audio(); });
    export_action = _shortcut(*this, QKeySequence(Qt::CTRL | Qt::Key_E), [this] {
        if (export_button->isEnabled()) _export();
    });
    // Needs no check of its own: without a mastered sample _switch_master_ab returns at once.
    ab_action = _shortcut(*this, Qt::Key_M, [this] { _toggle_master_ab(); });
    cancel_export_action = _shortcut(*this, Qt::Key_Escape, [this] { _confirm_cancel_export(); });

    // Top to bottom through the panel, then the transport.
    std::vector<QWidget*> chain(language_buttons.begin(), language_buttons.end());
    chain.insert(chain.end(), {title_edit, artist_edit});
    chain.insert(chain.end(), card_buttons.begin(), card_buttons.end());
    chain.insert(chain.end(), palette_buttons.begin(), palette_buttons.end());
    chain.insert(chain.end(), {create_master_button, original_button, master_button, stop_button, clip_length_combo,
                               clip_earlier_button, clip_later_button, thumbnail_box, export_button,
                               export_clip_button, play_button, timeline});
    // setTabOrder links two widgets at a time, so the chain is laid pair by pair. The cancel
    // button is added later, when the first export makes it.
    for (std::size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);

    for (QPushButton* button : card_buttons) button->installEventFilter(this);
    for (QPushButton* button : palette_buttons) button->installEventFilter(this);

    focus_follow_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // now is null when the focus leaves the application. The ancestor test keeps the
        // transport, which lies outside the panel, from scrolling it.
        if (now != nullptr && panel_scroll->widget()->isAncestorOf(now)) panel_scroll->ensureWidgetVisible(now);
    });

    _apply_key_texts();
}

void FreeMainWindow::_apply_key_texts() {
    play_button->setToolTip(_t("tip_play"));
    timeline->setToolTip(_t("tip_timeline"));
    // The zones' own tooltip is the chosen file's path; the shortcut goes on the title.
    cover_zone->title_label->setToolTip(_t("tip_cover"));
    audio_zone->title_label->setToolTip(_t("tip_audio"));
    export_button->setToolTip(_t("tip_export"));
    original_button->setToolTip(_t("tip_ab"));
    master_button->setToolTip(_t("tip_ab"));
    // This button is missing until the first export, and is then made with its tooltip.
    if (export_cancel_button) export_cancel_button->setToolTip(_t("tip_cancel"));
}

void FreeMainWindow::_seek_by(double seconds) {
    if (!analysis || !timeline->isEnabled()) return;
    // The player counts in milliseconds. In a 200 s song, 5 s forward from 198 s stops at 200, and
    // 5 s back from 3 s stops at 0.
    const double target = std::clamp(double(player->position()) / 1000.0 + seconds, 0.0, analysis->duration);
    _seek_seconds(target);
    // Without the blocker the new slider value could come back as a second seek.
    const QSignalBlocker blocker(timeline);
    timeline->setValue(timeline_value(target, analysis->duration));
}

void FreeMainWindow::_toggle_master_ab() {
    if (master_ab_active == "master")
        _play_master_original();
    else
        _play_master_result();
}

void FreeMainWindow::_confirm_cancel_export() {
    if (!export_thread) return;
    QMessageBox box(QMessageBox::Question, _t("cancel_export"), _t("cancel_export_body"), QMessageBox::NoButton,
                    this);
    QPushButton* stop = box.addButton(_t("cancel_export_yes"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(_t("cancel_export_no"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    // Escape opens this question, so pressing it again must keep the export and not stop it.
    box.setEscapeButton(keep);
    box.exec();
    // The export may have ended while the question was open.
    if (box.clickedButton() == stop && export_thread) export_thread->requestInterruption();
}

// Qt sends ShortcutOverride to the focused widget before it tries the shortcuts. Accepting that
// one makes the arrow return as a KeyPress, and the choice moves on this second event.
bool FreeMainWindow::eventFilter(QObject* watched, QEvent* event) {
    const bool arrow_event = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (!arrow_event) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() != Qt::NoModifier || !_is_arrow(key->key())) return QMainWindow::eventFilter(watched, event);
    // The palettes are only the fallback here; a watched object in neither row is turned away by
    // the end() test below.
    const std::vector<QPushButton*>& row =
        std::find(card_buttons.begin(), card_buttons.end(), watched) != card_buttons.end() ? card_buttons
                                                                                           : palette_buttons;
    const auto at = std::find(row.begin(), row.end(), watched);
    if (at == row.end()) return QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();  // the key comes here as a key press instead of seeking
        return true;
    }
    const bool back = key->key() == Qt::Key_Left || key->key() == Qt::Key_Up;
    const auto index = std::distance(row.begin(), at);
    // Signed, because the step can reach -1 before the clamp. In a row of five, Right at index 4
    // gives 5 and is held at 4, so nothing moves; Up at index 2 gives 1.
    const auto next = std::clamp<std::ptrdiff_t>(index + (back ? -1 : 1), 0, std::ptrdiff_t(row.size()) - 1);
    if (next != index) {
        row[std::size_t(next)]->setFocus(Qt::TabFocusReason);
        // The click chooses the item just as the mouse would, so focus and choice move together.
        row[std::size_t(next)]->click();
    }
    // Taken even at the ends of the row, or the button's own arrow handling could move the focus
    // elsewhere.
    return true;
}

}  // namespace tarvik::ui
