#pragma once
// Files the exchange writes and reads as a whole.
#include <string>

namespace vd::xch {

// Writes bytes under a temporary name beside path and moves it into place: a failed write
// leaves an older file untouched. Throws std::runtime_error with a German text on failure.
void writeFileReplacing(const std::string& path, const std::string& bytes);
// The whole file; throws std::runtime_error with a German text when it cannot be read.
std::string readWholeFile(const std::string& path);

}  // namespace vd::xch
