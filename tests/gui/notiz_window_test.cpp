// The note window offscreen on a temporary data directory: read-only until edit mode, saving,
// the question before closing, a dropped file, import and export, the note-window table with a
// 21st window refused, and an address with an open note that cannot be deleted.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fstream>
#include <memory>
#include <sstream>

#include "address/addr_test_fixture.h"
#include "app/globals.h"
#include "app/notiztable.h"
#include "app/timeouts.h"
#include "notes/gui/notiz.h"
#include "notes/notiz.h"
#include "platform/folders.h"
#include "base/settings.h"
#include "ui/gui/trivmsg.h"
#include "toolkit_util.h"
#include "ui/gui/services.h"

using namespace vd;
using namespace vd::ui;
using vd::notes::NoteFileForm;

namespace {
// Binary mode keeps CR LF pairs as they are on disk, which the export test checks byte by byte. A
// file that cannot be opened reads as an empty string.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace
using addrtest::DataDir;

namespace {

// Each test starts with two saved addresses without a note text and drives the windows through the
// command ids their controls send. In a note window 114 starts edit mode, 125 saves and stays, 112
// saves and closes, and 113 closes, asking first if there is unsaved text.
class NotizWindowTest : public test::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        data_ = std::make_unique<DataDir>();
        // The paths must point into the temporary directories before the first saveAddress below.
        // The time-out and note-window tables are global, so rows from an earlier test would shift
        // the counts.
        G().DEFPFAD = data_->dir();
        G().INIDATEI = dir_.filePath("vd.ini").toStdString();
        timeouts().clear();
        HNOTIZ().clear();
        for (const char* name : {"Erste Notiz GmbH", "Zweite Notiz AG"}) {
            auto r = addr::saveAddress(addrtest::input(name), 0);
            ASSERT_EQ(r.kind, addr::SaveResult::Kind::Saved);
            records_.push_back(r.record);
        }
    }
    // Windows go first, while the data directory they work on still exists. The pointers in
    // opened_ turn null when a test has already closed its window, so nothing is destroyed twice.
    void TearDown() override {
        for (auto& w : opened_)
            if (w) destroyWindow(w);
        for (const char* n : {"trivwnd", "hnotizspei", "hsuchnotiz"})
            if (QWidget* w = WindowRegistry::get(n)) destroyWindow(w);
        pump();
        HNOTIZ().clear();
        timeouts().clear();
        // The chooser is global and the import test's lambda refers to that test's locals, so it
        // must not outlive the test.
        noteImportChooser() = nullptr;
        data_.reset();
        ToolkitTest::TearDown();
    }
    // Events run once more after the flush, so that whatever the destruction of a window posts is
    // handled too.
    static void pump() {
        QCoreApplication::processEvents();
        flushDestroyedWindows();
        QCoreApplication::processEvents();
    }
    // Returns null when no new window was made, which includes the case that the address already
    // has one open.
    QWidget* open(uint32_t record) {
        QWidget* w = DOADRESSNOTIZ(record);
        if (w) opened_.emplace_back(w);
        pump();
        return w;
    }
    static QPlainTextEdit* edit(QWidget* w) { return controlAs<QPlainTextEdit>(w, 102); }
    static void command(QWidget* w, int id) { sendMessage(w, WM_COMMAND, id); }
    // Returns the bytes as stored, not UTF-8, so the tests compare with escapes such as \x84 for
    // ä. It also moves the shared table to this record.
    std::string memo(uint32_t record, const char* field = "NOTIZ") {
        auto& t = data_->kundenst();
        t.goTo(record);
        return t.getMemo(field);
    }
    // Writes behind the back of any open note window. The record lock comes before the change and
    // is held until the commit. A failed ASSERT leaves only this helper, not the calling test.
    void putNote(uint32_t record, const std::string& m) {
        auto& t = data_->kundenst();
        t.goTo(record);
        ASSERT_TRUE(t.lockRecord(record));
        t.putString("NOTIZ", m);
        t.commit();
        t.unlockRecord(record);
    }
    // Tries the lock through a table handle of its own, so a lock held by the note window shows up
    // as a refusal. A lock it does get is given back at once, so asking changes nothing.
    bool lockedElsewhere(uint32_t record) {
        auto path = db::findFileNoCase(OAPP()->cKundenst + ".DBF");
        auto t = db::Table::open(*path);
        bool free = t->lockRecord(record);
        if (free) t->unlockRecord(record);
        return !free;
    }
    static QString message() { return trivWnd() ? dlgItemText(trivWnd(), 101) : QString(); }
    // Sends each character as key text with an unknown key code, so umlauts and the euro sign need
    // no keyboard layout. It sets the focus itself, so a test of where the focus is has to come
    // before it.
    static void type(QPlainTextEdit* e, const QString& s) {
        e->setFocus();
        for (QChar c : s) QTest::sendKeyEvent(QTest::KeyAction::Click, e, Qt::Key_unknown, c, Qt::NoModifier);
    }

    std::unique_ptr<DataDir> data_;
    // In the order saved by SetUp: index 0 is "Erste Notiz GmbH", index 1 is "Zweite Notiz AG".
    std::vector<uint32_t> records_;
    std::vector<QPointer<QWidget>> opened_;
};

}  // namespace

TEST_F(NotizWindowTest, ReadOnlyUntilEditModeThenSaveAndClose) {
    putNote(records_[0], "Erste Zeile\r\nZweite Zeile \x84");
    QWidget* w = open(records_[0]);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QString::fromStdString("Adressnotiz " + addr::numberText(records_[0]) +
                                                       " Erste Notiz GmbH"));
    EXPECT_EQ(edit(w)->toPlainText(), QStringLiteral("Erste Zeile\nZweite Zeile ä"));
    EXPECT_TRUE(edit(w)->isReadOnly());
    EXPECT_FALSE(lockedElsewhere(records_[0]));
    EXPECT_FALSE(noteAction(w, 121)->isEnabled());
    // The window is registered as an address note (kind -5).
    const int row = HNOTIZ().rowOf(reinterpret_cast<std::uintptr_t>(w));
    ASSERT_GT(row, 0);
    EXPECT_EQ(HNOTIZ().row(row).n5, -5);
    // The row number is shown with two digits, so row 1 reads "01".
    EXPECT_EQ(dlgItemText(w, 150), QStringLiteral("%1").arg(row, 2, 10, QLatin1Char('0')));

    // A resize in read-only mode writes the layout only, never the text.
    putNote(records_[0], "anderswo ge\x84ndert");
    w->resize(700, 500);
    pump();
    command(w, 113);
    pump();
    EXPECT_FALSE(WindowRegistry::get("hnotizspei"));
    EXPECT_EQ(memo(records_[0]), "anderswo ge\x84ndert");
    auto layout = notes::parseLayout(memo(records_[0], "NOTIZTAB"));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, 700);

    // Edit mode takes the lock; saving writes; closing releases.
    w = open(records_[0]);
    ASSERT_TRUE(w);
    // The width comes from the layout stored when the first window closed.
    EXPECT_EQ(w->width(), 700);
    command(w, 114);
    EXPECT_FALSE(edit(w)->isReadOnly());
    EXPECT_TRUE(lockedElsewhere(records_[0]));
    EXPECT_TRUE(noteAction(w, 121)->isEnabled());
    EXPECT_FALSE(noteAction(w, 114)->isEnabled());
    edit(w)->moveCursor(QTextCursor::End);
    type(edit(w), QStringLiteral(" Grüße €"));
    command(w, 125);
    // ü, ß and € are stored as the single bytes 81, E1 and 80; standard code page 850 has Ç at 80.
    // The literal is split because the e after \xE1 would otherwise be read as another hex digit.
    EXPECT_EQ(memo(records_[0]), "anderswo ge\x84ndert Gr\x81\xE1" "e \x80");
    // Command 125 does not leave edit mode, so the lock stays until the window closes.
    EXPECT_TRUE(lockedElsewhere(records_[0]));
    command(w, 112);
    pump();
    EXPECT_FALSE(lockedElsewhere(records_[0]));
    EXPECT_EQ(HNOTIZ().used(), 0);
}

TEST_F(NotizWindowTest, EmptyNoteEditsAtOnceAndClosingAsks) {
    // A QPointer turns null when the window is deleted, which is how the test tells a hidden note
    // from a closed one.
    QPointer<QWidget> w = open(records_[1]);
    ASSERT_TRUE(w);
    pump();
    EXPECT_FALSE(edit(w)->isReadOnly());
    type(edit(w), QStringLiteral("Rückruf"));
    command(w, 113);
    pump();
    // Hidden, asking.
    QWidget* q = WindowRegistry::get("hnotizspei");
    ASSERT_TRUE(q);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(dlgItemText(q, 101), QStringLiteral("Notiz wurde geändert!"));
    // "&Aufrufen" brings the note back with its text.
    command(q, 114);
    pump();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    command(w, 113);
    pump();
    q = WindowRegistry::get("hnotizspei");
    ASSERT_TRUE(q);
    command(q, 112);  // "&Speichern"
    pump();
    EXPECT_FALSE(w);
    EXPECT_EQ(message(), QStringLiteral("Notiz wurde gespeichert!"));
    EXPECT_EQ(memo(records_[1]), "R\x81" "ckruf");
    EXPECT_FALSE(lockedElsewhere(records_[1]));

    // "&Nicht speichern" keeps the stored note.
    w = open(records_[1]);
    // The note has text by now, so it opens read-only and edit mode must be asked for.
    command(w, 114);
    edit(w)->selectAll();
    type(edit(w), QStringLiteral("weg"));
    command(w, 113);
    pump();
    q = WindowRegistry::get("hnotizspei");
    ASSERT_TRUE(q);
    command(q, 113);
    pump();
    EXPECT_FALSE(w);
    EXPECT_EQ(memo(records_[1]), "R\x81" "ckruf");
    EXPECT_FALSE(lockedElsewhere(records_[1]));
}

TEST_F(NotizWindowTest, DroppedAndImportedFilesAreInsertedWhole) {
    const std::string path = dir_.filePath("brief.txt").toStdString();
    std::string content(40000, 'a');
    // Two spaces side by side, at indexes 31999 and 32000 of one 40000-character line, must both
    // arrive in place.
    content[31999] = ' ';
    content[32000] = ' ';
    // Five columns with four tabs between them, which is why at least four visible tab stops are
    // expected after the import.
    content += "\r\nZweite\tSpalte\tdrei\tvier\tfünf\r\n";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the window reads it.
    std::ofstream(path, std::ios::binary) << content;
    QWidget* w = open(records_[0]);
    pump();
    // Dropping in edit mode (an empty note is in edit mode at once).
    ASSERT_FALSE(edit(w)->isReadOnly());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    // The text edit is a scroll area and gets its drag events through the viewport. They are sent
    // in the order of a real drag: enter, move, drop.
    const QPoint at = edit(w)->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit(w)->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit(w)->viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    const bool delivered = QCoreApplication::sendEvent(edit(w)->viewport(), &drop);
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(drop.isAccepted());
    // The expected text comes from decodeTextFile itself, so this checks that nothing is lost on
    // the way into the editor, not the decoding.
    const QString expected = QString::fromStdString(notes::decodeTextFile(content));
    EXPECT_EQ(edit(w)->toPlainText(), expected);
    EXPECT_TRUE(edit(w)->document()->isModified());
    // The clipboard is left alone.
    EXPECT_NE(QApplication::clipboard()->text(), expected);

    // Import adds the stops the text needs within the visible width.
    edit(w)->clear();
    noteImportChooser() = [&](QWidget*, const QString& title, const QString&) {
        EXPECT_TRUE(title.startsWith(QStringLiteral("Import-Datei wählen für Adressnotiz")));
        return QString::fromStdString(path);
    };
    command(w, 118);
    EXPECT_EQ(edit(w)->toPlainText(), expected);
    int visible = 0;
    for (int i = 0; i < 10; ++i)
        visible += dlgItemText(w, 1001 + i).toInt() < edit(w)->viewport()->width() - 5;
    EXPECT_GE(visible, 4);
    command(w, 125);
    EXPECT_EQ(memo(records_[0]), notes::windowToMemo(expected.toStdString()));
}

TEST_F(NotizWindowTest, ExportOffersUtf8AndCodePage850AndNamesWhatIsLost) {
    QWidget* w = open(records_[0]);
    ASSERT_TRUE(w);
    ASSERT_FALSE(edit(w)->isReadOnly());
    // Typed, not saved yet: the en dash and the ş are not in the memo's code page.
    edit(w)->setPlainText(QStringLiteral("Preis 5 € – Ayşe\nzweite Zeile"));
    const std::string path = dir_.filePath("notiz.txt").toStdString();
    // The chooser reads this by reference, so changing it later switches the form of the next
    // export.
    NoteFileForm wanted = NoteFileForm::Utf8;
    QString startedIn;
    noteExportChooser() = [&](QWidget*, const QString&, const QString& start, NoteFileForm& form) {
        startedIn = start;
        EXPECT_EQ(form, NoteFileForm::Utf8);  // the preset, also after a code page 850 export
        form = wanted;
        return QString::fromStdString(path);
    };
    command(w, 119);
    // The dialog started in the user's documents, not in the data directory.
    EXPECT_TRUE(startedIn.startsWith(documentsFolder())) << startedIn.toStdString();
    EXPECT_EQ(readBytes(path), "Preis 5 \xE2\x82\xAC \xE2\x80\x93 Ay\xC5\x9F" "e\nzweite Zeile");
    ASSERT_NE(trivWnd(), nullptr);
    // Characters are counted, not bytes: 16 in the first line, 1 line break and 12 in the second
    // make 29. The code page 850 export below writes CR LF and so reports 30.
    EXPECT_EQ(dlgItemText(trivWnd(), 101), QStringLiteral("Es wurden 29 Zeichen exportiert"));

    wanted = NoteFileForm::Cp850;
    WRITEPVPROFSTRING("FileDir", "NOTIZFORM", "UTF-8", G().INIDATEI);
    command(w, 119);
    const std::string dos = readBytes(path);
    EXPECT_EQ(dos.substr(0, 9), "Preis 5 \x80");
    EXPECT_NE(dos.find("\r\nzweite Zeile"), std::string::npos);
    // E2 is the first UTF-8 byte of both € and –, so finding none shows that no UTF-8 sequence
    // slipped through.
    EXPECT_EQ(dos.find('\xE2'), std::string::npos);
    EXPECT_EQ(dlgItemText(trivWnd(), 101),
              QStringLiteral("Es wurden 30 Zeichen exportiert\nNicht in Codepage 850, ersetzt: – ş"));
    WRITEPVPROFSTRING("FileDir", "NOTIZFORM", "UTF-8", G().INIDATEI);
    // The lambda refers to locals of this test, and TearDown resets only the import chooser.
    noteExportChooser() = nullptr;
}

TEST_F(NotizWindowTest, OneWindowPerAddressAndTwentyAtMost) {
    QWidget* w = open(records_[0]);
    ASSERT_TRUE(w);
    // The second request brings the open window forward.
    EXPECT_EQ(DOADRESSNOTIZ(records_[0]), nullptr);
    EXPECT_EQ(CHECKNOTIZ(records_[0], false), reinterpret_cast<qintptr>(w));
    EXPECT_EQ(noteWindowOf(records_[0]), w);
    // Deleting the address with its note open is refused.
    auto del = addr::deleteAddress(records_[0], [](uint32_t r) {
        return reinterpret_cast<uintptr_t>(noteWindowOf(r));
    });
    EXPECT_EQ(del.kind, addr::DeleteResult::Kind::NoteOpen);
    // Fill the table to 20 rows with other windows.
    std::vector<std::unique_ptr<QWidget>> others;
    // 19 plain widgets and the note above make 20 rows, so the next request would be the 21st.
    for (int i = 0; i < 19; ++i) {
        others.push_back(std::make_unique<QWidget>());
        ASSERT_FALSE(HANDLENOTIZ(others.back().get(), 0, QStringLiteral("x")).empty());
    }
    EXPECT_EQ(DOADRESSNOTIZ(records_[1]), nullptr);
    EXPECT_EQ(message(), QStringLiteral("Zu viele Notizfenster offen !"));
    EXPECT_EQ(HNOTIZ().used(), 20);
    // Without an address nothing opens.
    EXPECT_EQ(DOADRESSNOTIZ(0), nullptr);
    EXPECT_EQ(message(), QStringLiteral("Adresse muß zuerst vorhanden sein!"));
    // The table holds window addresses as plain numbers. The rows are released before the widgets
    // are destroyed at the end of the test, so none is left naming a dead window.
    for (auto& o : others) HNOTIZ().release(reinterpret_cast<std::uintptr_t>(o.get()));
}

TEST_F(NotizWindowTest, SortFormatAndSearch) {
    putNote(records_[0], "b*\r\na*\r\nName     Ort*");
    QWidget* w = open(records_[0]);
    command(w, 114);
    command(w, 121);
    // Upper case sorts ahead of lower case here; an order blind to case would give a*, b*, Name.
    EXPECT_EQ(edit(w)->toPlainText(), QStringLiteral("Name     Ort*\na*\nb*"));
    command(w, 123);
    // The run of five spaces between the columns becomes one tab.
    EXPECT_EQ(edit(w)->toPlainText(), QStringLiteral("Name\tOrt*\na*\nb*"));
    edit(w)->moveCursor(QTextCursor::Start);
    command(w, 130);
    pump();
    QWidget* s = WindowRegistry::get("hsuchnotiz");
    ASSERT_TRUE(s);
    setDlgItemText(s, 101, QStringLiteral("ORT"));
    command(s, 112);
    // "ORT" finds "Ort", so case does not matter, and the match is left selected in the note.
    EXPECT_EQ(edit(w)->textCursor().selectedText(), QStringLiteral("Ort"));
    setDlgItemText(s, 101, QStringLiteral("fehlt"));
    command(s, 112);
    EXPECT_EQ(message(), QStringLiteral("fehlt nicht gefunden"));
    // Closing the note closes the search window with it.
    command(w, 112);
    pump();
    EXPECT_FALSE(WindowRegistry::get("hsuchnotiz"));
}

TEST_F(NotizWindowTest, LongestNoteOpensEditsAndSavesByteIdentical) {
    std::string m;
    m.reserve(notes::kNoteLimit);
    for (int i = 0; m.size() < notes::kNoteLimit; ++i) {
        std::string line = "Zeile " + std::to_string(i) + " \x84\x94\x81\xE1 \x80\tSpalte";
        // Each line is padded to 88 bytes and ends in CR LF, 90 in all. The loop runs past the
        // limit and the text is then cut to exactly kNoteLimit bytes.
        line.resize(88, '.');
        m += line + "\r\n";
    }
    m.resize(notes::kNoteLimit);
    // The cut can fall between CR and LF. A lone CR would not come back the same from an editor
    // that keeps line ends as LF.
    if (m.back() == '\r') m.back() = 'z';
    putNote(records_[0], m);
    QWidget* w = open(records_[0]);
    ASSERT_TRUE(w);
    command(w, 114);
    ASSERT_FALSE(edit(w)->isReadOnly());
    // Edit: the last character goes and comes back.
    QTextCursor c = edit(w)->textCursor();
    c.movePosition(QTextCursor::End);
    c.deletePreviousChar();
    edit(w)->setTextCursor(c);
    // The text is the same as before, but the document counts as modified, so 112 really takes the
    // whole note through conversion and saving.
    type(edit(w), QString(QChar(m.back())));
    EXPECT_TRUE(edit(w)->document()->isModified());
    command(w, 112);
    pump();
    EXPECT_EQ(HNOTIZ().used(), 0);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long notes.
    EXPECT_TRUE(memo(records_[0]) == m);
    w = open(records_[0]);
    ASSERT_TRUE(w);
    EXPECT_TRUE(notes::windowToMemo(edit(w)->toPlainText().toStdString()) == m);
}

// An export in edit mode leaves the note as it was: editable, Importieren available, and after
// the message the typing goes on in the note.
TEST_F(NotizWindowTest, ExportKeepsTheNoteEditableAndTypingGoesOn) {
    QWidget* w = open(records_[0]);  // empty: in edit mode at once
    ASSERT_NE(w, nullptr);
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    pump();
    ASSERT_FALSE(edit(w)->isReadOnly());
    type(edit(w), QStringLiteral("Erste Zeile"));
    const QString path = dir_.filePath("export.txt");
    // Kept so that the last line can put it back, since the lambda below refers to locals.
    const auto chooser = noteExportChooser();
    noteExportChooser() = [&](QWidget* owner, const QString&, const QString&, vd::notes::NoteFileForm&) {
        // The file choice is a modal dialog over the note.
        QDialog choose(owner);
        choose.setModal(true);
        QTimer::singleShot(20, &choose, &QDialog::accept);
        // Blocks in an event loop of its own until the timer accepts the dialog, so the note loses
        // and regains activation as with a real file choice.
        choose.exec();
        return path;
    };
    command(w, 119);
    pump();
    EXPECT_EQ(message(), QStringLiteral("Es wurden 11 Zeichen exportiert"));
    QWidget* msg = trivWnd();
    ASSERT_NE(msg, nullptr);
    msg->activateWindow();
    QApplication::setActiveWindow(msg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(msg));
    QTest::keyClick(control(msg, 103), Qt::Key_Space);  // its OK button
    pump();
    EXPECT_EQ(trivWnd(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), w);
    // Must stand before the next type(), which would set the focus itself and hide a lost one.
    EXPECT_EQ(QApplication::focusWidget(), edit(w));
    EXPECT_FALSE(edit(w)->isReadOnly());
    EXPECT_TRUE(noteAction(w, 118)->isEnabled());
    type(edit(w), QStringLiteral(" und mehr"));
    // The new words follow the old ones, so the export left the cursor at the end of the text.
    EXPECT_EQ(edit(w)->toPlainText(), QStringLiteral("Erste Zeile und mehr"));
    noteExportChooser() = chooser;
}
