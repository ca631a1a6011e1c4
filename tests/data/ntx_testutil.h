#pragma once
// Shared helpers of the NTX tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "data/index.h"

namespace ntxtest {

namespace fs = std::filesystem;

// A directory unique to this process and test, removed afterwards.
class TempDir {
public:
    TempDir() {
        static int seq = 0;
        path_ = fs::temp_directory_path() /
                ("vdntx_" + std::to_string(::getpid()) + "_" + std::to_string(++seq));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The German ordering written out independently of the engine: each byte becomes a pair
// (base letter, is-umlaut), compared pair by pair.
inline std::pair<int, int> sortPair(unsigned char c) {
    switch (c) {
        case 0x81: return {'u', 1};  // ü
        case 0x84: return {'a', 1};  // ä
        case 0x8E: return {'A', 1};  // Ä
        case 0x94: return {'o', 1};  // ö
        case 0x99: return {'O', 1};  // Ö
        case 0x9A: return {'U', 1};  // Ü
        case 0xE1: return {'s', 1};  // ß
        default: return {c, 0};
    }
}

inline bool refKeyLess(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto x = sortPair(static_cast<unsigned char>(a[i]));
        auto y = sortPair(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

inline bool refEntryLess(const vd::db::KeyEntry& a, const vd::db::KeyEntry& b) {
    if (refKeyLess(a.key, b.key)) return true;
    if (refKeyLess(b.key, a.key)) return false;
    return a.recno < b.recno;
}

inline std::vector<vd::db::KeyEntry> forward(vd::db::Tag& t) {
    std::vector<vd::db::KeyEntry> r;
    vd::db::KeyEntry e;
    for (bool ok = t.first(e); ok; ok = t.next(e)) r.push_back(e);
    return r;
}

inline std::vector<vd::db::KeyEntry> backward(vd::db::Tag& t) {
    std::vector<vd::db::KeyEntry> r;
    vd::db::KeyEntry e;
    for (bool ok = t.last(e); ok; ok = t.prev(e)) r.push_back(e);
    return r;
}

inline std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

}  // namespace ntxtest
