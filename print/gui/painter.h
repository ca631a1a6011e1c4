#pragma once
// Paints page descriptions (print/page.h) onto a paged device (QPrinter, QPdfWriter) at exact
// millimetre positions from the paper's corner: the device's margins are set to 0 and a
// printer is switched to full-page mode, so nothing shifts with the printable area.
//
// A text run's y is the top of its line cell: the baseline goes to y + the font's ascent as
// measured on the device itself.
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPagedPaintDevice>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "print/page.h"

class QPrinter;

namespace vd::print {

// The device font for a page font (point size, bold, italic; the face as named: fontconfig maps
// "Arial" to the metric-compatible Liberation Sans).
QFont deviceFont(const Font& f);

// Measures with the fonts as they come out on one device: each print job makes its own, so
// widths follow that job's printer and resolution.
// A text is measured once per font: lists measure the same names, places and captions on
// every page, and each measurement shapes the text anew.
class DeviceMeasurer : public TextMeasurer {
public:
    explicit DeviceMeasurer(QPaintDevice* device) : dev_(device) {}
    double widthMm(const Font& f, std::string_view utf8) override;

private:
    struct Face {
        Font font;
        QFontMetricsF metrics;
        std::unordered_map<std::string, double> widths;
    };
    QPaintDevice* dev_;
    std::vector<std::unique_ptr<Face>> faces_;
};

// Paints one page with an active painter whose device has the given resolution (dots per inch).
void paintPage(QPainter& p, const Page& page, double dpiX, double dpiY);

// Streams pages onto a paged device: the first page opens the painter, every further page
// starts a new device page (its size and orientation set from the page description). Nothing
// of a page is kept after it was painted.
class DevicePageSink : public PageSink {
public:
    // printer: the same device as QPrinter when it is one (full-page mode, abort); may be null.
    DevicePageSink(QPagedPaintDevice* device, QPrinter* printer = nullptr);
    ~DevicePageSink() override;
    bool begin(const std::string& documentName) override;
    bool page(const Page& p) override;
    void end() override;
    // Aborts the job at the device (a printer drops the spooled job).
    void abort();
    int pagesPainted() const { return pages_; }
    bool failed() const { return failed_; }

private:
    void applyLayout(const Page& p);
    QPagedPaintDevice* dev_;
    QPrinter* printer_;
    QPainter painter_;
    int pages_ = 0;
    bool failed_ = false;
    double curW_ = 0, curH_ = 0;
};

}  // namespace vd::print
