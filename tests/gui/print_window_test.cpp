// The print windows: command 408 opens the "Adressliste", its "&OK" prints through the printer
// choice (stored afterwards and reused without the dialog), the format choice sets the print
// format, and a note window's text prints with its title and tab stops.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

#include "app/commands.h"
#include "app/gui/wiring.h"
#include "base/settings.h"
#include "exchange/exchange_fixture.h"
#include "notes/gui/notiz.h"
#include "print/gui/printer.h"
#include "print/gui/printjob.h"
#include "print/gui/printwin.h"
#include "print/printerset.h"
#include "print_pdf_util.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/dialog.h"
#include "ui/gui/windows.h"

using namespace vd;
using namespace vd::ui;

namespace {

// Delivers posted events in three rounds, because handling one round can post new events for the
// next. processEvents alone leaves deferred deletions pending when no event loop is running, so
// they are sent explicitly; otherwise a window closed with deleteLater would still exist when a
// test looks for it.
void pump() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Joins the words of a PDF with a space after each one, so a search across two words must use
// exactly one space. An unreadable file gives an empty string, which makes a search for expected
// text fail instead of crashing.
std::string pdfText(const std::string& pdf) {
    std::vector<vdtest::PdfWord> words;
    if (!vdtest::readPdfWords(QString::fromStdString(pdf), words)) return {};
    std::string all;
    for (const auto& w : words) all += w.text + " ";
    return all;
}

// Gives each test its own data directory and replaces the modal parts of printing (message box,
// print dialog, preview) with hooks that return at once. The hooks capture the fixture, so they
// must not stay installed after it is gone. A test may install its own hook over these.
class PrintWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // File names are appended directly to dir.dir(), so that string has to end with a
        // separator.
        G().DEFPFAD = dir.dir();
        G().INIDATEI = dir.dir() + "vd.ini";
        G().NBR_DF = 0;
        xtest::fillStock();
        setMessageBoxHook([](const QString&, const QString&, MsgIcon) {});
        pdf = dir.dir() + "ausgabe.pdf";
        // Plays a user who accepts the print dialog: it directs the printer to the PDF path and
        // returns true. Returning false means the dialog was cancelled. The counter lets tests
        // tell a reused printer from a newly chosen one.
        print::printDialogHook() = [this](QPrinter& p, QWidget*) {
            ++dialogs;
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(QString::fromStdString(pdf));
            return true;
        };
        print::previewHook() = [this](QPrinter&, const std::function<void(QPrinter*)>& paint) {
            // The preview paints the same pages; here into a file of its own.
            QPrinter preview(QPrinter::HighResolution);
            preview.setOutputFormat(QPrinter::PdfFormat);
            preview.setOutputFileName(QString::fromStdString(dir.dir() + "vorschau.pdf"));
            paint(&preview);
            ++previews;
            return true;
        };
    }
    void TearDown() override {
        // Windows still open go first and their pending deletions are run while the hooks are in
        // place; only then are the hooks cleared.
        for (const char* h : {"hadrregister", "hformat", "trivwnd"})
            if (QWidget* w = WindowRegistry::get(h)) destroyWindow(w);
        pump();
        print::printDialogHook() = nullptr;
        print::previewHook() = nullptr;
        setMessageBoxHook(nullptr);
    }
    addrtest::DataDir dir;
    std::string pdf;
    // GoogleTest builds a new fixture for every test, so both counters start at zero each time.
    int dialogs = 0, previews = 0;
};

// Checks the print command twice: once from its own registration function and once through the
// general wiring, which would miss it if that function were not called there.
TEST_F(PrintWindows, CommandAndHooksAreWired) {
    CommandTable t;
    registerPrintCommands(t);
    EXPECT_TRUE(t.isFilled(CMD_DRUCK_ADRESSEN));
    CommandTable all;
    wireCommands(all);
    EXPECT_TRUE(all.isFilled(CMD_DRUCK_ADRESSEN));
    EXPECT_TRUE(bool(notePrintHook()));
}

TEST_F(PrintWindows, ListPrintsThroughTheChosenPrinterAndKeepsIt) {
    QWidget* w = NBRADRLISTE();
    ASSERT_NE(w, nullptr);
    // A second call while the window is open must return the same window, not open another.
    EXPECT_EQ(NBRADRLISTE(), w);
    auto* reg = controlAs<QComboBox>(w, listctl::Register);
    EXPECT_EQ(reg->count(), 17);
    // The combo box index itself is what ends up in the ini file, so 6 here is read back as 6
    // under "Register" below.
    reg->setCurrentIndex(6);
    controlAs<QCheckBox>(w, listctl::Numbers)->setChecked(true);
    QTest::mouseClick(controlAs<QPushButton>(w, listctl::OkButton), Qt::LeftButton);
    pump();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(previews, 1);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Müller"), std::string::npos) << text;
    EXPECT_NE(text.find("(#691150)"), std::string::npos) << text;
    EXPECT_NE(pdfText(dir.dir() + "vorschau.pdf").find("Müller"), std::string::npos);
    // The choice is stored: PDF with its file; the register and the number option too.
    const print::PrinterSet set = print::loadPrinterSet(false, G().INIDATEI);
    EXPECT_TRUE(set.complete());
    EXPECT_EQ(set.geraet, "PDF");
    EXPECT_EQ(set.port, pdf);
    EXPECT_EQ(GETPVPROFINT("Vardeno", "Register", -1, G().INIDATEI), 6);
    EXPECT_EQ(GETPVPROFSTRING("Vardeno", "AdressnrDr", "", G().INIDATEI), "1");
    ASSERT_NE(trivWnd(), nullptr);
    EXPECT_TRUE(dlgItemText(trivWnd(), 101).contains(QStringLiteral("Adressen:")));
    // The next job opens the stored printer without the dialog.
    std::filesystem::remove(pdf);
    // The PDF was removed just before, so its presence after this click can only come from the
    // second run, and the dialog count staying at 1 shows that the stored printer was used.
    QTest::mouseClick(controlAs<QPushButton>(w, listctl::OkButton), Qt::LeftButton);
    pump();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(std::filesystem::exists(pdf));
}

TEST_F(PrintWindows, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    namespace fs = std::filesystem;
    // A note print made this file; the stored set points at it.
    auto writeOld = [this] { std::ofstream(pdf, std::ios::binary) << "Notizdruck"; };
    writeOld();
    print::PrinterSet set;
    set.treiber = "PDF";
    set.geraet = "PDF";
    set.port = pdf;
    set.orient = 1;
    // This must not be 0: StoredSetOpensDirectlyUnlessItsPrinterIsGone shows that an otherwise
    // equal set with 0 here brings up the print dialog, and the count of 0 dialogs expected below
    // would fail.
    set.zufuhr = 7;
    set.papiergr = 9;
    print::savePrinterSet(false, set, G().INIDATEI);
    QWidget* w = NBRADRLISTE();
    ASSERT_NE(w, nullptr);
    std::vector<QString> asked;
    auto answer = print::ReplaceAnswer::Cancel;
    // The lambda reads answer by reference, so each step below changes the reply by assigning the
    // variable, without installing the hook again.
    print::replaceQuestion() = [&](const QString& path, QWidget*) {
        asked.push_back(path);
        return answer;
    };
    // Reads the raw bytes because the old content is plain text, not a PDF that pdfText could
    // read.
    auto readPdf = [this] {
        std::ifstream in(pdf, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // "Abbrechen": nothing is written.
    QTest::mouseClick(controlAs<QPushButton>(w, listctl::OkButton), Qt::LeftButton);
    pump();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QString::fromStdString(pdf));
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(readPdf(), "Notizdruck");
    // Another file: the print dialog, the list goes there, the old file stays and the new
    // choice is kept.
    const std::string other = dir.dir() + "liste.pdf";
    // Only the file name is set here; Qt selects PDF output by itself for a name ending in .pdf.
    print::printDialogHook() = [&](QPrinter& p, QWidget*) {
        ++dialogs;
        p.setOutputFileName(QString::fromStdString(other));
        return true;
    };
    answer = print::ReplaceAnswer::Other;
    QTest::mouseClick(controlAs<QPushButton>(w, listctl::OkButton), Qt::LeftButton);
    pump();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(readPdf(), "Notizdruck");
    EXPECT_NE(pdfText(other).find("Müller"), std::string::npos);
    EXPECT_EQ(print::loadPrinterSet(false, G().INIDATEI).port, other);
    // "Ersetzen" replaces.
    answer = print::ReplaceAnswer::Replace;
    // The question now names the other file, since the previous step stored it as the port. No
    // dialog may open here: the count is still 1 before the printer button below raises it to 2.
    QTest::mouseClick(controlAs<QPushButton>(w, listctl::OkButton), Qt::LeftButton);
    pump();
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2], QString::fromStdString(other));
    EXPECT_NE(pdfText(other).find("Müller"), std::string::npos);
    // The printer is reachable from the dialog itself, without printing.
    QTest::mouseClick(controlAs<QPushButton>(w, print::kPrinterButton), Qt::LeftButton);
    pump();
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(print::loadPrinterSet(false, G().INIDATEI).complete());
    // TearDown does not reset this hook, and its lambda refers to locals of this test, so it is
    // cleared before they go out of scope.
    print::replaceQuestion() = nullptr;
}

TEST_F(PrintWindows, CancelledPrinterChoicePrintsNothing) {
    print::printDialogHook() = [this](QPrinter&, QWidget*) {
        ++dialogs;
        return false;
    };
    QString shown;
    setMessageBoxHook([&](const QString&, const QString& text, MsgIcon) { shown = text; });
    QWidget* w = NBRADRLISTE();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(controlAs<QPushButton>(w, listctl::OkButton), Qt::LeftButton);
    pump();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(previews, 0);
    EXPECT_EQ(shown, QStringLiteral("Drucken wurde abgebrochen."));
    // A cancelled choice must leave no complete set behind, or the next job would skip the dialog.
    // The OK button has to be enabled again so that the user can retry.
    EXPECT_FALSE(print::loadPrinterSet(false, G().INIDATEI).complete());
    EXPECT_TRUE(control(w, listctl::OkButton)->isEnabled());
}

TEST_F(PrintWindows, FormatChoiceSetsTheFormatBeforeTheJob) {
    // One pass through the format window: the radio button's control id, whether OK or Close is
    // clicked, how often the callback must run, and the format expected afterwards.
    struct C {
        int radio;
        bool ok;
        int ran;
        int df;
    };
    // The format is the radio id minus 101, and the cases build on each other: 109 with OK gives
    // 8, 104 with Close leaves that 8 and runs nothing, 101 with OK gives 0.
    for (const C& c : std::vector<C>{{101 + 8, true, 1, 8}, {101 + 3, false, 0, 8}, {101, true, 1, 0}}) {
        // dfSeen records the format at the moment the callback runs, which proves that it is set
        // before the job and not after it. The start value -1 matches no expected format.
        int ran = 0, dfSeen = -1;
        QWidget* d = FORMAT_WAHL([&] {
            ++ran;
            dfSeen = G().NBR_DF;
        });
        ASSERT_NE(d, nullptr);
        controlAs<QRadioButton>(d, c.radio)->setChecked(true);
        QTest::mouseClick(controlAs<QPushButton>(d, c.ok ? formatctl::OkButton : formatctl::Close), Qt::LeftButton);
        pump();
        EXPECT_EQ(ran, c.ran) << c.radio;
        EXPECT_EQ(G().NBR_DF, c.df) << c.radio;
        if (c.ran) {
            EXPECT_EQ(dfSeen, c.df);
            EXPECT_EQ(GETPVPROFINT("Optionen", "Druckformat", -1, G().INIDATEI), c.df);
        }
        EXPECT_EQ(WindowRegistry::get("hformat"), nullptr);
    }
}

TEST_F(PrintWindows, NotePrintsTitleTextAndTabStops) {
    QWidget window;
    auto* lay = new QVBoxLayout(&window);
    auto* edit = new QPlainTextEdit(&window);
    // printNote receives only the edit and the title, not this field; the 200 entered here is the
    // basis of the expected tab distance at the end of the test.
    auto* stop = makeControl<QLineEdit>(&window, 1001, QStringLiteral("200"));
    lay->addWidget(edit);
    lay->addWidget(stop);
    window.resize(600, 400);
    window.show();
    edit->setPlainText(QStringLiteral("Erste Zeile\nName\tTelefonnummer\nLetzte Zeile"));
    pump();
    printNote(edit, QStringLiteral("Adressnotiz  10001 Muster"));
    // printNote does not print at once: it opens the format window, and the job runs after OK
    // there.
    QWidget* d = WindowRegistry::get("hformat");
    ASSERT_NE(d, nullptr);
    controlAs<QRadioButton>(d, formatctl::FirstRadio)->setChecked(true);
    QTest::mouseClick(controlAs<QPushButton>(d, formatctl::OkButton), Qt::LeftButton);
    pump();
    ASSERT_TRUE(std::filesystem::exists(pdf));
    std::vector<vdtest::PdfWord> words;
    ASSERT_TRUE(vdtest::readPdfWords(QString::fromStdString(pdf), words));
    ASSERT_NE(vdtest::findWord(words, "Adressnotiz"), nullptr);
    ASSERT_NE(vdtest::findWord(words, "Letzte"), nullptr);
    // Both words stand on one line with a tab between them and "Name" starts that line, so the
    // difference of their left edges is the tab stop.
    const auto* name = vdtest::findWord(words, "Name");
    const auto* tel = vdtest::findWord(words, "Telefonnummer");
    ASSERT_TRUE(name && tel);
    // 200 screen pixels x 1.25 x Tab 0.9 at the edit's resolution.
    const double expect = 200 * 1.25 * 0.9 * 25.4 / edit->logicalDpiX();
    EXPECT_NEAR(tel->xMin - name->xMin, expect, 0.5);
}

TEST_F(PrintWindows, StoredSetOpensDirectlyUnlessItsPrinterIsGone) {
    struct C {
        print::PrinterSet stored;
        print::Orientation asked;
        bool dialog;
        QPageLayout::Orientation printed;
    };
    // Differs from the path that the dialog hook sets, so the resulting file name shows whether
    // the stored set or the dialog supplied the printer.
    const std::string file = dir.dir() + "gespeichert.pdf";
    const std::vector<C> cases = {
        // Complete PDF set, stored portrait: the job's own orientation wins ("DIN A5 (alle)").
        {{"PDF", "PDF", file, 1, 7, 9}, print::Orientation::Landscape, false, QPageLayout::Landscape},
        {{"PDF", "PDF", file, 2, 7, 9}, print::Orientation::Portrait, false, QPageLayout::Portrait},
        // A queue that is not installed (any more), a PDF folder that is gone, an incomplete set.
        {{"CUPS", "Abgebauter_Drucker", "Abgebauter_Drucker", 1, 7, 9}, print::Orientation::Portrait, true,
         QPageLayout::Portrait},
        {{"PDF", "PDF", dir.dir() + "weg/x.pdf", 1, 7, 9}, print::Orientation::Landscape, true, QPageLayout::Landscape},
        {{"PDF", "PDF", file, 1, 0, 9}, print::Orientation::Portrait, true, QPageLayout::Portrait},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const C& c = cases[i];
        ASSERT_TRUE(print::savePrinterSet(false, c.stored, G().INIDATEI));
        // The cases share one fixture, so the count is reset to judge each one alone.
        dialogs = 0;
        print::PrinterRequest req;
        req.orientation = c.asked;
        // Only the printer is obtained here and no page is painted. The requested orientation must
        // hold on both ways, stored set and dialog.
        auto printer = print::DRUCKER(req);
        ASSERT_NE(printer, nullptr) << i;
        EXPECT_EQ(dialogs, c.dialog ? 1 : 0) << i;
        EXPECT_EQ(printer->pageLayout().orientation(), c.printed) << i;
        EXPECT_TRUE(printer->fullPage()) << i;
        if (!c.dialog) EXPECT_EQ(printer->outputFileName().toStdString(), file) << i;
        // After the dialog the choice is the stored set.
        if (c.dialog) EXPECT_EQ(print::loadPrinterSet(false, G().INIDATEI).port, pdf) << i;
    }
}

TEST_F(PrintWindows, ProgressWindowCancelsBetweenPagesAndDropsThePdf) {
    struct C {
        int cancelAt;  // page after which "Abbrechen" is clicked; 0 = never
        print::JobResult result;
        bool fileKept;
    };
    for (const C& c : std::vector<C>{{0, print::JobResult::Printed, true}, {3, print::JobResult::Cancelled, false}}) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        print::PrintJob job;
        job.documentName = "Probe";
        int made = 0;
        // Makes up to ten pages and stops when the cancel flag is set or the sink refuses a page.
        // With cancelAt 3, page 3 is delivered and counted before the click, the loop condition
        // then sees the flag, and made stays at 3.
        job.produce = [&](print::PageSink& sink, print::TextMeasurer&) {
            for (int i = 1; i <= 10 && !G().DRUCKENABBRECHEN; ++i) {
                print::Page p;
                p.text(print::Font{}, 10, 10, "Seite" + std::to_string(i));
                if (!sink.page(p)) break;
                ++made;
                QWidget* w = print::printProgressWindow();
                // A failing ASSERT inside a lambda leaves only the lambda, so printPages still
                // returns and the checks after it run.
                ASSERT_NE(w, nullptr);
                EXPECT_EQ(dlgItemText(w, 102), QStringLiteral("Probe"));
                if (i == c.cancelAt) QTest::mouseClick(controlAs<QPushButton>(w, 113), Qt::LeftButton);
            }
        };
        EXPECT_EQ(print::printPages(printer, job), c.result) << c.cancelAt;
        pump();
        EXPECT_EQ(print::printProgressWindow(), nullptr) << "the window closes after the run";
        EXPECT_EQ(made, c.cancelAt ? c.cancelAt : 10);
        EXPECT_EQ(std::filesystem::exists(pdf), c.fileKept);
        // Closing the window at the end of a run is no cancel.
        EXPECT_EQ(G().DRUCKENABBRECHEN, c.cancelAt != 0);
        // Clears the finished file so that the next case's existence check cannot be met by this
        // one's output.
        std::filesystem::remove(pdf);
    }
}

}  // namespace
