#pragma once
// Running a print job: the pages come from a producer (core layout code) and go to the printer
// of DRUCKER or to a PDF file, one page at a time. Every job in the windows shows a preview
// before it goes out (at most previewPageLimit() pages); "&Drucken" in the preview streams the pages
// onto the printer.
//
// While the pages go to the device the progress window "Drucken" (printer name 101, document
// 102, "Ab&brechen" 113) is open; its button sets the cancel flag DRUCKENABBRECHEN, which the
// producers check between entries, and aborts the job at the device.
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

#include "print/gui/printer.h"
#include "print/page.h"

class QPrinter;

namespace vd::print {

// Makes the pages of a job. It checks G().DRUCKENABBRECHEN between entries and stops when set.
using PageProducer = std::function<void(PageSink& sink, TextMeasurer& measure)>;

struct PrintJob {
    std::string documentName;  // "" for the address list, "Einzeladresse", a note's title ...
    PrinterRequest request;
    PageProducer produce;
    bool preview = true;
};

enum class JobResult { Printed, NoPrinter, Cancelled, PreviewClosed, Failed };

// DRUCKER, then the preview, then the pages onto the printer with the progress window.
JobResult runPrintJob(const PrintJob& job);
// Pages the preview shows at most (a long list is printed whole, previewed in part).
int& previewPageLimit();

// Streams the pages onto a printer (progress window while it runs). Cancelled when the cancel
// flag was set during the run.
JobResult printPages(QPrinter& printer, const PrintJob& job, bool withProgress = true);

// The preview: the pages painted into the preview; "Drucken" in it prints them on the printer.
// Tests replace the modal dialog: the hook gets the printer and a function that paints the
// pages onto a printer, and returns true when the job should go out.
using PreviewHook = std::function<bool(QPrinter& printer, const std::function<void(QPrinter*)>& paint)>;
PreviewHook& previewHook();

// Without windows (vdadm, tests): the pages straight into a PDF file. False when the file cannot
// be written; the error text goes to *error.
bool printToPdf(const QString& path, const std::string& documentName, const PageProducer& produce,
                QString* error = nullptr, int* pages = nullptr);

// The open progress window, null when none.
QWidget* printProgressWindow();

}  // namespace vd::print
