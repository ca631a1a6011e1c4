/*
 * Splits a person's name into titles, given names and family name, builds sort texts from that
 * split, and reads dates written in several notations. splitPersonName does the main work on
 * blank-separated words; personSortText calls it without a sort key, so there only a comma or the
 * particles mark off the family name. The two birthday functions are a pair: one writes the note
 * line that the other finds by its head and hands to parseExchangeDate. Nothing here keeps state
 * between calls.
 */
#include "exchange/personname.h"

#include <vector>

#include "util/codepage.h"

namespace vd::xch {

namespace {

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t b = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > b) out.emplace_back(s.substr(b, i - b));
    }
    return out;
}

std::string join(const std::vector<std::string>& w, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < w.size(); ++i) out += (out.empty() ? "" : " ") + w[i];
    return out;
}

// Bytes outside A-Z stay as they are, so UTF-8 text remains intact, but "Ä" and "ä" still compare
// as different.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string trimmed(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// An academic or professional title in front of a name: "Dr.", "Prof.", "Dipl.-Ing.",
// "Dr.-Ing.", "Mag.", "med." ... A single letter with a dot is an initial, not a title.
bool isTitle(const std::string& w) {
    static const char* const known[] = {"dr", "prof", "professor", "dipl", "ing", "mag", "med", "rer", "nat",
                                        "phil", "jur", "dent", "vet", "habil", "h.c", "mba", "msc", "bsc"};
    // Trailing dots go before the lookup: "Dr." becomes "dr" and "h.c." becomes "h.c", which is
    // why the table holds no final dots.
    std::string l = lowerAscii(w);
    while (!l.empty() && l.back() == '.') l.pop_back();
    for (const char* k : known)
        if (l == k) return true;
    // Compound titles are known by their beginning: "Dr.-Ing." is "dr.-ing" here and starts with
    // "dr.".
    if (l.rfind("dipl.", 0) == 0 || l.rfind("dr.", 0) == 0 || l.rfind("dipl-", 0) == 0) return true;
    return false;
}

// Compares case-sensitively, so "von" is a particle and "Von" is not.
bool isParticle(const std::string& w) {
    static const char* const particles[] = {"von", "van", "vom", "zu", "zum", "zur", "de", "del", "der",
                                            "den", "di", "da", "du", "la", "le", "ten", "ter", "op"};
    for (const char* p : particles)
        if (w == p) return true;
    return false;
}

}  // namespace

// Matches beginnings, so "Herrn" and "Mr." count as well.
bool salutationIsPerson(std::string_view anrede) {
    const std::string a = lowerAscii(trimmed(anrede));
    for (const char* p : {"herr", "frau", "mr", "mrs", "ms", "m.", "mme", "fr/hr"})
        if (a.rfind(p, 0) == 0) return true;
    return false;
}

PersonName splitPersonName(std::string_view name, std::string_view sortText) {
    PersonName p;
    std::string n = trimmed(name);
    // "Krämer, Dr. Hans-Jürgen": the family first.
    if (const size_t comma = n.find(','); comma != std::string::npos) {
        const std::string family = trimmed(n.substr(0, comma));
        std::vector<std::string> rest = words(n.substr(comma + 1));
        size_t t = 0;
        while (t < rest.size() && isTitle(rest[t])) ++t;
        p.prefix = join(rest, 0, t);
        p.given = join(rest, t, rest.size());
        p.family = family;
        return p;
    }
    std::vector<std::string> w = words(n);
    // The last word is never taken as a title, so a name that is not blank keeps a family name:
    // "Prof. Dr." gives prefix "Prof." and family "Dr.".
    size_t t = 0;
    while (t + 1 < w.size() && isTitle(w[t])) ++t;
    p.prefix = join(w, 0, t);
    if (t >= w.size()) return p;
    if (w.size() - t == 1) {
        p.family = w[t];
        return p;
    }
    // The end of the name that the sort key begins with is the family name.
    const std::string key = lowerAscii(trimmed(sortText));
    size_t from = w.size();
    // Starts one word after the titles so that a given name remains, and tries the longest tail
    // first.
    for (size_t i = t + 1; i < w.size(); ++i) {
        const std::string tail = lowerAscii(join(w, i, w.size()));
        // The key must end or go on with a blank or comma after the tail; otherwise "Frank" would
        // match a key beginning "Frankenberg".
        if (key.size() >= tail.size() && key.compare(0, tail.size(), tail) == 0 &&
            (key.size() == tail.size() || key[tail.size()] == ' ' || key[tail.size()] == ',')) {
            from = i;
            break;
        }
    }
    if (from == w.size()) {
        // Without a match the last word moves back over particles: "Ludwig van der Berg" goes from
        // "Berg" to "van", and the first word stays the given name.
        from = w.size() - 1;
        while (from > t + 1 && isParticle(w[from - 1])) --from;
    }
    p.given = join(w, t, from);
    p.family = join(w, from, w.size());
    return p;
}

std::string personSortText(std::string_view name, bool person) {
    if (person) {
        const PersonName p = splitPersonName(name);
        if (p.family.empty()) return trimmed(name);
        return p.given.empty() ? p.family : p.family + " " + p.given;
    }
    std::vector<std::string> w = words(name);
    size_t t = 0;
    while (t + 1 < w.size() && isTitle(w[t])) ++t;
    return join(w, t, w.size());
}

vd::Date parseExchangeDate(std::string_view text) {
    const std::string s = trimmed(text);
    std::vector<int> parts;
    std::vector<size_t> lens;
    size_t i = 0;
    // Characters other than digits separate the numbers, except that "T" or a blank ends the date.
    while (i < s.size() && parts.size() < 4) {
        if (s[i] < '0' || s[i] > '9') {
            if (s[i] == 'T' || s[i] == ' ') break;  // a time follows
            ++i;
            continue;
        }
        size_t b = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        lens.push_back(i - b);
        // Nine digits at most reach stoi, so a long run of digits cannot overflow int; lens keeps
        // the true length for choosing the notation.
        parts.push_back(std::stoi(s.substr(b, std::min<size_t>(i - b, 9))));
    }
    int y = 0, m = 0, d = 0;
    if (parts.size() == 1 && lens[0] == 8) {
        y = parts[0] / 10000, m = parts[0] / 100 % 100, d = parts[0] % 100;
    } else if (parts.size() >= 3 && lens[0] == 4) {
        y = parts[0], m = parts[1], d = parts[2];
    } else if (parts.size() >= 3 && lens[2] == 4) {
        d = parts[0], m = parts[1], y = parts[2];
    } else if (parts.size() >= 3 && lens[2] == 2) {
        // A two-digit year above the current one belongs to the last century: in 2024, 65 gives
        // 1965 and 10 gives 2010.
        d = parts[0], m = parts[1], y = parts[2] + (parts[2] > vd::Date::today().year() % 100 ? 1900 : 2000);
    } else {
        return {};
    }
    // The month is checked before daysInMonth is asked; "31.02.1965" ends here as the empty date.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return {};
    return vd::Date::fromYMD(y, m, d);
}

std::string birthdayNoteLine(vd::Date d) {
    if (d.empty()) return {};
    const std::string s = DTOS(d);
    return "Geburtstag: " + s.substr(6, 2) + "." + s.substr(4, 2) + "." + s.substr(0, 4);
}

vd::Date birthdayFromNote(std::string_view note) {
    static constexpr std::string_view kHead = "Geburtstag: ";
    size_t i = 0;
    while (i < note.size()) {
        size_t e = note.find('\n', i);
        if (e == std::string_view::npos) e = note.size();
        std::string_view line = note.substr(i, e - i);
        // The first line with the head decides, even if its date does not parse; a carriage return
        // at its end is trimmed off.
        if (line.substr(0, kHead.size()) == kHead) return parseExchangeDate(line.substr(kHead.size()));
        i = e + 1;
    }
    return {};
}

std::string codePageLosses(std::string_view utf8) { return missingIn850(utf8); }

}  // namespace vd::xch
