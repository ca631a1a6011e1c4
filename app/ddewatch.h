#pragma once
// The heartbeat's watch on the current address and contact person: when either changed since
// the last look, the live-link server is asked to check its items for the new key.
#include <cstdint>
#include <optional>
#include <string>

namespace vd {

// The key handed to the server: KUN2 followed by PART2 as a 10-wide right-aligned number.
std::string ddeKey(const std::string& kun2, uint32_t part2);

class CurrentWatch {
public:
    // The key when KUN2 or PART2 differs from the last call (the first call counts as a
    // change); nullopt otherwise. The values are remembered either way.
    std::optional<std::string> changed(const std::string& kun2, uint32_t part2);

private:
    bool seen_ = false;
    std::string kun2_;
    uint32_t part2_ = 0;
};

}  // namespace vd
