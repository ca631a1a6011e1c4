/*
 * Moves address notes between their stored form (OEM bytes, CR LF line ends) and window text
 * (UTF-8, LF), and does the string work behind the note window: tab stops, sorting, links and
 * searching. NoteSession ties one window to one record. Its load() remembers the customer number
 * and the memo bytes, and enterEdit(), save() and storedState() check against these, so load() has
 * to succeed before a save can. save() and saveLayout() borrow the record lock when enterEdit()
 * does not already hold it. The text functions keep no state, and the two row functions at the end
 * work on the shared window table.
 */
#include "notes/notiz.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/appobject.h"
#include "app/notiztable.h"
#include "data/catalog.h"
#include "data/dberror.h"
#include "data/nettable.h"
#include "data/table.h"
#include "util/codepage.h"
#include "util/datefunc.h"
#include "util/strutil.h"

namespace vd::notes {

namespace {

// One pass from left to right. The search resumes behind each hit, so inserted text is not scanned
// again and "\n" can be replaced by "\r\n" without looping. An empty from must not be passed,
// because pos would then never advance.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    size_t pos = 0;
    while (true) {
        size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

// '\n' line ends from CR LF and lone CR.
std::string unixLines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte announces: 0xC3 gives 1, 0xE2 gives
        // 2, and 0x84, which cannot start a character, gives -1. The next line also refuses 0xC0
        // and 0xC1, which could only encode ASCII in two bytes.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || (n == 1 && c < 0xC2)) return false;
        // A sequence cut off by the end of the text is invalid. This test also keeps the index in
        // the loop below inside the view.
        if (i + size_t(n) >= s.size() && n > 0) return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + size_t(k)]) & 0xC0) != 0x80) return false;
        i += size_t(n) + 1;
    }
    return true;
}

std::string trimBlanks(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

bool isBlankish(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimAll(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlankish(s[b])) ++b;
    while (e > b && isBlankish(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// Covers ASCII and the Latin-1 letters 0xE0 to 0xFE, which lie 32 above their capitals (0xE4
// becomes 0xC4). 0xF7 is the division sign and stays. One unit always gives one unit, so offsets
// found in an uppercased text also hold in the original, which findInNote relies on.
char16_t upper16(char16_t c) {
    if (c >= u'a' && c <= u'z') return char16_t(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
    return c;
}
std::u16string upper16(const std::u16string& s) {
    std::u16string r(s);
    for (auto& c : r) c = upper16(c);
    return r;
}

// Token separators of the address rules: NUL, tab, LF, FF, 0x1A, blank and ",.;:!?/\<>()#&%+-*",
// plus CR and the paragraph ends a window gives.
bool isSeparator(char16_t c) {
    static const std::u16string seps = u",.;:!?/\\<>()#&%+-*";
    return c == 0 || c == u'\t' || c == u'\n' || c == u'\f' || c == 0x1A || c == u' ' || c == u'\r' ||
           c == 0x2029 || c == 0x8A || c == 0x8C || seps.find(c) != std::u16string::npos;
}

std::string toUtf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
            // Joins a surrogate pair into one code point, so that it becomes one four-byte
            // sequence: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

// ---- text at the boundary --------------------------------------------------------------

std::string memoToWindow(std::string_view memo) { return oemToUtf8(replaceAll(memo, "\r\n", "\n")); }

std::string windowToMemo(std::string_view text) {
    // CR LF is folded to LF first. Otherwise a text that already has CR LF would end up with CR CR
    // LF.
    return utf8ToOem(replaceAll(replaceAll(text, "\r\n", "\n"), "\n", "\r\n"));
}

NoteFile noteFileBytes(std::string_view text, NoteFileForm form) {
    NoteFile f;
    const std::string lf = replaceAll(text, "\r\n", "\n");
    if (form == NoteFileForm::Utf8) {
        f.bytes = lf;
        // Counts characters, not bytes: continuation bytes (10xxxxxx) are left out, so a two-byte
        // umlaut counts once. A line end counts as one here but as two in the other form, where CR
        // and LF are both bytes of the file.
        for (unsigned char c : f.bytes) f.chars += (c & 0xC0) != 0x80;
    } else {
        // Has to look at the Unicode text, since the characters without a place in the code page
        // can no longer be told apart after the conversion.
        f.lost = missingIn850(lf);
        f.bytes = utf8ToOem(replaceAll(lf, "\n", "\r\n"));
        f.chars = f.bytes.size();
    }
    return f;
}

std::string noteExportMessage(const NoteFile& f) {
    std::string m = "Es wurden " + std::to_string(f.chars) + " Zeichen exportiert";
    if (!f.lost.empty()) m += "\nNicht in Codepage 850, ersetzt: " + f.lost;
    return m;
}

// Accepts UTF-8 with or without a byte order mark as well as OEM text. The mark and NUL bytes go
// first, so that they neither disturb the check nor reach the note.
std::string decodeTextFile(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::string clean;
    clean.reserve(bytes.size());
    for (char c : bytes)
        if (c != '\0') clean += c;
    // The encoding is judged from the bytes alone. Plain ASCII passes as UTF-8, which makes no
    // difference; an OEM umlaut such as 0x84 is no valid lead byte, so the whole text is then
    // converted from OEM.
    std::string text = validUtf8(clean) ? clean : oemToUtf8(clean);
    text = unixLines(text);
    // The end of a file (blanks and empty lines) is not part of the text.
    while (!text.empty() && isBlankish(text.back())) text.pop_back();
    return text;
}

// Null means the file could not be opened or read. An empty file gives an empty string instead, so
// callers can tell the two apart.
std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

// ---- layout -----------------------------------------------------------------------------

std::string layoutText(const std::vector<int>& stops, int width, int height) {
    std::string out;
    for (int s : stops) out += std::to_string(s) + "\t";
    // The window size goes last as one number, width in the low 16 bits and height above: 640 x
    // 480 gives 640 + 480 * 65536 = 31457920. The sum is made in long long because a large height
    // would overflow an int. parseLayout only gets the width back if it lies within 0 to 65535.
    out += std::to_string(static_cast<long long>(width) + static_cast<long long>(height) * 65536) + "\t";
    return out;
}

// Reverses layoutText: "80\t160\t31457920\t" gives the stops 80 and 160 and the size 640 x 480.
// Empty items are skipped, but a single malformed item rejects the whole layout, as does a text
// without any number.
std::optional<NoteLayout> parseLayout(std::string_view text) {
    std::vector<long long> values;
    std::string cur;
    auto flush = [&]() -> bool {
        std::string t = trimAll(cur);
        cur.clear();
        if (t.empty()) return true;
        // Only digits pass, so signs are refused too. The limit of 12 digits keeps std::stoll from
        // throwing on an overlong number.
        if (t.find_first_not_of("0123456789") != std::string::npos || t.size() > 12) return false;
        values.push_back(std::stoll(t));
        return true;
    };
    for (char c : text) {
        if (c == '\t') {
            if (!flush()) return std::nullopt;
        } else {
            cur += c;
        }
    }
    if (!flush() || values.empty()) return std::nullopt;
    NoteLayout l;
    const long long size = values.back();
    l.width = static_cast<int>(size & 0xFFFF);
    l.height = static_cast<int>((size >> 16) & 0xFFFF);
    // The last value is the size and is never taken as a stop. Stops beyond kStopCount are
    // dropped.
    for (size_t i = 0; i + 1 < values.size() && l.stops.size() < size_t(kStopCount); ++i)
        l.stops.push_back(static_cast<int>(values[i]));
    return l;
}

// Brings a list to exactly kStopCount entries by cutting it or repeating its last stop. An empty
// list stays empty, as there is no last stop to repeat.
std::vector<int> fillStops(const std::vector<int>& stored) {
    if (stored.empty()) return {};
    std::vector<int> r(stored.begin(), stored.begin() + std::min<size_t>(stored.size(), kStopCount));
    while (r.size() < size_t(kStopCount)) r.push_back(r.back());
    return r;
}

std::vector<int> defaultStops(int editWidth, bool hasText) {
    std::vector<int> r;
    // With text the stops stand at elevenths of the edit width, 100, 200, 300 and so on for a
    // width of 1100. Multiplying before dividing keeps rounding losses from adding up. Without
    // text all stops lie at three times the width, outside the visible area.
    for (int i = 1; i <= kStopCount; ++i) r.push_back(hasText ? editWidth * i / 11 : editWidth * 3);
    return r;
}

// ---- edit functions ----------------------------------------------------------------------

std::optional<std::string> sortEntries(std::string_view text) {
    // Without a "*" there are no entries to sort, and null tells this apart from a sorted result.
    if (text.find('*') == std::string_view::npos) return std::nullopt;
    std::vector<std::string> parts;
    size_t pos = 0;
    bool first = true;
    while (true) {
        size_t star = text.find('*', pos);
        std::string_view part = text.substr(pos, star == std::string_view::npos ? std::string_view::npos : star - pos);
        // An entry starts on the line after its predecessor's "*": drop that line end only
        // when it is there.
        if (!first && part.substr(0, 2) == "\r\n") part.remove_prefix(2);
        parts.emplace_back(part);
        first = false;
        if (star == std::string_view::npos) break;
        pos = star + 1;
    }
    // Plain byte order: capitals come before small letters, and bytes from 0x80 up come after all
    // ASCII.
    std::sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // Text ending in "*" leaves an empty last part, which sorts to the front and is dropped
        // here: "b*\r\na*" splits into "b", "a" and "" and comes out as "a*\r\nb*". An entry that
        // had no closing "*" gets one.
        if (i == 0 && !last) {
            if (!parts[i].empty()) out += parts[i] + "*\r\n";
        } else if (!last) {
            out += parts[i] + "*\r\n";
        } else {
            out += parts[i] + "*";
        }
    }
    return out;
}

std::string blanksToTabs(std::string_view text) {
    if (text.find("  ") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != ' ') {
            out += text[i++];
            continue;
        }
        // Measures the whole run before anything is written: 203 blanks give two tabs for the
        // hundreds and one for the remaining 3, while 101 blanks give a tab and a blank.
        size_t run = 0;
        while (i < text.size() && text[i] == ' ') ++run, ++i;
        // The longest runs are replaced first, from the left: each 100 blanks give a tab, a
        // rest of two or more another, a single rest blank stays.
        out.append(run / 100, '\t');
        const size_t rest = run % 100;
        if (rest >= 2) out += '\t';
        else if (rest == 1) out += ' ';
    }
    return out;
}

// The final max counts a last line that has no line end. CR LF closes a line twice, which does no
// harm because the count is already 0 at the LF.
int maxTabsPerLine(std::string_view text) {
    int best = 0, cur = 0;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            best = std::max(best, cur);
            cur = 0;
        } else if (c == '\t') {
            ++cur;
        }
    }
    return std::min(std::max(best, cur), kStopCount);
}

// Makes room for the needed number of tabs by adding stops in the free space to the right. The
// stops must be ascending, since the scan ends at the first one that is not at least 5 short of
// the right edge. If enough are visible, the list comes back unchanged.
std::vector<int> spreadStops(const std::vector<int>& stops, int width, int needed) {
    needed = std::min(needed, kStopCount);
    std::vector<int> visible;
    for (int s : stops)
        if (s < width - 5) visible.push_back(s);
        else break;
    if (needed <= int(visible.size())) return stops;
    const int last = visible.empty() ? 0 : visible.back();
    // Divides the free space into one part more than there are new stops, so the last one stays
    // inside the width. Width 600, stops 100 and 200 and 4 needed give (600 - 200) / 3 = 133, so
    // 333 and 466 are added. needed exceeds the visible count here, so the divisor is at least 2.
    const int step = (width - last) / (needed + 1 - int(visible.size()));
    std::vector<int> r = visible;
    for (int k = 1; int(r.size()) < needed; ++k) r.push_back(last + step * k);
    return fillStops(r);
}

// Takes the first word at or after selStart, reading at most 200 units past the selection. Null
// only means that selStart lies outside the text; otherwise the hit gives the word's position, and
// an empty url says that it cannot be opened.
std::optional<LinkHit> linkAt(const std::u16string& text, size_t selStart, size_t selEnd) {
    if (selStart > text.size()) return std::nullopt;
    selEnd = std::clamp(selEnd, selStart, text.size());
    const size_t len = std::min(text.size() - selStart, selEnd - selStart + 200);
    std::u16string s = text.substr(selStart, len);
    size_t lead = 0;
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x2029; };
    while (lead < s.size() && blank(s[lead])) ++lead;
    s.erase(0, lead);
    size_t cut = s.find_first_of(u"\r\n \t\u2029");
    if (cut != std::u16string::npos) s.resize(cut);
    LinkHit hit;
    // Leading blanks were cut from s, so they are added back to make start an offset into the full
    // text.
    hit.start = selStart + lead;
    hit.length = s.size();
    if (s.size() <= 5) return hit;
    const std::u16string up = upper16(s);
    std::u16string url = s;
    const bool mail = s.find(u'@') != std::u16string::npos;
    if (mail && up.rfind(u"MAILTO:", 0) != 0) url = u"mailto:" + s;
    else if (!mail && up.rfind(u"WWW.", 0) == 0) url = u"http://" + s;
    std::replace(url.begin(), url.end(), u'"', u'\'');
    const bool openable = mail || upper16(url).find(u"HTTP") != std::u16string::npos;
    // A word ending in a full stop or one that CTOD reads as a date is still reported as a hit,
    // but without a url.
    if (!openable || s.back() == u'.' || !CTOD(toUtf8(s)).empty()) return hit;
    hit.url = toUtf8(url);
    return hit;
}

// Downwards it finds the first match starting at or after start, upwards the last match ending at
// or before start. An empty needle finds nothing; with wholeWord the needle loses its outer blanks
// first, so one made of blanks finds nothing either.
std::optional<size_t> findInNote(const std::u16string& textIn, const std::u16string& needleIn, size_t start,
                                 bool down, bool wholeWord, bool matchCase) {
    std::u16string needle = needleIn;
    if (wholeWord) {
        size_t b = needle.find_first_not_of(u' ');
        size_t e = needle.find_last_not_of(u' ');
        needle = b == std::u16string::npos ? std::u16string() : needle.substr(b, e - b + 1);
    }
    if (needle.empty()) return std::nullopt;
    const std::u16string text = matchCase ? textIn : upper16(textIn);
    if (!matchCase) needle = upper16(needle);
    start = std::min(start, text.size());
    // Both ends of the text count as word borders, like a separator.
    auto whole = [&](size_t p) {
        if (!wholeWord) return true;
        const bool before = p == 0 || isSeparator(text[p - 1]);
        const size_t end = p + needle.size();
        const bool after = end >= text.size() || isSeparator(text[end]);
        return before && after;
    };
    if (down) {
        for (size_t p = text.find(needle, start); p != std::u16string::npos; p = text.find(needle, p + 1))
            if (whole(p)) return p;
        return std::nullopt;
    }
    // Keeps the unsigned subtraction below from wrapping. With start 10 and a needle of 3 the
    // search begins at 7, so the match cannot reach past start. The test for p == 0 guards p - 1
    // in the same way.
    if (start < needle.size()) return std::nullopt;
    for (size_t p = text.rfind(needle, start - needle.size()); p != std::u16string::npos;) {
        if (whole(p)) return p;
        if (p == 0) break;
        p = text.rfind(needle, p - 1);
    }
    return std::nullopt;
}

// ---- storage ------------------------------------------------------------------------------

std::string NoteContent::title() const { return "Adressnotiz " + number + " " + name; }

NoteSession::NoteSession(uint32_t record) : record_(record) {}

NoteSession::~NoteSession() {
    try {
        release();
        if (own_) own_->close();
    } catch (...) {
        // Closing must not throw out of a window's destruction; the lock goes with the handle.
    }
}

// Opens the customer table on first use and keeps it for the session, so the session has its own
// handle and record position. Throws DbError when the program object or the file is missing, which
// callers outside a try block must expect.
db::Table& NoteSession::table() {
    if (!own_) {
        VD_DDE* a = OAPP();
        if (!a) throw db::DbError(db::DbErrc::NotFound, "OAPP", "Programm ist nicht gestartet");
        auto path = db::findFileNoCase(a->cKundenst + ".DBF");
        if (!path) throw db::DbError(db::DbErrc::NotFound, a->cKundenst + ".DBF", "Tabelle fehlt");
        own_ = db::Table::open(*path);
    }
    return *own_;
}

// A record number alone does not prove that the record still holds the same customer, so the
// number remembered by load() is compared. It fails when load() found nothing. It also moves the
// table to the record, which the reads and writes after it depend on.
bool NoteSession::sameAddress() {
    db::Table& t = table();
    t.goTo(record_);
    if (t.eof() || number_.empty()) return false;
    const double n = t.getNumber("KUNDEN_NR");
    return n != db::kDeletedNumber && STR(n, 6) == number_;
}

NoteContent NoteSession::load() {
    NoteContent c;
    if (record_ == 0) return c;
    db::Table& t = table();
    t.goTo(record_);
    if (t.eof()) return c;
    const double n = t.getNumber("KUNDEN_NR");
    if (n == db::kDeletedNumber) return c;
    c.found = true;
    c.number = number_ = STR(n, 6);
    c.name = oemToUtf8(trimBlanks(t.getString("FIRMA")));
    // Raw bytes and window text are kept as a pair. save() can then put back the exact bytes when
    // the text was not touched, even if a conversion there and back would alter them.
    loadedMemo_ = t.getMemo("NOTIZ");
    c.text = loadedText_ = memoToWindow(loadedMemo_);
    loaded_ = true;
    c.layout = parseLayout(t.getMemo("NOTIZTAB"));
    return c;
}

bool NoteSession::enterEdit() {
    if (locked_) return true;
    if (number_.empty()) load();
    db::Table& t = table();
    if (!t.lockRecord(record_)) return false;
    // Checked only after the lock is held, because another user could have removed or replaced the
    // address up to that moment.
    if (!sameAddress()) {
        t.unlockRecord(record_);
        return false;
    }
    locked_ = true;
    return true;
}

namespace {
const char* kLockedText = "Die Adresse wird gerade von einem anderen Benutzer bearbeitet.\n"
                          "Die Notiz wurde nicht gespeichert.";
const char* kGoneText = "Die Adresse ist nicht mehr vorhanden.\nDie Notiz wurde nicht gespeichert.";
}  // namespace

// Merges the window text with what is stored now and writes it together with the layout. On a
// conflict nothing is written and the questions are returned; the caller calls again with the
// answers. A lock from enterEdit() stays held afterwards.
SaveOutcome NoteSession::save(const std::string& windowText, const std::vector<int>& stops, int width,
                              int height, const db::Resolutions* answers) {
    SaveOutcome r;
    // True only when the lock was taken in this call. Each exit after that point gives back just
    // such a lock, never the one from enterEdit().
    bool tookLock = false;
    try {
        db::Table& t = table();
        if (!locked_) {
            if (!t.lockRecord(record_)) {
                r.status = SaveStatus::LockFailed;
                r.message = kLockedText;
                return r;
            }
            tookLock = true;
        }
        if (!sameAddress()) {
            if (tookLock) t.unlockRecord(record_);
            r.status = SaveStatus::Gone;
            r.message = kGoneText;
            return r;
        }
        std::string memo = windowToMemo(windowText);
        // A note of nothing but blanks, tabs and line ends is stored as empty, and its layout is
        // then cleared as well.
        if (trimAll(memo).empty()) memo.clear();
        const std::string stored = t.getMemo("NOTIZ");
        if (loaded_) {
            // The text as loaded stands for the stored bytes it was made of.
            db::RecordImage base;
            base.recno = record_;
            base.fields["NOTIZ"] = loadedMemo_;
            db::FieldTexts mine = {{"NOTIZ", windowText == loadedText_ ? loadedMemo_ : memo}};
            db::applyResolutions(base, mine, answers);
            const db::MergePlan plan = db::planMerge(base, mine, {{"NOTIZ", stored}});
            if (plan.kind == db::MergePlan::Kind::Conflict) {
                if (tookLock) t.unlockRecord(record_);
                r.status = SaveStatus::Conflict;
                r.questions = db::questionsOf(
                    plan, [](const std::string&) { return std::string("Notiz"); },
                    [](const std::string& m) { return memoToWindow(m); });
                return r;
            }
            // The merge has nothing of ours to write, so the stored text stays. othersKept tells
            // the window that this differs from what it had loaded and that r.text has to be shown
            // instead.
            if (plan.write.empty()) {
                memo = trimAll(stored).empty() ? std::string() : stored;
                r.othersKept = stored != loadedMemo_;
            }
        }
        const bool empty = memo.empty();
        if (memo != stored) t.putString("NOTIZ", memo);
        t.putString("NOTIZTAB", empty ? std::string() : layoutText(stops, width, height));
        // Commit comes before the unlock, so that the next user to get the lock reads the finished
        // record.
        t.commit();
        if (tookLock) t.unlockRecord(record_);
        // The saved state becomes the base of the next merge. Without this, a second save would
        // take our own first one for a foreign change.
        loadedMemo_ = memo;
        loadedText_ = r.othersKept ? memoToWindow(memo) : windowText;
        r.text = loadedText_;
        r.status = SaveStatus::Saved;
    } catch (const std::exception& e) {
        // Unlocking can fail too, for instance when the table itself is the trouble. The inner try
        // keeps that from hiding the first error, which is the one reported.
        try {
            if (tookLock && own_) own_->unlockRecord(record_);
        } catch (...) {
        }
        r.status = SaveStatus::Failed;
        r.message = std::string("Fehler beim Speichern der Notiz !\n") + e.what();
    }
    return r;
}

db::StoredState NoteSession::storedState() {
    if (!loaded_ || locked_) return db::StoredState::AsLoaded;  // under the held lock nobody else writes it
    // Has to come before getMemo, as it positions the table on the record.
    if (!sameAddress()) return db::StoredState::Gone;
    return table().getMemo("NOTIZ") != loadedMemo_ ? db::StoredState::Changed : db::StoredState::AsLoaded;
}

bool NoteSession::changedElsewhere() { return storedState() != db::StoredState::AsLoaded; }

SaveOutcome NoteSession::saveLayout(const std::vector<int>& stops, int width, int height) {
    SaveOutcome r;
    bool tookLock = false;
    try {
        db::Table& t = table();
        if (!locked_) {
            if (!t.lockRecord(record_)) {
                r.status = SaveStatus::LockFailed;
                r.message = kLockedText;
                return r;
            }
            tookLock = true;
        }
        if (!sameAddress()) {
            r.status = SaveStatus::Gone;
            r.message = kGoneText;
        } else {
            // An empty note keeps no layout, in line with save(). The call still reports Saved,
            // although nothing was written.
            if (!trimAll(t.getMemo("NOTIZ")).empty()) {
                t.putString("NOTIZTAB", layoutText(stops, width, height));
                t.commit();
            }
            r.status = SaveStatus::Saved;
        }
        if (tookLock) t.unlockRecord(record_);
    } catch (const std::exception& e) {
        r.status = SaveStatus::Failed;
        r.message = e.what();
    }
    return r;
}

void NoteSession::release() {
    if (!locked_ || !own_) return;
    // Cleared first, so a commit that throws is not tried again when the destructor calls
    // release() once more.
    locked_ = false;
    own_->commit();
    own_->unlockRecord(record_);
}

// ---- the note-window table --------------------------------------------------------------

int servingRow(uint32_t record, bool forAddressWindow) {
    if (record == 0) return 0;
    for (int row = 1; row <= NotizTable::kRows; ++row) {
        const NotizRow& r = HNOTIZ().row(row);
        if (!r.window || r.number != static_cast<long long>(record)) continue;
        if (forAddressWindow ? r.n5 == 0 : (r.n5 == -5 || r.n5 == -9)) return row;
    }
    return 0;
}

// Clears the first row without a window but does not reserve it: until the caller enters a window
// there, the next call picks the same row. False means that all rows are taken.
bool prepareFreeRow() {
    for (int row = 1; row <= NotizTable::kRows; ++row) {
        NotizRow& r = HNOTIZ().row(row);
        if (r.window) continue;
        r.n4 = 0;
        r.n5 = 0;
        r.text.clear();
        return true;
    }
    return false;
}

}  // namespace vd::notes
