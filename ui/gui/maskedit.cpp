/*
 * Connects a QLineEdit to a state machine that holds the text, caret and selection. A key is
 * handled in three steps: syncFromWidget copies the widget's caret and selection into core_, core_
 * works out the new state and an outcome, and show writes the state back and reports changes and
 * date errors. Without the first step core_ would edit at an outdated position. Unmanaged fields
 * bypass this and take keys like a plain line edit. Messages and post functions that follow a loss
 * of focus wait for the event loop, and two flags keep them from nesting.
 */
#include "ui/gui/maskedit.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "base/errlog.h"
#include "ui/gui/dialog.h"
#include "ui/gui/windows.h"

namespace vd::ui {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }
}  // namespace

MaskedEdit::MaskedEdit(QWidget* parent) : QLineEdit(parent) {
    openUrl = [](const QUrl& u) { QDesktopServices::openUrl(u); };
    // The standard menu's paste/delete would bypass the picture; the keys do the same work.
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    core_.initText("", "");
    afterInit();
}

void MaskedEdit::afterInit() {
    if (core_.pictureFunctionsRemoved() && !core_.isEmail()) QW_ERRLOG(kPictureFunctionNote);
    // The limit is set before the text, because QLineEdit cuts a text to the limit in force: one
    // left from a narrower picture would shorten the new value. 32767 is the default of QLineEdit.
    setMaxLength(core_.width() > 0 ? core_.width() : 32767);
    QLineEdit::setText(q(core_.text()));
    setCursorPosition(0);
}

void MaskedEdit::initText(const QString& value, const QString& picture) {
    core_.initText(s(value), s(picture));
    afterInit();
}
void MaskedEdit::initDate(Date value) {
    core_.initDate(value);
    afterInit();
}
void MaskedEdit::initNumber(double value, const QString& picture) {
    core_.initNumber(value, s(picture));
    afterInit();
}
void MaskedEdit::initLogical() {
    core_.initLogical();
    afterInit();
}

void MaskedEdit::setUnmanaged(int width) {
    core_.initUnmanaged(width);
    setMaxLength(width > 0 ? width : 32767);
}

void MaskedEdit::setFieldText(const QString& text) {
    if (core_.kind() == MaskKind::Unmanaged) {
        QLineEdit::setText(text);
        return;
    }
    core_.setText(s(text));
    MaskOutcome o;
    // Compared before show overwrites the widget: writing the text already shown reports nothing,
    // while a different one is reported just as typing is.
    o.changed = QLineEdit::text() != q(core_.text());
    show(o);
}

// The widget's caret and selection (moved by the mouse or by Qt) into the state machine.
void MaskedEdit::syncFromWidget() {
    core_.setReadOnly(isReadOnly());
    if (hasSelectedText()) {
        int a = selectionStart(), b = selectionEnd();
        // The direction of the selection is kept: with characters 2 to 5 selected and the cursor
        // at 2, core_ gets (5, 2), otherwise (2, 5).
        if (cursorPosition() == a) core_.setSelection(b, a);
        else core_.setSelection(a, b);
    } else {
        core_.setCaret(cursorPosition());
    }
}

void MaskedEdit::show(const MaskOutcome& o) {
    QString t = q(core_.text());
    // QLineEdit::setText drops the selection and moves the cursor to the end, so the text must be
    // written before the caret is placed.
    if (QLineEdit::text() != t) QLineEdit::setText(t);
    if (core_.hasSelection()) {
        int a = core_.selFrom(), b = core_.selTo();
        // A negative length puts the cursor at the left end: 2 to 5 with the caret at 2 becomes
        // setSelection(5, -3).
        if (core_.caret() == a) setSelection(b, a - b);
        else setSelection(a, b - a);
    } else {
        setCursorPosition(std::min<int>(core_.caret(), t.size()));
    }
    if (o.changed) report();
    if (!o.errorText.empty()) reportDateError(o.errorText);
}

// An impossible date: the message names it, the text stays, and the focus comes back to the
// field for the correction.
void MaskedEdit::reportDateError(const std::string& text) {
    // While the message is open, a focus change or a waiting timer may ask for another one; the
    // flag turns these down.
    if (reporting_) return;
    reporting_ = true;
    QPointer<MaskedEdit> self(this);
    messageBox(QStringLiteral("Fehler"), q(text), MsgIcon::Critical);
    // The field may have been deleted while the message was open, and its members must not be
    // touched then.
    if (!self) return;
    reporting_ = false;
    if (QWidget* w = window()) w->activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void MaskedEdit::report() {
    // QLineEdit::setText, which show uses, clears the modified flag, so it is set again here.
    setModified(true);
    if (QWidget* dlg = window(); dlg && dlg != this && ctrlId(this) >= 0)
        postMessage(dlg, WM_COMMAND, makeWParam(ctrlId(this), EN_CHANGE),
                    reinterpret_cast<qintptr>(this));
    emit fieldChanged();
    // Number fields run the post function here, after the change; focusOutEvent returns early for
    // them, so leaving the field does not run it again.
    if (core_.kind() == MaskKind::Number && postFunction) postFunction(QLineEdit::text());
}

void MaskedEdit::keyPressEvent(QKeyEvent* e) {
    if (core_.kind() == MaskKind::Unmanaged) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    syncFromWidget();
    // Other modifiers, such as the one for the numeric keypad, are dropped, so that the exact
    // comparisons below also hold for keys pressed there.
    const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int k = e->key();
    MaskOutcome o;
    QWidget* dlg = window();
    // Undo goes to core_, since the undo of QLineEdit would change the widget's text without core_
    // knowing.
    if ((k == Qt::Key_Z && mods == Qt::ControlModifier) ||
        (k == Qt::Key_Backspace && mods == Qt::AltModifier)) {
        o = core_.undo();
    } else if (e->matches(QKeySequence::Paste) || (k == Qt::Key_Insert && mods == Qt::ShiftModifier)) {
        o = core_.paste(s(QApplication::clipboard()->text()));
    } else if (e->matches(QKeySequence::Cut)) {
        if (hasSelectedText()) QApplication::clipboard()->setText(selectedText());
        o = core_.cut();
    } else if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll) ||
               (mods & Qt::ShiftModifier && (k == Qt::Key_Left || k == Qt::Key_Right ||
                                             k == Qt::Key_Home || k == Qt::Key_End))) {
        // The selection changes in the widget alone; syncFromWidget brings it into core_ when the
        // next key arrives.
        QLineEdit::keyPressEvent(e);  // selecting and copying change nothing
        return;
    } else if (k == Qt::Key_Tab || k == Qt::Key_Backtab) {
        focusNextPrevChild(k == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
        return;
    } else {
        std::optional<MaskKey> mk;
        switch (k) {
        case Qt::Key_Backspace: mk = MaskKey::Backspace; break;
        case Qt::Key_Delete: mk = MaskKey::Delete; break;
        case Qt::Key_Home: mk = MaskKey::Home; break;
        case Qt::Key_End: mk = MaskKey::End; break;
        case Qt::Key_Left: mk = MaskKey::Left; break;
        case Qt::Key_Right: mk = MaskKey::Right; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: mk = MaskKey::Enter; break;
        case Qt::Key_Escape: mk = MaskKey::Escape; break;
        case Qt::Key_Insert: mk = MaskKey::Insert; break;
        default: break;
        }
        if (mk) {
            o = core_.key(*mk);
        } else if (!e->text().isEmpty() && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            o = core_.typeText(s(e->text()));
        } else {
            // An ignored key event goes on to the parent widget, so a key such as F5, which has no
            // text, is left to the dialog.
            e->ignore();
            return;
        }
    }
    e->accept();
    show(o);
    if (o.cancel && dlg && dlg != this) postMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    if (o.enter) {
        if (enterFunction && enterFlag) {
            enterFunction(QLineEdit::text(), this);
        } else if (dlg && dlg != this) {
            // Without an active enter function, Enter acts as in a dialog: the first default
            // button found that has an id of 0 or more gets its command, and the search ends.
            for (QPushButton* b : dlg->findChildren<QPushButton*>())
                if (b->isDefault() && ctrlId(b) >= 0) {
                    postMessage(dlg, WM_COMMAND, ctrlId(b), reinterpret_cast<qintptr>(b));
                    break;
                }
        }
    }
}

void MaskedEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (core_.kind() == MaskKind::Unmanaged) return;
    syncFromWidget();
    std::string before = core_.text();
    core_.focusIn();
    if (preFunction) preFunction(QLineEdit::text());
    MaskOutcome o;
    o.changed = core_.text() != before;
    show(o);
}

void MaskedEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (core_.kind() == MaskKind::Unmanaged || core_.kind() == MaskKind::Number) return;
    MaskOutcome o = core_.focusOut();
    // Another window coming up (a message, a menu) is no leaving: the date is judged when the
    // user moves on from it, or when the window saves.
    const bool leaving = e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
    const std::string error = o.errorText;
    // Emptied so that show updates the text without opening the message inside the focus event;
    // the saved copy is used below.
    o.errorText.clear();
    show(o);
    if (leaving && !error.empty() && !reporting_) {
        // After the focus change is done, so that the message does not run inside it.
        QTimer::singleShot(0, this, [self = QPointer<MaskedEdit>(this), error] {
            // Checked again, because the field may be gone or its date corrected by the time this
            // runs.
            if (self && !self->core_.dateError().empty()) self->reportDateError(error);
        });
    }
    if (postFunction && !inPost_) QTimer::singleShot(0, this, [this] { runPostOnce(); });
}

// A post function that opens a window or moves the focus can cause another focusOutEvent; inPost_
// keeps that from starting it again while it is still running.
void MaskedEdit::runPostOnce() {
    if (inPost_ || !postFunction) return;
    inPost_ = true;
    postFunction(QLineEdit::text());
    inPost_ = false;
}

void MaskedEdit::mousePressEvent(QMouseEvent* e) {
    QLineEdit::mousePressEvent(e);
    if (core_.kind() == MaskKind::Date && !hasSelectedText()) {
        core_.clicked(cursorPosition());
        show({});
    }
}

void MaskedEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    if (core_.kind() != MaskKind::Text) {
        QLineEdit::mouseDoubleClickEvent(e);
        return;
    }
    if (enterFunction) enterFunction(QLineEdit::text(), this);
    // The text is read only after enterFunction, which may have replaced it, so that the range
    // fits. A word from 3 to 8 selects 5 characters.
    WordTarget w = wordAt(s(QLineEdit::text()), cursorPositionAt(e->pos()));
    setSelection(w.from, w.to - w.from);
    if (!w.url.empty() && openUrl) openUrl(QUrl(q(w.url)));
    e->accept();
}

bool MaskedEdit::event(QEvent* e) {
    // Tab and Shift+Tab reach keyPressEvent; the field asks for all keys.
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // QWidget::event would use Tab to move the focus before keyPressEvent saw it; returning
        // true ends the handling here.
        if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
            keyPressEvent(ke);
            return true;
        }
    }
    return QLineEdit::event(e);
}

bool checkDateFields(QWidget* window) {
    if (!window) return true;
    for (MaskedEdit* m : window->findChildren<MaskedEdit*>()) {
        // Read-only fields are passed over, since the user could not correct a date there and
        // would be stopped at each attempt.
        if (m->core().kind() != MaskKind::Date || m->isReadOnly()) continue;
        const std::string error = m->core().dateError();
        if (error.empty()) continue;
        m->reportDateError(error);
        return false;
    }
    return true;
}

}  // namespace vd::ui
