/*
 * Holds the small helpers behind the page model; text is counted in code points by looking at
 * UTF-8 lead bytes, and the fixed-pitch widths build on that count.
 */
#include "print/page.h"

namespace vd::print {

PageSink::~PageSink() = default;
TextMeasurer::~TextMeasurer() = default;

const char* pictureName(PictureId id) {
    switch (id) {
        case PictureId::Phone: return "kntel";
        case PictureId::Fax: return "knfax";
        case PictureId::ScissorsH: return "schere1";
        case PictureId::ScissorsV: return "schere2";
    }
    return "";
}

// Continuation bytes (binary 10xxxxxx) are skipped, so a two-byte "ü" counts once.
std::size_t u8length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Stops at the lead byte after the n-th character, so no character is split: two characters of
// "für" give three bytes.
std::string u8prefix(std::string_view s, std::size_t n) {
    std::size_t i = 0, seen = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == n) break;
            ++seen;
        }
    }
    return std::string(s.substr(0, i));
}

double FixedMeasurer::widthMm(const Font& f, std::string_view utf8) {
    return double(u8length(utf8)) * em_ * f.sizePt * kMmPerPt;
}

std::vector<TextRun> textRuns(const Page& p) {
    std::vector<TextRun> out;
    for (const auto& it : p.items)
        if (auto t = std::get_if<TextRun>(&it)) out.push_back(*t);
    return out;
}

}  // namespace vd::print
