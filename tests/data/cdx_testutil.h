/*
 * Builds keys and tag specifications, collects a tag's entries into vectors, and reads or patches
 * index files behind the library's back. The walks return entries in the tag's logical order, so
 * their results can be compared directly with each other and with an expected list. Raw reads and
 * patches open their own descriptor each time and know nothing of a CdxFile that has the same file
 * open, so patch before opening it.
 */
#pragma once
// Helpers shared by the CDX tests: a private temporary directory, raw byte patching,
// and walks over a tag in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "data/cdx.h"
#include "data/dberror.h"

namespace vd::db {
// Lives in the namespace of KeyEntry because GoogleTest finds it by argument-dependent lookup.
// Without it, failed comparisons would not show keys readably.
inline void PrintTo(const KeyEntry& e, std::ostream* os) {
    *os << "{\"";
    // Unsigned, so that a byte such as 0x81 prints as \x81 and is not sign-extended.
    for (unsigned char c : e.key) {
        if (c >= 0x20 && c < 0x7F) *os << c;
        else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            *os << b;
        }
    }
    *os << "\", " << e.recno << "}";
}
}  // namespace vd::db

namespace cdxtest {

namespace fs = std::filesystem;
using namespace vd::db;

// Declare it before any CdxFile in the same scope: locals are destroyed in reverse order, so the
// file is closed before the directory goes.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "vdcdx_XXXXXX").string();
        // mkdtemp replaces the six X in place and needs a writable, NUL-terminated buffer.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports failure without a filesystem exception, which must not
        // leave a destructor.
        fs::remove_all(dir_, ec);
    }
    std::string file(const std::string& name) const { return (fs::path(dir_) / name).string(); }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

inline std::string padC(std::string s, size_t len) {
    // Also cuts: a string longer than len loses its end.
    s.resize(len, ' ');
    return s;
}

inline std::string numKey(double d) { return CdxFile::encodeValue(Value::Type::Num, 8, Value::num(d), ""); }

inline TagSpec charSpec(const std::string& name, int len, bool unique = false, bool desc = false) {
    TagSpec s;
    s.name = name;
    s.keyExpr = "UPPER(NAME)";
    s.keyType = Value::Type::Char;
    s.valueLen = len;
    s.unique = unique;
    s.descending = desc;
    return s;
}

inline TagSpec numSpec(const std::string& name, bool desc = false) {
    TagSpec s;
    s.name = name;
    s.keyExpr = "KUNDEN_NR";
    s.keyType = Value::Type::Num;
    s.valueLen = 6;
    s.descending = desc;
    return s;
}

inline std::vector<KeyEntry> walkForEach(Tag& t) {
    std::vector<KeyEntry> r;
    t.forEach([&](const KeyEntry& e) { r.push_back(e); return true; });
    return r;
}

inline std::vector<KeyEntry> walkNext(Tag& t) {
    std::vector<KeyEntry> r;
    KeyEntry e;
    for (bool ok = t.first(e); ok; ok = t.next(e)) r.push_back(e);
    return r;
}

inline std::vector<KeyEntry> walkPrevReversed(Tag& t) {
    // Collected from last to first, then turned round to match walkNext.
    std::vector<KeyEntry> r;
    KeyEntry e;
    for (bool ok = t.last(e); ok; ok = t.prev(e)) r.push_back(e);
    return std::vector<KeyEntry>(r.rbegin(), r.rend());
}

inline std::string readBytes(const std::string& path, uint64_t off, size_t len) {
    // After a short read the rest stays NUL; the string keeps its full length, so callers can
    // still index it.
    std::string s(len, '\0');
    int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, s.data(), len, off_t(off)), ssize_t(len));
    ::close(fd);
    return s;
}

inline void patchBytes(const std::string& path, uint64_t off, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDWR);
    // ASSERT leaves only this helper, not the calling test, which runs on with the failure
    // recorded.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(off)), ssize_t(bytes.size()));
    ::close(fd);
}

inline std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint8_t(v >> (8 * i)));
    return s;
}

inline uint32_t rdle32(const std::string& s, size_t off) {
    // Each char goes through uint8_t first; a negative char would otherwise fill the upper bytes
    // with ones. The caller must supply four bytes from off.
    return uint32_t(uint8_t(s[off])) | uint32_t(uint8_t(s[off + 1])) << 8 | uint32_t(uint8_t(s[off + 2])) << 16 |
           uint32_t(uint8_t(s[off + 3])) << 24;
}

inline uint32_t rdbe32(const std::string& s, size_t off) {
    return uint32_t(uint8_t(s[off + 3])) | uint32_t(uint8_t(s[off + 2])) << 8 | uint32_t(uint8_t(s[off + 1])) << 16 |
           uint32_t(uint8_t(s[off])) << 24;
}

// Runs a command, returns its standard output (empty and ok=false when it failed to start).
inline std::string runCommand(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Waits for the command, after its output has been read to the end. The result is the raw wait
    // status, not the exit code: only 0 can be compared directly, and exit code 1 arrives as 256
    // on Linux.
    int st = ::pclose(p);
    if (status) *status = st;
    return out;
}

}  // namespace cdxtest
