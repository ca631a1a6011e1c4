#pragma once
// Key-range counter for .NTX files: how many index entries lie from one (key, record) to
// another, inclusive. The browse list sizes its scroll bar with it. It reads the file
// directly (header and one page buffer per tree level), independent of any open index.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/value.h"

namespace vd::db {

enum class NtxRangeStatus {
    Ok,
    EndNotFound,  // the walk passed the place of the second entry without meeting it
    BadFile,      // missing, unreadable or damaged index file; count is 0
};

struct NtxRangeResult {
    uint32_t count = 0;
    NtxRangeStatus status = NtxRangeStatus::Ok;
    std::string reason;  // German, for BadFile
};

// Counts the entries from (key1, rec1) to (key2, rec2) inclusive in index order; the two
// pairs may be given in either order. Keys come as text: for a numeric key (numeric = true)
// any decimal text of the number, which is normalised like the stored key; dates as
// "yyyymmdd"; text as is (padded or cut to the key size). When the first pair is not in the
// index the count starts at the entry that would follow it. When the second pair is not met,
// "NTXRange ERROR!" goes to the debug output (stderr), status is EndNotFound, and the count
// covers the entries up to where it would have stood.
NtxRangeResult ntxRangeCount(const std::string& ntxPath, uint32_t rec1, std::string_view key1,
                             uint32_t rec2, std::string_view key2, bool numeric);

// The same returning only the count; *err (when given) receives 0 = Ok, 1 = end entry not
// found, 2 = bad file.
uint32_t NTXRANGEC(const std::string& ntxPath, uint32_t rec1, std::string_view key1, uint32_t rec2,
                   std::string_view key2, bool numeric, int* err = nullptr);

// Table-level form: keyOf evaluates the active order's key on a record (the caller restores
// its position). Without an order (empty path or no keyOf) the result is |rec2 - rec1| + 1.
// Numbers are passed as text and flagged numeric, dates as "yyyymmdd", text as is.
uint32_t NTXRANGE(uint32_t rec1, uint32_t rec2, const std::string& ntxPath,
                  const std::function<std::optional<Value>(uint32_t)>& keyOf, int* err = nullptr);

}  // namespace vd::db
