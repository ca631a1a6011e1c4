// Any bytes as a memo file (.FPT or .DBT, chosen by the first byte): read the blocks the next
// bytes name, check them.
#include <cstdint>

#include "data/dberror.h"
#include "data/memo.h"
#include "fuzz_util.h"

using namespace vd::db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const MemoKind kind = data[0] & 1 ? MemoKind::Dbt : MemoKind::Fpt;
    const std::string p = vdfuzz::writeInput(kind == MemoKind::Dbt ? "F.DBT" : "F.FPT", data + 1, size - 1);
    try {
        auto m = MemoFile::open(p, kind, true);
        for (size_t i = 1; i + 2 <= size && i < 17; i += 2) {
            uint32_t block = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8;
            try {
                (void)m->read(block);
                (void)m->check(block);
            } catch (const DbError&) {
            }
        }
    } catch (const DbError&) {
    }
    return 0;
}
