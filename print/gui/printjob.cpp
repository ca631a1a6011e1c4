#include "print/gui/printjob.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <dlfcn.h>
#include <malloc.h>
#include <zlib.h>

#include "app/globals.h"
#include "print/gui/painter.h"
#include "ui/gui/windows.h"

namespace vd::print {

namespace {

// While a job paints, freed memory stays in the heap: the device frees its page buffers after
// every page and makes them anew for the next, and glibc would hand the top of the heap back
// to the system each time and fault it in again. Afterwards the defaults and one trim.
class KeepHeap {
public:
    KeepHeap() {
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        // The compressor takes a buffer of 16 MiB per page: from the heap too (32 MiB is the most).
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TOP_PAD, 4 << 20);
    }
    ~KeepHeap() {
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TOP_PAD, 0);
        malloc_trim(0);
    }
    KeepHeap(const KeepHeap&) = delete;
    KeepHeap& operator=(const KeepHeap&) = delete;
};

thread_local bool t_fastCompression = false;

// While a job paints, the PDF device's page streams are compressed at one of zlib's fast levels
// instead of its default: the pages look the same and their text reads the same, and the
// compression, a quarter of the work per page, takes less than half. Level 3 is as fast as 1
// here and leaves the file a sixth larger instead of a third. The device offers no setting for
// it, so the level is set where it starts its compressor.
constexpr int kJobCompression = 3;
class FastCompression {
public:
    FastCompression() : was_(t_fastCompression) { t_fastCompression = true; }
    ~FastCompression() { t_fastCompression = was_; }
    FastCompression(const FastCompression&) = delete;
    FastCompression& operator=(const FastCompression&) = delete;

private:
    bool was_;
};

// The progress window: printer name, document, cancel.
class PrintMsg : public QDialog {
public:
    PrintMsg(const QString& printerName, const QString& doc, QWidget* owner)
        : QDialog(owner ? owner->window() : nullptr) {
        setWindowTitle(QStringLiteral("Drucken"));
        setObjectName(QStringLiteral("PRINTMSG"));
        auto* lay = new QVBoxLayout(this);
        auto* e1 = new QLineEdit(printerName, this);
        e1->setReadOnly(true);
        ui::setCtrlId(e1, 101);
        auto* e2 = new QLineEdit(doc, this);
        e2->setReadOnly(true);
        ui::setCtrlId(e2, 102);
        auto* b = new QPushButton(QStringLiteral("Ab&brechen"), this);
        ui::setCtrlId(b, 113);
        lay->addWidget(new QLabel(QStringLiteral("Drucker:"), this));
        lay->addWidget(e1);
        lay->addWidget(new QLabel(QStringLiteral("Dokument:"), this));
        lay->addWidget(e2);
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(b);
        lay->addLayout(row);
        // The slot is virtual, so the click reaches the override below and sets the cancel flag.
        connect(b, &QPushButton::clicked, this, &QDialog::reject);
        setAttribute(Qt::WA_DeleteOnClose);
        resize(360, sizeHint().height());
    }
    // The run ended: closes without cancelling.
    void finish() { QDialog::accept(); }

protected:
    // "Ab&brechen", Escape and the close box cancel the run.
    void reject() override {
        G().DRUCKENABBRECHEN = true;
        QDialog::reject();
    }
};

QPointer<PrintMsg> g_msg;

// Between pages the event loop runs so the cancel button answers.
class ProgressSink : public PageSink {
public:
    ProgressSink(DevicePageSink& inner, bool pump) : inner_(inner), pump_(pump) {}
    bool begin(const std::string& n) override { return inner_.begin(n); }
    bool page(const Page& p) override {
        // Events are handled before the flag is tested, so a click made while the last page was
        // painted stops the job before this page reaches the device.
        if (pump_) QApplication::processEvents();
        if (G().DRUCKENABBRECHEN) return false;
        return inner_.page(p);
    }
    void end() override { inner_.end(); }

private:
    DevicePageSink& inner_;
    bool pump_;
};

}  // namespace

PreviewHook& previewHook() {
    static PreviewHook hook;
    return hook;
}

QWidget* printProgressWindow() { return g_msg.data(); }

JobResult printPages(QPrinter& printer, const PrintJob& job, bool withProgress) {
    G().DRUCKENABBRECHEN = false;
    const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (withProgress && gui) {
        if (g_msg) g_msg->finish();
        g_msg = new PrintMsg(printerDisplayName(printer), QString::fromStdString(job.documentName),
                             job.request.owner);
        g_msg->show();
    }
    KeepHeap heap;
    FastCompression fast;
    DevicePageSink dev(&printer, &printer);
    DeviceMeasurer measure(&printer);
    ProgressSink sink(dev, gui);
    sink.begin(job.documentName);
    job.produce(sink, measure);
    const bool cancelled = G().DRUCKENABBRECHEN;
    if (cancelled) dev.abort();
    sink.end();
    if (g_msg) g_msg->finish();
    // A cancelled PDF file would be a torso: it goes.
    if (cancelled && printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        QFile::remove(printer.outputFileName());
    if (cancelled) return JobResult::Cancelled;
    return dev.failed() ? JobResult::Failed : JobResult::Printed;
}

namespace {

// Stops a preview after its first pages: a long list is only looked at, not painted whole.
class LimitSink : public PageSink {
public:
    LimitSink(PageSink& in, int limit) : in_(in), limit_(limit) {}
    bool begin(const std::string& n) override { return in_.begin(n); }
    bool page(const Page& p) override {
        // The cut is noticed at the first page beyond the limit: with 100, pages 1 to 100 pass and
        // page 101 sets truncated, while a job of exactly 100 pages counts as complete.
        if (count_ >= limit_) {
            truncated = true;
            G().DRUCKENABBRECHEN = true;  // ends the selection walk too
            return false;
        }
        ++count_;
        return in_.page(p);
    }
    void end() override { in_.end(); }
    bool truncated = false;

private:
    PageSink& in_;
    int limit_;
    int count_ = 0;
};

// The preview window: the pages as they will print, "&Drucken" sends the job out through the
// progress window, "Abbrechen" drops it.
class PreviewDialog : public QDialog {
public:
    PreviewDialog(QPrinter* printer, const std::function<bool(QPrinter*)>& paint, bool label, QWidget* owner)
        : QDialog(owner ? owner->window() : nullptr), printer_(printer) {
        setWindowTitle(QStringLiteral("Druckvorschau"));
        auto* lay = new QVBoxLayout(this);
        auto* bar = new QHBoxLayout;
        view_ = new QPrintPreviewWidget(printer, this);
        auto* prev = new QPushButton(QStringLiteral("<"), this);
        auto* next = new QPushButton(QStringLiteral(">"), this);
        auto* fit = new QPushButton(QStringLiteral("&Ganze Seite"), this);
        auto* width = new QPushButton(QStringLiteral("Seiten&breite"), this);
        pageLabel_ = new QLabel(this);
        note_ = new QLabel(this);
        for (auto* b : {prev, next, fit, width}) b->setAutoDefault(false);
        bar->addWidget(prev);
        bar->addWidget(pageLabel_);
        bar->addWidget(next);
        bar->addWidget(fit);
        bar->addWidget(width);
        bar->addWidget(note_, 1);
        lay->addLayout(bar);
        lay->addWidget(view_, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        // Where the job goes, and the way to send it elsewhere.
        target_ = new QLabel(this);
        ui::setCtrlId(target_, 141);
        buttons->insertWidget(0, target_, 1);
        auto* choose = new QPushButton(QStringLiteral("Dr&ucker..."), this);
        ui::setCtrlId(choose, kPrinterButton);
        choose->setAutoDefault(false);
        auto* print = new QPushButton(QStringLiteral("&Drucken"), this);
        auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
        ui::setCtrlId(print, 1);
        ui::setCtrlId(cancel, 2);
        print->setDefault(true);
        buttons->addWidget(choose);
        buttons->addWidget(print);
        buttons->addWidget(cancel);
        connect(choose, &QPushButton::clicked, this, [this, label] {
            if (choosePrinterFor(*printer_, label, this)) {
                showTarget();
                view_->updatePreview();
            }
        });
        showTarget();
        lay->addLayout(buttons);
        connect(view_, &QPrintPreviewWidget::paintRequested, this, [this, paint](QPrinter* p) {
            truncated_ = paint(p);
        });
        connect(view_, &QPrintPreviewWidget::previewChanged, this, [this] { updateLabel(); });
        connect(prev, &QPushButton::clicked, this, [this] { view_->setCurrentPage(view_->currentPage() - 1); });
        connect(next, &QPushButton::clicked, this, [this] { view_->setCurrentPage(view_->currentPage() + 1); });
        connect(fit, &QPushButton::clicked, view_, &QPrintPreviewWidget::fitInView);
        connect(width, &QPushButton::clicked, view_, &QPrintPreviewWidget::fitToWidth);
        connect(print, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        resize(820, 900);
    }

private:
    void showTarget() { target_->setText(QStringLiteral("Drucker: ") + printerDisplayName(*printer_)); }
    void updateLabel() {
        pageLabel_->setText(QStringLiteral("Seite %1 von %2").arg(view_->currentPage()).arg(view_->pageCount()));
        note_->setText(truncated_ ? QStringLiteral("  (Vorschau der ersten %1 Seiten)").arg(view_->pageCount())
                                  : QString());
    }
    QPrinter* printer_;
    QLabel* target_ = nullptr;
    QPrintPreviewWidget* view_;
    QLabel* pageLabel_;
    QLabel* note_;
    bool truncated_ = false;
};

}  // namespace

// Returned by reference so that it can be changed; runPrintJob reads it at each painting of the
// preview.
int& previewPageLimit() {
    static int limit = 100;
    return limit;
}

JobResult runPrintJob(const PrintJob& job) {
    auto printer = DRUCKER(job.request);
    if (!printer) return JobResult::NoPrinter;
    if (!job.preview) {
        if (!mayWriteTarget(*printer, job.request.label, job.request.owner)) return JobResult::Cancelled;
        return printPages(*printer, job);
    }

    // The preview paints into its own engine, at most previewPageLimit() pages; true when it
    // stopped there.
    auto paint = [&](QPrinter* p) {
        DevicePageSink dev(p, p);
        DeviceMeasurer measure(p);
        LimitSink limited(dev, previewPageLimit());
        G().DRUCKENABBRECHEN = false;
        limited.begin(job.documentName);
        job.produce(limited, measure);
        limited.end();
        G().DRUCKENABBRECHEN = false;
        return limited.truncated;
    };
    // An existing file is never replaced unasked; "Abbrechen" there goes back to the preview.
    for (;;) {
        bool go;
        if (auto& hook = previewHook()) {
            go = hook(*printer, [&](QPrinter* p) { paint(p); });
        } else {
            PreviewDialog dlg(printer.get(), paint, job.request.label, job.request.owner);
            go = dlg.exec() == QDialog::Accepted;
        }
        if (!go) return JobResult::PreviewClosed;
        if (mayWriteTarget(*printer, job.request.label, job.request.owner)) break;
        if (previewHook()) return JobResult::Cancelled;  // a test's preview does not come back
    }
    return printPages(*printer, job);
}

bool printToPdf(const QString& path, const std::string& documentName, const PageProducer& produce,
                QString* error, int* pages) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error) *error = QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2").arg(path, file.errorString());
        return false;
    }
    bool ok;
    int count = 0;
    {
        KeepHeap heap;
        FastCompression fast;
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("Vardeno Adressverwaltung"));
        writer.setTitle(QString::fromStdString(documentName));
        DevicePageSink sink(&writer);
        G().DRUCKENABBRECHEN = false;
        sink.begin(documentName);
        DeviceMeasurer measure(&writer);
        produce(sink, measure);
        // A job without any page still makes a valid (empty) document.
        if (sink.pagesPainted() == 0) sink.page(Page{});
        sink.end();
        ok = !sink.failed();
        count = sink.pagesPainted();
    }
    file.close();
    if (file.error() != QFileDevice::NoError) ok = false;
    if (!ok && error && error->isEmpty()) *error = QStringLiteral("Die PDF-Datei %1 konnte nicht geschrieben werden.").arg(path);
    if (pages) *pages = count;
    return ok;
}

}  // namespace vd::print

// Every caller of zlib in the process comes here and goes on to zlib itself; only a default
// level asked for while a print job paints becomes the job's fast one.
extern "C" int deflateInit_(z_streamp strm, int level, const char* version, int streamSize) {
    using Init = int (*)(z_streamp, int, const char*, int);
    static const Init real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "deflateInit_"));
    if (!real) return Z_VERSION_ERROR;
    if (vd::print::t_fastCompression && level == Z_DEFAULT_COMPRESSION) level = vd::print::kJobCompression;
    return real(strm, level, version, streamSize);
}
