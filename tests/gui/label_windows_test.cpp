// The label windows: command 407 opens the label list with its count, "&Löschen" empties it;
// "Adressen drucken" stores copies (append, new list), refuses a count of 0 and hands the note
// print on; the label print dialog keeps the feed for sheets only and prints nothing when the
// list is missing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QPrinter>
#include <QTest>

#include "address/addr_test_fixture.h"
#include "address/gui/adrfenster.h"
#include "app/commands.h"
#include "app/gui/wiring.h"
#include "base/settings.h"
#include "print/gui/labelcommands.h"
#include "print/gui/labelwin.h"
#include "print/gui/printer.h"
#include "print/gui/printjob.h"
#include "print/labellist.h"
#include "print_pdf_util.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/dialog.h"
#include "ui/gui/windows.h"

using namespace vd;
using namespace vd::ui;

namespace {

// Drives the label windows through their own controls and checks the outcome on screen, in the
// label list file and in the INI file. The fixture gives each test a fresh data folder, and hooks
// take the place of message boxes, the printer dialog and the preview. A test opens a window, sets
// its fields, presses a button through click() and then asks the registry, where a closed window
// no longer appears. This pump() runs the event loop for three rounds and delivers deferred
// deletions itself, because processEvents() alone can leave them pending.
void pump() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Presses the button with this control id and pumps, so a window closed by the click is gone
// before the caller's next check. A missing button ends this helper with a failure, but the
// calling test runs on.
void click(QWidget* w, int id) {
    auto* b = qobject_cast<QAbstractButton*>(control(w, id));
    ASSERT_NE(b, nullptr) << id;
    QTest::mouseClick(b, Qt::LeftButton);
    pump();
}

// Text of the message window now open, or an empty string if there is none, so a missing message
// fails the comparison instead of crashing.
QString message() { return trivWnd() ? dlgItemText(trivWnd(), 101) : QString(); }

// The fields go by position: index 1 is the name shown in the windows, and index 12, "Firma",
// becomes the first printed line, which the PDF test searches for.
lbl::SingleAddress sample() {
    return {"   101", "Muster GmbH", "", "53111", "", "Bonn", "Hauptstr. 1", "", "Deutschland", "Novak", "Einkauf", "W", "Firma", ""};
}

// Hooks and globals are shared by the whole process, so the fixture sets them before a test and
// clears the hooks after it.
class LabelWindows : public ::testing::Test {
protected:
    // Both the data path and the INI file point into the temporary folder, so a test starts
    // without stored settings or a label list. It writes what it needs before opening a window.
    void SetUp() override {
        G().DEFPFAD = dir.dir();
        G().INIDATEI = dir.dir() + "vd.ini";
        setMessageBoxHook([](const QString&, const QString&, MsgIcon) {});
    }
    // The windows go first and the hooks after them, so a window being destroyed still finds the
    // hooks it was opened with.
    void TearDown() override {
        for (const char* h : {"hettikett", "hplabel", "hadresme", "trivwnd"})
            if (QWidget* w = WindowRegistry::get(h)) destroyWindow(w);
        pump();
        // The tests' lambdas capture local variables by reference, so a hook kept beyond its test
        // would write to variables that no longer exist.
        labelWindowHooks() = {};
        print::printDialogHook() = nullptr;
        print::previewHook() = nullptr;
        setMessageBoxHook(nullptr);
    }
    std::string list() const { return lbl::labelListPath(dir.dir(), "ADR"); }
    addrtest::DataDir dir;
};

// The third argument of EDSPEICH starts a new list, so the file holds exactly three copies when
// the command opens the window.
TEST_F(LabelWindows, CommandOpensTheListWithItsCountAndClearEmptiesIt) {
    CommandTable t;
    registerLabelCommands(t);
    ASSERT_TRUE(t.isFilled(CMD_ETIKETTEN));
    ASSERT_TRUE(lbl::EDSPEICH(sample(), 3, true, list()).ok);
    t.run(CMD_ETIKETTEN);
    pump();
    QWidget* w = WindowRegistry::get("hettikett");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(dlgItemText(w, etikettctl::Text), QStringLiteral("Es sind 3 Adressen für\nEtikettendruck vorbereitet."));
    EXPECT_TRUE(control(w, etikettctl::Print)->isEnabled());
    // A selection run reports its new count.
    sendMessage(w, 1090, 7);
    // The 7 comes from the message itself: the file still holds 3 addresses at this point, so the
    // window shows the number it was sent.
    EXPECT_EQ(dlgItemText(w, etikettctl::Text), QStringLiteral("Es sind 7 Adressen für\nEtikettendruck vorbereitet."));
    click(w, etikettctl::Clear);
    EXPECT_EQ(dlgItemText(w, etikettctl::Text), QStringLiteral("Es sind keine Adressen für\nEtikettendruck vorbereitet."));
    EXPECT_FALSE(control(w, etikettctl::Print)->isEnabled());
    // The file is checked besides the text, since the text alone would not prove that the list was
    // emptied on disk.
    EXPECT_EQ(lbl::labelListCount(list()), 0u);
    int asked = 0;
    labelWindowHooks().newLabelList = [&] { ++asked; };
    click(w, etikettctl::NewList);
    EXPECT_EQ(asked, 1);
}

// The hook is filled by wireCommands(), so that call must come before the test uses it. The
// address travels as a plain vector of strings in the field order of sample().
TEST_F(LabelWindows, AddressWindowPrintOpensAdressenDruckenWithItsOwnAddress) {
    CommandTable all;
    wireCommands(all);
    ASSERT_TRUE(bool(addressWindowPrintHook()));
    const lbl::SingleAddress a = sample();
    addressWindowPrintHook()(nullptr, std::vector<std::string>(a.begin(), a.end()));
    QWidget* w = WindowRegistry::get("hadresme");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(dlgItemText(w, adresmectl::Name), QStringLiteral("Muster GmbH"));
}

// Three rounds on one list file: 4 copies appended to nothing give 4, 2 more give 6, and a new
// list of 3 drops the old 6 and leaves 3. The last part tries the limits of the count.
TEST_F(LabelWindows, AdresmeStoresCopiesAndRefusesZero) {
    // Opened before anything is stored and kept open, so each round can check that its text
    // follows the file.
    QWidget* list = NBR_AD_L();
    ASSERT_NE(list, nullptr);
    // The last field is the total expected after the step, not the number of copies added by it.
    struct Step {
        int radio;
        const char* count;
        uint32_t listCount;
    };
    for (const Step& s : {Step{adresmectl::Append, "4", 4}, Step{adresmectl::Append, "2", 6}, Step{adresmectl::NewList, "3", 3}}) {
        QWidget* w = ADRESME(sample());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(dlgItemText(w, adresmectl::Name), QStringLiteral("Muster GmbH"));
        click(w, s.radio);
        auto* count = controlAs<QLineEdit>(w, adresmectl::Count);
        count->setText(QString::fromLatin1(s.count));
        // setText() does not emit textEdited, which Qt reserves for typing. The signal is sent by
        // hand so that the scroll bar follows as it would for a user.
        emit count->textEdited(count->text());
        EXPECT_EQ(controlAs<QScrollBar>(w, adresmectl::Scroll)->value(), QString::fromLatin1(s.count).toInt());
        // Return in the count field presses OK, as a click does.
        if (s.radio == adresmectl::NewList) {
            QTest::keyClick(count, Qt::Key_Return);
            pump();
        } else {
            click(w, adresmectl::OkButton);
        }
        EXPECT_EQ(WindowRegistry::get("hadresme"), nullptr);
        // The local variable hides the fixture's list() method, so the path has to be fetched
        // through this.
        EXPECT_EQ(lbl::labelListCount(list == nullptr ? "" : this->list()), s.listCount);
        EXPECT_EQ(message(), QStringLiteral("Adressen wurden für Druck vorbereitet.\nAnzahl Etiketten in der Liste: %1").arg(s.listCount));
        // The open label list follows.
        EXPECT_EQ(dlgItemText(list, etikettctl::Text), QStringLiteral("Es sind %1 Adressen für\nEtikettendruck vorbereitet.").arg(s.listCount));
    }
    // The down arrow raises the count, the up arrow lowers it, within 1 to 9999.
    QWidget* w = ADRESME(sample());
    // The count starts at 1. One step up gives 2, the first step down gives 1 again, and the
    // second step down stays at 1.
    auto* bar = controlAs<QScrollBar>(w, adresmectl::Scroll);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(dlgItemText(w, adresmectl::Count), QStringLiteral("2"));
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(dlgItemText(w, adresmectl::Count), QStringLiteral("1"));
    auto* count = controlAs<QLineEdit>(w, adresmectl::Count);
    // The scroll bar stops at 1, so a 0 has to be put into the field directly.
    count->setText(QStringLiteral("0"));
    click(w, adresmectl::Append);
    click(w, adresmectl::OkButton);
    EXPECT_EQ(message(), QStringLiteral("Anzahl der Adressaufkleber muß größer 0 sein!"));
    // Appending nothing would leave 3 addresses too, so the message and the window still being
    // open are what prove the refusal.
    EXPECT_NE(WindowRegistry::get("hadresme"), nullptr);
    EXPECT_EQ(lbl::labelListCount(this->list()), 3u);
}

// With the note choice the count and the append button have no meaning and are disabled. OK then
// gives the address to the hook and stores the choice in the INI file.
TEST_F(LabelWindows, AdresmeWithNoteHandsTheAddressOnAndRemembersTheChoice) {
    lbl::SingleAddress got;
    labelWindowHooks().printWithNote = [&](const lbl::SingleAddress& a) { got = a; };
    QWidget* w = ADRESME(sample());
    click(w, adresmectl::WithNote);
    EXPECT_FALSE(control(w, adresmectl::Count)->isEnabled());
    EXPECT_FALSE(control(w, adresmectl::Append)->isEnabled());
    click(w, adresmectl::OkButton);
    // If the hook had not run, this field would still be empty.
    EXPECT_EQ(got[1], "Muster GmbH");
    EXPECT_EQ(GETPVPROFSTRING("Vardeno", "EtikettDruck", "", G().INIDATEI), "121");
    // A second window reads the stored choice back; the first one was not told about it.
    w = ADRESME(sample());
    EXPECT_TRUE(controlAs<QRadioButton>(w, adresmectl::WithNote)->isChecked());
}

TEST_F(LabelWindows, PrintDialogFeedFollowsTheFormatAndAMissingListStopsBeforeThePrinter) {
    // The feed is stored under a key that carries the format number, here 39. The settings must be
    // written before PLABEL opens, since the dialog fills its fields from them.
    WRITEPVPROFSTRING("Etiketten", "Vorschub39", "6", G().INIDATEI);
    WRITEPVPROFSTRING("Vardeno", "Etiketten", "39", G().INIDATEI);
    WRITEPVPROFSTRING("Vardeno", "Absender", "Vardeno GmbH, Postfach 1, 53111 Bonn", G().INIDATEI);
    QWidget* w = PLABEL(false);
    ASSERT_NE(w, nullptr);
    auto* format = controlAs<QComboBox>(w, plabelctl::Format);
    EXPECT_EQ(format->currentText(), QStringLiteral("3-bahnig   70   x  37  Laser"));
    EXPECT_TRUE(control(w, plabelctl::Feed)->isEnabled());
    EXPECT_EQ(dlgItemText(w, plabelctl::Feed), QStringLiteral("6"));
    EXPECT_TRUE(controlAs<QCheckBox>(w, plabelctl::SenderOn)->isChecked());
    EXPECT_EQ(dlgItemText(w, plabelctl::Sender), QStringLiteral("Vardeno GmbH, Postfach 1, 53111 Bonn"));
    format->setCurrentIndex(5);
    // Qt emits activated only when a user picks an entry, not on setCurrentIndex(), so it is sent
    // by hand.
    emit format->activated(5);
    pump();
    // This format has no feed: the field is disabled and shows 0, although 6 is stored for format
    // 39.
    EXPECT_FALSE(control(w, plabelctl::Feed)->isEnabled());
    EXPECT_EQ(dlgItemText(w, plabelctl::Feed), QStringLiteral("0"));
    // Searching narrows the list.
    auto* search = controlAs<QLineEdit>(w, plabelctl::Search);
    search->setText(QStringLiteral("LabelWriter"));
    emit search->textEdited(search->text());
    EXPECT_EQ(format->count(), 14);

    // Counts printer dialogs. It must stay 0, because the missing list has to be noticed before a
    // printer is asked for.
    int dialogs = 0;
    print::printDialogHook() = [&](QPrinter&, QWidget*) {
        ++dialogs;
        return false;
    };
    click(w, plabelctl::OkButton);
    // No address was stored in this test, so its fresh folder holds no list file.
    EXPECT_EQ(message(), QStringLiteral("Etikettendatei nicht gefunden!"));
    EXPECT_EQ(dialogs, 0);
    EXPECT_NE(WindowRegistry::get("hplabel"), nullptr);
    // The selected format is stored even though nothing was printed: 39 at the start, 58 after the
    // search.
    EXPECT_EQ(GETPVPROFSTRING("Vardeno", "Etiketten", "", G().INIDATEI), "58");
}

TEST_F(LabelWindows, PrinterChoiceFromTheDialogsKeepsLabelAndListPrinterApart) {
    // The label print dialog chooses the label printer, "Adressen drucken" the one of its kind.
    print::printDialogHook() = [this](QPrinter& p, QWidget*) {
        // The hook plays the user who picks a PDF printer. The output file name comes back as the
        // port of the stored printer set, which is how the checks tell the two printers apart.
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(dir.dir() + "etiketten-drucker.pdf"));
        return true;
    };
    QWidget* w = PLABEL(false);
    ASSERT_NE(w, nullptr);
    click(w, print::kPrinterButton);
    EXPECT_EQ(print::loadPrinterSet(true, G().INIDATEI).port, dir.dir() + "etiketten-drucker.pdf");
    // The choice made for labels has left the ordinary printer's settings empty.
    EXPECT_TRUE(print::loadPrinterSet(false, G().INIDATEI).port.empty());
    QWidget* a = ADRESME(sample());
    ASSERT_NE(a, nullptr);
    // The note choice makes this window use the ordinary printer, so it must be made before the
    // printer button is pressed.
    click(a, adresmectl::WithNote);
    print::printDialogHook() = [this](QPrinter& p, QWidget*) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(dir.dir() + "liste.pdf"));
        return true;
    };
    click(a, print::kPrinterButton);
    EXPECT_EQ(print::loadPrinterSet(false, G().INIDATEI).port, dir.dir() + "liste.pdf");
    EXPECT_EQ(print::loadPrinterSet(true, G().INIDATEI).port, dir.dir() + "etiketten-drucker.pdf");
    // A cancelled choice keeps what was stored.
    print::printDialogHook() = [](QPrinter&, QWidget*) { return false; };
    click(a, print::kPrinterButton);
    EXPECT_EQ(print::loadPrinterSet(false, G().INIDATEI).port, dir.dir() + "liste.pdf");
}

// The whole path in one run: "Adressen drucken" stores five copies, its OK opens the label print
// dialog, and that prints the list into a PDF whose words are read back with their positions in
// millimetres.
TEST_F(LabelWindows, PrintNowGoesThroughTheLabelPrinterIntoAPdfFromTheFirstFreePosition) {
    WRITEPVPROFSTRING("Vardeno", "Etiketten", "39", G().INIDATEI);
    const std::string pdf = dir.dir() + "etiketten.pdf";
    print::printDialogHook() = [&](QPrinter& p, QWidget*) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    // Stands in for the preview and returns at once, so no window waits for the user.
    print::previewHook() = [](QPrinter&, const std::function<void(QPrinter*)>&) { return true; };
    QWidget* w = ADRESME(sample());
    ASSERT_NE(w, nullptr);
    setDlgItemText(w, adresmectl::Count, QStringLiteral("5"));
    click(w, adresmectl::OkButton);  // "&Sofort drucken" is the default
    QWidget* d = WindowRegistry::get("hplabel");
    ASSERT_NE(d, nullptr);
    setDlgItemText(d, plabelctl::FirstRow, QStringLiteral("2"));
    setDlgItemText(d, plabelctl::FirstCol, QStringLiteral("3"));
    click(d, plabelctl::OkButton);
    pump();
    EXPECT_EQ(WindowRegistry::get("hplabel"), nullptr);
    std::vector<vdtest::PdfWord> words;
    std::vector<vdtest::PdfPageSize> sizes;
    ASSERT_TRUE(vdtest::readPdfWords(QString::fromStdString(pdf), words, &sizes));
    // Row 2, column 3 is the sixth place on the sheet, so five labels end at the tenth of 24 and
    // one page is enough.
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0].w, 210, 0.5);
    EXPECT_NEAR(sizes[0].h, 297, 0.5);
    std::vector<vdtest::PdfWord> first;
    // "Firma" is the first line of the sample address and stands once on each label, so its words
    // give one position per label.
    for (const auto& word : words)
        if (word.text == "Firma") first.push_back(word);
    ASSERT_EQ(first.size(), 5u);
    // Row 2, column 3; then row 3 from its first column on.
    EXPECT_NEAR(first[0].xMin, 140 + 3.5, 0.5);
    // One label height of 37 above it plus the offsets 0.5 and 3.7 gives 41.2 mm.
    EXPECT_NEAR(first[0].yMin, 0.5 + 37 + 3.7, 0.5);
    // Column 3 was the last of its row, so the second label starts at the left edge, one row
    // lower: 0.5 + 74 + 3.7 = 78.2 mm.
    EXPECT_NEAR(first[1].xMin, 3.5, 0.5);
    EXPECT_NEAR(first[1].yMin, 0.5 + 2 * 37 + 3.7, 0.5);
    // The label printer is remembered apart from the ordinary printer.
    EXPECT_EQ(GETPVPROFSTRING("Etikettendrucker", "Geraet", "", G().INIDATEI), "PDF");
    EXPECT_EQ(GETPVPROFSTRING("Vardeno", "Geraet", "", G().INIDATEI), "");
}

}  // namespace
