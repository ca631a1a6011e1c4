/*
 * Reads and writes compound compact index files: each tag is a B+ tree of 512-byte pages, and a
 * directory tree, whose header is at offset 0, maps tag names to the offsets of their headers.
 * CdxFile owns the pages, that is the cache, the free list, the write lock and the change counter;
 * CdxTag searches, walks and changes its tree through node() and writeNode(), which decode and
 * encode the pages. Writers work between lockWrite() and unlockWrite(), and a raised counter makes
 * other processes drop their cached pages in refresh(). In sole use, changed pages stay in memory
 * until flush(). Within the process, gen_ rises with each change and thereby invalidates cursors
 * and the remembered node.
 */
#include "data/cdx.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <unordered_set>

#include <sys/mman.h>
#include <sys/vfs.h>

#include "data/dberror.h"

namespace vd::db {

using namespace cdxfmt;

namespace {

// Header layout (each tag header and the file header are 1024 bytes: 512 + expression pool).
constexpr uint32_t kHdrRoot = 0, kHdrFree = 4, kHdrCounter = 8, kHdrKeyLen = 12, kHdrOptions = 14,
                   kHdrSig = 15, kHdrOurMark = 24, kHdrOurType = 27, kHdrOurLen = 28, kHdrOurDec = 30,
                   kHdrOrder = 502, kHdrTotalExpr = 504, kHdrForLen = 506, kHdrKeyExprLen = 510,
                   kHdrPool = 512, kHdrSize = 1024;
constexpr uint32_t kLeafData = 24;             // leaf: start of the record-number fields
constexpr uint32_t kLeafSpace = kPage - kLeafData;  // 488 bytes for fields and keys
constexpr uint32_t kNodeData = 12;             // interior: start of the entries
constexpr uint16_t kAttrFree = 0xFFFF;         // our mark on a page in the free list
// A descent that gets deeper than this is taken for a cycle in the page references. buildTree also
// reserves this many levels up front, so its nodes do not move.
constexpr int kMaxDepth = 64;

// Values are put together from single bytes, so neither the byte order of the machine nor the
// alignment of the pointer matters.
uint16_t rd16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t rd32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Interior nodes hold record numbers and child offsets with the high byte first, unlike the
// headers and the leaves.
uint32_t rd32be(const unsigned char* p) { return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24; }
void wr16(unsigned char* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void wr32(unsigned char* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void wr32be(unsigned char* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[3 - i] = uint8_t(v >> (8 * i)); }

// The number of bits needed to hold v, at least 1: 10 needs 4, 240 needs 8, and 0 still takes 1.
int bitsFor(uint64_t v) { return v == 0 ? 1 : 64 - std::countl_zero(v); }

std::string hexPage(uint64_t p) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(p));
    return b;
}

// Folds a to z only and does not depend on the locale, so a tag name gives the same directory key
// in every process.
std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

// Storage order: key bytes unsigned, then record number.
int cmpKeys(const char* a, const char* b, size_t n) { return n ? std::memcmp(a, b, n) : 0; }

// Leaf packing: bytes of the per-key fields for a node whose largest record number is maxRec.
struct LeafBits { int bytes, recBits, dtBits; };
// Key length 10 and largest record 1000: both counters take 4 bits, the record number 10, together
// 18, so 3 bytes are used. Key length 240 and record 100000: 17 + 2 * 8 = 33 bits, so 5 bytes.
LeafBits leafBits(int keyLen, uint32_t maxRec) {
    LeafBits b;
    b.dtBits = bitsFor(uint64_t(keyLen));
    int need = bitsFor(maxRec) + 2 * b.dtBits;
    b.bytes = std::max(3, (need + 7) / 8);
    // Bits left over from rounding up go to the record number: in the case of 3 bytes and two
    // 4-bit counters it gets 24 - 8 = 16 bits. More than 32 are not needed, as record numbers are
    // 32 bits wide.
    b.recBits = std::min(32, 8 * b.bytes - 2 * b.dtBits);
    return b;
}

// A key made of fill bytes alone gives keyLen, and then none of its bytes are stored.
int trailCount(const char* k, int keyLen, char fill) {
    int t = 0;
    while (t < keyLen && k[keyLen - 1 - t] == fill) ++t;
    return t;
}

// The count stops where the trailing fill begins, so both counts together cannot exceed the key.
// With "MEIER" before "MEYER" and a key length of 10, trail is 5 and the repeated part is 2, so
// only the 3 bytes "YER" are stored.
int dupCount(const char* prev, const char* k, int keyLen, int trail) {
    if (!prev) return 0;
    int lim = keyLen - trail, d = 0;
    while (d < lim && prev[d] == k[d]) ++d;
    return d;
}

// Bytes a run of leaf keys takes (fields + compressed keys).
struct LeafSizer {
    int keyLen;
    char fill;
    size_t stored = 0, count = 0;
    uint32_t maxRec = 0;
    // Points into the caller's key buffer and is not a copy, so the buffer must not move while
    // keys are being added.
    const char* prev = nullptr;
    size_t sizeWith(const char* k, uint32_t r) const {
        int t = trailCount(k, keyLen, fill);
        int d = dupCount(prev, k, keyLen, t);
        LeafBits b = leafBits(keyLen, std::max(maxRec, r));
        return size_t(b.bytes) * (count + 1) + stored + size_t(keyLen - t - d);
    }
    void add(const char* k, uint32_t r) {
        int t = trailCount(k, keyLen, fill);
        int d = dupCount(prev, k, keyLen, t);
        stored += size_t(keyLen - t - d);
        ++count;
        // The largest record number sets the field width for the whole leaf: one large number
        // widens the fields of all the keys added before it.
        maxRec = std::max(maxRec, r);
        prev = k;
    }
    void reset() { stored = 0; count = 0; maxRec = 0; prev = nullptr; }
};

// Directory keys have the fixed length kTagNameLen. A longer name would be cut here; createTag
// refuses such names beforehand.
std::string padName(std::string_view name) {
    std::string n = upperAscii(name);
    n.resize(kTagNameLen, ' ');
    return n;
}

// The counterpart of padName; it also accepts NUL bytes as padding.
std::string trimName(std::string_view k) {
    size_t e = k.size();
    while (e > 0 && (k[e - 1] == ' ' || k[e - 1] == '\0')) --e;
    return upperAscii(k.substr(0, e));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Key encoding

void CdxFile::encodeValueInto(Value::Type t, int keyLen, const Value& v, const std::string& file, std::string& out) {
    auto mismatch = [&]() -> DbError {
        return DbError(DbErrc::Invalid, file, "Schlüsselwert paßt nicht zum Typ des Index");
    };
    switch (t) {
    case Value::Type::Char:
    case Value::Type::Memo: {
        if (v.type != Value::Type::Char && v.type != Value::Type::Memo) throw mismatch();
        // A longer text is cut and a shorter one padded with blanks, so every character key has
        // exactly keyLen bytes, as the comparisons with memcmp require.
        size_t n = std::min(v.s.size(), size_t(keyLen));
        out.resize(size_t(keyLen));
        std::memcpy(out.data(), v.s.data(), n);
        std::memset(out.data() + n, ' ', size_t(keyLen) - n);
        return;
    }
    case Value::Type::Num:
    case Value::Type::Date: {
        double d;
        if (v.type == Value::Type::Num) d = v.n;
        else if (v.type == Value::Type::Date) d = double(v.d.jd);
        else throw mismatch();
        // Without this step -0 and 0 would get different bytes and count as two different keys.
        if (d == 0 || d != d) d = 0;  // one zero (no -0), NaN sorts as zero
        uint64_t bits = std::bit_cast<uint64_t>(d);
        // Makes unsigned byte order agree with numeric order: negative numbers have all bits
        // inverted, the others only the sign bit set. So -1 becomes 400FFFFFFFFFFFFF, 0 becomes
        // 8000000000000000 and 1 becomes BFF0000000000000, in rising order.
        if (bits & (1ull << 63)) bits = ~bits;
        else bits |= 1ull << 63;
        out.resize(8);
        // The high byte goes first, because memcmp decides by the first byte that differs.
        for (int i = 0; i < 8; ++i) out[size_t(i)] = char(uint8_t(bits >> (56 - 8 * i)));
        return;
    }
    case Value::Type::Logical:
        if (v.type != Value::Type::Logical) throw mismatch();
        // "F" sorts before "T", so false comes before true.
        out.assign(1, v.b ? 'T' : 'F');
        return;
    default:
        throw mismatch();
    }
}

std::string CdxFile::encodeValue(Value::Type t, int keyLen, const Value& v, const std::string& file) {
    std::string s;
    encodeValueInto(t, keyLen, v, file, s);
    return s;
}

int CdxFile::keyLenFor(const TagSpec& tagSpec) const {
    switch (tagSpec.keyType) {
    case Value::Type::Num:
    case Value::Type::Date: return 8;
    case Value::Type::Logical: return 1;
    case Value::Type::Char:
    case Value::Type::Memo:
        if (tagSpec.valueLen < 1 || tagSpec.valueLen > kMaxKeyLen)
            throw DbError(DbErrc::Invalid, path(),
                          "Schlüssellänge " + std::to_string(tagSpec.valueLen) + " nicht möglich (1 bis 240)");
        return tagSpec.valueLen;
    default:
        throw DbError(DbErrc::Invalid, path(), "Schlüsselausdruck ohne gültigen Typ");
    }
}

std::string CdxFile::encodeKeyFor(const TagSpec& tagSpec, const Value& v) const {
    return encodeValue(tagSpec.keyType, keyLenFor(tagSpec), v, path());
}

// Writes into the caller's string, so a loop over many records can use one buffer again and again.
void CdxFile::encodeKeyInto(const TagSpec& tagSpec, const Value& v, std::string& out) const {
    encodeValueInto(tagSpec.keyType, keyLenFor(tagSpec), v, path(), out);
}

std::unique_ptr<KeySorter> CdxFile::newSorter(const TagSpec& tagSpec) const {
    // The sorter is given the directory of the index file: "/data/KUNDENST.CDX" leads to "/data",
    // a path without a slash to ".".
    std::string dir = path();
    auto slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    // The byte order is the one cmpKeys uses in the tree, and createTag refuses a sorter with
    // another. A unique tag drops repeated keys, any other tag only entries that agree in key and
    // record.
    return std::make_unique<KeySorter>(keyLenFor(tagSpec), KeyOrder::Bytes,
                                       tagSpec.unique ? KeySorter::Dedup::Key : KeySorter::Dedup::Exact, dir);
}

std::string CdxTag::encodeKey(const Value& v) const {
    return CdxFile::encodeValue(info_.keyType, info_.keyLen, v, f_->path());
}

void CdxTag::encodeKeyInto(const Value& v, std::string& out) const {
    CdxFile::encodeValueInto(info_.keyType, info_.keyLen, v, f_->path(), out);
}

std::string CdxTag::encodeSeekKey(const Value& v) const {
    if (info_.keyType == Value::Type::Char || info_.keyType == Value::Type::Memo) {
        if (v.type != Value::Type::Char && v.type != Value::Type::Memo)
            throw DbError(DbErrc::Invalid, f_->path(), "Suchwert paßt nicht zum Typ des Index");
        // A text is not padded here, so a short value works as a prefix: "ME" finds "MEIER", while
        // "ME" filled up with blanks would not. Numbers, dates and logical values have no useful
        // prefix and are encoded in full.
        return v.s.substr(0, size_t(info_.keyLen));
    }
    return encodeKey(v);
}

void CdxTag::setKeyType(Value::Type t, int valueLen, int valueDec) {
    bool fillChanges = (t == Value::Type::Char) != (info_.keyType == Value::Type::Char);
    info_.keyType = t;
    info_.valueLen = valueLen;
    info_.valueDec = valueDec;
    // From now on readHeader keeps this type when the header carries no type of its own; otherwise
    // each reload of the tag list would fall back to character keys.
    typeKnown_ = true;
    if (fillChanges) f_->dropCache();  // decoded leaves depend on the fill byte
}

// ---------------------------------------------------------------------------------------------
// File

CdxFile::CdxFile(File f, size_t cacheLimit) : file_(std::move(f)), cacheLimit_(std::max<size_t>(cacheLimit, 16)) {}
CdxFile::~CdxFile() {
    try {
        // A destructor must not throw, so a failure to write is swallowed here. Code that needs to
        // know about it has to call flush() before.
        writeDirty();  // Table::close flushes first and reports a failure there
    } catch (...) {
    }
    if (headerMap_) ::munmap(const_cast<unsigned char*>(headerMap_), kPage);
}

namespace {
// File systems whose pages are one cache for every process on this machine, so a mapping sees
// another process's pwrite at once. Network file systems are left out: their mappings are
// revalidated only by reads and locks.
bool sharesPageCache(int fd) {
    // A failing call counts as "not shared", which only means that the counter is read with an
    // ordinary read each time.
    struct statfs st;
    if (::fstatfs(fd, &st) != 0) return false;
    switch (static_cast<unsigned long>(st.f_type)) {
        case 0xEF53UL:      // ext2/3/4
        case 0x58465342UL:  // xfs
        case 0x9123683EUL:  // btrfs
        case 0x01021994UL:  // tmpfs
        case 0x858458F6UL:  // ramfs
        case 0xF2F52010UL:  // f2fs
        case 0x2FC12FC1UL:  // zfs
            return true;
        default:
            return false;
    }
}
}  // namespace

uint32_t CdxFile::readCounter() {
    // The mapping is tried once. If it is not possible, headerMap_ stays null and each call takes
    // the read at the end instead.
    if (!headerMapTried_) {
        headerMapTried_ = true;
        // Our own code shortens an index only when it has the table to itself, so the mapped
        // page stays backed while anybody reads it shared.
        if (file_.isOpen() && sharesPageCache(file_.fd())) {
            void* p = ::mmap(nullptr, kPage, PROT_READ, MAP_SHARED, file_.fd(), 0);
            if (p != MAP_FAILED) headerMap_ = static_cast<const unsigned char*>(p);
        }
    }
    if (headerMap_) {
        // The atomic load goes to memory on every call, which matters because another process may
        // change the value at any moment. The copy into bytes afterwards lets rd32 interpret it in
        // the byte order of the file.
        uint32_t w = __atomic_load_n(reinterpret_cast<const uint32_t*>(headerMap_ + kHdrCounter), __ATOMIC_ACQUIRE);
        unsigned char b[4];
        std::memcpy(b, &w, 4);
        return rd32(b);
    }
    unsigned char b[4];
    file_.readExact(kHdrCounter, b, 4);
    return rd32(b);
}

void CdxFile::corrupt(const std::string& reason) const { throw DbError(DbErrc::Corrupt, path(), reason); }

std::unique_ptr<CdxFile> CdxFile::create(const std::string& path, size_t cacheLimit) {
    std::unique_ptr<CdxFile> cf(new CdxFile(File::create(path), cacheLimit));
    // File header and first page are made in one buffer: 1024 + 512 = 1536 bytes, with the root
    // leaf at offset 1024. This is also the smallest size open() accepts.
    unsigned char buf[kHdrSize + kPage] = {};
    wr32(buf + kHdrRoot, kHdrSize);
    wr32(buf + kHdrFree, kNone);
    wr32(buf + kHdrCounter, 0);
    wr16(buf + kHdrKeyLen, kTagNameLen);
    buf[kHdrOptions] = kCompact | kCompound;
    buf[kHdrSig] = 1;
    // Both expressions of the directory are empty, but each has its terminating NUL, hence the
    // lengths 1 and 1 and the sum 2.
    wr16(buf + kHdrTotalExpr, 2);
    wr16(buf + kHdrForLen, 1);
    wr16(buf + kHdrKeyExprLen, 1);
    // The empty root leaf of the tag of tags.
    unsigned char* leaf = buf + kHdrSize;
    wr16(leaf, kAttrRoot | kAttrLeaf);
    wr32(leaf + 4, kNone);
    wr32(leaf + 8, kNone);
    // For names of 10 characters and no record yet this gives 4-bit counters, 3 bytes per entry
    // and 16 bits for the record number, so the masks become 0x0F and 0xFFFF.
    LeafBits b = leafBits(kTagNameLen, 0);
    wr16(leaf + 12, uint16_t(kLeafSpace));
    // Shifting a 32-bit value by 32 is undefined, so the full mask is written out for that case.
    wr32(leaf + 14, b.recBits >= 32 ? 0xFFFFFFFFu : (1u << b.recBits) - 1);
    leaf[18] = uint8_t((1u << b.dtBits) - 1);
    leaf[19] = uint8_t((1u << b.dtBits) - 1);
    leaf[20] = uint8_t(b.recBits);
    leaf[21] = uint8_t(b.dtBits);
    leaf[22] = uint8_t(b.dtBits);
    leaf[23] = uint8_t(b.bytes);
    cf->file_.writeAt(0, buf, sizeof buf);
    cf->fileSize_ = sizeof buf;
    cf->loadTagList();
    return cf;
}

std::unique_ptr<CdxFile> CdxFile::open(const std::string& path, bool readOnly, size_t cacheLimit) {
    std::unique_ptr<CdxFile> cf(
        new CdxFile(File::open(path, readOnly ? File::Mode::ReadOnly : File::Mode::ReadWrite), cacheLimit));
    cf->fileSize_ = cf->file_.size();
    if (cf->fileSize_ < kHdrSize + kPage) cf->corrupt("Datei zu klein für eine CDX-Indexdatei");
    cf->loadTagList();
    return cf;
}

size_t CdxFile::kindLimit(bool leaf) const {
    if (sole_) return SIZE_MAX;  // bounded by memory (trimBytes)
    // Leaves and interior pages have separate limits, so a long walk over leaves does not push out
    // the upper levels each search needs. With a limit of 64 pages, 16 are for leaves and 48 for
    // interior pages; at the minimum of 16 it is 8 and 8.
    size_t leaves = std::max<size_t>(8, cacheLimit_ / 4);
    return leaf ? leaves : cacheLimit_ - leaves;
}

void CdxFile::trimKind(bool leaf) {
    auto& l = lru_[leaf];
    while (l.size() > kindLimit(leaf)) evict(cache_.find(l.back()));
    trimBytes();
}

// The owner is needed for the encoding, because key length and fill byte belong to the tag and not
// to the page.
void CdxFile::writeBack(uint32_t page, CacheEntry& ce) {
    if (!ce.dirty) return;
    unsigned char buf[kPage];
    encode(ce.node, *ce.owner, buf);
    file_.writeAt(page, buf, kPage);
    ce.dirty = false;
    --dirtyPages_;
}

void CdxFile::writeDirty() {
    if (dirtyPages_ == 0) return;
    std::vector<uint32_t> pages;
    pages.reserve(dirtyPages_);
    for (auto& [page, ce] : cache_)
        if (ce.dirty) pages.push_back(page);
    // Sorted by offset so that neighbours can be found: 0x600 and 0x800 go out together in 1024
    // bytes, 0xC00 gets a write of its own. A run ends at 256 pages, which is 128 KB.
    std::sort(pages.begin(), pages.end());
    // Runs of neighbouring pages go out in one write each.
    std::vector<unsigned char> buf;
    for (size_t i = 0; i < pages.size();) {
        size_t j = i + 1;
        while (j < pages.size() && pages[j] == pages[j - 1] + kPage && j - i < 256) ++j;
        buf.resize((j - i) * kPage);
        for (size_t k = i; k < j; ++k) {
            CacheEntry& ce = cache_.at(pages[k]);
            encode(ce.node, *ce.owner, buf.data() + (k - i) * kPage);
        }
        file_.writeAt(pages[i], buf.data(), buf.size());
        // The pages are marked clean only after the write has succeeded, so a failed one leaves
        // them dirty and the next attempt takes them up again.
        for (size_t k = i; k < j; ++k) cache_.at(pages[k]).dirty = false;
        dirtyPages_ -= j - i;
        i = j;
    }
}

// Writes the page back before it leaves the cache; forget() below drops it without writing.
void CdxFile::evict(std::unordered_map<uint32_t, CacheEntry>::iterator it) {
    if (it == cache_.end()) return;
    writeBack(it->first, it->second);
    forget(it);
}

void CdxFile::account(CacheEntry& ce) {
    const CdxNode& n = ce.node;
    // An estimate of the memory held: capacities instead of sizes, because a reused buffer keeps
    // its room, plus a flat allowance for the containers. Only the difference from the entry's
    // previous value goes into the total.
    const size_t now = sizeof(CacheEntry) + 64 + n.keys.capacity() + sizeof(uint32_t) * (n.recnos.capacity() + n.children.capacity());
    cacheBytes_ = cacheBytes_ - ce.bytes + now;
    ce.bytes = now;
}

void CdxFile::forget(std::unordered_map<uint32_t, CacheEntry>::iterator it) {
    if (it == cache_.end()) return;
    if (it->second.dirty) --dirtyPages_;  // the page is freed or used anew: its changes do not matter
    cacheBytes_ -= it->second.bytes;
    lru_[it->second.leaf].erase(it->second.lru);
    // The remembered node is about to be destroyed. Without this, the shortcut at the top of
    // node() could return a pointer to freed memory.
    if (memoNode_ == &it->second.node) memoGen_ = ~0ull;
    cache_.erase(it);
}

void CdxFile::trimBytes() {
    if (!sole_) return;
    while (cacheBytes_ > soleBytes_) {
        // Leaves go first, since an upper page serves many searches. The newest page of a kind is
        // not evicted, because node() is just handing out a reference to it.
        auto& l = lru_[1].size() > 1 ? lru_[1] : lru_[0];
        if (l.size() <= 1) return;
        evict(cache_.find(l.back()));
    }
}

void CdxFile::setSoleUseLimit(size_t bytes) {
    soleBytes_ = bytes;
    trimBytes();
}

void CdxFile::setSoleUse(bool sole) {
    if (sole_ == sole) return;
    if (!sole) {
        // The pages go out before the counter is raised, so a process that notices the new counter
        // finds the new pages.
        writeDirty();
        // While the write lock is held the counter is left alone; with sole_ now false,
        // unlockWrite raises it when the lock is given up.
        if (lockDepth_ == 0 && changed_) {
            ++counter_;
            writeFileHeaderCounter();
            changed_ = false;
        }
    }
    sole_ = sole;
    memoGen_ = ~0ull;
    trimKind(false);
    trimKind(true);
}

void CdxFile::setCacheLimit(size_t pages) {
    memoGen_ = ~0ull;
    // Below 16 pages the split between leaves and interior pages would leave one kind too few.
    cacheLimit_ = std::max<size_t>(pages, 16);
    trimKind(false);
    trimKind(true);
}

void CdxFile::dropCache() {
    // What was changed here reaches the file first, as written through in shared use.
    writeDirty();
    cache_.clear();
    lru_[0].clear();
    lru_[1].clear();
    cacheBytes_ = 0;
    // Ends the validity of cursors and of the remembered node. References obtained from node()
    // before this call are gone as well.
    ++gen_;
}

void CdxFile::checkPage(uint64_t page, const char* what) {
    // A page is addressed by its byte offset, so a reference must be a multiple of the page size
    // and lie behind the file header.
    if (page % kPage != 0 || page < kHdrSize)
        corrupt(std::string("Seitenverweis ") + hexPage(page) + " ungültig (" + what + ")");
    if (page + kPage > fileSize_) {
        fileSize_ = file_.size();  // another writer may have grown the file
        if (page + kPage > fileSize_)
            corrupt(std::string("Seitenverweis ") + hexPage(page) + " hinter dem Dateiende (" + what + ")");
    }
}

void CdxFile::loadTagList() {
    unsigned char h[16];
    file_.readExact(0, h, sizeof h);
    // The counter is taken before the trees are read. If another process changes the file in the
    // meantime, its new counter differs from this one and the next refresh() loads everything
    // again.
    counter_ = rd32(h + kHdrCounter);
    fileSize_ = file_.size();
    if (fileSize_ < kHdrSize + kPage) corrupt("Datei zu klein für eine CDX-Indexdatei");
    if (!tagOfTags_) tagOfTags_.reset(new CdxTag(this, 0));
    tagOfTags_->readHeader();
    tagOfTags_->info_.keyType = Value::Type::Char;
    tagOfTags_->info_.name = "";
    if (!(tagOfTags_->options_ & kCompound)) {
        // A single-tag compact index (.IDX style) is not what we open here.
        throw DbError(DbErrc::Unsupported, path(), "keine zusammengesetzte CDX-Indexdatei");
    }

    struct Found { std::string name; uint32_t hdr; };
    std::vector<Found> found;
    // In the directory the key is the padded tag name and the record number is the offset of the
    // tag's header, which takes 1024 bytes and must fit into the file.
    tagOfTags_->forEach([&](const KeyEntry& e) {
        std::string n = trimName(e.key);
        if (n.empty()) corrupt("leerer Tagname im Tag-Verzeichnis");
        if (e.recno % kPage != 0 || e.recno < kHdrSize || uint64_t(e.recno) + kHdrSize > fileSize_)
            corrupt("Tag " + n + ": Kopfverweis " + hexPage(e.recno) + " ungültig");
        found.push_back({n, e.recno});
        // Returning false ends the walk, which puts an upper limit on the tags accepted from a
        // damaged directory.
        return found.size() < 10000;
    });
    // The directory delivers the names alphabetically. createTag places each new header at the end
    // of the file, so sorting by offset restores the order of creation.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.hdr < b.hdr; });

    std::vector<std::unique_ptr<CdxTag>> next;
    for (auto& fd : found) {
        std::unique_ptr<CdxTag> t;
        // A tag that still exists keeps its object, so pointers the callers hold remain usable and
        // a type set by setKeyType is not lost. Its header may have moved if another process
        // rebuilt the tag.
        for (auto& old : tags_)
            if (old && old->info_.name == fd.name) { t = std::move(old); break; }
        if (!t) t.reset(new CdxTag(this, fd.hdr));
        t->hdr_ = fd.hdr;
        t->readHeader();
        t->info_.name = fd.name;
        next.push_back(std::move(t));
    }
    for (auto& old : tags_)
        if (old) {
            // A tag that has vanished is marked and kept in gone_ instead of being destroyed: a
            // caller still holding the pointer gets the exception of checkAlive rather than freed
            // memory.
            old->dead_ = true;
            gone_.push_back(std::move(old));
        }
    tags_ = std::move(next);
}

std::vector<Tag*> CdxFile::tags() {
    std::vector<Tag*> r;
    for (auto& t : tags_) r.push_back(t.get());
    return r;
}

CdxTag* CdxFile::cdxTag(std::string_view name) {
    std::string n = trimName(name);
    for (auto& t : tags_)
        if (t->info_.name == n) return t.get();
    return nullptr;
}

Tag* CdxFile::tag(std::string_view name) { return cdxTag(name); }

void CdxFile::ensureWritable() {
    if (file_.readOnly()) throw DbError(DbErrc::Invalid, path(), "Indexdatei ist nur zum Lesen geöffnet");
}

void CdxFile::writeFileHeaderCounter() {
    unsigned char b[4];
    wr32(b, counter_);
    file_.writeAt(kHdrCounter, b, 4);
}

void CdxFile::touch() {
    // Invalidates cursors in this process at once. Under the lock, other processes are told only
    // when it is released, so many insertions cost a single write of the counter.
    ++gen_;
    if (lockDepth_ > 0 || sole_) {  // sole use: published with the pages at flush
        changed_ = true;
    } else {  // exclusive use without the lock: publish at once
        ++counter_;
        writeFileHeaderCounter();
    }
}

void CdxFile::lockWrite() {
    ensureWritable();
    // Calls may be nested; only the outermost one takes the lock in the file.
    if (lockDepth_++ > 0) return;
    try {
        file_.lock(lockofs::kCdxLock, 1, true);
        // Once the lock is held, the cache is brought up to date first. A change based on older
        // pages would overwrite the work of another writer.
        refresh();
        fileSize_ = file_.size();
    } catch (...) {
        if (--lockDepth_ == 0) {
            // A failure to unlock is swallowed here so that the original exception reaches the
            // caller.
            try { file_.unlock(lockofs::kCdxLock, 1); } catch (...) {}
        }
        throw;
    }
}

void CdxFile::unlockWrite() {
    // A call without a matching lockWrite is ignored.
    if (lockDepth_ == 0) return;
    if (--lockDepth_ > 0) return;
    try {
        // The new counter is written before the lock goes, so the next writer sees it in its
        // refresh(). In sole use changed_ stays set for flush() to deal with.
        if (changed_ && !sole_) {
            ++counter_;
            writeFileHeaderCounter();
            changed_ = false;
        }
    } catch (...) {
        file_.unlock(lockofs::kCdxLock, 1);
        throw;
    }
    file_.unlock(lockofs::kCdxLock, 1);
}

void CdxFile::refresh() {
    uint32_t c = readCounter();
    // Compared for inequality and not for size, so a counter that wraps around still works. When
    // nothing has changed the call ends here, with the cache intact.
    if (c == counter_) return;
    dropCache();
    loadTagList();
}

void CdxFile::flush() {
    // There is work either because pages are still in memory or because a change has not been made
    // known yet.
    if (dirtyPages_ > 0 || (lockDepth_ == 0 && changed_)) {
        // Deferred pages go out under the writer lock, as every change does in shared use.
        const bool take = lockDepth_ == 0;
        if (take) file_.lock(lockofs::kCdxLock, 1, true);
        try {
            writeDirty();
            if (take && changed_) {
                ++counter_;
                writeFileHeaderCounter();
                changed_ = false;
            }
        } catch (...) {
            if (take) file_.unlock(lockofs::kCdxLock, 1);
            throw;
        }
        if (take) file_.unlock(lockofs::kCdxLock, 1);
    }
    // Reached even with nothing deferred, since pages written through in shared use may still be
    // in the system's buffers.
    file_.sync();
}

// ---------------------------------------------------------------------------------------------
// Pages

void CdxFile::decode(const unsigned char* p, uint32_t page, const CdxTag& t, CdxNode& n) const {
    const int keyLen = t.info_.keyLen;
    auto where = [&] { return "Seite " + hexPage(page) + (t.info_.name.empty() ? "" : " (Tag " + t.info_.name + ")"); };
    n.page = page;
    n.attr = rd16(p);
    // The attribute holds the two bits for root and leaf, so anything above 3 is no tree page.
    if (n.attr == kAttrFree || n.attr > 3) corrupt(where() + ": Seitenart " + std::to_string(n.attr) + " ungültig");
    size_t count = rd16(p + 2);
    n.left = rd32(p + 4);
    n.right = rd32(p + 8);
    n.keys.clear();
    n.recnos.clear();
    n.children.clear();
    if (!n.leaf()) {
        // The count is checked before the buffers are sized by it. With a key length of 10 an
        // entry takes 18 bytes and 500 / 18 = 27 entries fit.
        if (count * size_t(keyLen + 8) > kPage - kNodeData)
            corrupt(where() + ": Schlüsselzahl " + std::to_string(count) + " paßt nicht in die Seite");
        n.keys.resize(count * size_t(keyLen));
        n.recnos.resize(count);
        n.children.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* e = p + kNodeData + i * size_t(keyLen + 8);
            std::memcpy(n.keys.data() + i * size_t(keyLen), e, size_t(keyLen));
            n.recnos[i] = rd32be(e + keyLen);
            n.children[i] = rd32be(e + keyLen + 4);
        }
        return;
    }
    if (count == 0) {  // an empty leaf: other writers may leave its field widths unset
        n.keys.clear();
        n.recnos.clear();
        return;
    }
    const uint32_t recMask = rd32(p + 14);
    const int dupMask = p[18], trailMask = p[19];
    const int recBits = p[20], dupBits = p[21], trailBits = p[22], bytes = p[23];
    // The fields are gathered in a 64-bit value, hence at most 8 bytes, and the three widths
    // together must fit into the stored bytes.
    if (bytes < 1 || bytes > 8 || recBits < 1 || recBits > 32 || dupBits > 8 || trailBits > 8 ||
        recBits + dupBits + trailBits > 8 * bytes)
        corrupt(where() + ": Bitbreiten der Blattfelder ungültig");
    // The masks repeat what the widths already say. A mismatch means the two parts of the page
    // header do not belong together, and the keys could not be unpacked reliably.
    if (recMask != (recBits == 32 ? 0xFFFFFFFFu : (1u << recBits) - 1) || dupMask != (1 << dupBits) - 1 ||
        trailMask != (1 << trailBits) - 1)
        corrupt(where() + ": Masken der Blattfelder passen nicht zu den Bitbreiten");
    if (count * size_t(bytes) > kLeafSpace)
        corrupt(where() + ": Schlüsselzahl " + std::to_string(count) + " paßt nicht in die Seite");
    const char fill = t.fill();
    n.keys.resize(count * size_t(keyLen));
    n.recnos.resize(count);
    // The fields grow upwards from offset 24 while the key bytes grow downwards from the end of
    // the page, so the first key lies last. The two areas must not meet.
    size_t pos = kPage;
    const size_t fieldsEnd = kLeafData + count * size_t(bytes);
    for (size_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        const unsigned char* f = p + kLeafData + i * size_t(bytes);
        for (int b = bytes - 1; b >= 0; --b) v = (v << 8) | f[b];
        // From the lowest bit upwards the field holds the record number, the repeated count and
        // the trailing count.
        uint32_t rec = uint32_t(v & recMask);
        int dup = int((v >> recBits) & uint64_t(dupMask));
        int trail = int((v >> (recBits + dupBits)) & uint64_t(trailMask));
        if (trail > keyLen || dup > keyLen) corrupt(where() + ": Kompressionszähler größer als der Schlüssel");
        if (i == 0 && dup > 0) corrupt(where() + ": erster Schlüssel mit Wiederholungszähler");
        // Counts that overlap are made to fit: with 7 repeated and 5 trailing bytes in a key of
        // 10, the repeated part is cut to 5 and no stored byte is read.
        if (dup + trail > keyLen) dup = keyLen - trail;
        size_t len = size_t(keyLen - dup - trail);
        if (pos < fieldsEnd + len) corrupt(where() + ": Schlüsseldaten überlappen die Blattfelder");
        pos -= len;
        char* k = n.keys.data() + i * size_t(keyLen);
        // Copies from the key unpacked just before, which is why the first key of a page may not
        // have a repeated part.
        if (dup) std::memcpy(k, k - keyLen, size_t(dup));
        std::memcpy(k + dup, p + pos, len);
        std::memset(k + dup + len, fill, size_t(trail));
        n.recnos[i] = rec;
    }
}

// Repeats the calculation encode() makes, down to the field width. The two must stay in step,
// because encode() throws when a leaf turns out too full.
bool CdxFile::fits(const CdxNode& n, const CdxTag& t) const {
    const int keyLen = t.info_.keyLen;
    if (!n.leaf()) return n.count() * size_t(keyLen + 8) <= kPage - kNodeData;
    LeafSizer s{keyLen, t.fill()};
    for (size_t i = 0; i < n.count(); ++i) s.add(n.keys.data() + i * size_t(keyLen), n.recnos[i]);
    LeafBits b = leafBits(keyLen, s.maxRec);
    return size_t(b.bytes) * s.count + s.stored <= kLeafSpace;
}

void CdxFile::encode(const CdxNode& n, const CdxTag& t, unsigned char* p) const { encode(n, t, p, nullptr, nullptr); }

// A bulk build knows each key's repeated and trailing bytes already (dups, trails).
void CdxFile::encode(const CdxNode& n, const CdxTag& t, unsigned char* p, const uint8_t* dups,
                     const uint8_t* trails) const {
    const int keyLen = t.info_.keyLen;
    std::memset(p, 0, kPage);
    wr16(p, n.attr);
    wr16(p + 2, uint16_t(n.count()));
    wr32(p + 4, n.left);
    wr32(p + 8, n.right);
    if (!n.leaf()) {
        for (size_t i = 0; i < n.count(); ++i) {
            unsigned char* e = p + kNodeData + i * size_t(keyLen + 8);
            std::memcpy(e, n.keys.data() + i * size_t(keyLen), size_t(keyLen));
            wr32be(e + keyLen, n.recnos[i]);
            wr32be(e + keyLen + 4, n.children[i]);
        }
        return;
    }
    uint32_t maxRec = 0;
    // The width has to be known before the first field is placed, so the largest record number is
    // looked up in advance.
    for (uint32_t r : n.recnos) maxRec = std::max(maxRec, r);
    LeafBits b = leafBits(keyLen, maxRec);
    const char fill = t.fill();
    size_t pos = kPage;
    const char* prev = nullptr;
    for (size_t i = 0; i < n.count(); ++i) {
        const char* k = n.keys.data() + i * size_t(keyLen);
        int trail = trails ? trails[i] : trailCount(k, keyLen, fill);
        int dup = dups ? dups[i] : dupCount(prev, k, keyLen, trail);
        // Record 5 with 2 repeated and 5 trailing bytes, 16 record bits and 4-bit counters gives
        // 0x520005, stored low byte first as 05 00 52.
        uint64_t v = uint64_t(n.recnos[i]) | uint64_t(dup) << b.recBits | uint64_t(trail) << (b.recBits + b.dtBits);
        unsigned char* f = p + kLeafData + i * size_t(b.bytes);
        for (int j = 0; j < b.bytes; ++j) f[j] = uint8_t(v >> (8 * j));
        size_t len = size_t(keyLen - dup - trail);
        pos -= len;
        std::memcpy(p + pos, k + dup, len);
        prev = k;
    }
    size_t fieldsEnd = kLeafData + n.count() * size_t(b.bytes);
    if (pos < fieldsEnd) throw DbError(DbErrc::Corrupt, path(), "interner Fehler: Blattseite übervoll");
    // The free space is what remains between the end of the fields and the lowest key byte.
    wr16(p + 12, uint16_t(pos - fieldsEnd));
    wr32(p + 14, b.recBits >= 32 ? 0xFFFFFFFFu : (1u << b.recBits) - 1);
    p[18] = uint8_t((1u << b.dtBits) - 1);
    p[19] = uint8_t((1u << b.dtBits) - 1);
    p[20] = uint8_t(b.recBits);
    p[21] = uint8_t(b.dtBits);
    p[22] = uint8_t(b.dtBits);
    p[23] = uint8_t(b.bytes);
}

// Returns the page from memory or reads it. The reference holds only while the entry stays in the
// cache, and further calls may evict it, so methods that go on to change nodes take a copy first.
const CdxNode& CdxFile::node(uint32_t page, const CdxTag& t) {
    // Stepping through a leaf asks for the same page over and over; this answers without a lookup.
    // It holds only while gen_ is unchanged.
    if (page == memoPage_ && &t == memoOwner_ && memoGen_ == gen_) return *memoNode_;
    auto it = cache_.find(page);
    if (it != cache_.end() && it->second.owner == &t) {
        auto& l = lru_[it->second.leaf];
        // Moves the list entry to the front without allocating, so the iterator stored with the
        // page stays valid.
        l.splice(l.begin(), l, it->second.lru);
        memoPage_ = page;
        memoOwner_ = &t;
        memoNode_ = &it->second.node;
        memoGen_ = gen_;
        return it->second.node;
    }
    // The shortcut is switched off first, because the entry it refers to may be the one reused
    // below, and because reading or decoding can throw.
    memoGen_ = ~0ull;
    checkPage(page, "Knoten");
    evict(it);  // another tag's page (a damaged tree): its changes go to the file before it is read
    unsigned char buf[kPage];
    file_.readExact(page, buf, kPage);
    const bool leaf = rd16(buf) & kAttrLeaf;
    auto& l = lru_[leaf];
    // Take over the least recently used entry of the kind when it is full: its buffers are reused.
    decltype(cache_)::node_type nh;
    if (l.size() >= kindLimit(leaf) && !l.empty()) {
        auto old = cache_.find(l.back());
        writeBack(old->first, old->second);
        nh = cache_.extract(old);
        l.pop_back();
        cacheBytes_ -= nh.mapped().bytes;
        // Already taken off the total, so account() must not subtract it a second time.
        nh.mapped().bytes = 0;
    }
    CdxNode scratch;
    CdxNode& n = nh ? nh.mapped().node : scratch;
    // Decoding happens before the entry goes into the cache, so a damaged page that makes it throw
    // leaves no half-filled node behind.
    decode(buf, page, t, n);
    l.push_front(page);
    CacheEntry* ce;
    if (nh) {
        nh.key() = page;
        ce = &cache_.insert(std::move(nh)).position->second;
    } else {
        ce = &cache_[page];
        ce->node = std::move(scratch);
    }
    ce->lru = l.begin();
    ce->owner = &t;
    ce->leaf = leaf;
    account(*ce);
    trimBytes();
    memoPage_ = page;
    memoOwner_ = &t;
    memoNode_ = &ce->node;
    memoGen_ = gen_;
    return ce->node;
}

void CdxFile::writeNode(CdxNode& n, const CdxTag& t) {
    // In shared use the page reaches the file at once, and other processes can read it when the
    // counter tells them to. In sole use it is only marked dirty further down.
    if (!sole_) {
        unsigned char buf[kPage];
        encode(n, t, buf);
        file_.writeAt(n.page, buf, kPage);
    }
    if (uint64_t(n.page) + kPage > fileSize_) fileSize_ = uint64_t(n.page) + kPage;
    ++gen_;
    const bool leaf = n.leaf();
    auto& l = lru_[leaf];
    auto it = cache_.find(n.page);
    if (it != cache_.end()) {
        it->second.node = n;
        it->second.owner = &t;
        l.splice(l.begin(), lru_[it->second.leaf], it->second.lru);  // a split root changes kind
        it->second.leaf = leaf;
        account(it->second);
        if (sole_ && !it->second.dirty) {
            it->second.dirty = true;
            ++dirtyPages_;
        }
    } else {
        l.push_front(n.page);
        auto& ce = cache_[n.page];
        ce.node = n;
        ce.lru = l.begin();
        ce.owner = &t;
        ce.leaf = leaf;
        account(ce);
        if (sole_) {
            ce.dirty = true;
            ++dirtyPages_;
        }
    }
    trimKind(leaf);
}

uint32_t CdxFile::allocPages(uint32_t n) {
    // Rounds up to a page boundary before appending: with 1536 bytes, two pages start at 1536 and
    // the size becomes 2560. Offsets have 32 bits, which sets the limit.
    uint64_t off = (fileSize_ + kPage - 1) / kPage * kPage;
    if (off + uint64_t(n) * kPage > 0xFFFFFE00ull) throw DbError(DbErrc::Io, path(), "Indexdatei zu groß (4 GB)");
    fileSize_ = off + uint64_t(n) * kPage;
    unsigned char zero[kPage] = {};
    // The pages are written with zeros right away, so the file covers them before anything refers
    // to them.
    for (uint32_t i = 0; i < n; ++i) file_.writeAt(off + uint64_t(i) * kPage, zero, kPage);
    return uint32_t(off);
}

// Takes the first page of the free list, whose head is in the file header and whose links are at
// offset 4 of each free page. If there is none, the file grows by one page.
uint32_t CdxFile::allocPage() {
    unsigned char h[4];
    file_.readExact(kHdrFree, h, 4);
    uint32_t head = rd32(h);
    if (head != kNone && head != 0 && head % kPage == 0 && head >= kHdrSize && uint64_t(head) + kPage <= fileSize_) {
        unsigned char p[kPage];
        file_.readExact(head, p, kPage);
        // The mark is checked because a list kept by another program could name a page that is
        // still in use.
        if (rd16(p) == kAttrFree) {  // only pages we put there ourselves
            uint32_t next = rd32(p + 4);
            wr32(h, next);
            file_.writeAt(kHdrFree, h, 4);
            // Whatever the cache still knows about this page belongs to its former use and must
            // not be written back.
            forget(cache_.find(head));
            memoGen_ = ~0ull;
            return head;
        }
    }
    if (head != kNone) {  // a list we do not understand: leave it alone from now on
        wr32(h, kNone);
        file_.writeAt(kHdrFree, h, 4);
    }
    return allocPages(1);
}

void CdxFile::freePage(uint32_t page) {
    unsigned char h[4];
    file_.readExact(kHdrFree, h, 4);
    uint32_t head = rd32(h);
    if (head == 0) head = kNone;
    unsigned char p[kPage] = {};
    wr16(p, kAttrFree);
    wr32(p + 4, head);
    wr32(p + 8, kNone);
    // The page with its link is written before the header points to it. An interruption in between
    // costs one unused page but leaves the list intact.
    file_.writeAt(page, p, kPage);
    wr32(h, page);
    file_.writeAt(kHdrFree, h, 4);
    // Dropped without writing: a late write of the old node would destroy the mark and the link.
    forget(cache_.find(page));
    ++gen_;
}

// ---------------------------------------------------------------------------------------------
// Tag header

void CdxTag::readHeader() {
    unsigned char h[kHdrSize];
    f_->file_.readExact(hdr_, h, kHdrSize);
    const std::string who = hdr_ == 0 ? "Tag-Verzeichnis" : "Tag " + info_.name;
    root_ = rd32(h + kHdrRoot);
    int keyLen = rd16(h + kHdrKeyLen);
    options_ = h[kHdrOptions];
    if (keyLen < 1 || keyLen > kMaxKeyLen)
        f_->corrupt(who + ": Schlüssellänge " + std::to_string(keyLen) + " nicht möglich");
    if (!(options_ & kCompact))
        throw DbError(DbErrc::Unsupported, f_->path(), who + ": kein kompaktes Indexformat");
    f_->checkPage(root_, "Wurzel");
    info_.keyLen = keyLen;
    info_.unique = options_ & kUnique;
    // The order word affects only the direction of reading. The entries of a descending tag are
    // stored in ascending order like all others.
    info_.descending = rd16(h + kHdrOrder) != 0;
    // Expression pool: key expression, NUL, FOR expression, NUL.
    const char* pool = reinterpret_cast<const char*>(h + kHdrPool);
    size_t k = strnlen(pool, kPage);
    info_.keyExpr.assign(pool, k);
    info_.forExpr.clear();
    // A length of 1 means the NUL alone, thus no condition. Either sign of a condition, the option
    // bit or the length, is enough to read it.
    if (k + 1 < kPage && ((options_ & kHasFor) || rd16(h + kHdrForLen) > 1)) {
        size_t fl = strnlen(pool + k + 1, kPage - k - 1);
        info_.forExpr.assign(pool + k + 1, fl);
    }
    // The format has no place for the type of a key, so it is kept in the header next to a mark of
    // our own. Without the mark, a type already known stays, and otherwise characters are assumed.
    if (std::memcmp(h + kHdrOurMark, "VDK", 3) == 0 &&
        (h[kHdrOurType] == 'C' || h[kHdrOurType] == 'N' || h[kHdrOurType] == 'D' || h[kHdrOurType] == 'L')) {
        info_.keyType = Value::Type(h[kHdrOurType]);
        info_.valueLen = rd16(h + kHdrOurLen);
        info_.valueDec = h[kHdrOurDec];
        typeKnown_ = true;
    } else if (!typeKnown_) {
        info_.keyType = Value::Type::Char;
        info_.valueLen = keyLen;
        info_.valueDec = 0;
    }
}

void CdxTag::writeHeader() {
    unsigned char h[kHdrSize] = {};
    wr32(h + kHdrRoot, root_);
    wr32(h + kHdrFree, kNone);
    wr16(h + kHdrKeyLen, uint16_t(info_.keyLen));
    h[kHdrOptions] = options_;
    h[kHdrSig] = 1;
    std::memcpy(h + kHdrOurMark, "VDK", 3);
    h[kHdrOurType] = uint8_t(info_.keyType);
    wr16(h + kHdrOurLen, uint16_t(info_.valueLen));
    h[kHdrOurDec] = uint8_t(info_.valueDec);
    wr16(h + kHdrOrder, info_.descending ? 1 : 0);
    // Both lengths include the NUL: "ADRNR" without a condition gives 6 and 1, together 7.
    // createTag has made sure that the sum fits into the 512 bytes of the pool.
    size_t kl = info_.keyExpr.size() + 1, fl = info_.forExpr.size() + 1;
    wr16(h + kHdrTotalExpr, uint16_t(kl + fl));
    wr16(h + kHdrForLen, uint16_t(fl));
    wr16(h + kHdrKeyExprLen, uint16_t(kl));
    std::memcpy(h + kHdrPool, info_.keyExpr.data(), info_.keyExpr.size());
    std::memcpy(h + kHdrPool + kl, info_.forExpr.data(), info_.forExpr.size());
    f_->file_.writeAt(hdr_, h, kHdrSize);
}

// Rewrites just the 4 bytes of the root. The new root page must have been written with its root
// mark before, because rootNode() refuses a page without it.
void CdxTag::setRoot(uint32_t page) {
    root_ = page;
    unsigned char b[4];
    wr32(b, page);
    f_->file_.writeAt(hdr_ + kHdrRoot, b, 4);
}

void CdxTag::checkAlive() const {
    if (dead_) throw DbError(DbErrc::Invalid, f_->path(), "Tag " + info_.name + " existiert nicht mehr");
}

// ---------------------------------------------------------------------------------------------
// Positioning in storage order

int CdxTag::cmpProbe(const char* k, uint32_t r, std::string_view key, uint32_t recno, bool prefixOnly) const {
    // Compares only as many bytes as the probe has. With prefixOnly each entry that begins with
    // "ME" counts as equal to the probe "ME"; otherwise the record number decides between equal
    // keys.
    size_t n = std::min(key.size(), size_t(info_.keyLen));
    int c = cmpKeys(k, key.data(), n);
    if (c != 0 || prefixOnly) return c;
    return r < recno ? -1 : r > recno ? 1 : 0;
}

// Descends from the root by binary search. An interior entry holds the last key of its child, so
// the first entry not below the probe names the child to take: with the entries "H" and "R", "K"
// leads to the second one. The result false means that idx stands behind the last entry of the
// leaf. If path is given, it receives the page and slot of each level for store() and
// unlinkEmpty().
bool CdxTag::locate(std::string_view key, uint32_t recno, bool prefixOnly, bool upper,
                    std::vector<PathStep>* path, uint32_t& leafPage, size_t& idx) {
    const size_t kl = size_t(info_.keyLen);
    uint32_t page = root_;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) f_->corrupt("Tag " + info_.name + ": Baum zu tief (Zyklus?)");
        const CdxNode& n = depth == 0 ? rootNode(page) : f_->node(page, *this);
        // First slot whose entry is >= (or, for upper, >) the probe.
        size_t lo = 0, hi = n.count();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            int c = cmpProbe(n.keys.data() + mid * kl, n.recnos[mid], key, recno, prefixOnly);
            // The lower search stops at the first entry equal to the probe, the upper one goes
            // past all the equal ones.
            if (upper ? c <= 0 : c < 0) lo = mid + 1;
            else hi = mid;
        }
        if (n.leaf()) {
            if (path) path->push_back({page, lo});
            leafPage = page;
            idx = lo;
            return lo < n.count();
        }
        if (n.count() == 0) f_->corrupt("Tag " + info_.name + ": leerer innerer Knoten " + hexPage(page));
        if (lo == n.count()) lo = n.count() - 1;  // beyond every entry: the rightmost leaf
        if (path) path->push_back({page, lo});
        page = n.children[lo];
    }
}

const CdxNode& CdxTag::rootNode(uint32_t& page) {
    // The page the header names must be marked as the root: a moved pointer would otherwise
    // read one leaf (or a subtree) as the whole order. A writer may be between its pages and
    // the header: both are read once more before it counts as damage.
    {
        const CdxNode& n = f_->node(root_, *this);
        if (n.root()) {
            page = root_;
            return n;
        }
    }
    f_->dropCache();
    readHeader();
    // The caller's page is set again, since reading the header anew may have brought a different
    // root.
    page = root_;
    const CdxNode& n = f_->node(root_, *this);
    if (!n.root())
        f_->corrupt((hdr_ == 0 ? std::string("Tag-Verzeichnis") : "Tag " + info_.name) + ": Seite " + hexPage(root_) +
                    " steht als Wurzel im Kopf, ist aber keine Wurzelseite");
    return n;
}

bool CdxTag::entryAt(uint32_t page, size_t idx, KeyEntry& out) {
    const CdxNode& n = f_->node(page, *this);
    // Also covers size_t(-1), the place before the first entry, so such a position simply has no
    // entry.
    if (idx >= n.count()) return false;
    const size_t kl = size_t(info_.keyLen);
    out.key.assign(n.keys.data() + idx * kl, kl);
    out.recno = n.recnos[idx];
    return true;
}

bool CdxTag::storageEdge(bool last, uint32_t& page, size_t& idx) {
    page = root_;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) f_->corrupt("Tag " + info_.name + ": Baum zu tief (Zyklus?)");
        const CdxNode& n = depth == 0 ? rootNode(page) : f_->node(page, *this);
        if (n.leaf()) {
            if (n.count() == 0) {
                // Only an empty root is expected here; a stray empty leaf is stepped over.
                if (n.root()) return false;
                // Places the position outside the empty leaf on the side the walk comes from, so
                // the step that follows goes to the neighbour.
                idx = last ? 0 : size_t(-1);
                return last ? stepBack(page, idx) : stepForward(page, idx);
            }
            idx = last ? n.count() - 1 : 0;
            return true;
        }
        if (n.count() == 0) f_->corrupt("Tag " + info_.name + ": leerer innerer Knoten " + hexPage(page));
        page = last ? n.children.back() : n.children.front();
    }
}

// Moves to the next entry in storage order; idx may be size_t(-1) meaning "before the first".
bool CdxTag::stepForward(uint32_t& page, size_t& idx) {
    const size_t kl = size_t(info_.keyLen);
    {
        const CdxNode& n = f_->node(page, *this);
        if (idx + 1 < n.count()) {
            ++idx;
            return true;
        }
    }
    // The current entry is remembered so that the first key of the next page can be compared with
    // it; a page that does not continue the order is reported instead of being read on.
    KeyEntry from;
    bool haveFrom = entryAt(page, idx, from);
    uint32_t cur = page;
    // A chain cannot have more members than the file has pages, so a higher count proves a loop.
    uint64_t hops = 0, maxHops = f_->fileSize_ / kPage + 1;
    for (;;) {
        uint32_t next = f_->node(cur, *this).right;
        if (next == kNone || next == 0) return false;
        if (++hops > maxHops) f_->corrupt("Tag " + info_.name + ": Geschwisterkette ohne Ende");
        const CdxNode& m = f_->node(next, *this);
        if (!m.leaf()) f_->corrupt("Tag " + info_.name + ": rechter Nachbar " + hexPage(next) + " ist kein Blatt");
        // The neighbour must point back to this page. A one-sided link is a sign of a split that
        // was not completed or of a wrong reference.
        if (m.left != cur)
            f_->corrupt("Tag " + info_.name + ": Geschwisterverweise von " + hexPage(cur) + " und " + hexPage(next) +
                        " passen nicht zusammen");
        if (m.count() > 0) {
            if (haveFrom && cmpProbe(m.keys.data(), m.recnos[0], from.key, from.recno, false) <= 0)
                f_->corrupt("Tag " + info_.name + ": Schlüsselfolge zwischen Seiten falsch (" + hexPage(next) + ")");
            (void)kl;
            page = next;
            idx = 0;
            return true;
        }
        cur = next;
    }
}

bool CdxTag::stepBack(uint32_t& page, size_t& idx) {
    const size_t kl = size_t(info_.keyLen);
    if (idx > 0 && idx != size_t(-1)) {
        const CdxNode& n = f_->node(page, *this);
        // Allows idx to be equal to the count, the place behind the last entry, from which one
        // step back leads to the last entry.
        if (idx - 1 < n.count()) {
            --idx;
            return true;
        }
    }
    KeyEntry from;
    bool haveFrom = entryAt(page, idx, from);
    uint32_t cur = page;
    uint64_t hops = 0, maxHops = f_->fileSize_ / kPage + 1;
    for (;;) {
        uint32_t prev = f_->node(cur, *this).left;
        if (prev == kNone || prev == 0) return false;
        if (++hops > maxHops) f_->corrupt("Tag " + info_.name + ": Geschwisterkette ohne Ende");
        const CdxNode& m = f_->node(prev, *this);
        if (!m.leaf()) f_->corrupt("Tag " + info_.name + ": linker Nachbar " + hexPage(prev) + " ist kein Blatt");
        if (m.right != cur)
            f_->corrupt("Tag " + info_.name + ": Geschwisterverweise von " + hexPage(prev) + " und " + hexPage(cur) +
                        " passen nicht zusammen");
        if (m.count() > 0) {
            size_t li = m.count() - 1;
            if (haveFrom && cmpProbe(m.keys.data() + li * kl, m.recnos[li], from.key, from.recno, false) >= 0)
                f_->corrupt("Tag " + info_.name + ": Schlüsselfolge zwischen Seiten falsch (" + hexPage(prev) + ")");
            page = prev;
            idx = li;
            return true;
        }
        cur = prev;
    }
}

// ---------------------------------------------------------------------------------------------
// Navigation in logical order

void CdxTag::setCursor(uint32_t page, size_t idx, const KeyEntry& e) {
    // The cursor stores its entry together with the current gen_. As soon as anything changes, the
    // numbers differ and the position is searched anew.
    curPage_ = page;
    curIdx_ = idx;
    curEntry_ = e;
    curGen_ = f_->gen_;
}

// The common end of the lookups: it reads the entry and sets the cursor, or marks the cursor
// invalid with a value gen_ does not reach in practice.
bool CdxTag::finish(bool ok, uint32_t page, size_t idx, KeyEntry& out) {
    if (!ok || !entryAt(page, idx, out)) {
        curGen_ = ~0ull;
        return false;
    }
    setCursor(page, idx, out);
    return true;
}

bool CdxTag::first(KeyEntry& out) {
    checkAlive();
    uint32_t page;
    size_t idx;
    // In a descending tag the logical first entry is the last one in storage.
    bool ok = storageEdge(info_.descending, page, idx);
    return finish(ok, page, idx, out);
}

bool CdxTag::last(KeyEntry& out) {
    checkAlive();
    uint32_t page;
    size_t idx;
    bool ok = storageEdge(!info_.descending, page, idx);
    return finish(ok, page, idx, out);
}

// Lower bound of an exact entry in storage order; `exact` tells whether it is that entry.
bool CdxTag::lowerBound(const KeyEntry& e, uint32_t& page, size_t& idx, bool& exact) {
    std::string k = e.key;
    // Filled up with the tag's fill byte, since a key given without its trailing bytes must still
    // compare equal to the full one stored.
    k.resize(size_t(info_.keyLen), fill());
    exact = false;
    bool found = locate(k, e.recno, false, false, nullptr, page, idx);
    if (!found) {
        // Past this leaf: the entry (if any) lies in a right neighbour.
        if (idx > 0) {
            // stepForward moves on from an existing entry, so the index first goes back to the
            // last one of the leaf. If there is no further entry, it is restored.
            --idx;
            found = stepForward(page, idx);
            if (!found) ++idx;
        }
        if (!found) return false;
    }
    const CdxNode& n = f_->node(page, *this);
    exact = n.recnos[idx] == e.recno && std::memcmp(n.keys.data() + idx * k.size(), k.data(), k.size()) == 0;
    return true;
}

bool CdxTag::logicalStep(KeyEntry& pos, bool forward) {
    checkAlive();
    // Logical forward is storage forward in an ascending tag and storage backward in a descending
    // one.
    const bool storageFwd = forward != info_.descending;
    uint32_t page;
    size_t idx;
    // As long as nothing has changed since the last step, the position is known and no descent is
    // needed.
    if (curGen_ == f_->gen_ && curEntry_ == pos) {
        page = curPage_;
        idx = curIdx_;
    } else {
        bool exact;
        bool any = lowerBound(pos, page, idx, exact);
        if (!exact) {
            // The entry is gone: its successor in storage order is the lower bound itself.
            if (storageFwd) return any && finish(true, page, idx, pos);
            // Nothing lies at or behind the missing entry, so the last entry of the tree is its
            // predecessor.
            if (!any) {
        bool ok = storageEdge(true, page, idx);
        return finish(ok, page, idx, pos);
    }
            {
        bool ok = stepBack(page, idx);
        return finish(ok, page, idx, pos);
    }
        }
    }
    // At the end of the order pos keeps its value; only the cursor becomes invalid.
    bool ok = storageFwd ? stepForward(page, idx) : stepBack(page, idx);
    if (!ok) {
        curGen_ = ~0ull;
        return false;
    }
    return finish(true, page, idx, pos);
}

bool CdxTag::next(KeyEntry& pos) { return logicalStep(pos, true); }
bool CdxTag::prev(KeyEntry& pos) { return logicalStep(pos, false); }

bool CdxTag::seek(std::string_view key, KeyEntry& out) {
    checkAlive();
    // Bytes beyond the key length cannot be in the index, so they are left out of the comparison.
    if (key.size() > size_t(info_.keyLen)) key = key.substr(0, size_t(info_.keyLen));
    uint32_t page;
    size_t idx;
    if (!info_.descending) {
        // Finds the first entry that is not below the probe. It need not begin with the probe:
        // true says only that there is an entry at or after the place, and the caller has to
        // compare the key.
        bool found = locate(key, 0, true, false, nullptr, page, idx);
        if (!found && idx > 0) {
            --idx;
            found = stepForward(page, idx);
        } else if (!found && !f_->node(page, *this).root()) {
            // A stray empty leaf is stepped over, as a walk from the first entry does.
            idx = size_t(-1);
            found = stepForward(page, idx);
        }
        return finish(found, page, idx, out);
    }
    // Descending: the last entry in storage order whose key prefix is not after the probe.
    bool found = locate(key, 0, true, true, nullptr, page, idx);
    if (!found) {
        if (idx > 0) {
            // Works on copies so that page and idx keep their values when there is no right
            // neighbour.
            size_t j = idx - 1;
            uint32_t pg = page;
            if (stepForward(pg, j)) {
                page = pg;
                idx = j;
                found = true;
            }
        }
    }
    if (!found) {
        bool ok = storageEdge(true, page, idx);
        return finish(ok, page, idx, out);
    }
    {
        bool ok = stepBack(page, idx);
        return finish(ok, page, idx, out);
    }
}

bool CdxTag::seekEntry(const KeyEntry& e, KeyEntry& out) {
    checkAlive();
    // Stepping through an order asks for the entry the cursor stands on: no descent then.
    // The cursor is valid only while nothing changed or was dropped from the cache.
    if (curGen_ == f_->gen_ && curEntry_ == e) {
        out = curEntry_;
        return true;
    }
    uint32_t page;
    size_t idx;
    bool exact;
    bool any = lowerBound(e, page, idx, exact);
    // For a missing entry the ascending order answers with the next one in storage. The descending
    // order needs the one before it, which the code below looks for.
    if (exact || (!info_.descending && any)) return finish(true, page, idx, out);
    if (!info_.descending) return finish(false, page, idx, out);
    if (!any) {
        bool ok = storageEdge(true, page, idx);
        return finish(ok, page, idx, out);
    }
    {
        bool ok = stepBack(page, idx);
        return finish(ok, page, idx, out);
    }
}

// Visits the entries in logical order until fn returns false. fn must not change the tree, because
// the walk goes on from a page and an index without searching again.
void CdxTag::forEach(const std::function<bool(const KeyEntry&)>& fn) {
    checkAlive();
    uint32_t page;
    size_t idx;
    const bool fwd = !info_.descending;
    if (!storageEdge(!fwd, page, idx)) return;
    KeyEntry e;
    do {
        entryAt(page, idx, e);
        if (!fn(e)) return;
    } while (fwd ? stepForward(page, idx) : stepBack(page, idx));
}

// ---------------------------------------------------------------------------------------------
// Maintenance

void CdxTag::lastOf(const CdxNode& n, std::string& key, uint32_t& recno) const {
    // The node must have at least one entry, otherwise the index would wrap around.
    const size_t kl = size_t(info_.keyLen);
    key.assign(n.keys.data() + (n.count() - 1) * kl, kl);
    recno = n.recnos.back();
}

// Keeps the rule that an interior entry equals the last entry of its child. It climbs from the
// given level until an entry is already right.
void CdxTag::propagateLast(std::vector<PathStep>& path, size_t level) {
    const size_t kl = size_t(info_.keyLen);
    for (size_t l = level; l > 0; --l) {
        CdxNode child = f_->node(path[l].page, *this);
        if (child.count() == 0) return;
        std::string key;
        uint32_t rec;
        lastOf(child, key, rec);
        CdxNode parent = f_->node(path[l - 1].page, *this);
        size_t i = path[l - 1].idx;
        // The path was recorded before the change. If it no longer matches the tree, writing would
        // damage another entry.
        if (i >= parent.count() || parent.children[i] != child.page)
            f_->corrupt("Tag " + info_.name + ": Elternknoten " + hexPage(parent.page) + " verweist nicht auf " +
                        hexPage(child.page));
        if (parent.recnos[i] == rec && std::memcmp(parent.keys.data() + i * kl, key.data(), kl) == 0) return;
        std::memcpy(parent.keys.data() + i * kl, key.data(), kl);
        parent.recnos[i] = rec;
        f_->writeNode(parent, *this);
        // Only the last entry of a node is repeated one level higher, so a change further left
        // ends here.
        if (i + 1 != parent.count()) return;
    }
}

// `n` is the (changed, unwritten) node at path[level]; write it, splitting when it does not fit.
void CdxTag::store(std::vector<PathStep>& path, size_t level, CdxNode& n) {
    const size_t kl = size_t(info_.keyLen);
    if (f_->fits(n, *this)) {
        f_->writeNode(n, *this);
        propagateLast(path, level);
        return;
    }
    // Split point: interior nodes in the middle; leaves where both halves fit, nearest the middle.
    const size_t cnt = n.count();
    size_t split = cnt / 2;
    if (n.leaf()) {
        // Stored bytes of each key after its predecessor (chained) and as the first of a page.
        const char fl = fill();
        // A key costs less behind its predecessor than at the start of a page, where nothing can
        // be repeated. Both sizes are kept, along with running maxima of the record numbers from
        // either side, so each possible split is judged without packing it.
        std::vector<size_t> chained(cnt), alone(cnt), sufStored(cnt + 1, 0);
        std::vector<uint32_t> preMax(cnt + 1, 0), sufMax(cnt + 1, 0);
        for (size_t i = 0; i < cnt; ++i) {
            const char* k = n.keys.data() + i * kl;
            int t = trailCount(k, info_.keyLen, fl);
            int d = i ? dupCount(k - kl, k, info_.keyLen, t) : 0;
            alone[i] = size_t(info_.keyLen - t);
            chained[i] = size_t(info_.keyLen - t - d);
            preMax[i + 1] = std::max(preMax[i], n.recnos[i]);
        }
        for (size_t i = cnt; i-- > 0;) {
            sufStored[i] = sufStored[i + 1] + chained[i];
            sufMax[i] = std::max(sufMax[i + 1], n.recnos[i]);
        }
        size_t best = 0, bestDist = ~size_t(0), leftStored = 0;
        for (size_t i = 1; i < cnt; ++i) {
            leftStored += chained[i - 1];
            // With stored bytes of 5, 3 and 4 in sequence and 5, 5 and 6 as first keys, a split
            // before the second key gives 5 and 5 + 4 = 9, one before the third 8 and 6. To this
            // come the fields, whose width depends on the record numbers of each half.
            size_t leftSz = size_t(leafBits(info_.keyLen, preMax[i]).bytes) * i + leftStored;
            size_t rightSz = size_t(leafBits(info_.keyLen, sufMax[i]).bytes) * (cnt - i) + alone[i] +
                             (sufStored[i] - chained[i]);
            // The two halves may need wider or narrower fields than the whole, so a split near the
            // middle is not certain to fit and both sides are checked.
            if (leftSz > kLeafSpace || rightSz > kLeafSpace) continue;
            size_t dist = leftSz > rightSz ? leftSz - rightSz : rightSz - leftSz;
            if (dist < bestDist) {
                bestDist = dist;
                best = i;
            }
        }
        if (best == 0) throw DbError(DbErrc::Corrupt, f_->path(), "interner Fehler: Blattseite nicht teilbar");
        split = best;
    }
    CdxNode right;
    right.page = f_->allocPage();
    // The new page takes over the leaf bit but not the root bit, even if the root is being split.
    right.attr = n.attr & kAttrLeaf;
    right.keys.assign(n.keys, split * kl, std::string::npos);
    right.recnos.assign(n.recnos.begin() + long(split), n.recnos.end());
    if (!n.leaf()) right.children.assign(n.children.begin() + long(split), n.children.end());
    right.left = n.page;
    right.right = n.right;
    n.keys.resize(split * kl);
    n.recnos.resize(split);
    if (!n.leaf()) n.children.resize(split);
    n.right = right.page;
    const bool wasRoot = n.root();
    n.attr &= uint16_t(~kAttrRoot);
    // The former right neighbour has to point back to the new page, as stepForward and stepBack
    // check both directions.
    if (right.right != kNone && right.right != 0) {
        CdxNode rr = f_->node(right.right, *this);
        rr.left = right.page;
        f_->writeNode(rr, *this);
    }
    // The right half is written before the left one, whose new link leads to it.
    f_->writeNode(right, *this);
    f_->writeNode(n, *this);

    std::string lk, rk;
    uint32_t lr, rr;
    lastOf(n, lk, lr);
    lastOf(right, rk, rr);
    // When the root splits, both halves go under a new page. The header is switched last, when
    // that page and both children have been written.
    if (wasRoot) {
        CdxNode root;
        root.page = f_->allocPage();
        root.attr = kAttrRoot;
        root.keys = lk + rk;
        root.recnos = {lr, rr};
        root.children = {n.page, right.page};
        f_->writeNode(root, *this);
        setRoot(root.page);
        return;
    }
    CdxNode parent = f_->node(path[level - 1].page, *this);
    size_t i = path[level - 1].idx;
    if (i >= parent.count() || parent.children[i] != n.page)
        f_->corrupt("Tag " + info_.name + ": Elternknoten " + hexPage(parent.page) + " verweist nicht auf " +
                    hexPage(n.page));
    // The parent's one entry becomes two: if it held "H" and the left half now ends with "D", it
    // gets "D" for the old page and, right behind it, "H" for the new one.
    std::memcpy(parent.keys.data() + i * kl, lk.data(), kl);
    parent.recnos[i] = lr;
    parent.keys.insert((i + 1) * kl, rk);
    parent.recnos.insert(parent.recnos.begin() + long(i + 1), rr);
    parent.children.insert(parent.children.begin() + long(i + 1), right.page);
    path[level - 1].idx = i + 1;  // the upper path now runs through the right half's entry
    path.resize(level);
    // The parent may be too full as well. The recursion then splits it the same way and, if
    // necessary, goes up to the root.
    store(path, level - 1, parent);
}

// Expects a key already encoded to the full length. The result false means that the entry, or in a
// unique tag any entry with this key, was there before, and nothing has been changed.
bool CdxTag::insert(const KeyEntry& e) {
    checkAlive();
    f_->ensureWritable();
    const size_t kl = size_t(info_.keyLen);
    if (e.key.size() != kl)
        throw DbError(DbErrc::Invalid, f_->path(), "Tag " + info_.name + ": Schlüssel hat die falsche Länge");
    uint32_t page;
    size_t idx;
    if (info_.unique) {
        // Record numbers start at 1, so the probe with record 0 stands before every entry of the
        // same key. The first entry from there on shows whether the key is taken.
        if (locate(e.key, 0, false, false, nullptr, page, idx) || idx > 0) {
            KeyEntry probe;
            bool any = true;
            if (idx >= f_->node(page, *this).count()) {
                --idx;
                any = stepForward(page, idx);
            }
            if (any && entryAt(page, idx, probe) && probe.key == e.key) return false;
        }
    }
    std::vector<PathStep> path;
    // The path is needed for a split and for the last key in the parents.
    locate(e.key, e.recno, false, false, &path, page, idx);
    CdxNode leaf = f_->node(page, *this);
    if (idx < leaf.count() && leaf.recnos[idx] == e.recno &&
        std::memcmp(leaf.keys.data() + idx * kl, e.key.data(), kl) == 0)
        return false;  // already there
    leaf.keys.insert(idx * kl, e.key);
    leaf.recnos.insert(leaf.recnos.begin() + long(idx), e.recno);
    try {
        store(path, path.size() - 1, leaf);
    } catch (...) {
        // After a failure in the middle of the work the nodes in memory are not relied on any
        // further; the next access reads the pages from the file.
        f_->dropCache();
        throw;
    }
    f_->touch();
    return true;
}

// Takes an empty page out of the tree: its neighbours are linked to each other, the page goes to
// the free list and its entry in the parent is removed. An interior page emptied by this is
// treated the same way one level higher.
void CdxTag::unlinkEmpty(std::vector<PathStep>& path, size_t level) {
    CdxNode n = f_->node(path[level].page, *this);
    if (n.left != kNone && n.left != 0) {
        CdxNode l = f_->node(n.left, *this);
        l.right = n.right;
        f_->writeNode(l, *this);
    }
    if (n.right != kNone && n.right != 0) {
        CdxNode r = f_->node(n.right, *this);
        r.left = n.left;
        f_->writeNode(r, *this);
    }
    f_->freePage(n.page);
    CdxNode parent = f_->node(path[level - 1].page, *this);
    size_t i = path[level - 1].idx;
    if (i >= parent.count() || parent.children[i] != n.page)
        f_->corrupt("Tag " + info_.name + ": Elternknoten " + hexPage(parent.page) + " verweist nicht auf " +
                    hexPage(n.page));
    const size_t kl = size_t(info_.keyLen);
    parent.keys.erase(i * kl, kl);
    parent.recnos.erase(parent.recnos.begin() + long(i));
    parent.children.erase(parent.children.begin() + long(i));
    if (parent.count() == 0) {
        if (level - 1 == 0) {  // the root lost its last child: the tag is empty
            // An empty tree consists of a single page that is root and leaf at once, the same form
            // create() gives the directory.
            parent.attr = kAttrRoot | kAttrLeaf;
            f_->writeNode(parent, *this);
            return;
        }
        f_->writeNode(parent, *this);
        unlinkEmpty(path, level - 1);
        return;
    }
    f_->writeNode(parent, *this);
    if (i == parent.count()) {  // removed the last entry: the parent's last key changed
        // The slot that was removed no longer exists, so the path is moved to the entry that is
        // now last before its key is handed upwards.
        path[level - 1].idx = i - 1;
        propagateLast(path, level - 1);
    }
}

// A root with a single child only makes each search longer, so the child takes its place, if need
// be several times in a row.
void CdxTag::collapseRoot() {
    for (int guard = 0; guard < kMaxDepth; ++guard) {
        CdxNode r = f_->node(root_, *this);
        if (r.leaf() || r.count() != 1) return;
        CdxNode c = f_->node(r.children[0], *this);
        // The child gets the root mark before the header names it, since rootNode() would refuse
        // it otherwise.
        c.attr |= kAttrRoot;
        c.left = c.right = kNone;
        f_->writeNode(c, *this);
        uint32_t old = root_;
        setRoot(c.page);
        f_->freePage(old);
    }
}

bool CdxTag::remove(const KeyEntry& e) {
    checkAlive();
    f_->ensureWritable();
    const size_t kl = size_t(info_.keyLen);
    if (e.key.size() != kl) return false;
    std::vector<PathStep> path;
    uint32_t page;
    size_t idx;
    // A position behind the last entry means that the key is not there.
    if (!locate(e.key, e.recno, false, false, &path, page, idx)) return false;
    CdxNode leaf = f_->node(page, *this);
    if (leaf.recnos[idx] != e.recno || std::memcmp(leaf.keys.data() + idx * kl, e.key.data(), kl) != 0)
        return false;
    leaf.keys.erase(idx * kl, kl);
    leaf.recnos.erase(leaf.recnos.begin() + long(idx));
    try {
        // The root may be empty, any other leaf may not: it has to leave the tree and the chain of
        // neighbours.
        if (leaf.count() == 0 && path.size() > 1) {
            f_->writeNode(leaf, *this);
            unlinkEmpty(path, path.size() - 1);
            collapseRoot();
        } else {
            store(path, path.size() - 1, leaf);
        }
    } catch (...) {
        f_->dropCache();
        throw;
    }
    f_->touch();
    return true;
}

namespace {

// Pages of a bulk build go out in large writes: a window of consecutive pages fills as nodes
// are finished and is written in runs. A node still open when the window moves on (an upper
// level's) is written by itself later.
class PageWriter {
public:
    explicit PageWriter(File& f) : f_(f) {}
    // Pages inside the window are only copied. One that lies before it, such as an upper node that
    // stayed open for a long time, is written at once to its own place.
    void put(uint32_t page, const unsigned char* p) {
        if (page >= base_ && page < base_ + uint64_t(kSlots) * kPage) {
            size_t i = (page - base_) / kPage;
            std::memcpy(buf_.data() + i * kPage, p, kPage);
            filled_[i] = true;
            return;
        }
        f_.writeAt(page, p, kPage);
    }
    // Called for every new page in allocation order.
    void allocated(uint32_t page) {
        // The buffer is created with the first page, so a tree that fits into one leaf does
        // without it.
        if (buf_.empty()) {
            buf_.resize(size_t(kSlots) * kPage);
            filled_.assign(kSlots, false);
            base_ = page;
        } else if (page >= base_ + uint64_t(kSlots) * kPage) {
            // The filled pages must go out before the window moves, because the buffer is used
            // again for other offsets.
            flush();
            base_ = page;
        }
    }
    // Has to be called at the end: there is no destructor that writes what is left. Gaps are
    // skipped, since put() writes those pages when they are finished.
    void flush() {
        size_t i = 0;
        while (i < kSlots) {
            if (!filled_.empty() && filled_[i]) {
                size_t j = i;
                while (j < kSlots && filled_[j]) ++j;
                f_.writeAt(base_ + uint64_t(i) * kPage, buf_.data() + i * kPage, (j - i) * kPage);
                i = j;
            } else {
                ++i;
            }
        }
        std::fill(filled_.begin(), filled_.end(), false);
    }

private:
    static constexpr size_t kSlots = 128;
    File& f_;
    uint64_t base_ = 0;
    std::vector<unsigned char> buf_;
    std::vector<bool> filled_;
};

}  // namespace

// Writes the sorted entries as a fresh tree, one pass bottom-up with one open node per level;
// returns the root page. New pages come from the end of the file; a tree of one leaf takes a
// free page when there is one (small tables, tag of tags).
uint32_t CdxTag::buildTree(KeySorter& sorted) {
    const size_t kl = size_t(info_.keyLen);
    const int keyLen = info_.keyLen;
    const char fl = fill();
    // With a key length of 10 a node holds 500 / 18 = 27 children, with the maximum of 240 only
    // 500 / 248 = 2.
    const size_t perNode = (kPage - kNodeData) / (kl + 8);
    struct Level {
        CdxNode node;
        uint32_t closed = 0;  // nodes of this level already written
        size_t stored = 0;    // leaf: key bytes after compression
        uint32_t maxRec = 0;
        std::vector<uint8_t> dups, trails;  // leaf: per key, for the encoder
    };
    // Nodes refer into each other's key buffers while a level is added: no reallocation.
    std::vector<Level> levels;
    levels.reserve(kMaxDepth);
    levels.emplace_back();
    PageWriter out(f_->file_);
    uint64_t nextPage = (f_->fileSize_ + kPage - 1) / kPage * kPage;
    auto alloc = [&]() -> uint32_t {
        if (nextPage + kPage > 0xFFFFFE00ull) throw DbError(DbErrc::Io, f_->path(), "Indexdatei zu groß (4 GB)");
        uint32_t p = uint32_t(nextPage);
        nextPage += kPage;
        // Unlike allocPages, no zeros are written here; the page gets its contents when its node
        // is finished. The size known to the file moves along, so the new offsets count as valid.
        f_->fileSize_ = std::max<uint64_t>(f_->fileSize_, nextPage);
        out.allocated(p);
        return p;
    };
    auto emit = [&](const Level& lv) {
        unsigned char buf[kPage];
        const CdxNode& n = lv.node;
        if (n.leaf()) f_->encode(n, *this, buf, lv.dups.data(), lv.trails.data());
        else f_->encode(n, *this, buf);
        out.put(n.page, buf);
    };
    auto startNode = [&](CdxNode& n, uint32_t page, uint32_t left) {
        n.keys.clear();
        n.recnos.clear();
        n.children.clear();
        n.page = page;
        n.left = left;
        n.right = kNone;
    };
    {
        CdxNode& leaf = levels[0].node;
        leaf.attr = kAttrLeaf;
        // A leaf entry takes at least 3 bytes, so no more than 488 / 3 = 162 fit and the buffer
        // does not have to grow.
        leaf.keys.reserve((kLeafSpace / 3 + 1) * kl);
        leaf.recnos.reserve(kLeafSpace / 3 + 1);
        startNode(leaf, kNone, kNone);  // the first leaf gets its page once a second one follows
    }

    // Finishes the open node of a level that has a successor and hands its last entry up.
    std::function<void(size_t, const char*, uint32_t, uint32_t)> push;
    auto closeMore = [&](size_t lvl) {
        Level& lv = levels[lvl];
        CdxNode& n = lv.node;
        if (n.page == kNone) n.page = alloc();
        // The successor gets its page number before it has any contents, because the right link
        // must be known when this node is written.
        uint32_t following = alloc();
        n.right = following;
        emit(lv);
        ++lv.closed;
        // The key pointer leads into this node's own buffer, so the node must be handed up before
        // it is emptied for reuse.
        push(lvl + 1, n.keys.data() + (n.count() - 1) * kl, n.recnos.back(), n.page);
        Level& again = levels[lvl];
        startNode(again.node, following, again.node.page);
        again.stored = 0;
        again.maxRec = 0;
        again.dups.clear();
        again.trails.clear();
    };
    // Adds a finished child to its parent level and creates the level for the first child. If the
    // parent is full, closeMore writes it and calls push for the next level, so one key may close
    // several nodes.
    push = [&](size_t lvl, const char* key, uint32_t recno, uint32_t child) {
        if (levels.size() <= lvl) {
            if (levels.size() >= size_t(kMaxDepth)) f_->corrupt("Tag " + info_.name + ": Baum zu tief");
            levels.emplace_back();
            CdxNode& m = levels[lvl].node;
            m.attr = 0;
            m.keys.reserve(perNode * kl);
            startNode(m, alloc(), kNone);
        }
        if (levels[lvl].node.count() >= perNode) closeMore(lvl);
        CdxNode& m = levels[lvl].node;
        m.keys.append(key, kl);
        m.recnos.push_back(recno);
        m.children.push_back(child);
    };

    // Bytes of a leaf entry's fields by the bit length of the leaf's largest record number,
    // looked up once per key instead of worked out.
    int fieldBytes[33];
    // With a key length of 10 the counters need 8 bits: record numbers up to 16 bits fit into 3
    // bytes, those of 17 bits take 4.
    for (int bits = 1; bits <= 32; ++bits) fieldBytes[bits] = leafBits(keyLen, uint32_t((uint64_t(1) << bits) - 1)).bytes;
    fieldBytes[0] = fieldBytes[1];
    const char* key;
    uint32_t recno;
    while (sorted.next(key, recno)) {
        Level& lv = levels[0];
        CdxNode& n = lv.node;
        const int trail = trailCount(key, keyLen, fl);
        const char* prev = n.count() ? n.keys.data() + (n.count() - 1) * kl : nullptr;
        int dup = dupCount(prev, key, keyLen, trail);
        if (n.count() > 0) {
            // If the new record number is the largest so far, the wider field applies to all the
            // entries of the leaf, hence the multiplication by the new count.
            size_t need = size_t(fieldBytes[bitsFor(std::max(lv.maxRec, recno))]) * (n.count() + 1) + lv.stored +
                          size_t(keyLen - trail - dup);
            if (need > kLeafSpace) {
                closeMore(0);
                // The key is now the first of its page and has nothing before it to repeat.
                dup = 0;
            }
        }
        // closeMore may have emptied the leaf in between; the new entry goes into whichever leaf
        // is open now.
        Level& cur = levels[0];
        cur.node.keys.append(key, kl);
        cur.node.recnos.push_back(recno);
        cur.dups.push_back(uint8_t(dup));
        cur.trails.push_back(uint8_t(trail));
        cur.stored += size_t(keyLen - trail - dup);
        cur.maxRec = std::max(cur.maxRec, recno);
    }

    // Finishes the open node of each level from the leaves upwards. The level that has closed no
    // node before has only this one, which makes it the root. Without any key that is an empty
    // leaf.
    for (size_t lvl = 0;; ++lvl) {
        CdxNode& n = levels[lvl].node;
        n.right = kNone;
        if (levels[lvl].closed == 0) {  // the only node of the top level
            n.attr |= kAttrRoot;
            if (n.page == kNone) {
                out.flush();
                // A single leaf goes through writeNode and may take a free page, so small tables
                // do not let the file grow with each rebuild.
                n.page = f_->allocPage();
                f_->writeNode(n, *this);
                return n.page;
            }
            emit(levels[lvl]);
            out.flush();
            return n.page;
        }
        emit(levels[lvl]);
        ++levels[lvl].closed;
        push(lvl + 1, n.keys.data() + (n.count() - 1) * kl, n.recnos.back(), n.page);
    }
}

// Frees every page of the tree (used when a tag goes away).
void CdxTag::freeTree() {
    std::vector<uint32_t> todo{root_}, pages;
    std::unordered_set<uint32_t> seen;
    while (!todo.empty()) {
        uint32_t p = todo.back();
        todo.pop_back();
        // The pages are collected first and freed only when the whole tree has been read. A page
        // found twice thus stops the work before anything has been released.
        if (!seen.insert(p).second) f_->corrupt("Tag " + info_.name + ": Seite " + hexPage(p) + " doppelt verwendet");
        const CdxNode& n = f_->node(p, *this);
        if (!n.leaf()) todo.insert(todo.end(), n.children.begin(), n.children.end());
        pages.push_back(p);
    }
    for (uint32_t p : pages) f_->freePage(p);
}

Tag* CdxFile::createTag(const TagSpec& tagSpec, std::vector<KeyEntry> entries) {
    const int keyLen = keyLenFor(tagSpec);
    std::unique_ptr<KeySorter> keys = newSorter(tagSpec);
    for (const auto& e : entries) {
        if (e.key.size() != size_t(keyLen))
            throw DbError(DbErrc::Invalid, path(), "Tag " + upperAscii(tagSpec.name) + ": Schlüssel hat die falsche Länge");
        // Record 0 is reserved for the probe that insert() places before all the entries of a key.
        if (e.recno == 0) throw DbError(DbErrc::Invalid, path(), "Tag " + upperAscii(tagSpec.name) + ": Satznummer 0");
        keys->add(e.key, e.recno);
    }
    // The sorter has the entries now, so the memory of the list is given back before the tree is
    // built.
    entries.clear();
    entries.shrink_to_fit();
    return createTag(tagSpec, *keys);
}

Tag* CdxFile::createTag(const TagSpec& tagSpec, KeySorter& keys) {
    ensureWritable();
    std::string name = upperAscii(tagSpec.name);
    if (name.empty() || name.size() > size_t(kTagNameLen) ||
        !std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }) ||
        (name[0] >= '0' && name[0] <= '9'))
        throw DbError(DbErrc::Invalid, path(), "Tagname \"" + tagSpec.name + "\" ungültig (1 bis 10 Zeichen A-Z, 0-9, _)");
    const int keyLen = keyLenFor(tagSpec);
    if (tagSpec.keyExpr.empty()) throw DbError(DbErrc::Invalid, path(), "Tag " + name + ": Schlüsselausdruck fehlt");
    // The 2 stands for the NUL behind each expression; both must fit into the one page of the
    // pool.
    if (tagSpec.keyExpr.size() + tagSpec.forExpr.size() + 2 > kPage)
        throw DbError(DbErrc::Invalid, path(), "Tag " + name + ": Ausdrücke zu lang");
    // The header separates the expressions by a NUL, so one inside a text would cut it short when
    // it is read again.
    if (tagSpec.keyExpr.find('\0') != std::string::npos || tagSpec.forExpr.find('\0') != std::string::npos)
        throw DbError(DbErrc::Invalid, path(), "Tag " + name + ": Ausdruck enthält ein Nullzeichen");
    if (keys.keyLen() != keyLen || keys.order() != KeyOrder::Bytes)
        throw DbError(DbErrc::Invalid, path(), "Tag " + name + ": Schlüssel hat die falsche Länge");
    keys.finish();

    // The new tree is complete before an old tag of that name goes: a failed build keeps it.
    uint32_t hdr = allocPages(2);
    std::unique_ptr<CdxTag> t(new CdxTag(this, hdr));
    static_cast<TagSpec&>(t->info_) = tagSpec;
    t->info_.name = name;
    t->info_.keyLen = keyLen;
    // Memo texts are indexed like character fields, and the header knows only the types C, N, D
    // and L.
    if (t->info_.keyType == Value::Type::Memo) t->info_.keyType = Value::Type::Char;
    t->typeKnown_ = true;
    t->options_ = uint8_t(kCompact | kCompound | (tagSpec.unique ? kUnique : 0) | (tagSpec.forExpr.empty() ? 0 : kHasFor));
    try {
        t->root_ = t->buildTree(keys);
        t->writeHeader();
        if (cdxTag(name)) removeTag(name);
        // The directory entry comes last, so the name leads to a header and a tree that have
        // already been written.
        tagOfTags_->insert({padName(name), hdr});
    } catch (...) {
        dropCache();
        throw;
    }
    CdxTag* raw = t.get();
    tags_.push_back(std::move(t));
    touch();
    return raw;
}

void CdxFile::removeTag(std::string_view name) {
    ensureWritable();
    CdxTag* t = cdxTag(name);
    if (!t) throw DbError(DbErrc::Invalid, path(), "Tag " + trimName(name) + " nicht vorhanden");
    try {
        // The directory entry goes first: after that no search by name reaches the pages that are
        // about to be freed.
        if (!tagOfTags_->remove({padName(t->info_.name), t->hdr_}))
            corrupt("Tag " + t->info_.name + " fehlt im Tag-Verzeichnis");
        try {
            t->freeTree();
        } catch (const DbError&) {
            // A damaged tree (a writer died in a split): its pages stay unused rather than
            // blocking the tag's rebuild.
        }
        freePage(t->hdr_ + kPage);
        freePage(t->hdr_);
    } catch (...) {
        dropCache();
        throw;
    }
    t->dead_ = true;
    for (auto it = tags_.begin(); it != tags_.end(); ++it)
        if (it->get() == t) {
            // The object moves to gone_ instead of being destroyed, as cached pages and callers
            // may still point to it.
            gone_.push_back(std::move(*it));
            tags_.erase(it);
            break;
        }
    touch();
}

// ---------------------------------------------------------------------------------------------
// Structure check

void CdxFile::checkTag(CdxTag& t, std::unordered_set<uint32_t>& seen, std::vector<std::string>& problems) {
    // Goes through the tree level by level from left to right and collects what it finds instead
    // of throwing. It gives up on this tag when a page cannot be read or a reference cannot be
    // followed.
    const std::string who = t.hdr_ == 0 ? "Tag-Verzeichnis" : "Tag " + t.info_.name;
    const size_t kl = size_t(t.info_.keyLen);
    auto problem = [&](const std::string& s) { problems.push_back(who + ": " + s); };
    // Carries the parent's entry along, so the last key of the child can be compared with it.
    struct Item { uint32_t page; bool hasBound; std::string key; uint32_t rec; };
    std::vector<Item> levelItems{{t.root_, false, {}, 0}};
    bool first = true;
    int depth = 0;
    std::string prevKey;
    uint32_t prevRec = 0;
    bool havePrev = false;
    size_t before = problems.size();
    while (!levelItems.empty()) {
        if (++depth > kMaxDepth) {
            problem("Baum zu tief");
            return;
        }
        std::vector<Item> nextItems;
        std::vector<const CdxNode*> unused;
        bool leafLevel = false;
        uint32_t prevPage = kNone;
        for (size_t k = 0; k < levelItems.size(); ++k) {
            const Item& it = levelItems[k];
            // The set is shared by all the tags of the file, so a page that belongs to two trees
            // is noticed as well.
            if (!seen.insert(it.page).second) {
                problem("Seite " + hexPage(it.page) + " mehrfach verwendet");
                return;
            }
            CdxNode n;
            try {
                // A copy, because reading the pages that follow may push this one out of the
                // cache.
                n = node(it.page, t);
            } catch (const DbError& e) {
                problem(e.reason());
                return;
            }
            const std::string pg = "Seite " + hexPage(it.page);
            if (k == 0) leafLevel = n.leaf();
            else if (n.leaf() != leafLevel) problem(pg + ": Blatt und Knoten auf einer Ebene");
            if (n.root() != first) problem(pg + (first ? ": Wurzel ohne Wurzelkennung" : ": Wurzelkennung an innerer Seite"));
            // Within a level the neighbours must be exactly the pages listed before and after by
            // the parents, and the outer ones have none.
            uint32_t expectLeft = k == 0 ? kNone : levelItems[k - 1].page;
            uint32_t expectRight = k + 1 == levelItems.size() ? kNone : levelItems[k + 1].page;
            auto norm = [](uint32_t p) { return p == 0 ? kNone : p; };
            if (norm(n.left) != expectLeft) problem(pg + ": linker Nachbarverweis falsch");
            if (norm(n.right) != expectRight) problem(pg + ": rechter Nachbarverweis falsch");
            (void)prevPage;
            if (n.count() == 0 && !(first && n.leaf())) problem(pg + ": leere Seite");
            for (size_t i = 1; i < n.count(); ++i) {
                int c = cmpKeys(n.keys.data() + (i - 1) * kl, n.keys.data() + i * kl, kl);
                // Equal keys are allowed as long as their record numbers rise; the same pair twice
                // is an error.
                if (c > 0 || (c == 0 && n.recnos[i - 1] >= n.recnos[i])) {
                    problem(pg + ": Schlüssel " + std::to_string(i) + " nicht in Reihenfolge");
                    break;
                }
                if (c == 0 && t.info_.unique) problem(pg + ": doppelter Schlüssel in eindeutigem Tag");
            }
            if (it.hasBound && n.count() > 0) {
                if (n.recnos.back() != it.rec || std::memcmp(n.keys.data() + (n.count() - 1) * kl, it.key.data(), kl) != 0)
                    problem(pg + ": Schlüssel im Elternknoten ist nicht der letzte Schlüssel der Seite");
            }
            if (n.leaf()) {
                for (size_t i = 0; i < n.count(); ++i) {
                    const char* k2 = n.keys.data() + i * kl;
                    // The last entry is carried over from page to page, so the order is also
                    // checked where two leaves meet.
                    if (havePrev) {
                        int c = cmpKeys(prevKey.data(), k2, kl);
                        if (c > 0 || (c == 0 && prevRec >= n.recnos[i])) {
                            problem(pg + ": Schlüsselfolge über Seitengrenzen falsch");
                            break;
                        }
                        // Duplicates inside a page have been reported above, so only the first
                        // entry is compared across the boundary.
                        if (c == 0 && t.info_.unique && i == 0) problem(pg + ": doppelter Schlüssel in eindeutigem Tag");
                    }
                    prevKey.assign(k2, kl);
                    prevRec = n.recnos[i];
                    havePrev = true;
                }
            } else {
                for (size_t i = 0; i < n.count(); ++i) {
                    uint32_t c = n.children[i];
                    if (c % kPage != 0 || c < kHdrSize || uint64_t(c) + kPage > fileSize_) {
                        problem(pg + ": Verweis " + hexPage(c) + " außerhalb der Datei");
                        return;
                    }
                    nextItems.push_back({c, true, std::string(n.keys.data() + i * kl, kl), n.recnos[i]});
                }
            }
            prevPage = it.page;
        }
        first = false;
        if (leafLevel) break;
        levelItems = std::move(nextItems);
        // After more than 50 findings for one tag the list says enough, and the lower levels are
        // not read.
        if (problems.size() - before > 50) return;
    }
}

std::vector<std::string> CdxFile::checkStructure() {
    std::vector<std::string> problems;
    try {
        // Emptying the cache makes the check read the pages from the file and not the copies in
        // memory.
        dropCache();
        fileSize_ = file_.size();
        loadTagList();
    } catch (const DbError& e) {
        problems.push_back(e.reason());
        return problems;
    }
    std::unordered_set<uint32_t> seen;
    checkTag(*tagOfTags_, seen, problems);
    for (auto& t : tags_) {
        // The two header pages are entered like tree pages, so a tree that runs into a header is
        // reported.
        if (!seen.insert(t->hdr_).second || !seen.insert(t->hdr_ + kPage).second)
            problems.push_back("Tag " + t->info_.name + ": Kopf überschneidet andere Seiten");
        checkTag(*t, seen, problems);
    }
    dropCache();
    return problems;
}

// ---------------------------------------------------------------------------------------------
// Places in the order (browse list scroll bar). Inside a page each child subtree weighs its
// estimated number of entries (all alike, except the last child of the last page of a level,
// which is usually not full) and each leaf entry weighs one; the fraction of an entry is the
// middle of its share, so atFraction(fractionOf(e)) finds e again while the tree is unchanged.

CdxTag::SubtreeSizes CdxTag::subtreeSizes() {
    // The average page of each level on the paths to a few places of the order (the last page
    // of a level is left out: it is seldom full).
    std::vector<double> sum, cnt;
    // Four descents give a sample of each level, so the cost depends on the depth of the tree and
    // not on the number of its entries.
    for (double place : {0.0, 0.3, 0.6, 0.9}) {
        uint32_t page = root_;
        double f = place;
        for (size_t depth = 0;; ++depth) {
            if (depth > size_t(kMaxDepth)) f_->corrupt("Tag " + info_.name + ": Baum zu tief (Zyklus?)");
            const CdxNode& n = f_->node(page, *this);
            if (sum.size() <= depth) {
                sum.push_back(0);
                cnt.push_back(0);
            }
            if (n.right != kNone && n.right != 0) {
                sum[depth] += double(n.count());
                cnt[depth] += 1;
            }
            if (n.leaf()) break;
            if (n.count() == 0) f_->corrupt("Tag " + info_.name + ": leerer innerer Knoten " + hexPage(page));
            // The whole part of x chooses the child, the rest is the place within it: 0.6 of 9
            // entries gives 5.4, so child 5 and 0.4 further down.
            const double x = f * double(n.count());
            const size_t i = std::min(n.count() - 1, size_t(x));
            f = std::clamp(x - double(i), 0.0, 1.0);
            page = n.children[i];
        }
    }
    SubtreeSizes s;
    const size_t depth = sum.size();
    s.full.assign(depth, 1.0);
    s.last.assign(depth, 1.0);
    // The rightmost path gives the last page of every level (and the average where a level has
    // only that page).
    std::vector<double> rc(depth, 0.0);
    uint32_t page = root_;
    for (size_t d = 0; d < depth; ++d) {
        const CdxNode& n = f_->node(page, *this);
        rc[d] = double(n.count());
        if (n.leaf()) break;
        if (n.count() == 0) f_->corrupt("Tag " + info_.name + ": leerer innerer Knoten " + hexPage(page));
        page = n.children.back();
    }
    for (size_t d = depth; d-- > 0;) {
        // If a level was seen only through its last page, that page serves as the average, with at
        // least 1 so that the weight does not become 0.
        const double avg = cnt[d] > 0 ? sum[d] / cnt[d] : std::max(1.0, rc[d]);
        const bool leafLevel = d + 1 == depth;
        s.full[d] = leafLevel ? avg : avg * s.full[d + 1];
        // With 20 entries in an average leaf, 7 in the last one and 5 children in the root, the
        // estimate for the whole tree is 4 * 20 + 7 = 87.
        s.last[d] = leafLevel ? rc[d] : std::max(0.0, rc[d] - 1) * s.full[d + 1] + s.last[d + 1];
    }
    return s;
}

double CdxTag::fractionOf(const KeyEntry& e) {
    checkAlive();
    std::string k = e.key;
    k.resize(size_t(info_.keyLen), fill());
    std::vector<PathStep> path;
    uint32_t leafPage;
    size_t idx;
    locate(k, e.recno, false, false, &path, leafPage, idx);
    const SubtreeSizes sz = subtreeSizes();
    // Starts in the middle of the entry's share and is refined from the leaf upwards. Entry 4 of
    // 20 gives 4.5 / 20 = 0.225; below child 2 of the root just described this becomes (40 + 4.5)
    // / 87, about 0.51.
    double f = 0.5;
    for (size_t l = path.size(); l-- > 0;) {
        const CdxNode& n = f_->node(path[l].page, *this);
        const size_t c = n.count();
        if (c == 0) {
            f = 0.0;
            continue;
        }
        if (n.leaf()) {
            // A place behind the last entry counts as the end of the leaf.
            f = path[l].idx >= c ? 1.0 : (double(path[l].idx) + f) / double(c);
            continue;
        }
        const size_t i = std::min(path[l].idx, c - 1);
        const double w = l + 1 < sz.full.size() ? sz.full[l + 1] : 1.0;
        // Only the last page of a level has a child that may be partly filled, so only there does
        // the last child get a weight of its own.
        const bool lastOfLevel = n.right == kNone || n.right == 0;
        const double wl = lastOfLevel && l + 1 < sz.last.size() ? sz.last[l + 1] : w;
        const double total = double(c - 1) * w + wl;
        const double wi = i == c - 1 ? wl : w;
        f = total > 0 ? (double(i) * w + wi * f) / total : 0.0;
    }
    f = std::clamp(f, 0.0, 1.0);
    // The tree is measured in storage order, so the descending order is the mirror image.
    return info_.descending ? 1.0 - f : f;
}

// The reverse of fractionOf with the same weights: 44.5 / 87 gives x = 44.5, thus child 2 with
// (44.5 - 40) / 20 = 0.225 left, and in the leaf 0.225 * 20 = 4.5, thus entry 4. Changes to the
// weighting must be made in both methods.
bool CdxTag::atFraction(double f, KeyEntry& out) {
    checkAlive();
    f = std::clamp(f, 0.0, 1.0);
    if (info_.descending) f = 1.0 - f;
    const SubtreeSizes sz = subtreeSizes();
    uint32_t page = root_;
    for (size_t depth = 0;; ++depth) {
        if (depth > size_t(kMaxDepth)) f_->corrupt("Tag " + info_.name + ": Baum zu tief (Zyklus?)");
        const CdxNode& n = f_->node(page, *this);
        const size_t c = n.count();
        if (c == 0) {
            if (!n.leaf()) f_->corrupt("Tag " + info_.name + ": leerer innerer Knoten " + hexPage(page));
            // An empty tag has no entry at any place.
            if (n.root()) return finish(false, page, 0, out);
            size_t idx = size_t(-1);
            bool ok = stepForward(page, idx);
            // A stray empty leaf is left towards the right, or towards the left if nothing
            // follows.
            if (!ok) {
                idx = 0;
                ok = stepBack(page, idx);
            }
            return finish(ok, page, idx, out);
        }
        if (n.leaf()) {
            // The limit is needed for f = 1, which would otherwise point one entry past the end.
            const size_t i = std::min(c - 1, size_t(f * double(c)));
            return finish(true, page, i, out);
        }
        const double w = depth + 1 < sz.full.size() ? sz.full[depth + 1] : 1.0;
        const bool lastOfLevel = n.right == kNone || n.right == 0;
        const double wl = lastOfLevel && depth + 1 < sz.last.size() ? sz.last[depth + 1] : w;
        const double x = f * (double(c - 1) * w + wl);
        size_t i = w > 0 ? size_t(x / w) : 0;
        // The last child may weigh less than the others, so its share is worked out with its own
        // weight.
        if (i >= c - 1) {
            i = c - 1;
            f = wl > 0 ? (x - double(c - 1) * w) / wl : 0.0;
        } else {
            f = (x - double(i) * w) / w;
        }
        f = std::clamp(f, 0.0, 1.0);
        page = n.children[i];
    }
}

uint64_t CdxTag::estimatedCount() {
    checkAlive();
    const SubtreeSizes sz = subtreeSizes();
    // Rounded to the nearest whole number. For a tree of a single leaf the figure is exact,
    // otherwise an estimate.
    return sz.last.empty() ? 0 : uint64_t(sz.last.front() + 0.5);
}

}  // namespace vd::db
