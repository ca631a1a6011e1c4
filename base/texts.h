#pragma once
// The program's German string table, by id, and the toolkit's texts (the resource library's
// numbered messages). Texts are UTF-8; convert at the table boundary (ANSIEUROOEM et al.).
#include <string>

namespace vd {

// Program string table: text of the id, or nullptr when the id is missing.
const char* programText(int id);
// Toolkit texts (106, 108, 207 ... 222 and the others the toolkit uses), nullptr when missing.
const char* toolkitText(int id);

// Text id of the program table followed by n blanks; a missing id gives the empty text.
std::string T2(int id, int n = 0);
// The same converted to code page 850 with the euro sign kept, leading blanks removed.
std::string T3(int id, int n = 0);
// Toolkit text by id; a missing id gives "" (the caller logs it).
std::string _T2(int id);

}  // namespace vd
