// Any bytes as a .DBF: open shared and exclusive, read every field of every record, walk back,
// check. Only DbError may come out.
#include <cstdint>

#include "data/dberror.h"
#include "data/table.h"
#include "fuzz_util.h"

using namespace vd::db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string p = vdfuzz::writeInput("F.DBF", data, size);
    for (bool shared : {true, false}) {
        try {
            auto t = Table::open(p, {shared, true, Driver::CDX});
            int n = 0;
            for (t->goTop(); !t->eof() && n < 50; t->skip(), ++n)
                for (int i = 0; i < t->fieldCount(); ++i) (void)t->get(i);
            t->goBottom();
            if (!t->eof()) t->skip(-1);
            (void)t->checkIntegrity();
        } catch (const DbError&) {
        }
    }
    return 0;
}
