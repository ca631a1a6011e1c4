/*
 * Fills the address tables with a fixed stock and offers the file and process helpers that the
 * exchange tests share. Tests point the program at a fresh data directory first, then call
 * fillStock() or add single records, run an export or import, and compare the results as raw
 * bytes. The expected counts, sort positions and golden files of the export tests rest on these
 * exact values, so a change to the stock means changing those as well.
 */
#pragma once
// A small address stock for the export and import tests: a company with two contact persons,
// a person with a P.O. box, a company without contact person in a country the country table
// lacks, and an address with every field full. Umlauts, the euro sign and the targets'
// separators stand in the values.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "search/select_fixture.h"

namespace xtest {

// Four addresses and three contact persons. An export gives one line per contact and one for an
// address without any, hence five lines: 2 + 1 + 1 + 1.
inline void fillStock() {
    using seltest::putAddress;
    using seltest::putContact;
    // TELEFON holds a dialling code and nothing after it; the dBASE export is expected to leave
    // such a number blank.
    putAddress(691150, {{"FIRMA", "Müller & Söhne GmbH"}, {"SP1", "Müller"}, {"SP2", "Büro; Verwaltung"},
                        {"STRASSE", "Hauptstraße 1"}, {"PLZ", "69115"}, {"ORT", "Heidelberg"}, {"TELEFON", "06221/"},
                        {"TELEFAX", "06221/12345"}, {"TELEX", "0171/555"}, {"BTX", "info@mueller.example"},
                        {"BRANCHE", "A"}, {"BEMERKUNG", "Großkunde"},
                        {"NOTIZ", "Erste Zeile\r\nZweite; Zeile mit \"Zitat\""}});
    putContact(691150, {{"NAME1", "Schäfer"}, {"VORNAME1", "Anna"}, {"SEX", "W"}, {"ABTEILUNG1", "Einkauf"},
                        {"FUNKTION1", "Leitung"}, {"TELGESCH", "06221/777"}, {"EMAIL", "schaefer@mueller.example"},
                        {"GEBTAG", "19700521"}, {"BEMERK11", "Kaffee ohne Zucker"}, {"BEMERK12", "Zweite Zeile"}});
    putContact(691150, {{"NAME1", "Vogel"}, {"VORNAME1", "John"}, {"SEX", "M"}, {"INFOKZ1", "E"},
                        {"TELEFON1", "030/1"}});
    putAddress(101150, {{"FIRMA", "Weiß, Hans"}, {"SP1", "Weiß"}, {"ANREDE", "Herr"}, {"POSTFACH", "123456"}, {"PLZ", "10115"},
                        {"PLZ2", "10001"}, {"ORT", "Berlin"}, {"BEMERKUNG", "Preis 5 €"}, {"BRANCHE", "B"}});
    // The company name contains ~, # and ^R, which the AmiPro and WordPerfect targets use as their
    // own marks.
    putAddress(800000, {{"FIRMA", "Euro~Handel #1 ^R"}, {"SP1", "Euro Handel"}, {"ANREDE", "Firma"}, {"LAND", "Atlantis"}, {"PLZ", "12345"},
                        {"ORT", "Nirgendwo"}, {"STRASSE", "Weg \"7\""}, {"BRANCHE", "C"}});
    // The fields are filled with a different character each where possible, so that a value that
    // is cut or lands in the wrong column can be recognised.
    putAddress(123456, {{"FIRMA", std::string(35, 'F')}, {"SP1", std::string(35, 'S')}, {"SP2", std::string(35, 'Z')},
                        {"ANREDE", "Frau"}, {"STRASSE", std::string(35, 'T')}, {"POSTFACH", "999999"},
                        {"PLZ", "1234567890"}, {"PLZ2", "0987654321"}, {"ORT", std::string(25, 'O')},
                        {"LAND", "Deutschland"}, {"TELEFON", std::string(20, '1')}, {"TELEFAX", std::string(20, '2')},
                        {"TELEX", std::string(20, '3')}, {"BTX", std::string(120, 'e')}, {"BRANCHE", "D"},
                        {"BEMERKUNG", std::string(50, 'B')}});
    putContact(123456, {{"NAME1", std::string(25, 'N')}, {"VORNAME1", std::string(12, 'V')}, {"SEX", "W"},
                        {"FUNKTION1", std::string(30, 'f')}, {"BEREICH1", std::string(20, 'b')},
                        {"ABTEILUNG1", std::string(30, 'a')}, {"TELEFON1", std::string(20, '4')},
                        {"TELGESCH", std::string(20, '5')}, {"HANDY", std::string(20, '6')},
                        {"TELEFAX1", std::string(20, '7')}, {"EMAIL", std::string(120, 'm')},
                        {"BEMERK11", std::string(50, 'x')}, {"BEMERK12", std::string(50, 'y')}});
}

// Prefers the system interpreter to whichever python3 comes first in the search path, and falls
// back to that one.
inline const char* python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Binary mode keeps CR LF and the end mark as they are. A file that cannot be opened reads as an
// empty string.
inline std::string readFile(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
// An existing file is replaced, not extended.
inline void writeFile(const std::string& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

// Output of a program run (stdout), with its exit status.
inline std::string run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    // *status stays untouched here, so callers preset it to a value that means failure.
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    // pclose returns a wait status, not the exit code: a program ending with 1 typically gives
    // 256, which is decoded to 1. A program ended by a signal gives -1.
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

}  // namespace xtest
