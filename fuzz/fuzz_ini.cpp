// Any bytes as an INI file: parse, read the sections and keys back through the file functions.
#include <algorithm>
#include <cstdint>

#include "base/ini.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vd::ini::parse(text);
    const std::string p = vdfuzz::writeInput("F.INI", data, size);
    // Every file read parses the whole file again, so the first and last keys of the first and
    // last sections cover the readers; a read per key would make large inputs quadratic.
    const auto sections = vd::ini::sectionNames(p);
    for (size_t i = 0; i < sections.size(); i += std::max<size_t>(1, sections.size() - 1)) {
        const auto keys = vd::ini::keyNames(p, sections[i]);
        for (size_t j = 0; j < keys.size(); j += std::max<size_t>(1, keys.size() - 1))
            (void)vd::ini::getString(p, sections[i], keys[j], "");
    }
    (void)vd::ini::getRaw(p, "Vardeno", "Handle");
    (void)vd::ini::getInt(p, "Vardeno", "Handle", 1);
    return 0;
}
