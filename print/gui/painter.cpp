/*
 * Turns page descriptions in millimetres into drawing calls on a QPainter. DevicePageSink receives
 * the pages, sets the device's paper for each and lets paintPage draw the items in their order;
 * DeviceMeasurer tells the layout beforehand how wide a text will be. Both build their fonts
 * through deviceFont, so measured and painted widths agree when they use the same device. The sink
 * does not own its device, which must outlive it.
 */
#include "print/gui/painter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPen>
#include <QPrinter>

#include <cmath>
#include <optional>

#include "platform/pictures.h"

namespace vd::print {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Pictures are loaded once per program run; painting scales them into their box.
const QImage& pictureImage(PictureId id) {
    // A picture that fails to load is cached as a null image and not tried again. The returned
    // reference points into the hash, where a later insert can move it, so use it before the next
    // call.
    static QHash<int, QImage> cache;
    auto it = cache.find(int(id));
    if (it == cache.end()) {
        initPictures();
        // The double-resolution file is tried first, the plain one only if that cannot be loaded.
        QImage img(picturePath(QString::fromLatin1(pictureName(id))).replace(".png", "@2x.png"));
        if (img.isNull()) img = QImage(picturePath(QString::fromLatin1(pictureName(id))));
        it = cache.insert(int(id), img);
    }
    return *it;
}

}  // namespace

QFont deviceFont(const Font& f) {
    QFont q(qs(f.family));
    // Qt accepts only point sizes above 0, hence 1 as the fallback.
    q.setPointSizeF(f.sizePt > 0 ? f.sizePt : 1);
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setKerning(false);
    q.setStyleStrategy(QFont::PreferOutline);
    return q;
}

double DeviceMeasurer::widthMm(const Font& f, std::string_view utf8) {
    Face* face = nullptr;
    // A plain search suffices for the few fonts of a job. Faces sit behind unique_ptr, so they
    // stay in place when the vector grows.
    for (auto& c : faces_)
        if (c->font == f) face = c.get();
    if (!face) {
        faces_.push_back(std::make_unique<Face>(Face{f, QFontMetricsF(deviceFont(f), dev_), {}}));
        face = faces_.back().get();
    }
    // Bounded: a list of many addresses meets many different texts.
    if (face->widths.size() > 4096) face->widths.clear();
    // Measures only if the text is new for this font. The advance is in device dots: 300 dots at
    // 600 dpi are 300 * 25.4 / 600 = 12.7 mm.
    auto [it, fresh] = face->widths.try_emplace(std::string(utf8), 0.0);
    if (fresh)
        it->second = face->metrics.horizontalAdvance(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))) * 25.4 /
                     dev_->logicalDpiX();
    return it->second;
}

void paintPage(QPainter& p, const Page& page, double dpiX, double dpiY) {
    // Dots per millimetre: 600 dpi gives about 23.6, so x = 10 mm lands at dot 236.
    const double kx = dpiX / 25.4, ky = dpiY / 25.4;
    p.save();
    // Runs of one font follow each other: its device font and metrics are made once.
    const Font* last = nullptr;
    QFont f;
    std::optional<QFontMetricsF> metrics;
    bool textPen = false;  // the painter holds the text pen (lines and boxes set their own)
    for (const Item& it : page.items) {
        if (auto t = std::get_if<TextRun>(&it)) {
            if (!last || !(*last == t->font)) {
                f = deviceFont(t->font);
                metrics.emplace(f, p.device());
                // Points into page.items, which does not change during the loop.
                last = &t->font;
                p.setFont(f);
            }
            if (!textPen) {
                p.setPen(Qt::black);
                textPen = true;
            }
            const QFontMetricsF& fm = *metrics;
            const QString s = qs(t->text);
            double x = t->x * kx;
            // For right-aligned text, x is the right edge.
            if (t->align == Align::Right) x -= fm.horizontalAdvance(s);
            p.drawText(QPointF(x, t->y * ky + fm.ascent()), s);
        } else if (auto l = std::get_if<Line>(&it)) {
            textPen = false;
            QPen pen(Qt::black);
            // At least one dot wide: 0.1 mm is 2.4 dots at 600 dpi, but only 0.4 at 96 dpi, which
            // is raised to 1.
            pen.setWidthF(std::max(1.0, l->widthMm * kx));
            pen.setStyle(l->dashed ? Qt::DashLine : Qt::SolidLine);
            p.setPen(pen);
            p.drawLine(QPointF(l->x1 * kx, l->y1 * ky), QPointF(l->x2 * kx, l->y2 * ky));
        } else if (auto r = std::get_if<Rect>(&it)) {
            textPen = false;
            QRectF rc(r->x * kx, r->y * ky, r->w * kx, r->h * ky);
            // Fill and border are independent: a filled box with widthMm 0 gets no outline, an
            // unfilled one with a width only the outline.
            if (r->filled) p.fillRect(rc, Qt::black);
            if (r->widthMm > 0) {
                QPen pen(Qt::black);
                pen.setWidthF(std::max(1.0, r->widthMm * kx));
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                p.drawRect(rc);
            }
        } else if (auto pic = std::get_if<Picture>(&it)) {
            const QImage& img = pictureImage(pic->id);
            if (!img.isNull())
                p.drawImage(QRectF(pic->x * kx, pic->y * ky, pic->w * kx, pic->h * ky), img);
        }
    }
    p.restore();
}

DevicePageSink::DevicePageSink(QPagedPaintDevice* device, QPrinter* printer)
    : dev_(device), printer_(printer) {}

DevicePageSink::~DevicePageSink() {
    // The painter must be ended while the device still exists, also when end() was not called.
    if (painter_.isActive()) painter_.end();
}

void DevicePageSink::applyLayout(const Page& p) {
    if (p.widthMm == curW_ && p.heightMm == curH_) return;
    // QPageSize takes the upright sheet and the orientation turns it: a page of 297 x 210 becomes
    // 210 x 297 with Landscape.
    const double w = std::min(p.widthMm, p.heightMm), h = std::max(p.widthMm, p.heightMm);
    QPageLayout layout(QPageSize(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
                       p.widthMm > p.heightMm ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0));
    dev_->setPageLayout(layout);
    curW_ = p.widthMm;
    curH_ = p.heightMm;
}

// The painter is not opened yet, because the paper size is known only with the first page.
bool DevicePageSink::begin(const std::string& documentName) {
    if (printer_) {
        printer_->setFullPage(true);
        printer_->setDocName(qs(documentName));
    }
    return true;
}

// The layout is set before the painter opens or newPage() runs, since it must be in force when the
// device page starts. After a failure each further call returns false without touching the device.
bool DevicePageSink::page(const Page& p) {
    if (failed_) return false;
    if (pages_ == 0) {
        applyLayout(p);
        if (!painter_.begin(dev_)) {
            failed_ = true;
            return false;
        }
    } else {
        applyLayout(p);
        if (!dev_->newPage()) {
            failed_ = true;
            return false;
        }
    }
    paintPage(painter_, p, dev_->logicalDpiX(), dev_->logicalDpiY());
    ++pages_;
    return true;
}

void DevicePageSink::end() {
    // Without any page the painter was never opened, and there is nothing to close.
    if (painter_.isActive()) painter_.end();
}

void DevicePageSink::abort() {
    if (printer_) printer_->abort();
    // Makes page() refuse whatever a producer still delivers after the abort.
    failed_ = true;
    if (painter_.isActive()) painter_.end();
}

}  // namespace vd::print
