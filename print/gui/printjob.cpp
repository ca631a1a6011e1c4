#include "print/gui/printjob.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/globals.h"
#include "print/gui/painter.h"
#include "ui/gui/windows.h"

namespace vd::print {

namespace {

QPointer<QDialog> g_progress;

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
        connect(b, &QPushButton::clicked, this, [this] { cancel(); });
        setAttribute(Qt::WA_DeleteOnClose);
        resize(360, sizeHint().height());
    }
    void cancel() {
        G().DRUCKENABBRECHEN = true;
        close();
    }

protected:
    void reject() override { cancel(); }
};

// Between pages the event loop runs so the cancel button answers.
class ProgressSink : public PageSink {
public:
    ProgressSink(DevicePageSink& inner, bool pump) : inner_(inner), pump_(pump) {}
    bool begin(const std::string& n) override { return inner_.begin(n); }
    bool page(const Page& p) override {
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

QWidget* printProgressWindow() { return g_progress.data(); }

JobResult printPages(QPrinter& printer, const PrintJob& job, bool withProgress) {
    G().DRUCKENABBRECHEN = false;
    const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (withProgress && gui) {
        if (g_progress) g_progress->close();
        g_progress = new PrintMsg(printerDisplayName(printer), QString::fromStdString(job.documentName),
                                  job.request.owner);
        g_progress->show();
    }
    DevicePageSink dev(&printer, &printer);
    DeviceMeasurer measure(&printer);
    ProgressSink sink(dev, gui);
    sink.begin(job.documentName);
    job.produce(sink, measure);
    const bool cancelled = G().DRUCKENABBRECHEN;
    if (cancelled) dev.abort();
    sink.end();
    if (g_progress) {
        g_progress->close();
        g_progress = nullptr;
    }
    if (cancelled) return JobResult::Cancelled;
    return dev.failed() ? JobResult::Failed : JobResult::Printed;
}

JobResult runPrintJob(const PrintJob& job) {
    auto printer = DRUCKER(job.request);
    if (!printer) return JobResult::NoPrinter;
    if (!job.preview) return printPages(*printer, job);

    JobResult result = JobResult::PreviewClosed;
    // The preview paints into its own engine; a real print run comes with the preview engine
    // gone and goes through the progress window.
    auto paint = [&](QPrinter* p) {
        DevicePageSink dev(p, p);
        DeviceMeasurer measure(p);
        G().DRUCKENABBRECHEN = false;
        dev.begin(job.documentName);
        job.produce(dev, measure);
        dev.end();
    };
    if (auto& hook = previewHook()) {
        if (hook(*printer, paint)) result = printPages(*printer, job);
        return result;
    }
    QPrintPreviewDialog dlg(printer.get(), job.request.owner);
    dlg.setWindowTitle(QStringLiteral("Druckvorschau"));
    bool printed = false;
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&](QPrinter* p) {
        // The preview widget paints into itself; printing from it comes as a second request
        // after the dialog accepted.
        paint(p);
    });
    QObject::connect(&dlg, &QDialog::accepted, &dlg, [&] { printed = true; });
    dlg.exec();
    if (printed) result = JobResult::Printed;
    return result;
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
