/*
 * Shows the note of an address in a modeless window where it can be read, edited, imported,
 * exported, sorted, formatted and searched. DOADRESSNOTIZ looks for a window already serving the
 * record, loads the note through a NoteSession, builds the window, enters it in the note-window
 * table and hands the content to start. Later commands arrive as messages in OnCOMMAND; the text
 * stays read-only until enterEdit succeeds, and saveNow writes it. The document's modified flag
 * stands for unsaved input, so code that fills the editor has to clear it. One search window
 * serves all notes and is passed on when its note closes.
 */
#include "notes/gui/notiz.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "app/globals.h"
#include "app/notiztable.h"
#include "app/timeouts.h"
#include "base/settings.h"
#include "notes/notiz.h"
#include "ui/gui/formrows.h"
#include "ui/gui/desktop.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/samerecord.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"
#include "ui/gui/pendinginput.h"
#include "ui/gui/services.h"

namespace vd::ui {
namespace {

constexpr const char* kTemplate = "P_INFO";
constexpr const char* kQuestionTemplate = "NOTIZSPEICH";
constexpr const char* kSearchTemplate = "SUCHNOTIZ";
constexpr const char* kSearchHandle = "hsuchnotiz";
constexpr const char* kQuestionHandle = "hnotizspei";
// Shared by the note, question and search windows, so they run on the same time-out.
constexpr int kTicks = 900;
constexpr int kEdit = 102, kLabel = 104, kRowCtl = 150, kStop0 = 1001;
// The ids name menu actions, and C_BEENDEN, C_ABBRECHEN and C_EDIT also name buttons. noteAction
// finds an action by its ctrlId property, control finds a button, so enabling one does not touch
// the other.
enum : int {
    C_BEENDEN = 112, C_ABBRECHEN = 113, C_EDIT = 114, C_CUT = 115, C_COPY = 116, C_PASTE = 117,
    C_IMPORT = 118, C_EXPORT = 119, C_SORT = 121, C_PRINT = 122, C_FORMAT = 123, C_SAVE = 125,
    C_SEARCH = 130, C_BAR = 301,
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The open note windows in opening order (for cascading and for the search window).
std::vector<QPointer<QWidget>>& openNotes() {
    // A QPointer turns null when its window is deleted, so entries can be null and users of the
    // list have to check before they dereference one.
    static std::vector<QPointer<QWidget>> list;
    return list;
}

QString rawText(const QPlainTextEdit* e) {
    // toRawText keeps non-breaking spaces, which toPlainText would turn into ordinary blanks. Each
    // separator is replaced by exactly one '\n', so positions in the result equal positions in the
    // document.
    QString t = e->document()->toRawText();
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    t.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return t;
}

QString selectionText(const QTextCursor& c) {
    // Qt returns line breaks in a selection as U+2029. Without the replacement an export or a sort
    // of the selection would see one single line.
    QString t = c.selectedText();
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    t.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return t;
}

// A missing entry reads as 0, so the button bar is off until the user has switched it on.
bool buttonBarOn() { return GETPVPROFINT("Optionen", "Buttons", 0, G().INIDATEI) == 1; }

// ---- the tab ruler -------------------------------------------------------------------------

class RulerBar : public QWidget {
public:
    explicit RulerBar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(15);
        setMouseTracking(true);
        setObjectName(QStringLiteral("ruler"));
    }
    // Positions in pixels. applyStops of the note window replaces them; a finished drag changes
    // them here first and then reports them through changed.
    std::vector<int> stops;
    int limit = 0;  // right edge of the edit control's client area
    std::function<void(const std::vector<int>&)> changed;

    // Maps a stop to its x in the ruler: stop 100 is drawn at 105. Stops beyond the edge are held
    // at width - 4, for example 396 in a ruler 400 wide, so that they can still be seen and
    // grabbed.
    int markerX(int stop) const { return std::clamp(4 + stop + 1, 4, width() - 4); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().button());
        int prev = -100;
        for (int s : stops) {
            const int x = markerX(s);
            // Markers no more than 3 pixels apart overlap, so the later one gets the stronger text
            // colour. Several stops clamped to the right edge share one x and show this way. The
            // start value -100 keeps the first marker from counting as crowded.
            const QColor c = x - prev <= 3 ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Dark);
            p.fillRect(QRect(x - 1, 4, 3, 8), c);
            prev = x;
        }
        if (drag_ >= 0) p.fillRect(QRect(dragX_ - 1, 0, 3, height()), palette().color(QPalette::Highlight));
    }
    void mousePressEvent(QMouseEvent* e) override {
        const int x = int(e->position().x());
        // The first marker within 6 pixels of the mouse is taken, even if a later one is nearer.
        // Only its index is kept; stops does not change until the button is released.
        for (size_t i = 0; i < stops.size(); ++i)
            if (std::abs(markerX(stops[i]) - x) <= 6) {
                drag_ = int(i);
                dragX_ = x;
                setCursor(Qt::SizeHorCursor);
                update();
                return;
            }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (drag_ < 0) return;
        dragX_ = int(e->position().x());
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (drag_ < 0) return;
        // limit is set from the editor's viewport width; as long as it has no usable value, the
        // ruler's own width bounds the drag.
        const int right = limit > 10 ? limit : width();
        const int x = std::clamp(int(e->position().x()), 10, right);
        // Reverses markerX: a marker dropped at 105 gives stop 100. With x held at 10 or more, the
        // smallest stop is 5.
        stops[size_t(drag_)] = x - 5;
        // A marker may be dragged past its neighbours: moving 100 to 200 in {50, 100, 150} gives
        // {50, 150, 200}. The index in drag_ means nothing after sorting and is cleared next.
        std::sort(stops.begin(), stops.end());
        drag_ = -1;
        unsetCursor();
        update();
        // The receiver gets a reference to stops itself and may replace it during the call, as the
        // note window does through applyStops. It has to read the argument before that.
        if (changed) changed(stops);
    }

private:
    int drag_ = -1, dragX_ = 0;
};

// ---- the edit control ----------------------------------------------------------------------

class NoteEdit : public QPlainTextEdit {
public:
    explicit NoteEdit(QWidget* parent) : QPlainTextEdit(parent) {
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setTabChangesFocus(false);
        // With the bar permanently shown, the viewport width does not jump as the text grows. The
        // ruler's limit and the spreading of stops on import are taken from that width.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    // Set by enterEdit and off while the import chooser is open. As long as it is false, local
    // files dropped or pasted are refused.
    bool acceptFiles = false;
    std::function<void(const QStringList&)> onFiles;
    std::function<void(const QUrl&)> onLink;

    // Characters of the document (without the final paragraph end).
    qsizetype length() const { return document()->characterCount() - 1; }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Backtab) {
            // Shift+Tab: to just before the nearest tab on the left.
            QTextCursor c = textCursor();
            QTextCursor hit = document()->find(QStringLiteral("\t"), c.position(), QTextDocument::FindBackward);
            // In "a\tb\tc" the caret goes from 5 to 3 and then to 1. The text is not altered, and
            // the key ends here even when there is no tab to the left.
            if (!hit.isNull() && hit.selectionStart() < c.position()) {
                c.setPosition(hit.selectionStart());
                setTextCursor(c);
            }
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // The base class runs first because it selects the word under the mouse; linkAt starts
        // from that selection and returns the range of the whole link.
        QPlainTextEdit::mouseDoubleClickEvent(e);
        QTextCursor c = textCursor();
        // UTF-16 units are what QTextCursor counts in, so the offsets of the hit can be used as
        // positions without conversion.
        const std::u16string text = toPlainText().toStdU16String();
        auto hit = notes::linkAt(text, size_t(c.selectionStart()), size_t(c.selectionEnd()));
        if (!hit) return;
        c.setPosition(int(hit->start));
        c.setPosition(int(hit->start + hit->length), QTextCursor::KeepAnchor);
        setTextCursor(c);
        // A hit without a URL is only selected, not opened.
        if (!hit->url.empty() && onLink) onLink(QUrl(qs(hit->url)));
    }
    // Web addresses are left out and null data gives an empty list; in both cases the callers pass
    // the event on to the base class as ordinary text.
    static QStringList localFiles(const QMimeData* m) {
        QStringList files;
        if (m && m->hasUrls())
            for (const QUrl& u : m->urls())
                if (u.isLocalFile()) files << u.toLocalFile();
        return files;
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (!localFiles(e->mimeData()).isEmpty()) {
            if (acceptFiles) e->acceptProposedAction();
            else e->ignore();
            return;
        }
        QPlainTextEdit::dragEnterEvent(e);
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        // Has to decide as dragEnterEvent does, because Qt asks again while the mouse moves and
        // the base class would otherwise answer for files.
        if (!localFiles(e->mimeData()).isEmpty()) {
            if (acceptFiles) e->acceptProposedAction();
            else e->ignore();
            return;
        }
        QPlainTextEdit::dragMoveEvent(e);
    }
    // Dropped files go in at the caret, whole, without the clipboard.
    void dropEvent(QDropEvent* e) override {
        const QStringList files = localFiles(e->mimeData());
        if (!files.isEmpty()) {
            if (acceptFiles && onFiles) {
                e->acceptProposedAction();
                onFiles(files);
            } else {
                e->ignore();
            }
            return;
        }
        QPlainTextEdit::dropEvent(e);
    }
    bool canInsertFromMimeData(const QMimeData* source) const override {
        if (source->hasUrls() && acceptFiles) return true;
        return QPlainTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override {
        // Pasted local files go in with their contents through onFiles. If files are not accepted,
        // nothing is inserted, not even their paths as text. URLs that are not local files fall
        // through to the text branch.
        if (source->hasUrls()) {
            QStringList files;
            for (const QUrl& u : source->urls())
                if (u.isLocalFile()) files << u.toLocalFile();
            if (!files.isEmpty()) {
                if (acceptFiles && onFiles) onFiles(files);
                return;
            }
        }
        if (isReadOnly() || !source->hasText()) return;
        QString t = source->text();
        // The selection is about to be replaced, so its length counts as free. With a limit of
        // 100, 95 characters in the note and 10 of them selected, 15 may come in.
        const qsizetype room = qsizetype(notes::kNoteLimit) - length() + textCursor().selectedText().size();
        // room is negative when the note is already longer than the limit; the lower bound turns
        // that into an empty insertion.
        if (t.size() > room) t.truncate(std::max<qsizetype>(0, room));
        textCursor().insertText(t);
        ensureCursorVisible();
    }
};

// ---- the note window -------------------------------------------------------------------------

class SuchNotizDialog;
QWidget* openSearch(QWidget* note);
void searchFollows(QWidget* closingNote);

// One note window, owner of its record's session until OnDESTROY. OnINITDIALOG leaves it read-only
// and wired up, start fills and shows it, enterEdit unlocks it, and closeNow or discard ends it.
class NotizDialog : public Dialog {
public:
    NotizDialog(uint32_t record, std::unique_ptr<notes::NoteSession> session)
        : record_(record), session_(std::move(session)) {}

    uint32_t record() const { return record_; }
    const QString& titleText() const { return title_; }
    // The cast relies on the P_INFO template creating control 102 as a NoteEdit.
    NoteEdit* edit() const { return static_cast<NoteEdit*>(control(this, kEdit)); }
    bool editing() const { return session_ && session_->editing(); }
    // Covers the text and the tab stops, because a ruler drag sets the same flag. A mere change of
    // window size is tracked in layoutChanged_ instead.
    bool changed() const { return edit() && edit()->document()->isModified(); }

    void start(const notes::NoteContent& c, const std::string& timeoutName) {
        setCommandTimeout(timeoutName, kTicks);
        title_ = qs(c.title());
        setWindowTitle(title_);
        NoteEdit* e = edit();
        e->setPlainText(qs(c.text));
        // A stored size counts only if both sides exceed 50 pixels; otherwise the window opens at
        // 620 by 420.
        if (c.layout && c.layout->width > 50 && c.layout->height > 50) resize(c.layout->width, c.layout->height);
        else resize(620, 420);
        const int editWidth = std::max(100, width() - 40);
        // Stored stops win. Without them the defaults are derived from the expected editor width,
        // which is 580 for a window 620 wide, since the real layout does not exist before the
        // window is shown.
        stops_ = c.layout && !c.layout->stops.empty() ? notes::fillStops(c.layout->stops)
                                                       : notes::defaultStops(editWidth, !c.text.empty());
        applyStops();
        e->document()->setModified(false);
        // The session gets the text as the editor gives it back, the same form saveNow passes
        // later. c.text may differ from it, for instance in its line ends.
        if (session_) session_->shown(rawText(e).toStdString());
        e->moveCursor(QTextCursor::Start);
        // An empty note goes straight into edit mode. The command is posted, not sent, so that it
        // runs after start has finished and the window is visible.
        if (c.text.empty()) postMessage(this, WM_COMMAND, C_EDIT);
        // The watcher asks through these callbacks for the stored state and for unsaved input, and
        // reloads through the last one. Without a session the record counts as unchanged.
        watchRecord(
            this,
            {QStringLiteral("Die Notiz wurde an einem anderen Arbeitsplatz geändert."),
             QStringLiteral("Die Adresse dieser Notiz wurde an einem anderen Arbeitsplatz gelöscht.")},
            [this] { return session_ ? session_->storedState() : db::StoredState::AsLoaded; },
            [this] { return changed(); },
            [this] { reloadNote(); });
        auto& list = openNotes();
        // Dead entries go first because the list's size sets the cascade. With the main window at
        // (100, 50) and two notes open, the third is placed at (180, 170).
        std::erase_if(list, [](const QPointer<QWidget>& w) { return w.isNull(); });
        QPoint origin(60, 60);
        if (QWidget* m = mainWindowWidget()) origin = m->geometry().topLeft() + QPoint(40, 80);
        move(origin + QPoint(20, 20) * int(list.size()));
        list.emplace_back(this);
        Show();
        e->setFocus();
        // Set last: the resizing and showing above raise size events, and with ready_ already true
        // OnSIZE would take them for a layout change by the user.
        ready_ = true;
    }

    // Saves the text and the layout; true when written.
    bool saveNow() {
        // The window has to be listed in the note-window table to be allowed to save; a row
        // outside 1..kRows ends the attempt before the session is touched.
        const int row = HNOTIZ().rowOf(reinterpret_cast<std::uintptr_t>(this));
        if (row < 1 || row > NotizTable::kRows) {
            MODELESSMSG(QStringLiteral("Fehler beim Speichern der Notiz !"), 20);
            return false;
        }
        const std::string text = rawText(edit()).toStdString();
        notes::SaveOutcome r = session_->save(text, stops_, width(), height());
        // Changed here and at another workstation: the user decides, then again.
        db::Resolutions answers;
        // A loop, because the record can change once more while the question is open. answers
        // lives outside it and goes along with each repeated save. If the user gives no answer,
        // the method returns false and the text stays marked as modified.
        while (r.status == notes::SaveStatus::Conflict) {
            if (!answerConflicts(this, QStringLiteral("Die Notiz"), r.questions, answers)) return false;
            r = session_->save(text, stops_, width(), height(), &answers);
        }
        // The stored text then differs from what was typed, so the editor takes it over and the
        // session learns what is shown now.
        if (r.ok() && r.othersKept) showText(r.text);
        if (!r.ok()) {
            // The modified flag is left set, so a caller that gets false knows the input is still
            // unsaved and keeps the window.
            MODELESSMSG(qs(r.message), 20, this, kEdit);
            return false;
        }
        edit()->document()->setModified(false);
        layoutChanged_ = false;
        // A note of blanks, tabs and line ends alone counts as empty for the indicators in the
        // other windows.
        announceSaved(notes::windowToMemo(text).find_first_not_of(" \t\r\n") == std::string::npos);
        return true;
    }

    // The note as another workstation stored it, in place of what is shown.
    void showText(const std::string& text) {
        NoteEdit* e = edit();
        // setPlainText also discards the undo history and puts the caret at the start, so the user
        // cannot step back to the replaced text.
        e->setPlainText(qs(text));
        e->document()->setModified(false);
        if (session_) session_->shown(rawText(e).toStdString());
    }

    void reloadNote() {
        try {
            const notes::NoteContent c = session_->load();
            // If the note is no longer found, the shown text stays as it is instead of being
            // emptied.
            if (!c.found) return;
            showText(c.text);
        } catch (const std::exception& e) {
            MODELESSMSG(QString::fromUtf8(e.what()), 20);
        }
    }

    // Closes without asking: a layout change alone is written without the text.
    void closeNow() {
        // Unsaved text blocks the layout write too, so a caller that wants either kept has to save
        // before. destroyDialog comes last because OnDESTROY gives up the session that the two
        // lines above still use.
        if (layoutChanged_ && !changed() && session_) session_->saveLayout(stops_, width(), height());
        if (session_) session_->release();
        destroyDialog();
    }

    void discard() {
        edit()->document()->setModified(false);
        // With both flags cleared, closeNow writes neither text nor layout.
        layoutChanged_ = false;
        closeNow();
    }

    void showAgain() {
        show();
        raise();
        activateWindow();
        edit()->setFocus();
    }

protected:
    void OnINITDIALOG() override {
        NoteEdit* e = edit();
        e->setReadOnly(true);
        // Files dropped or pasted leave the tab stops alone; only importFile passes true and lets
        // them be spread.
        e->onFiles = [this](const QStringList& files) { insertFiles(files, false); };
        e->onLink = [](const QUrl& url) {
            if (auto& open = urlOpener()) open(url);
        };
        if (auto* l = control(this, kLabel)) l->hide();
        ruler()->hide();
        // The dragged stops are completed by fillStops before they are applied. Setting the
        // modified flag makes a moved stop count like typed text, so closing asks about it and
        // saving writes it.
        ruler()->changed = [this](const std::vector<int>& s) {
            stops_ = notes::fillStops(s);
            applyStops();
            edit()->document()->setModified(true);
        };
        for (int id : {C_CUT, C_SORT, C_FORMAT, C_COPY, C_PASTE, C_IMPORT}) enable(id, false);
        // Follows whether a print hook is installed at this moment; a window already open does not
        // notice one installed later.
        enable(C_PRINT, bool(notePrintHook()));
        const bool bar = buttonBarOn();
        // setChecked does not emit triggered, so this sends no C_BAR command and writes nothing to
        // the INI file.
        noteAction(this, C_BAR)->setChecked(bar);
        showButtons(bar);
        connect(e, &QPlainTextEdit::copyAvailable, this, [this](bool) { updateClipboardItems(); });
        connect(e, &QPlainTextEdit::selectionChanged, this, [this] { updateClipboardItems(); });
        // The clipboard outlives the window. Passing this as the context object ends the
        // connection when the window is deleted.
        connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { updateClipboardItems(); });
        _Set_nKontextID(0);
        registerInputHolder(this, {[this] { return changed(); }, [this] { return settleForEnd(); }});
        Dialog::OnINITDIALOG();
    }

    // The end of the program asks about a changed note as the other edit windows do.
    bool settleForEnd() {
        if (!changed()) return true;
        // The first callback saves and reports whether that worked. The second drops the input by
        // clearing both flags, so that a later close neither asks nor writes.
        return settleChanges(
            this,
            [this] {
                if (!saveNow()) return false;
                STATUS_ZEILE(QStringLiteral("Notiz wurde gespeichert"), 5);
                return true;
            },
            [this] {
                edit()->document()->setModified(false);
                layoutChanged_ = false;
            });
    }

    // Menu items, the time-out and other windows send their commands here. The editing() checks
    // are therefore needed although the menu items are disabled in read-only mode.
    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
        case C_EDIT:
            enterEdit();
            return 1;
        case C_SAVE:
            if (changed() && saveNow()) STATUS_ZEILE(QStringLiteral("Notiz wurde gespeichert"), 5);
            return 1;
        case C_CUT:
            if (editing()) edit()->cut();
            return 1;
        case C_COPY:
            edit()->copy();
            return 1;
        case C_PASTE:
            if (editing()) edit()->paste();
            return 1;
        case C_IMPORT:
            if (editing()) importFile();
            return 1;
        case C_EXPORT:
            exportFile();
            return 1;
        case C_PRINT:
            if (auto& h = notePrintHook()) h(edit(), title_);
            return 1;
        case C_SORT:
            if (editing()) sortText();
            return 1;
        case C_FORMAT:
            if (editing()) formatText();
            return 1;
        case C_SEARCH:
            openSearch(this);
            return 1;
        case C_BAR: {
            // Qt has already switched the check mark when triggered arrives, so isChecked is the
            // new state. It is stored for windows opened later; other open notes keep their bar as
            // it is.
            const bool on = noteAction(this, C_BAR)->isChecked();
            WRITEPVPROFSTRING("Optionen", std::string_view("Buttons"), on ? "1" : "0", G().INIDATEI);
            showButtons(on);
            return 1;
        }
        case C_BEENDEN:
            // A file chooser is open and importFile or exportFile is still running on this object;
            // the command is dropped, not remembered.
            if (busy_) return 1;
            if (changed()) {
                if (!saveNow()) {
                    // The text stays: the window comes back with it.
                    showAgain();
                    return 1;
                }
                STATUS_ZEILE(QStringLiteral("Notiz wurde gespeichert"), 5);
            }
            closeNow();
            return 1;
        case C_ABBRECHEN:
        case IDCANCEL:
        case IDABORT:
        case MSG_CLOSE_NOW:
            // Closing now would destroy the window under the running import or export. The wish is
            // noted, and those methods send MSG_CLOSE_NOW once the chooser is gone. A cancel
            // received here thus comes back as MSG_CLOSE_NOW, which saves changed text first.
            if (busy_) {
                closePending_ = true;
                return 1;
            }
            // A forced close, as on the time-out, saves without asking. If saving fails, control
            // falls through to the question below, so the text is not lost silently.
            if (id == MSG_CLOSE_NOW && changed() && saveNow()) {
                closeNow();
                return 1;
            }
            if (changed()) {
                // The note is hidden, not destroyed, while the question is open: its text and
                // session are needed for each of the answers.
                hide();
                askBeforeClosing();
                return 1;
            }
            closeNow();
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

    void OnACTIVATE(bool active) override {
        Dialog::OnACTIVATE(active);
        if (active) {
            G().NHELPID = 0;
            // The search window works on the note activated last, so switching between notes
            // redirects it without reopening it.
            if (QWidget* s = WindowRegistry::get(kSearchHandle)) s->setProperty("noteWindow", QVariant::fromValue<QObject*>(this));
        }
    }

    void OnSIZE(const QSize& s) override {
        Dialog::OnSIZE(s);
        if (ready_) layoutChanged_ = true;
        // The ruler's limit follows the viewport; a size event can arrive before the template has
        // created the ruler.
        if (ruler()) ruler()->limit = edit()->viewport()->width();
    }

    void OnDESTROY() override {
        // Must run while the window still exists, because the search window holds a plain pointer
        // to it. Afterwards the window leaves the list, its table row becomes free for another
        // note, and the session ends before the base class cleans up.
        searchFollows(this);
        std::erase_if(openNotes(), [this](const QPointer<QWidget>& w) { return w.isNull() || w == this; });
        HNOTIZ().release(reinterpret_cast<std::uintptr_t>(this));
        session_.reset();
        Dialog::OnDESTROY();
    }

private:
    RulerBar* ruler() const { return findChild<RulerBar*>(QStringLiteral("ruler")); }
    void enable(int id, bool on) {
        if (QAction* a = noteAction(this, id)) a->setEnabled(on);
    }

    void showButtons(bool on) {
        for (int id : {C_BEENDEN, C_ABBRECHEN})
            if (QWidget* b = control(this, id)) b->setVisible(on);
    }

    void updateClipboardItems() {
        NoteEdit* e = edit();
        if (!e) return;
        const bool sel = e->textCursor().hasSelection();
        // mimeData can be null when the clipboard is empty or unavailable, hence the check before
        // hasText.
        const QMimeData* m = QApplication::clipboard()->mimeData();
        enable(C_CUT, sel && editing());
        enable(C_COPY, sel);
        enable(C_PASTE, editing() && m && m->hasText());
    }

    void applyStops() {
        // The existing option is copied and only its tabs are replaced; a fresh QTextOption would
        // reset the wrapping and the other settings.
        QTextOption opt = edit()->document()->defaultTextOption();
        QList<QTextOption::Tab> tabs;
        for (int s : stops_) tabs << QTextOption::Tab(qreal(s), QTextOption::LeftTab);
        opt.setTabs(tabs);
        edit()->document()->setDefaultTextOption(opt);
        // stops_ is the source for three copies: the document's tabs, the hidden fields and the
        // ruler. Fields beyond the number of stops are emptied so that no old value remains.
        for (int i = 0; i < notes::kStopCount; ++i)
            setDlgItemText(this, kStop0 + i, i < int(stops_.size()) ? QString::number(stops_[size_t(i)]) : QString());
        if (RulerBar* r = ruler()) {
            r->stops = stops_;
            r->update();
        }
    }

    void enterEdit() {
        if (editing()) return;
        bool ok = false;
        try {
            // The session decides whether this user may edit. False means someone else is working
            // on the address; an exception is a failed access. In both cases nothing has been
            // unlocked yet and the window remains read-only.
            ok = session_->enterEdit();
        } catch (const std::exception& e) {
            MODELESSMSG(QString::fromUtf8(e.what()), 20);
            return;
        }
        if (!ok) {
            MODELESSMSG(QStringLiteral("Die Adresse wird gerade von einem anderen Benutzer bearbeitet.\n"
                                       "Die Notiz bleibt schreibgeschützt."),
                        20, this, kEdit);
            return;
        }
        NoteEdit* e = edit();
        e->setReadOnly(false);
        e->acceptFiles = true;
        e->setAcceptDrops(true);
        // A scroll area receives drops through its viewport, so the setting on the editor alone is
        // not enough.
        e->viewport()->setAcceptDrops(true);
        for (int id : {C_SORT, C_FORMAT, C_IMPORT}) enable(id, true);
        if (QWidget* b = control(this, C_BEENDEN)) b->setEnabled(true);
        // There is no way back to read-only in this window; edit mode lasts until it closes.
        enable(C_EDIT, false);
        ruler()->show();
        ruler()->limit = e->viewport()->width();
        updateClipboardItems();
        e->setFocus();
    }

    void askBeforeClosing();

    // The address edit, overview and contact windows refresh their indicators; of the address
    // windows in the note-window table only those showing this address change theirs.
    void announceSaved(bool empty) {
        // Posted, so the other windows refresh after saving has returned. The record number
        // travels along and lets each of them decide whether it is concerned.
        for (const char* name : {"hadredit", "heinzadr", "hpartner"})
            if (QWidget* w = WindowRegistry::get(name)) postMessage(w, WM_COMMAND, MSG_NOTE_SAVED, qintptr(record_));
        for (int row = 1; row <= NotizTable::kRows; ++row) {
            const NotizRow& r = HNOTIZ().row(row);
            // A value of n5 other than 0 marks rows that are not address windows; DOADRESSNOTIZ
            // sets -5 for a note. Rows of other addresses are skipped as well.
            if (!r.window || r.n5 != 0 || r.number != static_cast<long long>(record_)) continue;
            if (QWidget* w = timeoutWindow(notizName(row)))
                setDlgItemText(w, 106, empty ? QStringLiteral("\tNotiz ") : QStringLiteral(" Notiz !"));
        }
    }

    // Inserts whole files at the caret (never through the clipboard), up to the note's limit.
    void insertFiles(const QStringList& files, bool adjustStops) {
        NoteEdit* e = edit();
        QString buffer;
        for (const QString& f : files) {
            // An unreadable file is reported and passed over, the others still go in. Contents are
            // joined without a separator, so a file without a final line end runs into the next.
            auto bytes = notes::readWholeFile(f.toStdString());
            if (!bytes) {
                MODELESSMSG(QStringLiteral("Datei ") + f + QStringLiteral(" kann nicht gelesen werden."), 10, this, kEdit);
                continue;
            }
            buffer += qs(notes::decodeTextFile(*bytes));
        }
        if (buffer.isEmpty()) return;
        // Counted like in NoteEdit::insertFromMimeData: the selection is replaced and its length
        // is free. What exceeds the limit is cut from the end of the joined buffer, not per file.
        const qsizetype room = qsizetype(notes::kNoteLimit) - e->length() + e->textCursor().selectedText().size();
        if (buffer.size() > room) {
            buffer.truncate(std::max<qsizetype>(0, room));
            MODELESSMSG(QStringLiteral("Die Notiz ist voll (höchstens 6.112.600 Zeichen);\n"
                                       "der Rest wurde nicht eingefügt."),
                        20, this, kEdit);
        }
        // The stops are widened to the largest number of tabs in one line of the new text before
        // it goes in. The insertion below then marks the note as modified, so changed stops are
        // saved with it.
        if (adjustStops) {
            const int needed = notes::maxTabsPerLine(buffer.toStdString());
            const auto spread = notes::spreadStops(stops_, e->viewport()->width(), needed);
            if (spread != stops_) {
                stops_ = spread;
                applyStops();
            }
        }
        e->textCursor().insertText(buffer);
        e->ensureCursorVisible();
    }

    void importFile() {
        // The chooser runs its own event loop, in which the window can be deleted. The QPointer
        // shows that afterwards, and no member may be touched before it has been checked.
        QPointer<NotizDialog> self(this);
        busy_ = true;
        enable(C_IMPORT, false);
        // Keeps dropped files from being inserted while the chooser is open.
        edit()->acceptFiles = false;
        const QString path =
            noteImportChooser()(this, QStringLiteral("Import-Datei wählen für ") + title_, rememberedFolder("NOTIZ"));
        if (!self) return;
        busy_ = false;
        enable(C_IMPORT, editing());
        edit()->acceptFiles = editing();
        if (!path.isEmpty()) {
            rememberFolderOf("NOTIZ", path);
            insertFiles({path}, true);
        }
        // Comes after the insertion so that the deferred close saves the imported text too. It
        // must stay the last step, because the message can destroy this window.
        if (closePending_) {
            closePending_ = false;
            sendMessage(this, WM_COMMAND, MSG_CLOSE_NOW);
        }
    }

    void exportFile() {
        QPointer<NotizDialog> self(this);
        busy_ = true;
        // The suggested file name is the first word of the title: "Meier Hans" gives "Meier.TXT".
        const QString first = title_.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        // The form chosen last time is preset: UTF-8 unless the user asked for code page 850.
        notes::NoteFileForm form = GETPVPROFSTRING("FileDir", "NOTIZFORM", "UTF-8", G().INIDATEI) == "850"
                                       ? notes::NoteFileForm::Cp850
                                       : notes::NoteFileForm::Utf8;
        const QString path = noteExportChooser()(this, QStringLiteral("Export-Datei wählen für ") + title_,
                                                 rememberedFolder("NOTIZ") + QLatin1Char('/') + first +
                                                     QStringLiteral(".TXT"),
                                                 form);
        if (!self) return;
        busy_ = false;
        if (!path.isEmpty()) {
            rememberFolderOf("NOTIZ", path);
            WRITEPVPROFSTRING("FileDir", "NOTIZFORM", form == notes::NoteFileForm::Cp850 ? "850" : "UTF-8", G().INIDATEI);
            QTextCursor c = edit()->textCursor();
            // A selection is exported alone; without one the whole note goes out.
            const QString text = c.hasSelection() ? selectionText(c) : rawText(edit());
            const notes::NoteFile file = notes::noteFileBytes(text.toStdString(), form);
            const std::string p = path.toStdString();
            // The old directory entry is removed first, so a link at this path is replaced and its
            // target is not overwritten. remove sets errno when there was no file, which is why
            // errno is cleared only afterwards.
            std::remove(p.c_str());
            errno = 0;
            std::ofstream out(p, std::ios::binary | std::ios::trunc);
            if (out) out.write(file.bytes.data(), std::streamsize(file.bytes.size()));
            // Closing explicitly flushes the buffer, so a full disk still shows in the state of
            // out and is reported instead of passing as success.
            if (out) out.close();
            if (!out) {
                MODELESSMSG(QStringLiteral("Datei ") + path + QStringLiteral("->DOS-Fehler: ") + QString::number(errno), 10,
                            this, kEdit);
            } else {
                // Replaced characters stay long enough to be read.
                MODELESSMSG(QString::fromStdString(notes::noteExportMessage(file)), file.lost.empty() ? 10 : 40, this, kEdit);
            }
        }
        if (closePending_) {
            closePending_ = false;
            sendMessage(this, WM_COMMAND, MSG_CLOSE_NOW);
        }
    }

    // Replaces the selection, or the whole text, keeping the first visible line.
    void replaceText(QTextCursor c, const QString& text) {
        // setTextCursor scrolls to the caret, so the old scroll position is read before the change
        // and set again after it. The insertion is one undo step.
        const int scroll = edit()->verticalScrollBar()->value();
        c.insertText(text);
        edit()->setTextCursor(c);
        edit()->verticalScrollBar()->setValue(scroll);
    }

    void sortText() {
        QTextCursor c = edit()->textCursor();
        std::string memo;
        if (c.hasSelection()) {
            memo = notes::windowToMemo(selectionText(c).toStdString());
        } else {
            memo = notes::windowToMemo(rawText(edit()).toStdString());
            // Only the whole note is trimmed at both ends before sorting; a selection is sorted as
            // it was marked. If the note holds nothing but white space, b is npos and the memo
            // becomes empty instead of substr throwing.
            size_t b = memo.find_first_not_of(" \t\r\n");
            size_t e = memo.find_last_not_of(" \t\r\n");
            memo = b == std::string::npos ? std::string() : memo.substr(b, e - b + 1);
            // Selecting the document makes replaceText overwrite everything; with an existing
            // selection the cursor already covers the right range.
            c.select(QTextCursor::Document);
        }
        auto sorted = notes::sortEntries(memo);
        // Without a result the text has not been touched, and the modified flag keeps its value.
        if (!sorted) {
            MODELESSMSG(QStringLiteral("Kein  *  gefunden!\nSortieren ist nicht möglich."), 10, this, kEdit);
            return;
        }
        replaceText(c, qs(notes::memoToWindow(*sorted)));
    }

    void formatText() {
        const QString text = rawText(edit());
        // Works on the whole text even if something is selected. Without two blanks in a row
        // nothing is replaced, so the note does not become modified.
        if (!text.contains(QStringLiteral("  "))) return;
        QTextCursor c = edit()->textCursor();
        c.select(QTextCursor::Document);
        replaceText(c, qs(notes::blanksToTabs(text.toStdString())));
    }

    uint32_t record_;
    std::unique_ptr<notes::NoteSession> session_;
    // The master copy of the tab stops; ruler, document and hidden fields are set from it by
    // applyStops, and saving reads it from here.
    std::vector<int> stops_;
    QString title_;
    bool ready_ = false;
    bool layoutChanged_ = false;
    bool busy_ = false;
    bool closePending_ = false;
};

// ---- the question before closing -------------------------------------------------------------

class NotizSpeichDialog : public Dialog {
public:
    QPointer<NotizDialog> note;

protected:
    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        // destroyDialog may end this dialog together with its member note, so the cases below work
        // on a local copy. It is a QPointer because the note can vanish meanwhile.
        QPointer<NotizDialog> n = note;
        switch (id) {
        case C_EDIT:
            destroyDialog();
            if (n) n->showAgain();
            return 1;
        case C_BEENDEN:
            destroyDialog();
            if (n) {
                sendMessage(n, WM_COMMAND, C_BEENDEN);
                // The success message appears only if the note really closed: either it is deleted
                // or its destruction has begun. After a failed save the note has shown itself
                // again and the user has seen the error.
                if (!n || n->lDestroyed()) MODELESSMSG(QStringLiteral("Notiz wurde gespeichert!"), 10);
            }
            return 1;
        case MSG_CLOSE_NOW:
            // Closing everything keeps what was typed: the note is saved like on its own time-out.
            destroyDialog();
            if (n) {
                // A failed save brings the hidden note back, since it would otherwise stay open
                // and invisible.
                if (n->saveNow()) n->closeNow();
                else n->showAgain();
            }
            return 1;
        case C_ABBRECHEN:
        case IDCANCEL:
        case IDABORT:
            destroyDialog();
            if (n) n->discard();
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }
    void OnACTIVATE(bool active) override {
        Dialog::OnACTIVATE(active);
        if (active) G().NHELPID = 73;
    }
};

void NotizDialog::askBeforeClosing() {
    auto* q = new NotizSpeichDialog;
    q->note = this;
    q->_Set_cDlgName(kQuestionTemplate);
    q->setIniEntry("NotizSpei");
    q->setCommandTimeout(kQuestionHandle, kTicks);
    q->_Set_nKontextID(73);
    // The note is already hidden here. If the question cannot be built it has to reappear, or the
    // user could no longer reach the changed text.
    if (!BUILDDIALOG(q, kQuestionTemplate, this)) {
        showAgain();
        return;
    }
    q->setWindowTitle(title_);
    LISTDIALOG(q, kQuestionHandle, kTicks);
    q->Show();
    // Saving gets the focus, so a key pressed in haste keeps the text.
    if (QWidget* b = control(q, C_BEENDEN)) b->setFocus();
}

// ---- the search window ----------------------------------------------------------------------

struct SearchOptions {
    QString text;
    bool wholeWord = false, matchCase = false, down = true;
    QPoint pos;
    bool hasPos = false;
};
// Lives as long as the program, so each new search window starts with the last text, switches and
// position. Nothing is written to disk here.
SearchOptions& searchOptions() {
    static SearchOptions o;
    return o;
}

class SuchNotizDialog : public Dialog {
public:
    // The property holds a plain pointer that does not notice a deleted note. searchFollows has to
    // redirect it before the note goes; an unset property gives null.
    NotizDialog* note() const { return dynamic_cast<NotizDialog*>(property("noteWindow").value<QObject*>()); }

protected:
    void OnINITDIALOG() override {
        setCommandTimeout(kSearchHandle, kTicks);
        const auto& o = searchOptions();
        setDlgItemText(this, 101, o.text);
        controlAs<QCheckBox>(this, 102)->setChecked(o.wholeWord);
        controlAs<QCheckBox>(this, 103)->setChecked(o.matchCase);
        controlAs<QRadioButton>(this, o.down ? 105 : 104)->setChecked(true);
        Dialog::OnINITDIALOG();
    }
    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
        case 112:
            search();
            return 1;
        case 113:
        case IDCANCEL:
        case IDABORT:
        case MSG_CLOSE_NOW:
            // The entries are kept on cancelling as well, not only after a search.
            remember();
            destroyDialog();
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }
    void OnACTIVATE(bool active) override {
        Dialog::OnACTIVATE(active);
        if (!active) return;
        G().NHELPID = 79;
        if (NotizDialog* n = note()) {
            setWindowTitle(QStringLiteral("  ") + n->titleText());
            const QString sel = n->edit()->textCursor().selectedText();
            // A short selection in the note replaces the search text on activation; a longer one
            // leaves what was typed. A hit that was just selected comes back the same way.
            if (sel.size() >= 1 && sel.size() <= 19) setDlgItemText(this, 101, sel);
        }
    }

private:
    void remember() {
        auto& o = searchOptions();
        o.text = dlgItemText(this, 101);
        o.wholeWord = controlAs<QCheckBox>(this, 102)->isChecked();
        o.matchCase = controlAs<QCheckBox>(this, 103)->isChecked();
        o.down = controlAs<QRadioButton>(this, 105)->isChecked();
        o.pos = pos();
        o.hasPos = true;
    }
    void search() {
        remember();
        NotizDialog* n = note();
        if (!n) return;
        const auto& o = searchOptions();
        QPlainTextEdit* e = n->edit();
        QTextCursor c = e->textCursor();
        // Starts behind the current selection when going down and before it when going up, so the
        // last hit is not found again: with 10 to 14 selected, the search starts at 14 or at 10.
        const size_t start = size_t(o.down ? c.selectionEnd() : c.selectionStart());
        const std::u16string text = e->toPlainText().toStdU16String();
        const std::u16string needle = o.text.toStdU16String();
        auto hit = notes::findInNote(text, needle, start, o.down, o.wholeWord, o.matchCase);
        if (hit) {
            size_t len = needle.size();
            // A whole-word hit is marked without the blanks around the search text: " Haus "
            // selects 4 characters, not 6.
            if (o.wholeWord) len = size_t(o.text.trimmed().size());
            c.setPosition(int(*hit));
            c.setPosition(int(*hit + len), QTextCursor::KeepAnchor);
            e->setTextCursor(c);
            e->ensureCursorVisible();
            return;
        }
        // The search does not wrap around. With the caret moved to the end of the searched
        // direction, a repetition fails again until the caret is moved or the direction is
        // changed.
        c.movePosition(o.down ? QTextCursor::End : QTextCursor::Start);
        e->setTextCursor(c);
        MODELESSMSG(o.text + QStringLiteral(" nicht gefunden"), 20);
    }
};

QWidget* openSearch(QWidget* noteWindow) {
    auto* note = static_cast<NotizDialog*>(noteWindow);
    // An open search window is redirected and brought forward, so there is never a second one and
    // its entries stay.
    if (QWidget* open = WindowRegistry::get(kSearchHandle)) {
        open->setProperty("noteWindow", QVariant::fromValue<QObject*>(note));
        open->setWindowTitle(QStringLiteral("  ") + note->titleText());
        GETITBACK(open);
        return open;
    }
    auto* d = new SuchNotizDialog;
    d->setProperty("noteWindow", QVariant::fromValue<QObject*>(note));
    d->_Set_cDlgName(kSearchTemplate);
    d->setSaveWnd(false);
    d->_Set_nKontextID(79);
    // A selection of 1-29 characters is what the user wants to find.
    const QString sel = note->edit()->textCursor().selectedText();
    // Has to happen before the dialog is built, because OnINITDIALOG fills the field from these
    // shared options.
    if (sel.size() >= 1 && sel.size() <= 29) searchOptions().text = sel;
    if (!BUILDDIALOG(d, kSearchTemplate, note)) return nullptr;
    d->setWindowTitle(QStringLiteral("  ") + note->titleText());
    if (searchOptions().hasPos) d->move(searchOptions().pos);
    LISTDIALOG(d, kSearchHandle, kTicks);
    d->Show();
    return d;
}

void searchFollows(QWidget* closingNote) {
    QWidget* s = WindowRegistry::get(kSearchHandle);
    // If the search window belongs to another note, the closing one does not concern it.
    if (!s || s->property("noteWindow").value<QObject*>() != closingNote) return;
    // The first other note in opening order that is not being destroyed takes over; if there is
    // none, the search window closes too.
    for (auto& w : openNotes())
        if (w && w != closingNote && !static_cast<NotizDialog*>(w.data())->lDestroyed()) {
            s->setProperty("noteWindow", QVariant::fromValue<QObject*>(w.data()));
            s->setWindowTitle(QStringLiteral("  ") + static_cast<NotizDialog*>(w.data())->titleText());
            return;
        }
    sendMessage(s, WM_COMMAND, MSG_CLOSE_NOW);
}

// Ties a menu entry to a command id: noteAction finds it by ctrlId, and triggering sends the id to
// the dialog. The dialog is also the connection's context, so no message goes to a deleted window.
void addAction(QMenu* menu, Dialog& d, int id, const char* text, bool checkable = false) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setProperty("ctrlId", id);
    a->setCheckable(checkable);
    QObject::connect(a, &QAction::triggered, &d, [dp = &d, id] { sendMessage(dp, WM_COMMAND, id); });
}

}  // namespace

QAction* noteAction(QWidget* noteWindow, int id) {
    if (!noteWindow) return nullptr;
    for (QAction* a : noteWindow->findChildren<QAction*>())
        if (a->property("ctrlId").toInt() == id) return a;
    return nullptr;
}

std::function<void(QPlainTextEdit*, const QString&)>& notePrintHook() {
    // Handed out by reference so that the printing part can install itself. It is empty until
    // then, and callers test it before use.
    static std::function<void(QPlainTextEdit*, const QString&)> hook;
    return hook;
}

std::function<QString(QWidget*, const QString&, const QString&)>& noteImportChooser() {
    // The default is Qt's own file dialog and can be replaced by assignment. An empty result means
    // the user cancelled, and importFile then inserts nothing.
    static std::function<QString(QWidget*, const QString&, const QString&)> f =
        [](QWidget* owner, const QString& title, const QString& dir) {
            return QFileDialog::getOpenFileName(
                owner, title, dir, QStringLiteral("Textdatei (*.TXT) (*.[tT][xX][tT]);;Alle Dateien (*.*) (*)"),
                nullptr, QFileDialog::HideNameFilterDetails);
        };
    return f;
}

namespace {
// One pattern each: the dialog takes the first pattern of a chosen filter as the file's suffix.
const QString kUtf8Filter = QStringLiteral("Textdatei UTF-8 (*.TXT)");
const QString kCp850Filter = QStringLiteral("Textdatei Codepage 850, DOS (*.TXT)");
}  // namespace

std::function<QString(QWidget*, const QString&, const QString&, notes::NoteFileForm&)>& noteExportChooser() {
    static std::function<QString(QWidget*, const QString&, const QString&, notes::NoteFileForm&)> f =
        [](QWidget* owner, const QString& title, const QString& path, notes::NoteFileForm& form) {
            QString chosen = form == notes::NoteFileForm::Cp850 ? kCp850Filter : kUtf8Filter;
            const QString file = QFileDialog::getSaveFileName(owner, title, path, kUtf8Filter + QStringLiteral(";;") + kCp850Filter,
                                                              &chosen, QFileDialog::HideNameFilterDetails);
            // The dialog reports the encoding only through the chosen filter, so that string is
            // compared with the constant. form is set after a cancel too; exportFile uses it only
            // together with a path.
            form = chosen == kCp850Filter ? notes::NoteFileForm::Cp850 : notes::NoteFileForm::Utf8;
            return file;
        };
    return f;
}

void registerNotizTemplates() {
    // Can be called any number of times, since each template is registered only once. It has to
    // run before the first note is built; the question and search windows rely on their templates
    // from here.
    if (!hasTemplate(kTemplate)) {
        registerTemplate(kTemplate, [](Dialog& d) {
            d.setWindowTitle(QStringLiteral("Adressnotiz"));
            d.setResizable(true);
            auto* lay = new QVBoxLayout(&d);
            lay->setContentsMargins(20, 4, 20, 12);
            auto* bar = new QMenuBar(&d);
            QMenu* file = bar->addMenu(QStringLiteral("&Datei"));
            addAction(file, d, C_SAVE, "&Speichern");
            addAction(file, d, C_IMPORT, "&Importieren...");
            addAction(file, d, C_EXPORT, "E&xportieren...");
            addAction(file, d, C_PRINT, "&Drucken...");
            file->addSeparator();
            addAction(file, d, C_ABBRECHEN, "&Abbrechen");
            addAction(file, d, C_BEENDEN, "&Beenden");
            QMenu* edit = bar->addMenu(QStringLiteral("&Bearbeiten"));
            addAction(edit, d, C_EDIT, "&Notiz bearbeiten");
            edit->addSeparator();
            addAction(edit, d, C_CUT, "&Ausschneiden");
            addAction(edit, d, C_COPY, "&Kopieren");
            addAction(edit, d, C_PASTE, "&Einfügen");
            edit->addSeparator();
            addAction(edit, d, C_SEARCH, "&Suchen...");
            addAction(edit, d, C_SORT, "S&ortieren");
            addAction(edit, d, C_FORMAT, "&Formatieren");
            QMenu* opts = bar->addMenu(QStringLiteral("Ei&nstellungen"));
            addAction(opts, d, C_BAR, "&Schalterleiste", true);
            lay->setMenuBar(bar);
            lay->addWidget(new RulerBar(&d));
            auto* e = new NoteEdit(&d);
            setCtrlId(e, kEdit);
            lay->addWidget(e, 1);
            lay->addWidget(makeControl<QLabel>(&d, kLabel));
            auto* buttons = new QHBoxLayout;
            buttons->addStretch(1);
            addButtons(&d, buttons, {{C_BEENDEN, "&Beenden"}, {C_ABBRECHEN, "&Abbrechen"}});
            buttons->addStretch(1);
            lay->addLayout(buttons);
            // Data holders: the row of the note-window table and the ten tab stops.
            for (int id = kRowCtl; id <= kRowCtl; ++id) makeControl<QLineEdit>(&d, id)->hide();
            for (int i = 0; i < notes::kStopCount; ++i) makeControl<QLineEdit>(&d, kStop0 + i)->hide();
        });
    }
    if (!hasTemplate(kQuestionTemplate)) {
        registerTemplate(kQuestionTemplate, [](Dialog& d) {
            d.setWindowTitle(QStringLiteral("Notiz speichern?"));
            auto* lay = new QVBoxLayout(&d);
            auto* text = makeControl<QLabel>(&d, 101, QStringLiteral("Notiz wurde geändert!"));
            text->setAlignment(Qt::AlignCenter);
            // Room for the note's title in the caption.
            d.setMinimumWidth(420);
            lay->addWidget(text);
            auto* row = new QHBoxLayout;
            addButtons(&d, row, {{C_EDIT, "&Aufrufen"}, {C_BEENDEN, "&Speichern"},
                                 {C_ABBRECHEN, "&Nicht speichern"}});
            lay->addLayout(row);
        });
    }
    if (!hasTemplate(kSearchTemplate)) {
        registerTemplate(kSearchTemplate, [](Dialog& d) {
            d.setWindowTitle(QStringLiteral("Suche in Notiz"));
            auto* lay = new QVBoxLayout(&d);
            auto* top = new QHBoxLayout;
            top->addWidget(new QLabel(QStringLiteral("&Suchen nach:"), &d));
            top->addWidget(makeControl<QLineEdit>(&d, 101), 1);
            lay->addLayout(top);
            lay->addWidget(makeControl<QCheckBox>(&d, 102, QStringLiteral("&Nur ganzes Wort suchen")));
            lay->addWidget(makeControl<QCheckBox>(&d, 103, QStringLiteral("&Groß-/Kleinschreibung beachten")));
            auto* dir = new QHBoxLayout;
            dir->addWidget(makeControl<QRadioButton>(&d, 104, QStringLiteral("Nach &oben")));
            dir->addWidget(makeControl<QRadioButton>(&d, 105, QStringLiteral("Nach &unten")));
            lay->addLayout(dir);
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            auto* ok = makeControl<QPushButton>(&d, 112, QStringLiteral("O&K"));
            ok->setDefault(true);
            row->addWidget(ok);
            row->addWidget(makeControl<QPushButton>(&d, 113, QStringLiteral("&Abbrechen")));
            lay->addLayout(row);
        });
    }
}

qintptr CHECKNOTIZ(uint32_t record, bool forAddressWindow) {
    // Returns the window as a number if the note is already open, -1 if no table row can be freed,
    // and 0 if the caller may open a new one. A row whose window cannot be found falls through to
    // the search for a free row.
    if (int row = notes::servingRow(record, forAddressWindow)) {
        const std::string name = notizName(row);
        if (QWidget* w = timeoutWindow(name)) {
            if (w->isMinimized()) w->showNormal();
            w->show();
            w->raise();
            w->activateWindow();
            if (QWidget* e = control(w, kEdit)) e->setFocus();
            // Bringing the note forward counts as use and restarts its time-out.
            RESETTIMEOUT(name, kTicks);
            return reinterpret_cast<qintptr>(w);
        }
    }
    if (!notes::prepareFreeRow()) {
        MODELESSMSG(QString::fromUtf8(notes::kTooManyNotes), 20);
        return -1;
    }
    return 0;
}

QWidget* noteWindowOf(uint32_t record) {
    // Row 0 means that no window serves the record. Unlike CHECKNOTIZ this only looks up and
    // neither raises the window nor frees a row.
    int row = notes::servingRow(record, false);
    return row ? timeoutWindow(notizName(row)) : nullptr;
}

QWidget* DOADRESSNOTIZ(uint32_t record) {
    const QString noAddress = QStringLiteral("Adresse muß zuerst vorhanden sein!");
    if (record == 0) {
        MODELESSMSG(noAddress);
        return nullptr;
    }
    // Null is also returned when an existing window was merely brought forward; it means that no
    // new window was made, not that something failed.
    if (CHECKNOTIZ(record, false) != 0) return nullptr;
    auto session = std::make_unique<notes::NoteSession>(record);
    notes::NoteContent content;
    try {
        // Loading comes before any window is built, so an error or a missing address leaves only a
        // message behind.
        content = session->load();
    } catch (const std::exception& e) {
        MODELESSMSG(QString::fromUtf8(e.what()), 20);
        return nullptr;
    }
    if (!content.found) {
        MODELESSMSG(noAddress);
        return nullptr;
    }
    registerNotizTemplates();
    auto* d = new NotizDialog(record, std::move(session));
    d->_Set_cDlgName(kTemplate);
    d->setSaveWnd(false);
    if (!BUILDDIALOG(d, kTemplate)) return nullptr;
    const std::string name = HANDLENOTIZ(d, record, qs(content.title()));
    // Without a table name the window could neither save nor time out, so it is taken down before
    // it was ever shown.
    if (name.empty()) {
        d->destroyDialog();
        return nullptr;
    }
    // Marks the row as a note window; announceSaved leaves such rows alone when it updates the
    // address windows.
    HNOTIZ().row(HNOTIZ().rowOf(reinterpret_cast<std::uintptr_t>(d))).n5 = -5;
    // A time-out may already exist under this name, and then it is only restarted. The callback
    // keeps the name instead of the pointer and looks up the window when it fires, so a closed
    // note is not touched.
    if (timeouts().ticksOf(name)) RESETTIMEOUT(name, kTicks);
    else
        ADDTIMEOUT(name, kTicks, [name] {
            if (QWidget* w = timeoutWindow(name)) sendMessage(w, WM_COMMAND, MSG_CLOSE_NOW);
        });
    // Last, because showing the note may lead to edit mode and saving, which need the table row
    // and the time-out set up above.
    d->start(content, name);
    return d;
}

}  // namespace vd::ui
