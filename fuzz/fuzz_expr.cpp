// Any text as a key or filter expression: compile against an address-like record, evaluate.
#include <cstdint>
#include <memory>

#include "data/dberror.h"
#include "data/expr.h"
#include "data/table.h"
#include "fuzz_util.h"

using namespace vd::db;

namespace {
// The table is built on the first input and stays open for the life of the process, so later
// inputs pay only for compiling and evaluating, and they all see the same single record.
Table& schema() {
    static std::unique_ptr<Table> t = [] {
        std::string p = vdfuzz::scratchDir() + "/SCHEMA.DBF";
        Table::create(p,
                      {{"KUNDEN_NR", 'N', 6, 0}, {"FIRMA", 'C', 40, 0}, {"PLZ", 'C', 8, 0}, {"BETRAG", 'N', 10, 2},
                       {"DATUM", 'D', 8, 0}, {"AKTIV", 'L', 1, 0}, {"NOTIZ", 'M', 10, 0}},
                      Driver::CDX);
        auto t = Table::open(p, {false, false, Driver::CDX});
        t->appendBlank();
        t->putNumber("KUNDEN_NR", 4711);
        // The bytes 0x81 and 0x94 are ü and ö in DOS code pages 437 and 850, so expressions over
        // FIRMA meet non-ASCII text.
        t->putString("FIRMA", "M\x81ller & S\x94hne");
        t->putString("PLZ", "69234");
        t->putNumber("BETRAG", -12.5);
        t->putString("NOTIZ", "Notiz");
        t->commit();
        return t;
    }();
    return *t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    Table& t = schema();
    try {
        // The view carries the length because the input has no terminating zero and may contain
        // zero bytes.
        Expr x = Expr::compile(std::string_view(reinterpret_cast<const char*>(data), size), t);
        (void)x.eval(t);
    } catch (const DbError&) {
    }
    return 0;
}
