#pragma once
// INI files with the semantics the program's settings were written for: section and key names
// compared without regard to case, the first section and the first key of a name win, values
// trimmed and unquoted on read and cut at 1023 bytes, comment lines and the file's own line ends
// kept on write. Text is UTF-8: what is written is UTF-8, and a file (or a line of one) that is
// not valid UTF-8 was written in code page 1252 by an older version and is read as such; the
// next write stores the whole file as UTF-8. Names and values passed in the old code page are
// taken the same way.
//
// Writers replace the file by rename, so a reader in another process sees either the old or the
// new file, never half of one. Writers of the same file serialise on a lock on the file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::ini {

// The longest value a read returns (a buffer of 1024 bytes with its terminating NUL).
constexpr size_t kMaxValue = 1023;

// Value of key in section, or the default when the file, section or key is missing. The value
// loses surrounding blanks and one pair of enclosing matching quotes ('' or ""), then is cut to
// kMaxValue bytes (never inside a character). The default loses its trailing blanks and is cut
// the same way.
std::string getString(std::string_view file, std::string_view section, std::string_view key,
                      std::string_view def = {});

// Integer value: optional blanks, optional sign, leading digits; text without leading digits
// gives 0; a missing key or an empty value gives the default. Saturates at the int range.
int getInt(std::string_view file, std::string_view section, std::string_view key, int def);

// The bytes after the first '=' of the key's line, untrimmed and uncut; nullopt when missing.
// For stores that keep values exactly (the registry store).
std::optional<std::string> getRaw(std::string_view file, std::string_view section,
                                  std::string_view key);

// Names of the sections (first occurrence of each, file order) / keys of a section.
std::vector<std::string> sectionNames(std::string_view file);
std::vector<std::string> keyNames(std::string_view file, std::string_view section);

// Writes key=value into section. The key's line is changed in place, or a new line goes at the
// end of the section (before its trailing blank lines); a missing section is appended at the
// end of the file, a missing file is created (the folder must exist).
// value nullopt: delete the key. key nullopt: delete the section (header to next header).
// Returns false when the file cannot be written, or for names and values that cannot be stored
// on one line (a line break anywhere, ']' in a section, '=' in a key, an empty section or key);
// nothing is changed then.
bool write(std::string_view file, std::string_view section, std::optional<std::string_view> key,
           std::optional<std::string_view> value);

// Number as trimmed decimal text.
bool writeInt(std::string_view file, std::string_view section, std::string_view key, long long n);

// Line-level parse of a file's text, for the functions above and for tests of the writer.
// Each line keeps its own bytes and its own line end ("\r\n", "\n" or "" for a last line
// without one).
struct Line {
    enum Kind { Blank, Comment, Section, Key, Other };
    std::string text;  // without the line end
    std::string eol;
    Kind kind = Other;
    std::string name;  // section name or key, trimmed
    size_t valuePos = std::string::npos;  // Key: offset of the byte after '=' (npos: no '=')
};
std::vector<Line> parse(std::string_view content);

// Replace the file's content by rename from a temporary file in the same folder (mode and
// symlink target kept). Returns false when that is not possible; the old file is then intact.
bool replaceFile(const std::string& path, std::string_view content);

}  // namespace vd::ini

namespace vd {

// Removes a section from an INI file at byte level: the header is a '[' standing first on its
// line (only blanks or control bytes before it), the name (any case) and ']'. Everything from
// that '[' to the next '[' first on its line goes; when no section follows, the file is cut
// at the start of the header's line and the one line end before it goes as well.
// -1: the file does not open; 1: section removed; 0: section not found (file unchanged) or the
// file could not be written back.
int REMPRVSECTION(std::string_view section, std::string_view file);

}  // namespace vd
