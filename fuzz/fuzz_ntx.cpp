// Any bytes as an .NTX: open, walk both ways, seek, check the structure.
#include <cstdint>

#include "data/dberror.h"
#include "data/ntx.h"
#include "fuzz_util.h"

using namespace vd::db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string p = vdfuzz::writeInput("F.NTX", data, size);
    try {
        auto f = NtxFile::open(p, true);
        for (Tag* t : f->tags()) {
            // A DbError from one tag is caught here, so the remaining tags and the structure check
            // below still run.
            try {
                KeyEntry e;
                int n = 0;
                // Links in damaged pages can form a cycle, so both walks stop after 500 keys
                // instead of relying on an end.
                for (bool ok = t->first(e); ok && n < 500; ok = t->next(e)) ++n;
                n = 0;
                for (bool ok = t->last(e); ok && n < 500; ok = t->prev(e)) ++n;
                (void)t->seek("M", e);
            } catch (const DbError&) {
            }
        }
        (void)f->checkStructure();
    } catch (const DbError&) {
    }
    return 0;
}
