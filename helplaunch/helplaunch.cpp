/*
 * Turns the launcher's program arguments into a help request and finds the page that answers it.
 * joinArguments rebuilds the one command line, parseCommandLine cuts it at semicolons and reads
 * the numbers through atoiField and clamp32, and buildCommandLine produces the same format on the
 * sending side. isOurHelpFile and pageForContext work on the request's file and context id.
 * Malformed input is not reported: missing or non-numeric number fields become 0, and an unknown
 * id gives an empty page.
 */
#include "helplaunch/helplaunch.h"

#include <limits>

namespace vd::helplaunch {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Pins out-of-range values to the nearest limit instead of wrapping: 4294967297 becomes
// 2147483647, where a plain cast would give 1.
int32_t clamp32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

int64_t atoiField(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a negative number so that the most negative value fits.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (saturated) continue;
        // Tests whether value * 10 - digit would fall below kMin without computing it. With value
        // -922337203685477580, digit 8 still fits and gives exactly kMin, while digit 9 saturates.
        // kMin + digit cannot overflow because digit is not negative.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (saturated) return negative ? kMin : std::numeric_limits<int64_t>::max();
    if (negative) return value;
    // kMin has no positive counterpart, so 9223372036854775808 without a minus sign ends at the
    // maximum instead of being negated.
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

HelpRequest parseCommandLine(std::string_view line) {
    std::string_view fields[4];
    std::size_t pos = 0;
    // pos may equal line.size(): a line ending in ";" still yields one empty field. After the last
    // field pos is size + 1 and the loop ends before substr could throw.
    for (int f = 0; f < 4 && pos <= line.size(); ++f) {
        const std::size_t end = line.find(';', pos);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        // The cut comes after the separator was found, so the surplus of a long field is dropped
        // and does not spill into the next one.
        fields[f] = line.substr(pos, stop - pos).substr(0, kFieldMax);
        pos = stop + 1;
    }
    HelpRequest r;
    r.owner = atoiField(fields[0]);
    r.file = std::string(fields[1]);
    r.command = clamp32(atoiField(fields[2]));
    r.data = clamp32(atoiField(fields[3]));
    return r;
}

std::string buildCommandLine(int64_t owner, std::string_view file, int32_t command, int32_t data) {
    std::string s = std::to_string(owner);
    s += ';';
    s += file;
    s += ';';
    s += std::to_string(command);
    s += ';';
    s += std::to_string(data);
    return s;
}

bool isOurHelpFile(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    // Both separators count, so "C:\help\VDADR32.hlp" and "/opt/vdadr32.hlp" match alike.
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.size() != kHelpFileName.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(name[i]) != lower(kHelpFileName[i])) return false;
    }
    return true;
}

std::string_view pageForContext(int32_t contextId) {
    struct Entry { int32_t id; std::string_view page; };
    // Help context ids the windows set when they are activated.
    static constexpr Entry kPages[] = {
        {5, "info.html"},
        {73, "notizen.html"},           // "Notiz speichern?"
        {79, "notizen.html"},           // search in a note
        {218, "uebersicht.html"},       // overview of an address
        {220, "uebersicht.html"},       // overview of a contact person
        {224, "drucken.html"},          // print one address
        {226, "drucker.html"},          // page format choice
        {228, "suche.html"},
        {229, "uebersicht.html"},       // address windows
        {232, "export.html"},
        {236, "import.html"},
        {239, "adresse.html"},
        {255, "ansprechpartner.html"},
        {260, "adresse.html"},          // delete confirmation
        {341, "drucken.html"},          // label list
        {342, "drucken.html"},          // label printing
        {345, "drucken.html"},          // address printing
        {347, "weltzeit.html"},         // world map
        {348, "weltzeit.html"},         // world time table
        {361, "branchen.html"},
        {365, "einstellungen.html"},
        {378, "einstellungen.html"},    // additional fields
        {380, "dde.html"},
        {HELPID_ADDRESS_LIST, "adressliste.html"},
        {HELPID_NOTE, "notizen.html"},
    };
    // The returned view points to string literals and stays valid for the whole run.
    for (const Entry& e : kPages)
        if (e.id == contextId) return e.page;
    return {};
}

std::string joinArguments(int argc, const char* const* argv) {
    std::string s;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) s += ' ';
        // A null entry adds no text but keeps its separating blank.
        if (argv[i]) s += argv[i];
    }
    return s;
}

}  // namespace vd::helplaunch
