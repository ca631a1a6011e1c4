/*
 * Remembers the last address and contact person and reports a key only when one of them differs.
 */
#include "app/ddewatch.h"

namespace vd {

std::string ddeKey(const std::string& kun2, uint32_t part2) {
    std::string n = std::to_string(part2);
    // 42 gets eight leading spaces; the largest uint32_t has exactly ten digits.
    if (n.size() < 10) n.insert(0, 10 - n.size(), ' ');
    return kun2 + n;
}

std::optional<std::string> CurrentWatch::changed(const std::string& kun2, uint32_t part2) {
    if (seen_ && kun2 == kun2_ && part2 == part2_) return std::nullopt;
    seen_ = true;
    kun2_ = kun2;
    part2_ = part2;
    return ddeKey(kun2, part2);
}

}  // namespace vd
