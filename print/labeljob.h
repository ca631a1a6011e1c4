#pragma once
// Label pages: addresses placed on a label sheet from its first free position on, streamed page
// by page into a page sink (a printer, a PDF file, a test's collector). The sources are the
// label list and one address in a number of copies; a selection run feeds the writer directly.
#include <functional>
#include <string>
#include <vector>

#include "print/labellist.h"
#include "print/labels.h"
#include "print/page.h"

namespace vd::lbl {

struct LabelPrintOptions {
    Sheet sheet;
    std::string sender;       // "" = no sender line
    int firstRow = 1;         // first free position, counted from 1
    int firstCol = 1;
    bool onlyMain = false;    // "nur Hauptadresse": one label per address, no contact lines
    // A device whose origin is the corner of its printable area: its unprintable margin in mm,
    // subtracted from every position so that the labels stay where the sheet has them.
    double unprintableLeft = 0, unprintableTop = 0;
    std::string fontFamily = "Liberation Sans";
};

// Places labels one after the other; a page goes to the sink when it is full or at finish().
class LabelPageWriter {
public:
    LabelPageWriter(const LabelPrintOptions& o, print::PageSink& sink, print::TextMeasurer& measure);
    // The next label with the lines of its address block (lines 1-8). False once the sink has
    // stopped the job.
    bool add(const std::vector<std::string>& lines);
    // Hands over the last page (when it holds labels).
    bool finish();
    int labels() const { return labels_; }
    int pages() const { return pagesOut_; }

private:
    bool flush();
    LabelPrintOptions o_;
    print::PageSink& sink_;
    print::TextMeasurer& measure_;
    TextMetrics metrics_;
    SlotCursor cursor_;
    print::Page page_;
    int pageIndex_ = 0;
    int labels_ = 0, pagesOut_ = 0;
    bool stopped_ = false;
};

struct LabelRun {
    enum class Kind { Done, Empty, NoList, TooLarge, Cancelled, Failed };
    Kind kind = Kind::Failed;
    int labels = 0, pages = 0;
    std::string message;  // German; "" when done
};

// Checked before a printer is chosen, so that nothing goes through the printer for nothing:
// the sheet holds no label ("Etikettenformat ist größer als das Ausdruckformat!"), the list is
// missing ("Etikettendatei nicht gefunden!") or empty. Kind::Done when printing may start.
LabelRun checkLabelList(const std::string& path, const Sheet& sheet);

// Called between labels (pump the window's events there); false cancels.
using KeepGoing = std::function<bool()>;

// The label list from its first record on. With onlyMain a record whose address number was
// printed before is skipped. The pages go to the sink between the caller's begin() and end().
LabelRun printLabelList(const std::string& path, const LabelPrintOptions& o, print::PageSink& sink,
                        print::TextMeasurer& measure, const KeepGoing& keepGoing = {});
// One address in `copies` labels.
LabelRun printSingleAddress(const SingleAddress& a, int copies, const LabelPrintOptions& o, print::PageSink& sink,
                            print::TextMeasurer& measure, const KeepGoing& keepGoing = {});

}  // namespace vd::lbl
