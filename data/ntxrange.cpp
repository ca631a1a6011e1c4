/*
 * Counts the index entries between two (key, record) pairs by walking an .NTX file read straight
 * from disk. The table-level function turns records into key text, the next maps the status to a
 * number, and ntxRangeCount normalises both keys, swaps them into index order and steps a Walker
 * from the lower pair to the upper. The Walker's position is the path from the root, one buffered
 * page and one slot per level. Damage found by its checks is thrown as DbError and becomes a
 * BadFile result in ntxRangeCount.
 */
#include "data/ntxrange.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/dberror.h"
#include "data/file.h"
#include "data/ntx.h"
#include "util/date.h"

namespace vd::db {

namespace {

constexpr uint32_t kPage = 1024;

inline uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t rd32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Levels a tree of this page size may have before a path must be a cycle.
int depthLimit(int maxItems) {
    // The fewer items a page may hold, the deeper a sound tree can be, so small pages get more
    // levels: 20 with two items, 11 from seven items on.
    switch (maxItems) {
        case 0:
        case 1: return 31;
        case 2: return 20;
        case 3: return 16;
        case 4: return 14;
        case 5: return 13;
        case 6: return 12;
        default: return 11;
    }
}

// Forward cursor. Levels 0 to depth_ - 1 are in use. After lowerBound or next returns true, the
// deepest slot is the current item; after false there is none, and next must not be called.
class Walker {
public:
    explicit Walker(const std::string& path) : f_(File::open(path, File::Mode::ReadOnly)) {
        uint8_t h[284];
        std::memset(h, 0, sizeof h);
        if (f_.readAt(0, h, sizeof h) < 278) bad("Datei zu klein");
        size_ = f_.size();
        root_ = rd32(h + 4);
        itemSize_ = rd16(h + 12);
        keyLen_ = rd16(h + 14);
        dec_ = rd16(h + 16);
        maxItems_ = rd16(h + 18);
        if (rd16(h) < 1) bad("Kennzeichnungstyp falsch");
        // The sum is done in 64 bits, because an offset near the top of the 32-bit range would
        // wrap and pass the size test.
        if (root_ < kPage || root_ % kPage != 0 || root_ + uint64_t(kPage) > size_)
            bad("Offset der ersten Indexseite nicht möglich");
        if (keyLen_ < 1 || keyLen_ > 256 || itemSize_ != keyLen_ + 8) bad("Schlüssellänge nicht möglich");
        // A full page must fit. With a 10-byte key an item takes 18 bytes, so 50 items need 2 + 51
        // * 20 = 1022 bytes and pass, while 51 need 1042 and fail.
        if (maxItems_ < 1 || 2 + (maxItems_ + 1) * (2 + itemSize_) > static_cast<int>(kPage))
            bad("Anzahl der Schlüssel je Seite nicht möglich");
        limit_ = depthLimit(maxItems_);
        bufs_.resize(static_cast<size_t>(limit_) * kPage);
        pages_.resize(limit_);
        slots_.resize(limit_);
    }

    int keyLen() const { return keyLen_; }
    int dec() const { return dec_; }

    // Positions on the first entry not below (key, recno); false at the end.
    bool lowerBound(const std::string& key, uint32_t recno) {
        // Binary search in each page, then down the left child of the first item not below the
        // target. If all items are below it, lo equals the count and the right-most pointer is
        // followed.
        depth_ = 0;
        uint32_t off = root_;
        for (;;) {
            const uint8_t* p = load(depth_, off);
            int lo = 0, hi = count(p);
            while (lo < hi) {
                int mid = (lo + hi) / 2;
                if (cmp(item(p, mid), key, recno) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            slots_[depth_] = lo;
            ++depth_;
            uint32_t ch = rd32(item(p, lo));
            if (ch == 0) break;
            off = ch;
        }
        // In the leaf, lo may stand past the last item. The entry wanted is then in an ancestor,
        // and settle climbs to it.
        return settle();
    }

    bool next() {
        int d = depth_ - 1;
        // The successor of an inner item is the left-most entry below the next slot's pointer. In
        // a leaf that pointer is zero, and settle checks whether the page is used up.
        slots_[d] += 1;
        uint32_t ch = rd32(item(page(d), slots_[d]));
        while (ch != 0) {
            const uint8_t* p = load(depth_, ch);
            slots_[depth_] = 0;
            ++depth_;
            ch = rd32(item(p, 0));
        }
        return settle();
    }

    // Points into the level's buffer, which a later load overwrites, so the key must be copied
    // before stepping on.
    const uint8_t* currentItem() { return item(page(depth_ - 1), slots_[depth_ - 1]); }

    // Reads keyLen_ bytes of key, so key must be at least that long.
    int cmp(const uint8_t* it, const std::string& key, uint32_t recno) const {
        int c = ntxCompare(reinterpret_cast<const char*>(it + 8), key.data(), keyLen_);
        if (c != 0) return c;
        uint32_t r = rd32(it + 4);
        return r < recno ? -1 : (r > recno ? 1 : 0);
    }

    [[noreturn]] void bad(const std::string& why) const { throw DbError(DbErrc::Corrupt, f_.path(), why); }

private:
    const uint8_t* page(int d) const { return bufs_.data() + static_cast<size_t>(d) * kPage; }
    static int count(const uint8_t* p) { return rd16(p); }
    static const uint8_t* item(const uint8_t* p, int slot) { return p + rd16(p + 2 + 2 * slot); }

    const uint8_t* load(int d, uint32_t off) {
        // A child pointer leading back to an ancestor would descend forever; the level limit ends
        // that.
        if (d >= limit_) bad("Indexbaum zu tief oder im Kreis verkettet");
        if (off < kPage || off % kPage != 0 || off + uint64_t(kPage) > size_)
            bad("Seitenverweis " + std::to_string(off) + " außerhalb der Datei");
        uint8_t* p = bufs_.data() + static_cast<size_t>(d) * kPage;
        f_.readExact(off, p, kPage);
        int n = rd16(p);
        if (n > maxItems_) bad("Seite " + std::to_string(off) + ": Anzahl der Schlüssel zu groß");
        // Slot n is checked too, but for 4 bytes, as it holds only the right-most child pointer.
        // item and cmp rely on these checks and make none of their own.
        for (int s = 0; s <= n; ++s) {
            int o = rd16(p + 2 + 2 * s);
            if (o < 2 || o + (s < n ? itemSize_ : 4) > static_cast<int>(kPage))
                bad("Seite " + std::to_string(off) + ": Eintragsverweis außerhalb der Seite");
        }
        pages_[d] = off;
        return p;
    }

    // Climbs while the current slot is past the page's last item.
    bool settle() {
        while (depth_ > 0 && slots_[depth_ - 1] >= count(page(depth_ - 1))) --depth_;
        return depth_ > 0;
    }

    File f_;
    uint64_t size_ = 0;
    uint32_t root_ = 0;
    int itemSize_ = 0, keyLen_ = 0, dec_ = 0, maxItems_ = 0, limit_ = 0;
    std::vector<uint8_t> bufs_;
    std::vector<uint32_t> pages_;
    std::vector<int> slots_;
    int depth_ = 0;
};

// Gives the key the bytes stored in the index, so that equal keys compare equal. With keyLen 6 and
// dec 2, "12.5" becomes "012.50"; the text "AB" gets four blanks.
std::string normalise(std::string_view key, bool numeric, int keyLen, int dec) {
    if (numeric) {
        std::string t(key);
        double v = std::strtod(t.c_str(), nullptr);
        return ntxNumberKey(v, keyLen, dec);
    }
    std::string r(key.substr(0, std::min<size_t>(key.size(), keyLen)));
    r.resize(keyLen, ' ');
    return r;
}

}  // namespace

NtxRangeResult ntxRangeCount(const std::string& ntxPath, uint32_t rec1, std::string_view key1,
                             uint32_t rec2, std::string_view key2, bool numeric) {
    NtxRangeResult r;
    try {
        Walker w(ntxPath);
        std::string k1 = normalise(key1, numeric, w.keyLen(), w.dec());
        std::string k2 = normalise(key2, numeric, w.keyLen(), w.dec());
        // order the two entries as the index does (key, then record number)
        int c = ntxCompare(k1.data(), k2.data(), k1.size());
        if (c > 0 || (c == 0 && rec1 > rec2)) {
            std::swap(k1, k2);
            std::swap(rec1, rec2);
        }
        bool found = false;
        std::string prevKey;
        uint32_t prevRec = 0;
        bool havePrev = false;
        for (bool ok = w.lowerBound(k1, rec1); ok; ok = w.next()) {
            const uint8_t* it = w.currentItem();
            // Each entry must be strictly above the one before. Besides disorder, this catches
            // entries met again through a page linked twice.
            if (havePrev && w.cmp(it, prevKey, prevRec) <= 0) w.bad("Schlüssel nicht in Reihenfolge");
            int e = w.cmp(it, k2, rec2);
            if (e > 0) break;
            // Counted before the test for equality, so the second entry is included and two equal
            // pairs give 1.
            ++r.count;
            if (e == 0) {
                found = true;
                break;
            }
            prevKey.assign(reinterpret_cast<const char*>(it + 8), w.keyLen());
            prevRec = it[4] | (it[5] << 8) | (it[6] << 16) | (static_cast<uint32_t>(it[7]) << 24);
            havePrev = true;
        }
        if (!found) {
            r.status = NtxRangeStatus::EndNotFound;
            std::fputs("NTXRange ERROR!\n", stderr);
        }
    } catch (const DbError& e) {
        // Entries counted before the damage was met are dropped, so a partial number is not taken
        // for a result.
        r.count = 0;
        r.status = NtxRangeStatus::BadFile;
        r.reason = e.reason();
    }
    return r;
}

uint32_t NTXRANGEC(const std::string& ntxPath, uint32_t rec1, std::string_view key1, uint32_t rec2,
                   std::string_view key2, bool numeric, int* err) {
    NtxRangeResult r = ntxRangeCount(ntxPath, rec1, key1, rec2, key2, numeric);
    if (err) *err = r.status == NtxRangeStatus::Ok ? 0 : (r.status == NtxRangeStatus::EndNotFound ? 1 : 2);
    return r.count;
}

uint32_t NTXRANGE(uint32_t rec1, uint32_t rec2, const std::string& ntxPath,
                  const std::function<std::optional<Value>(uint32_t)>& keyOf, int* err) {
    if (err) *err = 0;
    // The smaller number is subtracted from the larger because unsigned subtraction would wrap.
    // Records 7 and 3 give 5.
    if (ntxPath.empty() || !keyOf) return (rec2 > rec1 ? rec2 - rec1 : rec1 - rec2) + 1;
    std::optional<Value> v1 = keyOf(rec1);
    std::optional<Value> v2 = keyOf(rec2);
    if (!v1 || !v2) {
        if (err) *err = 2;
        return 0;
    }
    bool numeric = v1->type == Value::Type::Num;
    auto text = [](const Value& v) -> std::string {
        switch (v.type) {
            case Value::Type::Num: {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.17g", v.n);  // exact; the counter rounds to the key
                return buf;
            }
            case Value::Type::Date: return DTOS(v.d);
            case Value::Type::Logical: return v.b ? "T" : "F";
            default: return v.s;
        }
    };
    return NTXRANGEC(ntxPath, rec1, text(*v1), rec2, text(*v2), numeric, err);
}

}  // namespace vd::db
