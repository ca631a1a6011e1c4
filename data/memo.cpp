/*
 * Stores memo texts in numbered blocks behind a 512-byte header and reads them back by block
 * number. Two layouts share the code: FPT puts an 8-byte header with the length before the text,
 * DBT ends the text with 0x1A marks. Writing first tries the blocks the old text occupies and
 * otherwise appends under a lock on the header, whose first four bytes hold the next free block.
 * The block size is fixed when a file is created or opened, and the block arithmetic depends on
 * it. Damaged block numbers or lengths surface as DbError with the Corrupt code.
 */
#include "data/memo.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "data/dberror.h"

namespace vd::db {

namespace {

// The top byte is widened to uint32_t first, because shifting it by 24 as an int would run into
// the sign bit. Bytes 00 00 02 00 give 512.
uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
void putBe32(unsigned char* p, uint32_t v) {
    p[0] = (v >> 24) & 0xFF;
    p[1] = (v >> 16) & 0xFF;
    p[2] = (v >> 8) & 0xFF;
    p[3] = v & 0xFF;
}
uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void putLe32(unsigned char* p, uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = (v >> 24) & 0xFF;
}

constexpr uint32_t kHeaderBytes = 512;

std::string blockText(uint32_t b) { return "Memo-Block " + std::to_string(b); }

// Holds the memo header lock for one allocation.
class HeaderLock {
public:
    // If lock() throws here, the destructor does not run, so a lock that was not obtained is not
    // released either.
    HeaderLock(File& f, uint64_t off) : f_(f), off_(off) { f_.lock(off_, 1, true); }
    ~HeaderLock() {
        // A destructor is noexcept by default, so an exception leaving unlock() would end the
        // process.
        try {
            f_.unlock(off_, 1);
        } catch (...) {
        }
    }

private:
    File& f_;
    uint64_t off_;
};

}  // namespace

std::string memoPathFor(const std::string& dbfPath, MemoKind kind) {
    std::string base = dbfPath;
    bool lower = false;
    auto slash = base.find_last_of('/');
    auto dot = base.find_last_of('.');
    // A dot counts as the start of the extension only after the last slash; "a.b/KUNDEN" has none
    // and keeps its full name as the base.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = base.substr(dot + 1);
        // One capital A-Z is enough for the upper-case form: ".dbf" leads to ".fpt", while ".Dbf"
        // leads to ".FPT".
        lower = !ext.empty() && std::all_of(ext.begin(), ext.end(), [](char c) { return !(c >= 'A' && c <= 'Z'); });
        base.erase(dot);
    } else {
        lower = false;
    }
    std::string up = kind == MemoKind::Dbt ? ".DBT" : ".FPT";
    std::string lo = kind == MemoKind::Dbt ? ".dbt" : ".fpt";
    std::string first = base + (lower ? lo : up), second = base + (lower ? up : lo);
    // The other spelling wins only when it exists and the preferred one does not. If neither
    // exists, the preferred name comes back, so the result also serves for a file yet to be
    // created.
    if (::access(first.c_str(), F_OK) != 0 && ::access(second.c_str(), F_OK) == 0) return second;
    return first;
}

std::unique_ptr<MemoFile> MemoFile::create(const std::string& path, MemoKind kind, uint32_t blockSize) {
    std::unique_ptr<MemoFile> m(new MemoFile);
    m->kind_ = kind;
    if (kind == MemoKind::Fpt) {
        // The header keeps the block size in two bytes, which sets the upper limit; 0 would make
        // the block arithmetic divide by zero.
        if (blockSize < 1 || blockSize > 65535)
            throw DbError(DbErrc::Invalid, path, "Unmögliche Blockgröße " + std::to_string(blockSize));
        m->blockSize_ = blockSize;
    } else {
        m->blockSize_ = 512;
    }
    m->file_ = File::create(path);
    // zap() writes the header from kind_ and blockSize_, so both must be set before this call.
    m->zap();
    return m;
}

std::unique_ptr<MemoFile> MemoFile::open(const std::string& path, MemoKind kind, bool readOnly) {
    std::unique_ptr<MemoFile> m(new MemoFile);
    m->kind_ = kind;
    m->file_ = File::open(path, readOnly ? File::Mode::ReadOnly : File::Mode::ReadWrite);
    unsigned char h[8];
    if (m->file_.readAt(0, h, 8) != 8) throw DbError(DbErrc::Corrupt, path, "Kopf der Memodatei zu kurz");
    if (kind == MemoKind::Fpt) {
        // Big-endian like the rest of the FPT header: bytes 00 40 mean 64.
        m->blockSize_ = (uint32_t(h[6]) << 8) | h[7];
        if (m->blockSize_ == 0) throw DbError(DbErrc::Corrupt, path, "Blockgröße 0 im Kopf der Memodatei");
    } else {
        m->blockSize_ = 512;
    }
    return m;
}

// Rounds the header up to whole blocks: size 64 gives (512 + 63) / 64 = 8, size 1000 gives 1.
uint32_t MemoFile::firstDataBlock() const { return (kHeaderBytes + blockSize_ - 1) / blockSize_; }

uint64_t MemoFile::lockOffset() const { return kind_ == MemoKind::Fpt ? lockofs::kFoxHeader : lockofs::kClipperBase; }

std::string MemoFile::read(uint32_t block) const {
    if (block == 0) return {};
    if (block < firstDataBlock()) throw DbError(DbErrc::Corrupt, path(), blockText(block) + " liegt im Dateikopf");
    const uint64_t off = uint64_t(block) * blockSize_;
    if (kind_ == MemoKind::Fpt) {
        // Header and a short text in one read; a short read is the end of the file (no stat).
        char first[512];
        const size_t got = file_.readAt(off, first, sizeof first);
        if (got < 8) throw DbError(DbErrc::Corrupt, path(), blockText(block) + " liegt hinter dem Dateiende");
        const uint32_t len = be32(reinterpret_cast<const unsigned char*>(first) + 4);
        auto beyond = [&] { return DbError(DbErrc::Corrupt, path(), blockText(block) + ": Textlänge reicht über das Dateiende"); };
        // The sum is taken in 64 bits because a length near 4 GiB plus 8 would wrap and look
        // small. With a full 512-byte read, texts up to 504 bytes are finished here.
        if (uint64_t(len) + 8 <= got) return std::string(first + 8, len);
        // A partly filled buffer means the file ended inside this read, so a longer text cannot be
        // there.
        if (got < sizeof first) throw beyond();
        // A damaged length must not allocate gigabytes: long texts are measured against the file.
        if (len > (1u << 20) && off + 8 + len > file_.size()) throw beyond();
        std::string s(len, '\0');
        const size_t have = got - 8;
        std::memcpy(s.data(), first + 8, have);
        // Only the part after the first 512 bytes is still to be fetched. Lengths up to 1 MiB
        // skipped the size test, so this count is what catches them running past the end.
        if (file_.readAt(off + got, s.data() + have, len - have) != len - have) throw beyond();
        return s;
    }
    const uint64_t size = file_.size();
    if (off >= size) throw DbError(DbErrc::Corrupt, path(), blockText(block) + " liegt hinter dem Dateiende");
    std::string s;
    std::vector<char> buf(64 * 1024);
    uint64_t pos = off;
    while (pos < size) {
        size_t n = file_.readAt(pos, buf.data(), buf.size());
        // Guards against an endless loop if the file shrinks after its size was taken.
        if (n == 0) break;
        const void* end = std::memchr(buf.data(), 0x1A, n);
        if (end) {
            s.append(buf.data(), static_cast<size_t>(static_cast<const char*>(end) - buf.data()));
            return s;
        }
        s.append(buf.data(), n);
        pos += n;
    }
    return s;  // no end mark before the end of the file: the text runs to the end
}

std::string MemoFile::check(uint32_t block) const {
    try {
        (void)read(block);
    } catch (const DbError& e) {
        // Only DbError becomes a text; other exceptions pass through to the caller.
        return e.reason();
    }
    return {};
}

uint32_t MemoFile::oldCapacity(uint32_t block) const {
    if (block == 0) return 0;
    if (kind_ == MemoKind::Fpt) {
        unsigned char h[8];
        const uint64_t off = uint64_t(block) * blockSize_;
        // Returning 0 for an implausible block makes write() append instead of overwriting the
        // header or going past the end.
        if (block < firstDataBlock() || off + 8 > file_.size()) return 0;
        file_.readExact(off, h, 8);
        // Counts the 8-byte block header too: a text of 100 bytes with block size 64 occupies (108
        // + 63) / 64 = 2 blocks.
        uint64_t bytes = 8ull + be32(h + 4);
        return static_cast<uint32_t>(std::min<uint64_t>((bytes + blockSize_ - 1) / blockSize_, 0xFFFFFFFFull));
    }
    std::string old;
    try {
        old = read(block);
    } catch (const DbError&) {
        return 0;
    }
    // Other writers may end a text with a single 0x1A: count only what surely belongs to it.
    return static_cast<uint32_t>((old.size() + 1 + blockSize_ - 1) / blockSize_);
}

uint32_t MemoFile::write(uint32_t oldBlock, std::string_view text) {
    // The file is not touched for an empty text; the old blocks stay as they are and only the
    // returned 0 says that there is no text.
    if (text.empty()) return 0;
    std::string data;
    if (kind_ == MemoKind::Fpt) {
        if (text.size() > 0xFFFFFFF0ull) throw DbError(DbErrc::Invalid, path(), "Memo-Text zu lang");
        data.resize(8);
        putBe32(reinterpret_cast<unsigned char*>(data.data()), 1);  // 1 = text
        putBe32(reinterpret_cast<unsigned char*>(data.data()) + 4, static_cast<uint32_t>(text.size()));
        data.append(text);
    } else {
        // read() stops at the first 0x1A, so a text containing one would come back cut off.
        if (text.find('\x1A') != std::string_view::npos)
            throw DbError(DbErrc::Invalid, path(), "Memo-Text enthält das Endezeichen 1Ah und kann so nicht gespeichert werden");
        data.assign(text);
        data.append("\x1A\x1A");
    }
    const uint64_t needed64 = (data.size() + blockSize_ - 1) / blockSize_;
    if (needed64 > 0xFFFFFFF0ull) throw DbError(DbErrc::Invalid, path(), "Memo-Text zu lang");
    const uint32_t needed = static_cast<uint32_t>(needed64);
    // Padding to whole blocks keeps the next text on a block boundary: 200 characters in FPT make
    // 208 bytes, stored as 4 blocks of 64.
    data.resize(size_t(needed) * blockSize_, '\0');

    if (oldBlock != 0 && needed <= oldCapacity(oldBlock)) {
        // Rewrite in place: only the text's own blocks, so the padding stays inside them.
        file_.writeAt(uint64_t(oldBlock) * blockSize_, data.data(), data.size());
        return oldBlock;
    }
    HeaderLock lock(file_, lockOffset());
    unsigned char h[4];
    // The next free block must be read after the lock is taken, and the lock lasts until the
    // function returns, so reading, appending and updating form one step for other writers.
    file_.readExact(0, h, 4);
    uint64_t next = kind_ == MemoKind::Fpt ? be32(h) : le32(h);
    // Never trust a stale "next free" below what the file already holds.
    const uint64_t bySize = (file_.size() + blockSize_ - 1) / blockSize_;
    // With a header value of 8 and a 1000-byte file of 64-byte blocks, bySize is 16 and the text
    // goes to block 16.
    next = std::max<uint64_t>({next, bySize, firstDataBlock()});
    if (next + needed > 0xFFFFFFFFull) throw DbError(DbErrc::Invalid, path(), "Memodatei ist voll");
    // The text goes out before the header. If this write fails, the header still holds its old
    // value, and bySize skips whatever was partly written.
    file_.writeAt(next * blockSize_, data.data(), data.size());
    const uint32_t newNext = static_cast<uint32_t>(next + needed);
    if (kind_ == MemoKind::Fpt) putBe32(h, newNext);
    else putLe32(h, newNext);
    // Only the first four bytes are replaced, so the block size at offsets 6 and 7 survives.
    file_.writeAt(0, h, 4);
    return static_cast<uint32_t>(next);
}

void MemoFile::zap() {
    std::vector<unsigned char> h(kHeaderBytes, 0);
    if (kind_ == MemoKind::Fpt) {
        putBe32(h.data(), firstDataBlock());
        h[6] = static_cast<unsigned char>(blockSize_ >> 8);
        h[7] = static_cast<unsigned char>(blockSize_ & 0xFF);
    } else {
        putLe32(h.data(), 1);
        h[16] = 0x03;  // dBASE III memo
    }
    file_.truncate(0);
    file_.writeAt(0, h.data(), h.size());
    // Pad the header to whole blocks so the first text starts on its block.
    uint64_t end = uint64_t(firstDataBlock()) * blockSize_;
    if (end > kHeaderBytes) {
        std::vector<unsigned char> pad(end - kHeaderBytes, 0);
        file_.writeAt(kHeaderBytes, pad.data(), pad.size());
    }
}

}  // namespace vd::db
