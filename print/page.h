#pragma once
// print/: printing without a printer — address blocks, lists, labels and notes as pages.
// Uses desk, ui, app and below; the print windows and the painter are in print/gui.
//
// Device-independent page descriptions: what a printed sheet holds, in millimetres from the
// sheet's top-left corner (x to the right, y downwards). Layout code builds pages here without a
// printer; the window layer (print/gui/painter.h) paints them onto a printer or a PDF file.
//
// Positions:
// - A text run's y is the TOP of its line cell (the font's ascent above the baseline), as the
//   old device contexts placed text; the painter puts the baseline at y + ascent of the font on
//   the target device. x is the left edge for Align::Left and the right end for Align::Right.
// - Lines run between their two end points; rectangles and pictures are given by their top-left
//   corner, width and height.
//
// Pages are streamed: a producer hands each finished page to a PageSink and drops it, so a job
// of any length needs memory for one page only.
//
// Text is UTF-8. Widths of texts come from a TextMeasurer: on a print job it measures with that
// job's printer and fonts; tests use the fixed-pitch measurer below.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vd::print {

inline constexpr double kMmPerPt = 25.4 / 72.0;

struct Font {
    std::string family = "Liberation Sans";
    double sizePt = 10;
    bool bold = false;
    bool italic = false;
    bool operator==(const Font&) const = default;
};

enum class Align { Left, Right };

struct TextRun {
    Font font;
    double x = 0, y = 0;  // mm; y = top of the line cell, x = left edge (Right: right end)
    std::string text;
    Align align = Align::Left;
    bool operator==(const TextRun&) const = default;
};

struct Line {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // mm
    double widthMm = 0.2;
    bool dashed = false;
    bool operator==(const Line&) const = default;
};

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;  // mm, top-left corner
    double widthMm = 0.2;               // outline; 0 = no outline
    bool filled = false;                // filled black
    bool operator==(const Rect&) const = default;
};

// The small pictures of planner pages; the window layer maps each to a bitmap of the program.
enum class PictureId { Phone, Fax, ScissorsH, ScissorsV };
// Bitmap name of a picture ("kntel", "knfax", "schere1", "schere2").
const char* pictureName(PictureId id);

struct Picture {
    PictureId id = PictureId::Phone;
    double x = 0, y = 0, w = 0, h = 0;  // mm, top-left corner
    bool operator==(const Picture&) const = default;
};

using Item = std::variant<TextRun, Line, Rect, Picture>;

enum class Orientation { Portrait, Landscape };

struct Page {
    double widthMm = 210, heightMm = 297;  // as the sheet lies (landscape: width > height)
    std::vector<Item> items;

    Orientation orientation() const {
        return widthMm > heightMm ? Orientation::Landscape : Orientation::Portrait;
    }
    void text(const Font& f, double x, double y, std::string s, Align a = Align::Left) {
        items.emplace_back(TextRun{f, x, y, std::move(s), a});
    }
    void line(double x1, double y1, double x2, double y2, double w = 0.2, bool dashed = false) {
        items.emplace_back(Line{x1, y1, x2, y2, w, dashed});
    }
    void rect(double x, double y, double w, double h, double lw = 0.2, bool filled = false) {
        items.emplace_back(Rect{x, y, w, h, lw, filled});
    }
    void picture(PictureId id, double x, double y, double w, double h) {
        items.emplace_back(Picture{id, x, y, w, h});
    }
    bool empty() const { return items.empty(); }
};

// Receives the pages of one document in order. begin() comes first with the document's name
// (shown by print queues); page() once per sheet; end() last, also after a cancel. page() may
// return false to stop the producer (the job was aborted at the device).
class PageSink {
public:
    virtual ~PageSink();
    virtual bool begin(const std::string& documentName) { return true; }
    virtual bool page(const Page& p) = 0;
    virtual void end() {}
};

// Keeps every page: for tests and small previews only.
class PageCollector : public PageSink {
public:
    std::string name;
    std::vector<Page> pages;
    bool ended = false;
    bool begin(const std::string& documentName) override {
        name = documentName;
        return true;
    }
    bool page(const Page& p) override {
        pages.push_back(p);
        return true;
    }
    void end() override { ended = true; }
};

// Widths of texts in millimetres.
class TextMeasurer {
public:
    virtual ~TextMeasurer();
    virtual double widthMm(const Font& f, std::string_view utf8) = 0;
};

// Every character (code point) is `em` times the font size wide. Deterministic: for tests and
// for layouts that must not depend on installed fonts.
class FixedMeasurer : public TextMeasurer {
public:
    explicit FixedMeasurer(double em = 0.5) : em_(em) {}
    double widthMm(const Font& f, std::string_view utf8) override;

private:
    double em_;
};

// Number of code points of a UTF-8 text, and its first n code points.
std::size_t u8length(std::string_view s);
std::string u8prefix(std::string_view s, std::size_t n);

// All text runs of a page, in order (tests and checks read pages through this).
std::vector<TextRun> textRuns(const Page& p);

}  // namespace vd::print
