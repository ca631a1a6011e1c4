// Writes the seed corpus of every fuzz target from files made by our own engine:
//   fuzz_seeds DIR  ->  DIR/dbf, DIR/memo, DIR/cdx, DIR/ntx, DIR/expr, DIR/ini
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "data/catalog.h"
#include "data/table.h"

using namespace vd::db;

namespace {

// Reads in binary, so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string readAll(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the last level of dir only, so main has to make the output folder first. An existing
// folder is fine, since the result of mkdir is ignored, and an older seed of the same name is
// replaced.
void put(const std::string& dir, const std::string& name, const std::string& data) {
    ::mkdir(dir.c_str(), 0777);
    std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc) << data;
}

// Derives every value from the row number, so each run gives the same rows. Row 1 gets NR 7, a
// NAME starting with B, BETRAG -28.75 and the date 2001-02-02. NR wraps at 1000 (row 143 gets 1),
// which keeps the numbers distinct but out of record order.
void fill(Table& t, int n) {
    for (int i = 1; i <= n; ++i) {
        t.appendBlank();
        t.putNumber("NR", i * 7 % 1000);
        t.putString("NAME", std::string(1, char('A' + i % 26)) + "\x81ller " + std::to_string(i));
        t.putNumber("BETRAG", i * 1.25 - 30);
        t.putDate("DATUM", vd::Date::fromYMD(2000 + i % 25, 1 + i % 12, 1 + i % 28));
        t.putBool("AKTIV", i % 2);
        // Memo lengths grow with the row, from 21 bytes in row 3 to 2001 in row 399. Rows deleted
        // below are multiples of nine and therefore have a memo too.
        if (i % 3 == 0) t.putString("NOTIZ", "Notiz " + std::string(size_t(i * 5), 'x'));
        if (i % 9 == 0) t.deleteRecord();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Aufruf: fuzz_seeds VERZ\n";
        return 1;
    }
    const std::string out = argv[1];
    ::mkdir(out.c_str(), 0777);
    const std::string work = out + "/work";
    ::mkdir(work.c_str(), 0777);
    const std::vector<FieldDef> fields = {{"NR", 'N', 6, 0},   {"NAME", 'C', 30, 0}, {"BETRAG", 'N', 10, 2},
                                          {"DATUM", 'D', 8, 0}, {"AKTIV", 'L', 1, 0}, {"NOTIZ", 'M', 10, 0}};
    // Zero rows give empty tables and orders, 3 rows give one memo and no deleted record, and 60
    // rows give 20 memos and 6 deleted records.
    for (int n : {0, 3, 60, 400}) {
        const std::string tag = std::to_string(n);
        {
            const std::string p = work + "/C" + tag + ".DBF";
            Table::create(p, fields, Driver::CDX);
            auto t = Table::open(p, {false, false, Driver::CDX});
            fill(*t, n);
            t->createOrder("NAME", "UPPER(NAME)");
            t->createOrder("NR", "STR(NR,6)", "", true);
            t->createOrder("DATUM", "DATUM", "AKTIV", false, true);
            t->createOrder("BETRAG", "BETRAG");
            // The seeds are read back by path, so the table is closed first and nothing it may
            // still hold is left out.
            t->close();
            put(out + "/dbf", "cdx" + tag, readAll(p));
            put(out + "/cdx", "cdx" + tag, readAll(work + "/C" + tag + ".CDX"));
            // fuzz_memo takes the memo kind from the lowest bit of the first byte and strips that
            // byte: 0 selects FPT here, 1 selects DBT below.
            put(out + "/memo", "fpt" + tag, std::string(1, '\0') + readAll(work + "/C" + tag + ".FPT"));
        }
        {
            const std::string p = work + "/N" + tag + ".DBF";
            Table::create(p, fields, Driver::NTX);
            auto t = Table::open(p, {false, false, Driver::NTX});
            fill(*t, n);
            // Each NTX order is a file of its own, named after the order, so the row count in the
            // name keeps the rounds apart.
            t->createOrder("NNAME" + tag, "UPPER(NAME)");
            t->createOrder("NNR" + tag, "NR", "", false, true);
            t->close();
            put(out + "/dbf", "ntx" + tag, readAll(p));
            put(out + "/ntx", "name" + tag, readAll(work + "/NNAME" + tag + ".NTX"));
            put(out + "/ntx", "nr" + tag, readAll(work + "/NNR" + tag + ".NTX"));
            put(out + "/memo", "dbt" + tag, std::string(1, '\1') + readAll(work + "/N" + tag + ".DBT"));
        }
    }
    int k = 0;
    for (const auto& c : catalogTags()) put(out + "/expr", "cat" + std::to_string(k++), c.key);
    for (const char* x : {"UPPER(NAME)+STR(NR,6)", "DTOS(DATUM)+IIF(AKTIV,\"J\",\"N\")", "SUBSTR(NAME,2,5)=\"M\"",
                          "BETRAG*2-1>0 .AND. .NOT. DELETED()", "LEFT(TRIM(NAME),3)+RIGHT(STR(BETRAG,10,2),4)",
                          "VAL(\"12.5\")+RECNO()", "CTOD(\"01.02.2003\")", "NAME $ \"abc\" .OR. NR < 5"})
        put(out + "/expr", "x" + std::to_string(k++), x);
    // Contains the section and key that fuzz_ini asks for by name.
    put(out + "/ini", "vd", "[Vardeno]\r\nHandle=0\r\nPartner=12\r\n\r\n; Kommentar\r\n[INDEX]\r\nLoeschen=1\r\n");
    put(out + "/ini", "quotes", "[A]\nx = \"  q  \"\ny='z'\n[B]\n=leer\nkein Gleich\n[A]\nx=2\n");
    return 0;
}
