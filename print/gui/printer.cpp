/*
 * Finds the printer for a job and remembers the user's choice. DRUCKER builds a QPrinter from the
 * stored PrinterSet, and where that cannot be used it shows the print dialog on a preset and
 * stores the result; choosePrinter and choosePrinterFor always show the dialog. A PDF file counts
 * as a printer whose port is the file path. Before writing, mayWriteTarget asks about an existing
 * file, unless the dialog has just confirmed it; that confirmation is held in one static string
 * for the whole program, so jobs are expected one after another.
 */
#include "print/gui/printer.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "app/globals.h"
#include "platform/folders.h"
#include "ui/gui/dialog.h"

namespace vd::print {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string us(const QString& s) { return s.toUtf8().toStdString(); }

// Old paper-source numbers and Qt's sources: the numbering runs alike from 1 (Qt from 0).
QPrinter::PaperSource sourceFor(int code) {
    // Code 7 and all unlisted codes, 0 included, become Auto.
    switch (code) {
        case 1: return QPrinter::OnlyOne;
        case 2: return QPrinter::Lower;
        case 3: return QPrinter::Middle;
        case 4: return QPrinter::Manual;
        case 5: return QPrinter::Envelope;
        case 6: return QPrinter::EnvelopeManual;
        case 8: return QPrinter::Tractor;
        case 9: return QPrinter::SmallFormat;
        case 10: return QPrinter::LargeFormat;
        case 11: return QPrinter::LargeCapacity;
        case 14: return QPrinter::Cassette;
        case 15: return QPrinter::FormSource;
        default: return QPrinter::Auto;
    }
}

// The reverse of sourceFor: sources without a case give 7, which sourceFor turns back into Auto. A
// new pair must be added in both functions.
int codeForSource(QPrinter::PaperSource s) {
    switch (s) {
        case QPrinter::OnlyOne: return 1;
        case QPrinter::Lower: return 2;
        case QPrinter::Middle: return 3;
        case QPrinter::Manual: return 4;
        case QPrinter::Envelope: return 5;
        case QPrinter::EnvelopeManual: return 6;
        case QPrinter::Tractor: return 8;
        case QPrinter::SmallFormat: return 9;
        case QPrinter::LargeFormat: return 10;
        case QPrinter::LargeCapacity: return 11;
        case QPrinter::Cassette: return 14;
        case QPrinter::FormSource: return 15;
        default: return 7;
    }
}

// The first rule that fits wins: the size the job asks for, then the stored user-defined size,
// then the stored paper code, and A4 for an unknown code.
QPageSize pageSizeFor(const PrinterSet& set, const PrinterRequest& req) {
    // The shorter side becomes the width, as landscape is set separately in applyRequest; a
    // request of 297 x 210 yields a 210 x 297 sheet.
    if (req.paperWidthMm > 0 && req.paperHeightMm > 0)
        return QPageSize(QSizeF(std::min(req.paperWidthMm, req.paperHeightMm),
                                std::max(req.paperWidthMm, req.paperHeightMm)),
                         QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    // Stored sizes are tenths of a millimetre: 1016 means 101.6 mm.
    if (set.papiergr == kPaperUser && set.papierbreite > 0 && set.papierlaenge > 0)
        return QPageSize(QSizeF(set.papierbreite / 10.0, set.papierlaenge / 10.0), QPageSize::Millimeter,
                         QString(), QPageSize::FuzzyMatch);
    if (const PaperSize* p = paperByCode(set.papiergr))
        return QPageSize(QSizeF(p->widthMm, p->heightMm), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyMatch);
    return QPageSize(QPageSize::A4);
}

void applyRequest(QPrinter& pr, const PrinterSet& set, const PrinterRequest& req) {
    pr.setFullPage(true);
    pr.setPageSize(pageSizeFor(set, req));
    // Roll paper is always landscape, whatever orientation was asked for.
    const bool landscape = req.roll || req.orientation == Orientation::Landscape;
    pr.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    pr.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // 0 means no source is stored; the printer then keeps its own setting.
    if (set.zufuhr) pr.setPaperSource(sourceFor(set.zufuhr));
}

}  // namespace

QStringList printerQueues() { return QPrinterInfo::availablePrinterNames(); }
QString defaultQueue() { return QPrinterInfo::defaultPrinterName(); }

// Null means the stored set cannot be used as it is: it is incomplete, the folder of the PDF file
// is gone, or the system no longer knows the printer. DRUCKER then turns to the dialog. The caller
// owns the returned printer.
std::unique_ptr<QPrinter> printerFromSet(const PrinterSet& set, const PrinterRequest& req) {
    if (!set.complete()) return nullptr;
    auto pr = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (set.isPdf()) {
        // The folder of the file must still be there.
        QFileInfo fi(qs(set.port));
        if (set.port.empty() || !fi.absoluteDir().exists()) return nullptr;
        pr->setOutputFormat(QPrinter::PdfFormat);
        pr->setOutputFileName(qs(set.port));
    } else {
        QPrinterInfo info = QPrinterInfo::printerInfo(qs(set.geraet));
        if (info.isNull()) return nullptr;
        pr->setOutputFormat(QPrinter::NativeFormat);
        pr->setPrinterName(qs(set.geraet));
    }
    applyRequest(*pr, set, req);
    return pr;
}

// Reads the printer's present state back into the stored form, the counterpart of printerFromSet.
// It saves nothing itself.
PrinterSet setFromPrinter(const QPrinter& pr, bool label) {
    PrinterSet s;
    if (pr.outputFormat() == QPrinter::PdfFormat) {
        s.treiber = "PDF";
        s.geraet = kPdfDevice;
        s.port = us(pr.outputFileName());
    } else {
        s.treiber = "CUPS";
        s.geraet = us(pr.printerName());
        s.port = s.geraet;
    }
    const QPageLayout layout = pr.pageLayout();
    // Stored orientation: 1 is portrait, 2 landscape.
    s.orient = layout.orientation() == QPageLayout::Landscape ? 2 : 1;
    s.zufuhr = codeForSource(pr.paperSource());
    // The size of the sheet itself, without the layout's orientation.
    const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
    s.papiergr = paperCodeFor(mm.width(), mm.height());
    // No code matches, so the size is stored as user-defined in tenths of a millimetre, shorter
    // side first: 101.6 x 152.4 mm becomes 1016 and 1524.
    if (s.papiergr == 0) {
        s.papiergr = kPaperUser;
        s.papierbreite = int(std::lround(std::min(mm.width(), mm.height()) * 10));
        s.papierlaenge = int(std::lround(std::max(mm.width(), mm.height()) * 10));
    } else if (label) {
        // Label sets keep the measurements beside a known code as well; pageSizeFor reads them
        // only with kPaperUser, so the code still decides.
        s.papierbreite = int(std::lround(std::min(mm.width(), mm.height()) * 10));
        s.papierlaenge = int(std::lround(std::max(mm.width(), mm.height()) * 10));
    }
    return s;
}

// Returned by reference so that a caller can set it. While it is empty, the real dialog is shown.
PrintDialogHook& printDialogHook() {
    static PrintDialogHook hook;
    return hook;
}

QString printerDisplayName(const QPrinter& pr) {
    if (pr.outputFormat() == QPrinter::PdfFormat) return QStringLiteral("PDF: ") + pr.outputFileName();
    return pr.printerName();
}

namespace {

// A printer preset for the dialog: the stored printer when it still exists, else the system's
// default; without any printer Qt's dialog offers the PDF file.
std::unique_ptr<QPrinter> presetPrinter(const PrinterSet& stored, const PrinterRequest& req) {
    // If the stored printer is gone but others exist, neither branch below applies and the
    // QPrinter stays on the one Qt chose, the system default.
    auto pr = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!stored.geraet.empty() && !stored.isPdf() && !QPrinterInfo::printerInfo(qs(stored.geraet)).isNull())
        pr->setPrinterName(qs(stored.geraet));
    else if (stored.isPdf() || printerQueues().isEmpty()) {
        // Reached for a stored PDF target, or when the system has no printers at all.
        pr->setOutputFormat(QPrinter::PdfFormat);
        QString file = qs(stored.port);
        // A stored path is reused only if it belongs to a PDF set and its folder exists; the port
        // of a real printer is its queue name, not a file.
        if (file.isEmpty() || !stored.isPdf() || !QFileInfo(file).absoluteDir().exists())
            // The user's documents, not the shared data directory other workstations read.
            file = QDir(documentsFolder()).filePath(QStringLiteral("druck.pdf"));
        pr->setOutputFileName(file);
    }
    PrinterSet presets = stored;
    // Works on a copy, so the A4 default is not written back into the stored set.
    if (presets.papiergr == 0) presets.papiergr = kPaperA4;
    applyRequest(*pr, presets, req);
    return pr;
}

bool showPrintDialogOnly(QPrinter& pr, QWidget* owner) {
    // A set hook replaces the dialog completely, and its result counts as the user's answer.
    if (auto& hook = printDialogHook()) return hook(pr, owner);
    QPrintDialog dlg(&pr, owner);
    dlg.setWindowTitle(QStringLiteral("Drucken"));
    dlg.setOption(QAbstractPrintDialog::PrintToFile, true);
    dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
    return dlg.exec() == QDialog::Accepted;
}

// A file chosen in the print dialog of the running job: the dialog has asked about replacing
// it already, so the job does not ask twice.
QString& confirmedFile() {
    static QString file;
    return file;
}

bool showPrintDialog(QPrinter& pr, QWidget* owner) {
    const bool ok = showPrintDialogOnly(pr, owner);
    // Only an accepted PDF target is remembered; after a cancelled dialog an earlier confirmation
    // stays as it was.
    if (ok && pr.outputFormat() == QPrinter::PdfFormat) confirmedFile() = pr.outputFileName();
    return ok;
}

// The dialog's choice becomes the stored set; the job keeps its own orientation.
void keepChoice(QPrinter& pr, bool label, QPageLayout::Orientation orientation) {
    // Read before the page settings are reset below, so the stored set holds the orientation
    // chosen in the dialog, not the job's.
    PrinterSet chosen = setFromPrinter(pr, label);
    savePrinterSet(label, chosen, G().INIDATEI);
    G().NBR_DRNAME = chosen.geraet;
    // The dialog can change full-page mode and margins, and pages are placed from the paper's
    // corner, so both are set again.
    pr.setFullPage(true);
    pr.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    pr.setPageOrientation(orientation);
}

}  // namespace

// Returns the printer for a job, owned by the caller, or null after telling the user that printing
// was cancelled. A usable stored set is taken without asking; otherwise the choice made in the
// dialog is saved and serves the next job.
std::unique_ptr<QPrinter> DRUCKER(const PrinterRequest& req) {
    confirmedFile().clear();  // a new job: its file is confirmed anew
    const std::string& ini = G().INIDATEI;
    PrinterSet stored = loadPrinterSet(req.label, ini);
    if (auto pr = printerFromSet(stored, req)) {
        G().NBR_DRNAME = stored.geraet;
        return pr;
    }
    auto pr = presetPrinter(stored, req);
    if (!showPrintDialog(*pr, req.owner)) {
        ui::messageBox(QStringLiteral("Hinweis"), QStringLiteral("Drucken wurde abgebrochen."),
                       ui::MsgIcon::Information);
        return nullptr;
    }
    // The orientation comes from the request, so a change made in the dialog does not turn the
    // job's pages.
    keepChoice(*pr, req.label, req.roll || req.orientation == Orientation::Landscape ? QPageLayout::Landscape
                                                                                      : QPageLayout::Portrait);
    return pr;
}

// Only changes the stored choice: the printer made here is discarded, and the next DRUCKER call
// builds its own from the saved set. False means cancelled, with nothing saved.
bool choosePrinter(const PrinterRequest& req) {
    auto pr = presetPrinter(loadPrinterSet(req.label, G().INIDATEI), req);
    if (!showPrintDialog(*pr, req.owner)) return false;
    keepChoice(*pr, req.label, pr->pageLayout().orientation());
    return true;
}

bool choosePrinterFor(QPrinter& printer, bool label, QWidget* owner) {
    // Taken before the dialog opens, which may change it on this same printer; keepChoice puts it
    // back.
    const QPageLayout::Orientation orientation = printer.pageLayout().orientation();
    if (!showPrintDialog(printer, owner)) return false;
    keepChoice(printer, label, orientation);
    return true;
}

// A replaceable function, returned by reference like printDialogHook, but with a message box as
// its default.
ReplaceQuestion& replaceQuestion() {
    static ReplaceQuestion q = [](const QString& path, QWidget* owner) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Drucken"),
                        QStringLiteral("Die Datei %1 gibt es schon.\nSoll sie ersetzt werden?").arg(path),
                        QMessageBox::NoButton, owner ? owner->window() : nullptr);
        QPushButton* yes = box.addButton(QStringLiteral("&Ersetzen"), QMessageBox::AcceptRole);
        QPushButton* other = box.addButton(QStringLiteral("&Anderer Drucker oder Datei..."), QMessageBox::ActionRole);
        box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
        // The Enter key leads to another target and does not overwrite the file.
        box.setDefaultButton(other);
        box.exec();
        if (box.clickedButton() == yes) return ReplaceAnswer::Replace;
        if (box.clickedButton() == other) return ReplaceAnswer::Other;
        // Closing the box without a button counts as cancel as well.
        return ReplaceAnswer::Cancel;
    };
    return q;
}

// Returns true when the job may write to the printer's target, false when the user cancelled. The
// printer may have been switched to another target by then, so read its settings afterwards. The
// file itself is not touched here.
bool mayWriteTarget(QPrinter& printer, bool label, QWidget* owner) {
    for (;;) {
        // Only PDF output with a file name can overwrite something; real printers pass at once.
        if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty()) return true;
        const QString file = printer.outputFileName();
        if (!QFileInfo::exists(file)) return true;
        if (file == confirmedFile()) {
            // The confirmation is good for one pass: a second check of the same existing file asks
            // again.
            confirmedFile().clear();
            return true;
        }
        switch (replaceQuestion()(file, owner)) {
            case ReplaceAnswer::Replace: return true;
            case ReplaceAnswer::Cancel: return false;
            case ReplaceAnswer::Other:
                // The break only leaves the switch, so the new target is checked from the top: a
                // real printer passes, and an existing file just confirmed in the dialog passes
                // without a second question.
                if (!choosePrinterFor(printer, label, owner)) return false;
                break;
        }
    }
}

}  // namespace vd::print
