/*
 * Places address labels on sheet pages and hands those pages to a sink one at a time. Both print
 * functions check their input, turn addresses into block lines and pass these to a
 * LabelPageWriter, which takes the next slot, lays out the text and holds one page in memory. The
 * last page leaves only through finish(), so the counts are read after it. A refusal by the sink
 * during add() and a false from the callback both end as Cancelled.
 */
#include "print/labeljob.h"

#include <sys/stat.h>

#include <set>

#include "base/texts.h"
#include "data/table.h"

namespace vd::lbl {

namespace {

bool fileExists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

LabelRun result(LabelRun::Kind k, std::string message = {}) {
    LabelRun r;
    r.kind = k;
    r.message = std::move(message);
    return r;
}

// The longest start of the text that fits the room (the label's right edge).
std::string fitted(print::TextMeasurer& m, const print::Font& f, const std::string& text, double room) {
    if (m.widthMm(f, text) <= room) return text;
    // Shortens from the end, one step at a time, until the measured width fits; the result may be
    // empty.
    size_t n = print::u8length(text);
    while (n > 0 && m.widthMm(f, print::u8prefix(text, n)) > room) --n;
    return print::u8prefix(text, n);
}

}  // namespace

// The options are copied, but sink and measurer are held by reference and must outlive the writer.
LabelPageWriter::LabelPageWriter(const LabelPrintOptions& o, print::PageSink& sink, print::TextMeasurer& measure)
    : o_(o), sink_(sink), measure_(measure), metrics_(textMetrics(o.sheet)), cursor_(o.sheet, o.firstRow, o.firstCol) {
    page_.widthMm = o_.sheet.pageWidth;
    page_.heightMm = o_.sheet.pageHeight;
}

bool LabelPageWriter::flush() {
    // A page without items is not sent, so finish() on an unused writer produces no blank page.
    if (page_.empty()) return !stopped_;
    if (!stopped_) {
        // Only an accepted page is counted. A refusal sets stopped_ for good, and add() then
        // returns false before taking a slot.
        if (sink_.page(page_))
            ++pagesOut_;
        else
            stopped_ = true;
    }
    page_.items.clear();
    return !stopped_;
}

bool LabelPageWriter::add(const std::vector<std::string>& lines) {
    if (stopped_) return false;
    const Slot slot = cursor_.next();
    // A full page waits until a further label needs the next one: with 16 slots from the first
    // position, label 17 sends page 0.
    if (slot.page != pageIndex_) {
        // A new page only when a label goes onto it.
        if (!flush()) return false;
        pageIndex_ = slot.page;
    }
    for (const TextLine& l : layoutLabel(o_.sheet, metrics_, slot.row, slot.col, o_.sender, lines)) {
        print::Font f;
        f.family = o_.fontFamily;
        f.sizePt = l.heightPt;
        // With a left margin of 4 mm, a sheet position of x = 10 becomes 6 on the device.
        const Point p = toDevice({l.x, l.y}, o_.unprintableLeft, o_.unprintableTop);
        page_.text(f, p.x, p.y, fitted(measure_, f, l.text, l.maxWidth));
    }
    ++labels_;
    return true;
}

bool LabelPageWriter::finish() { return flush(); }

LabelRun checkLabelList(const std::string& path, const Sheet& sheet) {
    if (sheet.rows < 1 || sheet.columns < 1) return result(LabelRun::Kind::TooLarge, T2(3654));
    if (!fileExists(path)) return result(LabelRun::Kind::NoList, T2(3640));
    try {
        auto n = labelListCount(path);
        // A list that vanished after the check above yields nullopt and counts as empty.
        if (!n || *n == 0) return result(LabelRun::Kind::Empty, labelListText(0, " "));
    } catch (const std::exception& e) {
        return result(LabelRun::Kind::Failed, std::string("Die Etikettendatei kann nicht gelesen werden: ") + e.what());
    }
    return result(LabelRun::Kind::Done);
}

LabelRun printLabelList(const std::string& path, const LabelPrintOptions& o, print::PageSink& sink,
                        print::TextMeasurer& measure, const KeepGoing& keepGoing) {
    LabelRun check = checkLabelList(path, o.sheet);
    if (check.kind != LabelRun::Kind::Done) return check;
    LabelRun r = result(LabelRun::Kind::Done);
    std::unique_ptr<db::Table> t;
    try {
        t = db::Table::open(path, db::OpenOptions(true, true));
    } catch (const std::exception& e) {
        return result(LabelRun::Kind::Failed, std::string("Die Etikettendatei kann nicht gelesen werden: ") + e.what());
    }
    LabelPageWriter w(o, sink, measure);
    std::set<std::string> printed;
    try {
        t->setOrder(0);
        for (t->goTop(); !t->eof(); t->skip()) {
            if (keepGoing) {
                // The callback may run other code, so the record number is saved first and sought
                // again before the record is read.
                const uint32_t at = t->recno();
                const bool go = keepGoing();
                t->goTo(at);
                if (!go) {
                    r.kind = LabelRun::Kind::Cancelled;
                    break;
                }
            }
            std::string number;
            const BlockInput in = blockInput(*t, o.onlyMain, &number);
            // insert() reports false for a number already in the set; the record is then skipped
            // before it can use up a slot.
            if (o.onlyMain && !printed.insert(number).second) continue;
            if (!w.add(labelLines(in))) {
                r.kind = LabelRun::Kind::Cancelled;
                break;
            }
        }
    } catch (const std::exception& e) {
        r.kind = LabelRun::Kind::Failed;
        r.message = std::string("Die Etikettendatei kann nicht gelesen werden: ") + e.what();
    }
    t->close();
    // Also runs after a cancel or a read error: labels already placed on the current page still go
    // out, unless the sink has stopped.
    w.finish();
    if (r.kind == LabelRun::Kind::Cancelled) r.message = T2(3151);
    r.labels = w.labels();
    r.pages = w.pages();
    return r;
}

LabelRun printSingleAddress(const SingleAddress& a, int copies, const LabelPrintOptions& o, print::PageSink& sink,
                            print::TextMeasurer& measure, const KeepGoing& keepGoing) {
    if (o.sheet.rows < 1 || o.sheet.columns < 1) return result(LabelRun::Kind::TooLarge, T2(3654));
    if (copies < 1) return result(LabelRun::Kind::Empty, T2(3641));
    LabelRun r = result(LabelRun::Kind::Done);
    LabelPageWriter w(o, sink, measure);
    const std::vector<std::string> lines = labelLines(blockInput(a, o.onlyMain));
    // The same lines fill each slot: 20 copies on 8 rows by 2 columns, starting at row 7, put 4
    // labels on the first page and 16 on the second.
    for (int i = 0; i < copies; ++i) {
        if (keepGoing && !keepGoing()) {
            r.kind = LabelRun::Kind::Cancelled;
            r.message = T2(3151);
            break;
        }
        if (!w.add(lines)) {
            r.kind = LabelRun::Kind::Cancelled;
            r.message = T2(3151);
            break;
        }
    }
    w.finish();
    r.labels = w.labels();
    r.pages = w.pages();
    return r;
}

}  // namespace vd::lbl
