/*
 * Keeps a single intent record at offset 0 of a small file beside the table and reads it back.
 * write() lays down the whole record with a zero kind byte and sets that byte in a second write;
 * clear() only zeroes it, so this one byte decides whether an intent is pending. decode() serves
 * both forms of read() and turns a short header, a wrong signature or an unknown kind into an
 * empty intent.
 */
#include "data/journal.h"

#include <unistd.h>

#include <cstring>

#include "data/dberror.h"

namespace vd::db {

namespace testhook {
KillPoint killPoint = nullptr;
}

namespace {

// Layout: "VDJ1", kind (1), recno (4), image length (4), names length (4), image, names
// (separated by '\n').
constexpr size_t kHead = 17;
// Bounds each length field at 1 MiB before decode() allocates, since a damaged field could
// otherwise ask for up to 4 GiB.
constexpr uint32_t kMaxBody = 1u << 20;

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

Intent decode(const File& f) {
    Intent in;
    unsigned char h[kHead];
    if (f.readAt(0, h, kHead) != kHead || std::memcmp(h, "VDJ1", 4) != 0) return in;
    uint8_t kind = h[4];
    if (kind != Intent::Change && kind != Intent::Session) return in;
    uint32_t imgLen = get32(h + 9), namesLen = get32(h + 13);
    std::string body;
    // An oversized length or a short body empties image and names but keeps kind and recno, so the
    // caller still learns that an intent was set.
    if (imgLen <= kMaxBody && namesLen <= kMaxBody) {
        body.resize(size_t(imgLen) + namesLen);
        if (f.readAt(kHead, body.data(), body.size()) != body.size()) body.clear(), imgLen = namesLen = 0;
    } else {
        imgLen = namesLen = 0;
    }
    in.kind = static_cast<Intent::Kind>(kind);
    in.recno = get32(h + 5);
    in.image = body.substr(0, imgLen);
    std::string names = body.substr(imgLen);
    size_t s = 0;
    while (s < names.size()) {
        size_t e = names.find('\n', s);
        if (e == std::string::npos) e = names.size();
        if (e > s) in.indexFiles.push_back(names.substr(s, e - s));
        s = e + 1;
    }
    return in;
}

}  // namespace

// The case follows the table's extension: /d/KUNDEN.DBF gives /d/KUNDEN.VDJ, /d/kunden.dbf gives
// /d/kunden.vdj. A dot in a directory name does not count, so /d.x/KUNDEN becomes /d.x/KUNDEN.VDJ.
std::string journalPathFor(const std::string& dbfPath) {
    auto slash = dbfPath.find_last_of('/');
    auto dot = dbfPath.find_last_of('.');
    bool lower = false;
    std::string base = dbfPath;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        for (size_t i = dot + 1; i < dbfPath.size(); ++i)
            if (dbfPath[i] >= 'a' && dbfPath[i] <= 'z') lower = true;
        base = dbfPath.substr(0, dot);
    }
    return base + (lower ? ".vdj" : ".VDJ");
}

Journal::Journal(const std::string& dbfPath) {
    const std::string p = journalPathFor(dbfPath);
    if (::access(p.c_str(), F_OK) != 0) {
        file_ = File::create(p);
    } else {
        file_ = File::open(p, File::Mode::ReadWrite);
    }
}

Intent Journal::read(const std::string& journalPath) {
    if (::access(journalPath.c_str(), F_OK) != 0) return {};
    try {
        File f = File::open(journalPath, File::Mode::ReadOnly);
        return decode(f);
    } catch (const DbError&) {
        return {};
    }
}

Intent Journal::read() const { return decode(file_); }

void Journal::write(const Intent& in) {
    std::string names;
    for (const auto& n : in.indexFiles) names += n + '\n';
    // The zero fill leaves byte 4 as None, so the first write also voids an earlier intent. The
    // file is not truncated; bytes beyond the new lengths are leftovers that decode() does not
    // read.
    std::string buf(kHead, '\0');
    std::memcpy(buf.data(), "VDJ1", 4);
    put32(reinterpret_cast<unsigned char*>(buf.data()) + 5, in.recno);
    put32(reinterpret_cast<unsigned char*>(buf.data()) + 9, uint32_t(in.image.size()));
    put32(reinterpret_cast<unsigned char*>(buf.data()) + 13, uint32_t(names.size()));
    buf += in.image;
    buf += names;
    file_.writeAt(0, buf.data(), buf.size());
    const char kind = static_cast<char>(in.kind);
    file_.writeAt(4, &kind, 1);
}

void Journal::clear() {
    const char none = 0;
    file_.writeAt(4, &none, 1);
}

}  // namespace vd::db
