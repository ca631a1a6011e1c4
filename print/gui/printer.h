#pragma once
// Printer choice (DRUCKER) on Qt's printing: a remembered printer set opens its printer directly,
// otherwise the print dialog is shown, preset to the stored or the system's default printer, and
// the choice is stored. A machine without any printer still prints into a PDF file: the set then
// names "PDF" as device and the file as port (docs/printers.md).
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "print/page.h"
#include "print/printerset.h"

class QPrinter;

namespace vd::print {

// CUPS queues of this machine and the default queue ("" when none).
QStringList printerQueues();
QString defaultQueue();

struct PrinterRequest {
    bool label = false;                              // label set ("Etikettendrucker")
    Orientation orientation = Orientation::Portrait; // after the orientation rule
    bool roll = false;                               // roll labels: always landscape
    QWidget* owner = nullptr;
    // Own paper size in millimetres (labels); 0 = the stored paper size.
    double paperWidthMm = 0, paperHeightMm = 0;
};

// A printer made from a stored set, without a dialog; null when the set is incomplete or its
// queue no longer exists.
std::unique_ptr<QPrinter> printerFromSet(const PrinterSet& set, const PrinterRequest& req);
// The set that reopens this printer.
PrinterSet setFromPrinter(const QPrinter& printer, bool label);

// The print dialog (preset to the printer passed in); true when accepted. Tests replace it.
using PrintDialogHook = std::function<bool(QPrinter& printer, QWidget* owner)>;
PrintDialogHook& printDialogHook();

// DRUCKER: the printer of the stored set, or the one chosen in the print dialog (stored then).
// Null after "Drucken wurde abgebrochen." when the dialog was cancelled.
std::unique_ptr<QPrinter> DRUCKER(const PrinterRequest& req);

// The printer choice of the print dialogs and the preview ("Dr&ucker..."): the print dialog
// preset to the stored set (label or ordinary); the choice is stored for the next jobs. False
// when cancelled.
bool choosePrinter(const PrinterRequest& req);
// The same for the printer of a running job (the preview): the printer itself changes, the
// job's orientation stays.
bool choosePrinterFor(QPrinter& printer, bool label, QWidget* owner);
// Control id of the "Dr&ucker..." button in the print dialogs and the preview.
inline constexpr int kPrinterButton = 140;

// Before a job writes a PDF file that exists: replace it, choose another printer or file, or
// stop. Tests replace the question.
enum class ReplaceAnswer { Replace, Other, Cancel };
using ReplaceQuestion = std::function<ReplaceAnswer(const QString& path, QWidget* owner)>;
ReplaceQuestion& replaceQuestion();
// True when the job may write its target: not a file, a new file, or the user agreed to replace
// it (possibly after choosing another printer or file, which then is the job's).
bool mayWriteTarget(QPrinter& printer, bool label, QWidget* owner);

// The printer name shown in the progress window ("PDF: <file>" for PDF files).
QString printerDisplayName(const QPrinter& printer);

}  // namespace vd::print
