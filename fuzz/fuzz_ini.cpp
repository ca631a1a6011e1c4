// Any bytes as an INI file: parse, read every section and key.
#include <cstdint>

#include "base/ini.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vd::ini::parse(text);
    const std::string p = vdfuzz::writeInput("F.INI", data, size);
    for (const auto& s : vd::ini::sectionNames(p))
        for (const auto& k : vd::ini::keyNames(p, s)) (void)vd::ini::getString(p, s, k, "");
    (void)vd::ini::getRaw(p, "Vardeno", "Handle");
    (void)vd::ini::getInt(p, "Vardeno", "Handle", 1);
    return 0;
}
