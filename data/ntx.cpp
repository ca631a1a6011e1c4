#include "data/ntx.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "data/dberror.h"
#include "util/codepage.h"
#include "util/date.h"

namespace vd::db {

namespace {

constexpr uint32_t kPage = 1024;
// Deeper than any tree a 1024-byte page can give for 2^32 entries: a longer path is a cycle.
constexpr int kMaxDepth = 40;

// Numbers in the file are little-endian and are put together byte by byte, so neither the host's
// byte order nor the alignment of an item in the page matters.
inline uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t rd32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void wr16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void wr32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Sort weight of every byte: 2 * byte, the German letters just above their base letter.
struct Weights {
    uint16_t w[256];
    // Doubling leaves one free odd weight above each byte. 0x84 gets 2 * 97 + 1 = 195 and so falls
    // between 'a' (194) and 'b' (196). The seven odd weights differ from each other, so two
    // different bytes never weigh the same.
    Weights() {
        for (int i = 0; i < 256; ++i) w[i] = static_cast<uint16_t>(2 * i);
        const std::pair<unsigned char, char> fold[] = {
            {0x81, 'u'}, {0x84, 'a'}, {0x8E, 'A'}, {0x94, 'o'}, {0x99, 'O'}, {0x9A, 'U'}, {0xE1, 's'}};
        for (auto [c, base] : fold) w[c] = static_cast<uint16_t>(2 * static_cast<unsigned char>(base) + 1);
    }
};
const Weights kWeights;

std::string upperAscii(std::string_view s) { return UPPER850(s); }

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = b.find_last_of('.');
    // A leading dot is not taken as the start of an extension, so a name such as ".ntx" stays
    // whole instead of becoming empty.
    if (dot != std::string::npos && dot > 0) b.resize(dot);
    return b;
}

// Length of a stored key. A date always takes the 8 characters of DTOS and a logical value one,
// whatever valueLen says; other types fall back to 10 when no length is given.
int defaultLen(const TagSpec& tagSpec) {
    switch (tagSpec.keyType) {
        case Value::Type::Date: return 8;
        case Value::Type::Logical: return 1;
        default: return tagSpec.valueLen > 0 ? tagSpec.valueLen : 10;
    }
}

int minItems(int maxItems) { return maxItems / 2; }

// Drops cached pages beyond the limit when a public call ends.
struct CallGuard {
    NtxFile& f;
    void (*trim)(NtxFile&);
    // Runs after the result of the call has been copied out. Nothing is evicted while a tree
    // operation is under way, so the raw page pointers used there stay valid until this point. An
    // exception must not leave the destructor, as that would end the program.
    ~CallGuard() {
        try {
            trim(f);
        } catch (...) {
            // the page stays cached and dirty; flush reports the failure
        }
    }
};

}  // namespace

// The first differing byte decides, by its weight. Because weights are distinct, 0 means that the
// n bytes are identical. Both buffers must hold at least n bytes; a shorter n compares prefixes.
int ntxCompare(const char* a, const char* b, size_t n) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return static_cast<int>(kWeights.w[x[i]]) - static_cast<int>(kWeights.w[y[i]]);
    }
    return 0;
}

// Makes a fixed-width text whose byte order equals numeric order. With width 8 and dec 2, 12.5 is
// rounded to 1250, becomes "12.50" and then "00012.50". Width 0 or less gives an empty key, and
// NaN is stored as zero.
std::string ntxNumberKey(double v, int width, int dec) {
    if (width <= 0) return {};
    if (dec < 0) dec = 0;
    if (std::isnan(v)) v = 0;
    bool neg = v < 0;
    double a = std::fabs(v);
    double scale = std::pow(10.0, dec);
    std::string digits;
    bool overflow = false;
    // The limit keeps the scaled value well inside long long, so llround cannot overflow. Infinity
    // takes the same way out.
    if (!std::isfinite(a) || a * scale >= 9.0e17) {
        overflow = true;
    } else {
        long long q = std::llround(a * scale);
        // A small negative value that rounds to zero drops its sign; otherwise -0.001 with two
        // decimals would get another key than 0.
        if (q == 0) neg = false;
        digits = std::to_string(q);
        if (dec > 0) {
            // Guarantees a digit before the point: 0.05 with two decimals gives "5", then "005",
            // then "0.05".
            if (static_cast<int>(digits.size()) <= dec) digits.insert(0, dec + 1 - digits.size(), '0');
            digits.insert(digits.size() - dec, 1, '.');
        }
        if (static_cast<int>(digits.size()) > width) overflow = true;
    }
    std::string r;
    if (overflow) {
        // A number too wide for the key becomes the largest one that fits, so it still sorts at
        // the end of its sign: width 5 with two decimals gives "99.99". Different overflowing
        // values share this key.
        r.assign(width, '9');
        if (dec > 0 && dec + 1 < width) r[width - dec - 1] = '.';
    } else {
        r.assign(width - digits.size(), '0');
        r += digits;
    }
    if (neg) {
        // Mirrors the digits so that larger amounts sort lower: '0' (48) becomes ',' (44), '9'
        // (57) becomes '#' (35), and '.' (46) maps to itself. The mirrored digits all lie below
        // '0', which puts negative keys before positive ones. -12.5 in width 8 becomes ",,,+*.',".
        for (auto& c : r) c = static_cast<char>(92 - static_cast<unsigned char>(c));
    }
    return r;
}

// Writes into the caller's string so that its buffer can be reused over many records. Without pad
// a character value keeps its own length, which is what makes a prefix seek possible; the other
// types except Nil are filled to keyLen regardless. Nil without pad gives an empty key, which
// matches every entry as a prefix.
void ntxEncodeValueInto(const Value& v, int keyLen, int dec, bool pad, std::string& r) {
    switch (v.type) {
        // Leaves early because ntxNumberKey already returns exactly keyLen characters.
        case Value::Type::Num: r = ntxNumberKey(v.n, keyLen, dec); return;
        case Value::Type::Date: r = DTOS(v.d); break;
        case Value::Type::Logical: r.assign(1, v.b ? 'T' : 'F'); break;
        case Value::Type::Char:
        case Value::Type::Memo: r.assign(v.s, 0, std::min(v.s.size(), static_cast<size_t>(keyLen))); break;
        case Value::Type::Nil: r.clear(); break;
    }
    if (static_cast<int>(r.size()) > keyLen) r.resize(keyLen);
    if (pad || (v.type != Value::Type::Char && v.type != Value::Type::Memo && v.type != Value::Type::Nil))
        r.resize(keyLen, ' ');
}

std::string ntxEncodeValue(const Value& v, int keyLen, int dec, bool pad) {
    std::string r;
    ntxEncodeValueInto(v, keyLen, dec, pad, r);
    return r;
}

// ---------------------------------------------------------------------------------------------
// The tag of the file

class NtxFile::NtxTag : public Tag {
public:
    // The tag keeps a reference to its file object, so that object must stay at one address as
    // long as the tag lives.
    explicit NtxTag(NtxFile& f) : f_(f) {}
    TagInfo info_;

    const TagInfo& info() const override { return info_; }
    std::string encodeKey(const Value& v) const override {
        return ntxEncodeValue(v, info_.keyLen, info_.valueDec, true);
    }
    void encodeKeyInto(const Value& v, std::string& out) const override {
        ntxEncodeValueInto(v, info_.keyLen, info_.valueDec, true, out);
    }
    // Unpadded, unlike encodeKey: "Me" stays two characters long and seek compares just those two,
    // so it lands on the first key that starts with them.
    std::string encodeSeekKey(const Value& v) const override {
        return ntxEncodeValue(v, info_.keyLen, info_.valueDec, false);
    }

    // The tree itself is stored ascending by key and then record number. A descending index reads
    // it backwards, so its first entry is the physically last one, and equal keys come with
    // falling record numbers.
    bool first(KeyEntry& out) override {
        CallGuard g{f_, trimFn};
        bool ok = info_.descending ? f_.physLast() : f_.physFirst();
        return finish(ok, out);
    }
    bool last(KeyEntry& out) override {
        CallGuard g{f_, trimFn};
        bool ok = info_.descending ? f_.physFirst() : f_.physLast();
        return finish(ok, out);
    }
    bool next(KeyEntry& pos) override {
        CallGuard g{f_, trimFn};
        return step(pos, !info_.descending);
    }
    bool prev(KeyEntry& pos) override {
        CallGuard g{f_, trimFn};
        return step(pos, info_.descending);
    }
    // Finds the first entry in index order whose prefix is not before the key; whether it really
    // matches is for the caller to compare. A key longer than the index key is cut first.
    bool seek(std::string_view key, KeyEntry& out) override {
        CallGuard g{f_, trimFn};
        if (static_cast<int>(key.size()) > info_.keyLen) key = key.substr(0, info_.keyLen);
        // With keys A, B, B, C in a descending index, a seek for B lets the upper bound land on C,
        // and one step back gives the physically last B. If no entry lies above the key, the last
        // entry of the tree is the answer.
        if (!info_.descending) return finish(f_.descend(key, 0, false, Bound::Lower), out);
        // the last entry whose prefix is not above the key
        bool at = f_.descend(key, 0, false, Bound::Upper);
        return finish(at ? f_.physPrev() : f_.physLast(), out);
    }
    bool seekEntry(const KeyEntry& e, KeyEntry& out) override {
        CallGuard g{f_, trimFn};
        // The entry the cursor stands on (stepping through the order): no descent.
        if (f_.curGen_ == f_.gen_ && f_.curEntry_ == e && !f_.cur_.empty()) {
            out = e;
            return true;
        }
        // Without an exact hit the result is the neighbour that follows e in index order. locate
        // stands on the first entry not below e, which is right for ascending; descending needs
        // the one before it, or the last entry when nothing lies at or above e.
        bool at = f_.locate(e);
        if (!info_.descending) return finish(at, out);
        if (at) {
            KeyEntry c;
            f_.current(c);
            if (c == e) return finish(true, out);
            return finish(f_.physPrev(), out);
        }
        return finish(f_.physLast(), out);
    }
    double fractionOf(const KeyEntry& e) override {
        CallGuard g{f_, trimFn};
        auto sizes = f_.subtreeSizes();
        // An entry beyond the end of the tree counts as 1.0. The physical fraction is mirrored for
        // a descending index, so 0.0 is the beginning as the user sees it; atFraction mirrors
        // back.
        double f = f_.locate(e) ? f_.pathFraction(sizes) : 1.0;
        f_.curGen_ = 0;  // the cursor stands on a neighbour, not on a returned entry
        return info_.descending ? 1.0 - f : f;
    }
    bool atFraction(double f, KeyEntry& out) override {
        CallGuard g{f_, trimFn};
        f = std::clamp(f, 0.0, 1.0);
        auto sizes = f_.subtreeSizes();
        return finish(f_.descendFraction(info_.descending ? 1.0 - f : f, sizes), out);
    }
    uint64_t estimatedCount() override {
        CallGuard g{f_, trimFn};
        return f_.estimateCount(f_.subtreeSizes());
    }
    bool insert(const KeyEntry& e) override {
        CallGuard g{f_, trimFn};
        return f_.insertEntry(e);
    }
    bool remove(const KeyEntry& e) override {
        CallGuard g{f_, trimFn};
        return f_.removeEntry(e);
    }
    // Walks by position value and not by a held page: when the callback removes the entry it was
    // given, the following next searches for the place again and goes on with the neighbour.
    // Returning false from fn ends the walk.
    void forEach(const std::function<bool(const KeyEntry&)>& fn) override {
        KeyEntry pos;
        if (!first(pos)) return;
        while (fn(pos)) {
            if (!next(pos)) break;
        }
    }

private:
    static void trimFn(NtxFile& f) { f.trimCache(); }

    // Common end of the positioning calls. Copies the current item out and notes it together with
    // the tree generation, which lets a following step start from the cursor instead of descending
    // from the root. On failure out is left untouched.
    bool finish(bool ok, KeyEntry& out) {
        if (!ok) {
            f_.curGen_ = 0;
            return false;
        }
        f_.current(out);
        f_.curEntry_ = out;
        f_.curGen_ = f_.gen_;
        return true;
    }

    int cmp(const KeyEntry& a, const KeyEntry& b) const {
        int c = ntxCompare(a.key, b.key);
        if (c != 0) return c;
        return a.recno < b.recno ? -1 : (a.recno > b.recno ? 1 : 0);
    }

    // One physical step forward or back from pos (which may have vanished meanwhile).
    bool step(KeyEntry& pos, bool fwd) {
        bool ok;
        // The shortcut holds while the tree generation is unchanged and the caller passes back the
        // noted entry; otherwise the place is searched from the root.
        if (f_.curGen_ == f_.gen_ && f_.curEntry_ == pos && !f_.cur_.empty()) {
            ok = fwd ? f_.physNext() : f_.physPrev();
        } else {
            bool at = f_.locate(pos);
            if (fwd) {
                if (!at) {
                    f_.curGen_ = 0;
                    return false;
                }
                KeyEntry e;
                f_.current(e);
                // If pos has gone, locate already stands on its successor, and a further step
                // would skip that entry. With 10, 20, 30 and pos 20 removed, locate finds 30 and
                // it is taken as it is.
                ok = e == pos ? f_.physNext() : true;
            } else {
                ok = at ? f_.physPrev() : f_.physLast();
            }
        }
        if (!ok) {
            f_.curGen_ = 0;
            return false;
        }
        KeyEntry e;
        f_.current(e);
        int c = cmp(e, pos);
        // Each step must move strictly in its direction. On a damaged tree this turns a possible
        // endless loop over the same entries into an error.
        if (fwd ? c <= 0 : c >= 0) f_.corrupt("Schlüssel nicht in Reihenfolge");
        pos = e;
        f_.curEntry_ = e;
        f_.curGen_ = f_.gen_;
        return true;
    }

    NtxFile& f_;
};

// ---------------------------------------------------------------------------------------------
// Opening, creating, header

NtxFile::NtxFile(File f, std::string path) : path_(std::move(path)), file_(std::move(f)) {
    tag_ = std::make_unique<NtxTag>(*this);
}

NtxFile::~NtxFile() {
    try {
        if (!readOnly_ && file_.isOpen()) publish();
        if (lockDepth_ > 0 && file_.isOpen()) file_.unlock(lockofs::kNtxLock, 1);
    } catch (...) {
        // nothing sensible to do while closing
    }
}

std::string NtxFile::pathFor(const std::string& dir, std::string_view tagName) {
    std::string d = dir;
    if (!d.empty() && d.back() != '/') d += '/';
    return d + upperAscii(tagName) + ".NTX";
}

std::unique_ptr<NtxFile> NtxFile::open(const std::string& path, bool readOnly) {
    File f = File::open(path, readOnly ? File::Mode::ReadOnly : File::Mode::ReadWrite);
    std::unique_ptr<NtxFile> r(new NtxFile(std::move(f), path));
    r->readOnly_ = readOnly;
    r->readHeader();
    return r;
}

std::unique_ptr<NtxFile> NtxFile::create(const std::string& path, const TagSpec& tagSpec,
                                         std::vector<KeyEntry> entries) {
    File f = File::create(path);
    std::unique_ptr<NtxFile> r(new NtxFile(std::move(f), path));
    r->counter_ = 0;  // the build makes it 1
    r->buildFile(tagSpec, std::move(entries));
    return r;
}

void NtxFile::corrupt(const std::string& why) const { throw DbError(DbErrc::Corrupt, path_, why); }

// Checks the header completely before the first member is set, so a rejected header leaves the
// previous values in place. The tag's name comes from the file name, not from the name stored in
// the header.
void NtxFile::readHeader() {
    uint8_t h[kPage];
    std::memset(h, 0, sizeof h);
    uint64_t sz = file_.size();
    size_t got = file_.readAt(0, h, kPage);
    // 278 bytes reach to the end of the key expression, which starts at 22 and takes 256.
    if (got < 278) corrupt("Datei zu klein");
    uint16_t sig = rd16(h);
    if (sig != 3 && sig != 6 && sig != 7) corrupt("Kennzeichnungstyp falsch");
    uint16_t ver = rd16(h + 2);
    if (ver < 1) corrupt("CA-Corvex-Versionnummer falsch");
    uint32_t root = rd32(h + 4);
    // The root must be a whole page behind the header page and inside the file. The sum is done in
    // 64 bits because it could wrap near 4 GB.
    if (root < kPage || root % kPage != 0 || root + uint64_t(kPage) > sz)
        corrupt("Offset der ersten Indexseite nicht möglich");
    int itemSize = rd16(h + 12), keyLen = rd16(h + 14);
    // An item is a 4-byte child pointer, a 4-byte record number and the key, hence keyLen + 8.
    if (keyLen < 1 || keyLen > 256 || itemSize != keyLen + 8) corrupt("Schlüssellänge nicht möglich");
    int maxItems = rd16(h + 18);
    // A page holds a count word plus maxItems + 1 pairs of offset and item area; the extra one
    // carries the right-most pointer. For a 10-byte key and 50 items that is 2 + 51 * 20 = 1022
    // bytes, while 51 items would need 1042 and be refused.
    if (maxItems < 2 || 2 + (maxItems + 1) * (2 + itemSize) > static_cast<int>(kPage))
        corrupt("Anzahl der Schlüssel je Seite nicht möglich");
    int dec = rd16(h + 16);
    if (dec != 0 && dec >= keyLen) corrupt("Dezimalstellen des Schlüssels nicht möglich");
    const char* expr = reinterpret_cast<const char*>(h + 22);
    size_t exprLen = strnlen(expr, 256);
    if (exprLen == 256) corrupt("Schlüsselausdruck nicht abgeschlossen");
    const char* forExpr = reinterpret_cast<const char*>(h + 282);
    size_t forLen = strnlen(forExpr, 256);
    // An unterminated condition is read as no condition, while an unterminated key expression
    // above rejects the file.
    if (forLen == 256) forLen = 0;

    counter_ = ver;
    root_ = root;
    freeHead_ = rd32(h + 8);
    itemSize_ = itemSize;
    keyLen_ = keyLen;
    dec_ = dec;
    maxItems_ = maxItems;
    half_ = rd16(h + 20);
    // Rounded down to whole pages, so a file of 5000 bytes ends at 4096 for the page checks and
    // for appending.
    fileEnd_ = sz / kPage * kPage;

    TagInfo& ti = tag_->info_;
    ti = TagInfo{};
    ti.name = upperAscii(baseName(path_));
    ti.keyExpr.assign(expr, exprLen);
    ti.forExpr.assign(forExpr, forLen);
    ti.unique = h[278] != 0;
    ti.descending = rd16(h + 280) != 0;
    switch (h[549]) {
        case 'C': ti.keyType = Value::Type::Char; break;
        case 'N': ti.keyType = Value::Type::Num; break;
        case 'D': ti.keyType = Value::Type::Date; break;
        case 'L': ti.keyType = Value::Type::Logical; break;
        // Without a known type letter the type is inferred: decimals mean a number, anything else
        // is treated as text.
        default: ti.keyType = dec > 0 ? Value::Type::Num : Value::Type::Char; break;
    }
    ti.valueLen = keyLen;
    ti.valueDec = dec;
    ti.keyLen = keyLen;
    hasTag_ = true;
}

void NtxFile::writeHeader() {
    uint8_t h[kPage];
    std::memset(h, 0, sizeof h);
    const TagInfo& ti = tag_->info_;
    wr16(h, 6);
    wr16(h + 2, counter_);
    wr32(h + 4, root_);
    wr32(h + 8, freeHead_);
    wr16(h + 12, itemSize_);
    wr16(h + 14, keyLen_);
    wr16(h + 16, dec_);
    wr16(h + 18, maxItems_);
    wr16(h + 20, half_);
    // At most 255 bytes are copied into the cleared 256-byte field, so the terminating zero that
    // readHeader demands is kept. The condition below follows the same rule.
    std::memcpy(h + 22, ti.keyExpr.data(), std::min<size_t>(ti.keyExpr.size(), 255));
    h[278] = ti.unique ? 1 : 0;
    wr16(h + 280, ti.descending ? 1 : 0);
    std::memcpy(h + 282, ti.forExpr.data(), std::min<size_t>(ti.forExpr.size(), 255));
    std::memcpy(h + 538, ti.name.data(), std::min<size_t>(ti.name.size(), 10));
    // A memo key is stored as 'C', as readHeader has no letter for memo.
    h[549] = static_cast<uint8_t>(ti.keyType == Value::Type::Memo ? 'C' : static_cast<char>(ti.keyType));
    file_.writeAt(0, h, kPage);
}

int NtxFile::keyLenFor(const TagSpec& tagSpec) const { return defaultLen(tagSpec); }

std::string NtxFile::encodeKeyFor(const TagSpec& tagSpec, const Value& v) const {
    return ntxEncodeValue(v, keyLenFor(tagSpec), tagSpec.keyType == Value::Type::Num ? tagSpec.valueDec : 0, true);
}

void NtxFile::encodeKeyInto(const TagSpec& tagSpec, const Value& v, std::string& out) const {
    ntxEncodeValueInto(v, keyLenFor(tagSpec), tagSpec.keyType == Value::Type::Num ? tagSpec.valueDec : 0, true, out);
}

// Replaces the whole content of the file by a new tree. The sorter must deliver keys of exactly
// this length in NTX order, and its count must match what it yields, because the page layout is
// fixed from that count before the first key is read. The arguments are checked before the old
// content is truncated.
void NtxFile::buildFile(const TagSpec& tagSpec, KeySorter& keys) {
    if (readOnly_) throw DbError(DbErrc::Invalid, path_, "Index nur zum Lesen geöffnet");
    int keyLen = defaultLen(tagSpec);
    if (keyLen < 1 || keyLen > 256) throw DbError(DbErrc::Invalid, path_, "Schlüssellänge nicht möglich");
    if (tagSpec.keyExpr.size() > 255 || tagSpec.forExpr.size() > 255)
        throw DbError(DbErrc::Invalid, path_, "Ausdruck zu lang");
    if (keys.keyLen() != keyLen || keys.order() != KeyOrder::Ntx)
        throw DbError(DbErrc::Invalid, path_, "Schlüssellänge paßt nicht zum Index");

    TagInfo ti;
    static_cast<TagSpec&>(ti) = tagSpec;
    ti.name = upperAscii(baseName(path_));
    ti.keyLen = keyLen;
    if (ti.keyType != Value::Type::Num) ti.valueDec = 0;

    // Largest even item count that leaves room for the extra slot. An 8-byte key gives 1022 / 18 =
    // 56, less one is 55, rounded down to 54. Being even, a page that overflows by one item splits
    // into two equal halves around the middle one. The longest key, 256 bytes, still gets 2.
    const int maxItems = std::max(2, [&] {
        int m = static_cast<int>(1022 / (keyLen + 8 + 2)) - 1;
        return m - (m & 1);
    }());
    const uint64_t n = keys.count();  // sorted and without the repeats the tag drops

    tag_->info_ = ti;
    keyLen_ = keyLen;
    itemSize_ = keyLen + 8;
    dec_ = ti.valueDec;
    maxItems_ = maxItems;
    half_ = maxItems_ / 2;

    // Cached pages belong to the old tree and are thrown away unwritten; the raised generation
    // stops a cursor from being continued in the new one.
    cache_.clear();
    gen_++;
    curGen_ = 0;
    file_.truncate(0);

    // Bottom-up in one pass. Every level is a row of nodes with one separator between two
    // neighbours; the separators form the level above. The node sizes of each level follow
    // from the entry count alone (spread evenly), so one open node per level suffices: an
    // entry fills the open node of the leaf level, or, when that is full, closes it and goes
    // up as a separator, and so on.
    const uint64_t M = static_cast<uint64_t>(maxItems_);
    struct Lv {
        uint64_t nodes = 1, items = 0;  // nodes of the level and entries in them (without separators)
        uint64_t node = 0;              // open node
        uint64_t target = 0;            // entries the open node takes
        int filled = 0;
        std::vector<uint8_t> page;
        uint64_t targetOf(uint64_t i) const { return items / nodes + (i < items % nodes ? 1 : 0); }
    };
    std::vector<Lv> lv;
    // Plans the levels from the leaves up. With 1000 entries and M = 50 there are 1051 / 51 = 20
    // leaves and 19 separators; the other 981 entries spread as 50 in the first leaf and 49 in the
    // rest. The 19 separators fit one page, the root. No entries at all still plan one empty page,
    // so the tree has a root in that case too.
    for (uint64_t cnt = n;;) {
        Lv l;
        if (cnt <= M) {
            l.nodes = 1;
            l.items = cnt;
        } else {
            l.nodes = (cnt + 1 + M) / (M + 1);
            l.items = cnt - (l.nodes - 1);
        }
        l.target = l.targetOf(0);
        lv.push_back(std::move(l));
        if (cnt <= M) break;
        cnt = lv.back().nodes - 1;
    }
    const int base = 2 + 2 * (maxItems_ + 1);
    auto resetPage = [&](Lv& l) {
        l.page.assign(kPage, 0);
        uint8_t* p = l.page.data();
        // Fills the offset table beyond the items in use as well, because insertInPlace later
        // takes its spare area from the first unused offset.
        for (int s = 0; s <= maxItems_; ++s) wr16(p + 2 + 2 * s, base + s * itemSize_);
        l.filled = 0;
    };
    for (auto& l : lv) resetPage(l);

    uint32_t nextOff = kPage;
    std::vector<uint8_t> buf;
    buf.reserve(64 * kPage);
    uint64_t bufStart = kPage;
    // Closes a node: sets its count and right-most pointer, queues the page and returns the file
    // offset it will have. A page's offset is fixed here, before it is on disk, and children are
    // emitted before their parent, so a parent can name them. Writes go out in blocks of 64 pages.
    auto emit = [&](Lv& l, uint32_t rightChild) -> uint32_t {
        uint8_t* p = l.page.data();
        wr16(p, static_cast<uint32_t>(l.filled));
        wr32(p + base + l.filled * itemSize_, rightChild);
        buf.insert(buf.end(), l.page.begin(), l.page.end());
        uint32_t off = nextOff;
        if (uint64_t(nextOff) + kPage > 0xFFFFFC00ull) throw DbError(DbErrc::Io, path_, "Indexdatei zu groß (4 GB)");
        nextOff += kPage;
        if (buf.size() >= 64 * kPage) {
            file_.writeAt(bufStart, buf.data(), buf.size());
            bufStart += buf.size();
            buf.clear();
        }
        return off;
    };
    auto internal = [&]() { corrupt("interner Fehler: Schlüsselzahl beim Aufbau stimmt nicht"); };
    // Puts an entry into the open node of a level or, if that is full, lifts it to the next level.
    // With leaves of two, entries 1 and 2 fill the first leaf, 3 goes up, 4 and 5 fill the next, 6
    // goes up.
    auto add = [&](size_t level, uint32_t child, uint32_t recno, const char* key) {
        for (;;) {
            if (level >= lv.size()) internal();
            Lv& l = lv[level];
            if (static_cast<uint64_t>(l.filled) < l.target) {
                uint8_t* it = l.page.data() + base + l.filled * itemSize_;
                wr32(it, child);
                wr32(it + 4, recno);
                std::memcpy(it + 8, key, static_cast<size_t>(keyLen_));
                ++l.filled;
                return;
            }
            // The open node is full: this entry separates it from the next one.
            if (l.node + 1 >= l.nodes) internal();
            // The left child of the lifted entry becomes the right-most pointer of the closed
            // page, and that page in turn becomes the entry's left child one level up.
            child = emit(l, child);
            ++l.node;
            l.target = l.targetOf(l.node);
            resetPage(l);
            ++level;
        }
    };

    const char* key;
    uint32_t recno;
    uint64_t got = 0;
    while (keys.next(key, recno)) {
        if (++got > n) internal();
        add(0, 0, recno, key);
    }
    if (got != n) internal();
    uint32_t child = 0;
    // Closes the last open node of each level from the leaves up; each one becomes the right-most
    // child of the node above, and the last page written is the root. A level not filled as
    // planned means that the count was wrong.
    for (auto& l : lv) {
        if (l.node + 1 != l.nodes || static_cast<uint64_t>(l.filled) != l.target) internal();
        child = emit(l, child);
    }
    root_ = child;
    if (!buf.empty()) file_.writeAt(bufStart, buf.data(), buf.size());
    fileEnd_ = nextOff;
    freeHead_ = 0;
    // Steps from 65535 to 1 and leaves out 0, because readHeader rejects a counter below 1. The
    // header goes out last, when the pages it points to have been written.
    counter_ = counter_ >= 0xFFFF ? 1 : counter_ + 1;
    writeHeader();
    headerDirty_ = false;
    changed_ = false;
    hasTag_ = true;
}

std::unique_ptr<KeySorter> NtxFile::sorterFor(const std::string& path, const TagSpec& tagSpec) {
    auto slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    int keyLen = defaultLen(tagSpec);
    if (keyLen < 1 || keyLen > 256) throw DbError(DbErrc::Invalid, path, "Schlüssellänge nicht möglich");
    // A unique index keeps one entry per key; otherwise just repeats of the same key with the same
    // record number are dropped.
    return std::make_unique<KeySorter>(keyLen, KeyOrder::Ntx,
                                       tagSpec.unique ? KeySorter::Dedup::Key : KeySorter::Dedup::Exact, dir);
}

std::unique_ptr<KeySorter> NtxFile::newSorter(const TagSpec& tagSpec) const { return sorterFor(path_, tagSpec); }

void NtxFile::buildFile(const TagSpec& tagSpec, std::vector<KeyEntry> entries) {
    std::unique_ptr<KeySorter> keys = sorterFor(path_, tagSpec);
    const size_t keyLen = static_cast<size_t>(keys->keyLen());
    for (const auto& e : entries) {
        if (e.key.size() != keyLen) throw DbError(DbErrc::Invalid, path_, "Schlüssellänge paßt nicht zum Index");
        keys->add(e.key, e.recno);
    }
    // The list is no longer needed once the sorter has taken the entries, so its memory is
    // released before the tree is built.
    entries.clear();
    entries.shrink_to_fit();
    buildFile(tagSpec, *keys);
}

std::vector<Tag*> NtxFile::tags() {
    if (!hasTag_) return {};
    return {tag_.get()};
}

Tag* NtxFile::tag(std::string_view name) {
    if (!hasTag_) return nullptr;
    if (upperAscii(name) != tag_->info_.name) return nullptr;
    return tag_.get();
}

Tag* NtxFile::createTag(const TagSpec& tagSpec, std::vector<KeyEntry> entries) {
    if (!file_.isOpen()) file_ = File::create(path_);
    buildFile(tagSpec, std::move(entries));
    return tag_.get();
}

Tag* NtxFile::createTag(const TagSpec& tagSpec, KeySorter& keys) {
    if (!file_.isOpen()) file_ = File::create(path_);
    buildFile(tagSpec, keys);
    return tag_.get();
}

void NtxFile::removeTag(std::string_view name) {
    if (!hasTag_ || upperAscii(name) != tag_->info_.name) return;
    if (readOnly_) throw DbError(DbErrc::Invalid, path_, "Index nur zum Lesen geöffnet");
    // An empty tree keeps the file readable for others until they notice the counter.
    TagSpec tagSpec = tag_->info_;
    buildFile(tagSpec, {});
    hasTag_ = false;
}

// ---------------------------------------------------------------------------------------------
// Sharing

void NtxFile::lockWrite() {
    if (readOnly_) throw DbError(DbErrc::Invalid, path_, "Index nur zum Lesen geöffnet");
    if (lockDepth_++ == 0) {
        file_.lock(lockofs::kNtxLock, 1, true);
        try {
            refresh();
            // Own deferred changes (sole use) may have pages beyond the end of the file.
            if (!(sole_ && changed_)) fileEnd_ = file_.size() / kPage * kPage;
        } catch (...) {
            file_.unlock(lockofs::kNtxLock, 1);
            lockDepth_ = 0;
            throw;
        }
    }
}

void NtxFile::unlockWrite() {
    if (lockDepth_ == 0) return;
    if (--lockDepth_ == 0) {
        try {
            if (!sole_) publish();
        } catch (...) {
            file_.unlock(lockofs::kNtxLock, 1);
            throw;
        }
        file_.unlock(lockofs::kNtxLock, 1);
    }
}

void NtxFile::refresh() {
    if (!file_.isOpen() || changed_) return;  // own changes pending: the cache is the truth
    uint8_t h[2];
    if (file_.readAt(2, h, 2) != 2) corrupt("Datei zu klein");
    // A different counter means that someone else has written: the cached pages are dropped and
    // root, free chain and tag data are read anew. An equal counter costs just this two-byte read.
    if (rd16(h) != counter_) {
        dropCache();
        readHeader();
    }
}

void NtxFile::setSoleUse(bool sole) {
    if (sole_ && !sole) publish();
    sole_ = sole;
}

void NtxFile::flush() {
    publish();
    // The table's flush promises the index on the disk, as the table and memo files.
    if (!readOnly_ && file_.isOpen()) file_.sync();
}

void NtxFile::publish() {
    if (!changed_) return;
    if (readOnly_) throw DbError(DbErrc::Invalid, path_, "Index nur zum Lesen geöffnet");
    if (sole_ && lockDepth_ == 0) {
        // Deferred changes go out under the writer lock, as every change does in shared use.
        lockWrite();
        try {
            publish();
        } catch (...) {
            --lockDepth_;
            file_.unlock(lockofs::kNtxLock, 1);
            throw;
        }
        unlockWrite();
        return;
    }
    for (auto& [off, pg] : cache_) {
        if (pg->dirty) {
            file_.writeAt(off, pg->b, kPage);
            pg->dirty = false;
        }
    }
    counter_ = counter_ >= 0xFFFF ? 1 : counter_ + 1;
    uint8_t h[10];
    wr16(h, counter_);
    wr32(h + 2, root_);
    wr32(h + 6, freeHead_);
    file_.writeAt(2, h, sizeof h);
    headerDirty_ = false;
    changed_ = false;
}

void NtxFile::touch() {
    changed_ = true;
    gen_++;
}

// ---------------------------------------------------------------------------------------------
// Pages

void NtxFile::checkPage(uint32_t off, const uint8_t* b) const {
    // Run once, when a page is loaded; itemAt and childAt rely on it and check nothing. The
    // offsets may be in any order, since in-place inserts permute them. The slot after the last
    // item needs 4 bytes, as it carries just the right-most pointer.
    int n = rd16(b);
    if (n > maxItems_) corrupt("Seite " + std::to_string(off) + ": Anzahl der Schlüssel zu groß");
    for (int s = 0; s <= n; ++s) {
        int o = rd16(b + 2 + 2 * s);
        int need = s < n ? itemSize_ : 4;
        if (o < 2 || o + need > static_cast<int>(kPage))
            corrupt("Seite " + std::to_string(off) + ": Eintragsverweis außerhalb der Seite");
    }
}

// The returned reference holds until trimCache or dropCache runs; loading more pages does not
// disturb it. Page 0 is the header and therefore refused as a node.
NtxFile::Page& NtxFile::page(uint32_t off) {
    auto it = cache_.find(off);
    if (it != cache_.end()) {
        it->second->used = ++useClock_;
        return *it->second;
    }
    if (off < kPage || off % kPage != 0 || off + uint64_t(kPage) > fileEnd_)
        corrupt("Seitenverweis " + std::to_string(off) + " außerhalb der Datei");
    auto pg = std::make_unique<Page>();
    file_.readExact(off, pg->b, kPage);
    checkPage(off, pg->b);
    pg->used = ++useClock_;
    Page& r = *pg;
    cache_.emplace(off, std::move(pg));
    return r;
}

void NtxFile::trimCache() {
    if (cache_.size() <= cacheLimit_) return;
    std::vector<std::pair<uint64_t, uint32_t>> order;
    order.reserve(cache_.size());
    for (auto& [off, pg] : cache_) order.emplace_back(pg->used, off);
    // Trims to three quarters of the limit, so that the next few loads do not trigger it again:
    // with a limit of 400 and 401 pages, the 101 least recently used go. nth_element brings those
    // to the front without a full sort.
    size_t drop = cache_.size() - cacheLimit_ * 3 / 4;
    std::nth_element(order.begin(), order.begin() + drop, order.end());
    for (size_t i = 0; i < drop; ++i) {
        auto it = cache_.find(order[i].second);
        // A changed page is written before it is evicted, otherwise the change would be lost.
        // Pointers into evicted pages become invalid, so a caller must not hold one across this
        // call.
        if (it->second->dirty) file_.writeAt(it->first, it->second->b, kPage);
        cache_.erase(it);
    }
    // cursor pages are reloaded on demand; offsets stay valid
}

// Discards dirty pages too; refresh calls it when no own changes are pending.
void NtxFile::dropCache() {
    cache_.clear();
    gen_++;
    curGen_ = 0;
}

// Takes the head of the free chain, else extends the file. The page comes back zeroed, without
// even an offset table, so the caller must fill it with writeNode before it is read as a node.
uint32_t NtxFile::allocPage() {
    if (freeHead_ != 0) {
        uint32_t off = freeHead_;
        Page& p = page(off);
        // A free page has no items, so its slot 0 is the right-most pointer, which holds the next
        // free page or 0.
        uint32_t next = childAt(p.b, 0);
        if (next != 0 && (next < kPage || next % kPage != 0 || next + uint64_t(kPage) > fileEnd_))
            corrupt("Kette der freien Seiten beschädigt");
        freeHead_ = next;
        std::memset(p.b, 0, kPage);
        p.dirty = true;
        return off;
    }
    uint32_t off = static_cast<uint32_t>(fileEnd_);
    if (fileEnd_ + kPage > 0xFFFFFFFFull) throw DbError(DbErrc::Io, path_, "Indexdatei zu groß");
    // The file itself grows when the page is written; until then the page exists in the cache
    // alone, and page() accepts it because it checks against fileEnd_.
    fileEnd_ += kPage;
    auto pg = std::make_unique<Page>();
    std::memset(pg->b, 0, kPage);
    pg->dirty = true;
    pg->used = ++useClock_;
    cache_[off] = std::move(pg);
    return off;
}

// A free page is an empty node whose right-most pointer chains to the next free page.
void NtxFile::freePage(uint32_t off) {
    Node n;
    n.right = freeHead_;
    writeNode(off, n);
    freeHead_ = off;
}

int NtxFile::count(const uint8_t* p) const { return rd16(p); }
const uint8_t* NtxFile::itemAt(const uint8_t* p, int slot) const { return p + rd16(p + 2 + 2 * slot); }
// Accepts slots 0 to count: below count it is the pointer left of that item, at count the
// right-most one. Keys and record numbers exist below count only.
uint32_t NtxFile::childAt(const uint8_t* p, int slot) const { return rd32(itemAt(p, slot)); }

// An empty node with a right pointer is not a leaf. That is the state of a root whose last two
// children were merged, and removeEntry looks for it.
bool NtxFile::Node::leaf() const { return right == 0 && (items.empty() || items[0].child == 0); }

// Gives an unpacked copy, so it stays usable while other pages are loaded, changed or evicted;
// changes count after writeNode.
NtxFile::Node NtxFile::readNode(uint32_t off) {
    const uint8_t* p = page(off).b;
    Node n;
    int c = count(p);
    n.items.resize(c);
    for (int i = 0; i < c; ++i) {
        const uint8_t* it = itemAt(p, i);
        n.items[i].child = rd32(it);
        n.items[i].recno = rd32(it + 4);
        n.items[i].key.assign(reinterpret_cast<const char*>(it + 8), keyLen_);
    }
    n.right = childAt(p, c);
    return n;
}

void NtxFile::writeNode(uint32_t off, const Node& n) {
    Page& pg = page(off);
    uint8_t* p = pg.b;
    // The page is rewritten tidily: items in order, offsets ascending and the unused ones valid
    // again, which makes in-place inserts possible. The node must not hold more than maxItems_
    // items.
    std::memset(p, 0, kPage);
    const int base = 2 + 2 * (maxItems_ + 1);
    int c = static_cast<int>(n.items.size());
    wr16(p, c);
    for (int s = 0; s <= maxItems_; ++s) wr16(p + 2 + 2 * s, base + s * itemSize_);
    for (int i = 0; i < c; ++i) {
        uint8_t* it = p + base + i * itemSize_;
        wr32(it, n.items[i].child);
        wr32(it + 4, n.items[i].recno);
        std::memcpy(it + 8, n.items[i].key.data(), keyLen_);
    }
    wr32(p + base + c * itemSize_, n.right);
    pg.dirty = true;
    touch();
}

// ---------------------------------------------------------------------------------------------
// Physical cursor: a stack of (page, slot); the top names the current item. An ancestor's slot
// is the child slot it was left through.

int NtxFile::cmpEntry(const uint8_t* item, const char* key, uint32_t recno) const {
    int c = ntxCompare(reinterpret_cast<const char*>(item + 8), key, keyLen_);
    if (c != 0) return c;
    uint32_t r = rd32(item + 4);
    return r < recno ? -1 : (r > recno ? 1 : 0);
}

// Binary search on each level down to a leaf. Lower stands on the first entry not below the key,
// Upper on the first one above it. Without withRec just the given length of the key counts, so an
// empty key matches all entries. False means that no such entry exists.
bool NtxFile::descend(std::string_view key, uint32_t recno, bool withRec, Bound b) {
    cur_.clear();
    std::string full;
    if (withRec && static_cast<int>(key.size()) != keyLen_) {
        full.assign(key.substr(0, std::min<size_t>(key.size(), keyLen_)));
        full.resize(keyLen_, ' ');
        key = full;
    }
    size_t n = std::min<size_t>(key.size(), keyLen_);
    uint32_t off = root_;
    for (int d = 0;; ++d) {
        if (d > kMaxDepth) corrupt("Indexbaum zu tief oder im Kreis verkettet");
        const uint8_t* p = page(off).b;
        int lo = 0, hi = count(p);
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            const uint8_t* it = itemAt(p, mid);
            int c = withRec ? cmpEntry(it, key.data(), recno)
                            : ntxCompare(reinterpret_cast<const char*>(it + 8), key.data(), n);
            bool before = b == Bound::Lower ? c < 0 : c <= 0;
            if (before)
                lo = mid + 1;
            else
                hi = mid;
        }
        // The search goes on to the leaf even after an equal inner item, as its left subtree may
        // hold an earlier match. If the leaf has none, the slot equals its count and the loop
        // below climbs back: with root [M] over leaves [C, F] and [P], a search for H ends behind
        // F and climbs to M.
        cur_.push_back({off, lo});
        uint32_t ch = childAt(p, lo);
        if (ch == 0) break;
        off = ch;
    }
    while (!cur_.empty() && cur_.back().slot >= count(page(cur_.back().page).b)) cur_.pop_back();
    curGen_ = gen_;
    return !cur_.empty();
}

bool NtxFile::locate(const KeyEntry& e) { return descend(e.key, e.recno, true, Bound::Lower); }

bool NtxFile::physFirst() {
    cur_.clear();
    uint32_t off = root_;
    for (int d = 0;; ++d) {
        if (d > kMaxDepth) corrupt("Indexbaum zu tief oder im Kreis verkettet");
        const uint8_t* p = page(off).b;
        cur_.push_back({off, 0});
        uint32_t ch = childAt(p, 0);
        if (ch == 0) break;
        off = ch;
    }
    while (!cur_.empty() && cur_.back().slot >= count(page(cur_.back().page).b)) cur_.pop_back();
    curGen_ = gen_;
    return !cur_.empty();
}

bool NtxFile::physLast() {
    cur_.clear();
    uint32_t off = root_;
    for (int d = 0;; ++d) {
        if (d > kMaxDepth) corrupt("Indexbaum zu tief oder im Kreis verkettet");
        const uint8_t* p = page(off).b;
        int n = count(p);
        cur_.push_back({off, n});
        uint32_t ch = childAt(p, n);
        if (ch == 0) {
            // In a leaf the last item is at n - 1, whereas the ancestors keep n, the child slot
            // they were left through. An empty root gives -1 and is removed below, which leaves an
            // empty cursor.
            cur_.back().slot = n - 1;
            break;
        }
        off = ch;
    }
    while (!cur_.empty() && cur_.back().slot < 0) {
        cur_.pop_back();
        if (!cur_.empty()) cur_.back().slot -= 1;
    }
    curGen_ = gen_;
    return !cur_.empty();
}

bool NtxFile::physNext() {
    if (cur_.empty()) return false;
    // The successor is the leftmost entry of the subtree right of the current item. In a leaf
    // there is no subtree; once its slots are used up the loop below climbs, and an ancestor's
    // child slot s is at the same time the number of the item that comes next.
    cur_.back().slot += 1;
    uint32_t ch = childAt(page(cur_.back().page).b, cur_.back().slot);
    while (ch != 0) {
        if (static_cast<int>(cur_.size()) > kMaxDepth) corrupt("Indexbaum zu tief oder im Kreis verkettet");
        cur_.push_back({ch, 0});
        ch = childAt(page(ch).b, 0);
    }
    while (!cur_.empty() && cur_.back().slot >= count(page(cur_.back().page).b)) cur_.pop_back();
    return !cur_.empty();
}

bool NtxFile::physPrev() {
    if (cur_.empty()) return false;
    int s = cur_.back().slot;
    // Mirror of physNext: the predecessor is the rightmost entry of the subtree left of the item,
    // or the item before it in a leaf.
    uint32_t ch = childAt(page(cur_.back().page).b, s);
    if (ch != 0) {
        while (ch != 0) {
            if (static_cast<int>(cur_.size()) > kMaxDepth) corrupt("Indexbaum zu tief oder im Kreis verkettet");
            const uint8_t* p = page(ch).b;
            int n = count(p);
            cur_.push_back({ch, n});
            ch = childAt(p, n);
        }
        cur_.back().slot -= 1;
    } else {
        cur_.back().slot = s - 1;
    }
    while (!cur_.empty() && cur_.back().slot < 0) {
        cur_.pop_back();
        // Child s of an ancestor lies behind item s - 1, so after climbing the slot goes back by
        // one; this repeats while a page was left through its first child.
        if (!cur_.empty()) cur_.back().slot -= 1;
    }
    return !cur_.empty();
}

bool NtxFile::current(KeyEntry& out) const {
    if (cur_.empty()) return false;
    auto it = cache_.find(cur_.back().page);
    const uint8_t* p;
    if (it != cache_.end()) {
        p = it->second->b;
    } else {
        // A trim between two calls may have evicted the page; it is loaded again under the same
        // offset.
        p = const_cast<NtxFile*>(this)->page(cur_.back().page).b;
    }
    const uint8_t* item = itemAt(p, cur_.back().slot);
    out.key.assign(reinterpret_cast<const char*>(item + 8), keyLen_);
    out.recno = rd32(item + 4);
    return true;
}

// Follows the leftmost path, which suffices because leaves lie at equal depth. An empty index has
// depth 1.
int NtxFile::depth() {
    CallGuard g{*this, [](NtxFile& f) { f.trimCache(); }};
    int d = 0;
    uint32_t off = root_;
    while (off != 0) {
        if (++d > kMaxDepth) corrupt("Indexbaum zu tief oder im Kreis verkettet");
        const uint8_t* p = page(off).b;
        off = childAt(p, 0);
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// Insert and remove

int NtxFile::cmpItems(const Item& a, std::string_view key, uint32_t recno) const {
    int c = ntxCompare(a.key.data(), key.data(), keyLen_);
    if (c != 0) return c;
    return a.recno < recno ? -1 : (a.recno > recno ? 1 : 0);
}

bool NtxFile::insertEntry(const KeyEntry& e) {
    if (readOnly_) throw DbError(DbErrc::Invalid, path_, "Index nur zum Lesen geöffnet");
    if (!hasTag_) throw DbError(DbErrc::Invalid, path_, "Index ohne Schlüssel");
    if (static_cast<int>(e.key.size()) != keyLen_)
        throw DbError(DbErrc::Invalid, path_, "Schlüssellänge paßt nicht zum Index");
    // A unique index refuses an equal key whatever its record number; otherwise the same key may
    // occur many times and just the identical pair is refused. False reports the refusal and
    // leaves the tree unchanged.
    if (tag_->info_.unique) {
        if (descend(e.key, 0, false, Bound::Lower)) {
            KeyEntry c;
            current(c);
            if (ntxCompare(c.key, e.key) == 0) return false;
        }
    } else if (locate(e)) {
        KeyEntry c;
        current(c);
        if (c == e) return false;
    }
    curGen_ = 0;
    Item up;
    uint32_t upRight = 0;
    if (insertRec(root_, e, 0, up, upRight)) {
        // The old root has split, so a new one takes the middle item with the two halves as
        // children. The tree grows at the top, which keeps the leaves at one depth.
        uint32_t nr = allocPage();
        Node n;
        up.child = root_;
        n.items.push_back(std::move(up));
        n.right = upRight;
        writeNode(nr, n);
        root_ = nr;
        headerDirty_ = true;
    }
    touch();
    return true;
}

// Puts an item at `slot` through the page's offset table: the spare item area named by the
// first unused offset takes the item, the offsets behind the slot move up by one. False when
// the page is full or its spare offset is unusable (then the caller rewrites the page).
bool NtxFile::insertInPlace(uint32_t off, int slot, uint32_t child, uint32_t recno, const std::string& key) {
    Page& pg = page(off);
    uint8_t* p = pg.b;
    int n = count(p);
    if (n >= maxItems_ || slot > n) return false;
    const int base = 2 + 2 * (maxItems_ + 1);
    // Slots 0 to n are in use, the last for the right-most pointer, so n + 1 is the first spare
    // one. The test n < maxItems_ above keeps it inside the table. Files from other programs may
    // carry something unusable there, hence the range and overlap checks.
    int spare = rd16(p + 2 + 2 * (n + 1));
    if (spare < base || spare + itemSize_ > static_cast<int>(kPage)) return false;
    for (int s = 0; s <= n; ++s) {
        int o = rd16(p + 2 + 2 * s);
        if (o < spare + itemSize_ && spare < o + itemSize_) return false;  // overlaps a used item
    }
    // Moves the offsets from slot to n, including that of the right-most pointer, while the items
    // stay where they are. With n = 3 and slot 1, offsets 1 to 3 become 2 to 4 and slot 1 gets the
    // spare area.
    std::memmove(p + 2 + 2 * (slot + 1), p + 2 + 2 * slot, static_cast<size_t>(2 * (n + 1 - slot)));
    wr16(p + 2 + 2 * slot, spare);
    uint8_t* it = p + spare;
    wr32(it, child);
    wr32(it + 4, recno);
    std::memcpy(it + 8, key.data(), keyLen_);
    wr16(p, n + 1);
    pg.dirty = true;
    touch();
    return true;
}

// Inserts below page off and returns true if that page was split. Then up is the item to be put
// into the parent, with the lower half (still at off) as its left child, and upRight is the new
// page with the upper half.
bool NtxFile::insertRec(uint32_t off, const KeyEntry& e, int depth, Item& up, uint32_t& upRight) {
    if (depth > kMaxDepth) corrupt("Indexbaum zu tief oder im Kreis verkettet");
    int i, size;
    uint32_t ch;
    {
        const uint8_t* p = page(off).b;
        size = count(p);
        int lo = 0, hi = size;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (cmpEntry(itemAt(p, mid), e.key.data(), e.recno) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        i = lo;
        ch = childAt(p, i);
    }
    Item add;
    uint32_t addRight = 0;  // pointer for the slot after the new item (child split)
    if (ch == 0) {
        if (insertInPlace(off, i, 0, e.recno, e.key)) return false;
        add = Item{0, e.recno, e.key};
    } else {
        Item cu;
        uint32_t cr = 0;
        if (!insertRec(ch, e, depth + 1, cu, cr)) return false;
        if (insertInPlace(off, i, ch, cu.recno, cu.key)) {
            Page& pg = page(off);
            // The split child keeps its offset for the lower half, which is now left of the new
            // separator. The pointer that named it before has moved to slot i + 1 and must name
            // the upper half instead.
            wr32(const_cast<uint8_t*>(itemAt(pg.b, i + 1)), cr);
            return false;
        }
        add = std::move(cu);
        add.child = ch;
        addRight = cr;
    }
    Node n = readNode(off);
    if (ch != 0) {
        // Same correction as in the in-place case, but before the separator is inserted, so the
        // old pointer is still at slot i.
        if (i < size)
            n.items[i].child = addRight;
        else
            n.right = addRight;
    }
    n.items.insert(n.items.begin() + i, std::move(add));
    if (static_cast<int>(n.items.size()) <= maxItems_) {
        writeNode(off, n);
        return false;
    }
    // One item too many, so the middle one goes up: of 51 items, 25 stay, item 25 becomes the
    // separator and 25 move to the new page. The separator's left child becomes the right-most
    // pointer of the lower half.
    int h = static_cast<int>(n.items.size()) / 2;
    Node L, R;
    L.items.assign(n.items.begin(), n.items.begin() + h);
    L.right = n.items[h].child;
    R.items.assign(n.items.begin() + h + 1, n.items.end());
    R.right = n.right;
    up = n.items[h];
    up.child = off;
    uint32_t nr = allocPage();
    writeNode(off, L);
    writeNode(nr, R);
    upRight = nr;
    return true;
}

bool NtxFile::removeEntry(const KeyEntry& e) {
    if (readOnly_) throw DbError(DbErrc::Invalid, path_, "Index nur zum Lesen geöffnet");
    if (!hasTag_ || static_cast<int>(e.key.size()) != keyLen_) return false;
    curGen_ = 0;
    if (!removeRec(root_, e, 0)) return false;
    Node r = readNode(root_);
    // A merge of its last two children leaves the root with one child and no items; that child
    // becomes the root and the tree loses a level. An empty root without a child is an empty index
    // and stays.
    if (r.items.empty() && r.right != 0) {
        uint32_t old = root_;
        root_ = r.right;
        freePage(old);
        headerDirty_ = true;
    }
    touch();
    return true;
}

// Returns false, with nothing written, if the entry is not there. On the way back each level
// repairs the child it came through and then writes its own node, since the repair changes
// separators and pointers in it.
bool NtxFile::removeRec(uint32_t off, const KeyEntry& e, int depth) {
    if (depth > kMaxDepth) corrupt("Indexbaum zu tief oder im Kreis verkettet");
    Node n = readNode(off);
    int size = static_cast<int>(n.items.size());
    int lo = 0, hi = size;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (cmpItems(n.items[mid], e.key, e.recno) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    int i = lo;
    bool leaf = n.leaf();
    if (i < size && cmpItems(n.items[i], e.key, e.recno) == 0) {
        if (leaf) {
            n.items.erase(n.items.begin() + i);
            writeNode(off, n);
            return true;
        }
        // an inner entry gives way to its predecessor from the left subtree
        Item pred;
        uint32_t left = n.items[i].child;
        if (left == 0) corrupt("Seite " + std::to_string(off) + ": fehlender Verweis auf Unterseite");
        // The largest entry of the left subtree is above what remains there and below what follows
        // the removed one, so it can take its place without disturbing the order. It is taken from
        // a leaf, where an item can be dropped without losing a child.
        removeMaxRec(left, pred, depth + 1);
        pred.child = left;
        n.items[i] = std::move(pred);
        fixChild(n, off, i);
        writeNode(off, n);
        return true;
    }
    if (leaf) return false;
    uint32_t ch = i < size ? n.items[i].child : n.right;
    if (ch == 0) corrupt("Seite " + std::to_string(off) + ": fehlender Verweis auf Unterseite");
    if (!removeRec(ch, e, depth + 1)) return false;
    fixChild(n, off, i);
    writeNode(off, n);
    return true;
}

void NtxFile::removeMaxRec(uint32_t off, Item& out, int depth) {
    if (depth > kMaxDepth) corrupt("Indexbaum zu tief oder im Kreis verkettet");
    Node n = readNode(off);
    if (n.leaf()) {
        if (n.items.empty()) corrupt("Seite " + std::to_string(off) + ": leere Seite im Baum");
        out = std::move(n.items.back());
        n.items.pop_back();
        writeNode(off, n);
        return;
    }
    removeMaxRec(n.right, out, depth + 1);
    fixChild(n, off, static_cast<int>(n.items.size()));
    writeNode(off, n);
}

// The child at `slot` of parent n may have fallen below half: borrow from or merge with a
// sibling. n is changed in memory; the caller writes it.
void NtxFile::fixChild(Node& n, uint32_t parentOff, int slot) {
    int size = static_cast<int>(n.items.size());
    // Without items the parent has a single child and no sibling to balance with.
    if (size == 0) return;
    auto slotChild = [&](int s) { return s < size ? n.items[s].child : n.right; };
    auto setSlotChild = [&](int s, uint32_t v) {
        if (s < static_cast<int>(n.items.size()))
            n.items[s].child = v;
        else
            n.right = v;
    };
    uint32_t c = slotChild(slot);
    Node cn = readNode(c);
    if (static_cast<int>(cn.items.size()) >= minItems(maxItems_)) return;
    if (slot > 0) {
        uint32_t l = slotChild(slot - 1);
        Node ln = readNode(l);
        Item& sep = n.items[slot - 1];
        // Merges if both pages and their separator fit into one, else borrows one item. With a
        // limit of 50, a child of 24 and a sibling of 25 merge to 24 + 1 + 25 = 50; with a sibling
        // of 26 one item moves over and both have 25.
        if (ln.items.size() + 1 + cn.items.size() <= static_cast<size_t>(maxItems_)) {
            // The separator comes down between the two halves and takes the left page's right-most
            // pointer as its child, since that subtree lies directly before it.
            ln.items.push_back(Item{ln.right, sep.recno, sep.key});
            for (auto& it : cn.items) ln.items.push_back(std::move(it));
            ln.right = cn.right;
            writeNode(l, ln);
            freePage(c);
            // Must come before the erase: the slot behind the separator still names the page just
            // freed. After the erase it moves into the separator's place and names the merged
            // page.
            setSlotChild(slot, l);
            n.items.erase(n.items.begin() + (slot - 1));
        } else {
            // Rotates through the parent: the separator becomes the first item of the child, and
            // the sibling's last item becomes the separator. The subtrees at the edge move along,
            // while the separator's own child pointer still names the left page and stays.
            cn.items.insert(cn.items.begin(), Item{ln.right, sep.recno, sep.key});
            Item moved = std::move(ln.items.back());
            ln.items.pop_back();
            ln.right = moved.child;
            sep.recno = moved.recno;
            sep.key = std::move(moved.key);
            writeNode(l, ln);
            writeNode(c, cn);
        }
    } else {
        uint32_t r = slotChild(slot + 1);
        Node rn = readNode(r);
        Item& sep = n.items[slot];
        if (cn.items.size() + 1 + rn.items.size() <= static_cast<size_t>(maxItems_)) {
            cn.items.push_back(Item{cn.right, sep.recno, sep.key});
            for (auto& it : rn.items) cn.items.push_back(std::move(it));
            cn.right = rn.right;
            writeNode(c, cn);
            freePage(r);
            setSlotChild(slot + 1, c);
            // Removes the separator whose left child was c; the slot behind it, set to c just
            // before, takes its position.
            n.items.erase(n.items.begin() + slot);
        } else {
            cn.items.push_back(Item{cn.right, sep.recno, sep.key});
            Item moved = std::move(rn.items.front());
            rn.items.erase(rn.items.begin());
            cn.right = moved.child;
            sep.recno = moved.recno;
            sep.key = std::move(moved.key);
            writeNode(c, cn);
            writeNode(r, rn);
        }
    }
    (void)parentOff;
}

// ---------------------------------------------------------------------------------------------
// Structure check

std::vector<std::string> NtxFile::checkStructure() {
    // Collects findings instead of stopping at the first, up to 100 of them; an empty list means
    // that nothing was found. It reads the whole tree and then the free chain.
    std::vector<std::string> probs;
    CallGuard g{*this, [](NtxFile& f) { f.trimCache(); }};
    if (!hasTag_) return probs;
    std::unordered_set<uint32_t> seen;
    int leafDepth = -1;
    bool havePrev = false;
    KeyEntry prev;
    const bool unique = tag_->info_.unique;
    auto add = [&](std::string s) {
        if (probs.size() < 100) probs.push_back(std::move(s));
    };
    std::function<void(uint32_t, int, bool)> walk = [&](uint32_t off, int depth, bool isRoot) {
        if (depth > kMaxDepth) {
            add("Indexbaum zu tief oder im Kreis verkettet");
            return;
        }
        if (off < kPage || off % kPage != 0 || off + uint64_t(kPage) > fileEnd_) {
            add("Seitenverweis " + std::to_string(off) + " außerhalb der Datei");
            return;
        }
        // A page reached twice means a cycle or two parents sharing it; stopping here also keeps
        // the walk finite.
        if (!seen.insert(off).second) {
            add("Seite " + std::to_string(off) + " mehrfach im Baum");
            return;
        }
        Node n;
        try {
            n = readNode(off);
        } catch (const DbError& e) {
            add(e.reason());
            return;
        }
        // Allowed in the middle of the walk because n is a copy and no page pointer is held; it
        // keeps a large index from filling memory.
        trimCache();
        int size = static_cast<int>(n.items.size());
        if (size == 0 && !isRoot) add("Seite " + std::to_string(off) + ": leere Seite im Baum");
        int zero = (n.right == 0) ? 1 : 0;
        for (auto& it : n.items) zero += it.child == 0 ? 1 : 0;
        // In a leaf the size + 1 pointers are all zero and in an inner node none is. A mixture is
        // reported and its children are not followed.
        bool leaf = zero == size + 1;
        if (!leaf && zero != 0) {
            add("Seite " + std::to_string(off) + ": Blatt und Knoten gemischt");
            return;
        }
        if (leaf) {
            if (leafDepth < 0)
                leafDepth = depth;
            else if (leafDepth != depth)
                add("Seite " + std::to_string(off) + ": Blätter in verschiedener Tiefe");
        }
        for (int s = 0; s <= size; ++s) {
            // Child s comes before item s, so items are met in index order and comparing each with
            // the previous one checks the order across pages too.
            if (!leaf) walk(s < size ? n.items[s].child : n.right, depth + 1, false);
            if (s == size) break;
            const Item& it = n.items[s];
            if (havePrev) {
                int c = ntxCompare(prev.key, it.key);
                if (c > 0 || (c == 0 && prev.recno >= it.recno))
                    add("Seite " + std::to_string(off) + ": Schlüssel nicht in Reihenfolge");
                else if (c == 0 && unique)
                    add("Seite " + std::to_string(off) + ": doppelter Schlüssel im eindeutigen Index");
            }
            prev.key = it.key;
            prev.recno = it.recno;
            havePrev = true;
        }
    };
    walk(root_, 0, true);
    // free pages: in range, not in the tree, no cycle
    uint32_t f = freeHead_;
    size_t steps = 0;
    while (f != 0) {
        if (f < kPage || f % kPage != 0 || f + uint64_t(kPage) > fileEnd_) {
            add("Kette der freien Seiten beschädigt");
            break;
        }
        // The set still holds the tree's pages, so this finds a free page that is also in use as
        // well as a cycle in the chain.
        if (!seen.insert(f).second) {
            add("Freie Seite " + std::to_string(f) + " zugleich benutzt oder doppelt");
            break;
        }
        if (++steps > fileEnd_ / kPage) break;
        try {
            Node n = readNode(f);
            if (!n.items.empty()) add("Freie Seite " + std::to_string(f) + " enthält Schlüssel");
            f = n.right;
        } catch (const DbError& e) {
            add(e.reason());
            break;
        }
    }
    return probs;
}

// ---------------------------------------------------------------------------------------------
// Places in the order (browse list scroll bar). A page of c items has c keys and, above the
// leaves, c + 1 subtrees each estimated as large as the leftmost one of its level; an entry's
// fraction is the middle of its share, so descendFraction(pathFraction()) finds it again.

std::vector<double> NtxFile::subtreeSizes() {
    // The average page of each level on the paths to a few places of the order.
    std::vector<double> sum, cnt;
    // Samples three paths instead of reading the tree. With 50 items per page the slots followed
    // are 0, 15 and 30, and the averages per level come from the pages met there.
    for (double place : {0.0, 0.3, 0.6}) {
        uint32_t off = root_;
        for (size_t d = 0; off != 0; ++d) {
            if (static_cast<int>(d) > kMaxDepth) corrupt("Indexbaum zu tief oder im Kreis verkettet");
            const uint8_t* p = page(off).b;
            const int c = count(p);
            if (sum.size() <= d) {
                sum.push_back(0);
                cnt.push_back(0);
            }
            sum[d] += c;
            cnt[d] += 1;
            const int slot = std::min(c, static_cast<int>(place * (c + 1)));
            off = childAt(p, slot);
        }
    }
    std::vector<double> sizes(sum.size(), 0.0);
    for (size_t d = sum.size(); d-- > 0;) {
        const double avg = cnt[d] > 0 ? sum[d] / cnt[d] : 0.0;
        // Worked out from the leaves up: entry d estimates the entries below one page of level d,
        // including its own. Leaves averaging 50 items under a root of 20 give 20 + 21 * 50 = 1070
        // for the whole tree.
        sizes[d] = avg + (d + 1 < sum.size() ? (avg + 1) * sizes[d + 1] : 0.0);
    }
    return sizes;
}

double NtxFile::pathFraction(const std::vector<double>& sizes) {
    double f = 0.0;
    // From the cursor's page up to the root, the place inside the child is turned into a place
    // inside its parent. Item 10 of a 50-item leaf is 10.5 / 50 = 0.21; under child 3 of a 20-item
    // root it becomes (3 * 51 + 0.21 * 50) / 1070, about 0.153.
    for (size_t l = cur_.size(); l-- > 0;) {
        const uint8_t* p = page(cur_[l].page).b;
        const int c = count(p);
        const int s = cur_[l].slot;
        const bool leaf = childAt(p, 0) == 0;
        const double w = leaf ? 0.0 : (l + 1 < sizes.size() ? sizes[l + 1] : sizes.back());
        const double total = c + (c + 1) * w;
        if (total <= 0) continue;
        double at;
        if (l + 1 == cur_.size())
            at = s * (w + 1) + w + 0.5;  // the item itself (w = 0 in a leaf)
        else
            at = s * (w + 1) + f * w;  // inside the subtree left of item s
        f = at / total;
    }
    return std::clamp(f, 0.0, 1.0);
}

bool NtxFile::descendFraction(double f, const std::vector<double>& sizes) {
    cur_.clear();
    uint32_t off = root_;
    for (size_t d = 0;; ++d) {
        if (static_cast<int>(d) > kMaxDepth) corrupt("Indexbaum zu tief oder im Kreis verkettet");
        const uint8_t* p = page(off).b;
        const int c = count(p);
        if (c == 0) {
            if (off != root_) corrupt("Leere Indexseite " + std::to_string(off));
            break;
        }
        if (childAt(p, 0) == 0) {
            // The last item is the limit, since f = 1.0 would point one behind it.
            int s = std::min(c - 1, static_cast<int>(f * c));
            cur_.push_back({off, s});
            break;
        }
        const double w = d + 1 < sizes.size() ? sizes[d + 1] : sizes.back();
        const double x = f * (c + (c + 1) * w);
        // Reverses pathFraction: one subtree and the item behind it make a unit of w + 1. For
        // 0.153 of 1070 x is 163.5, which is unit 3 with a rest of 10.5; that gives 0.21 within
        // child 3 and, in its leaf of 50, item 10 again.
        int q = static_cast<int>(x / (w + 1));
        double r = x - q * (w + 1);
        // Behind the last item there is just the right-most subtree. Capping the rest at w keeps f
        // at 1.0 or below, so 1.0 leads to the last entry of the tree.
        if (q >= c) {
            q = c;
            r = std::min(r, w);
        } else if (r >= w) {
            cur_.push_back({off, q});  // the item between two subtrees
            break;
        }
        cur_.push_back({off, q});
        f = w > 0 ? std::clamp(r / w, 0.0, 1.0) : 0.0;
        off = childAt(p, q);
        if (off == 0) corrupt("Fehlender Unterbaum in Indexseite " + std::to_string(cur_.back().page));
    }
    curGen_ = gen_;
    return !cur_.empty();
}

uint64_t NtxFile::estimateCount(const std::vector<double>& sizes) {
    double total = 0;
    uint32_t off = root_;
    for (size_t d = 0; off != 0; ++d) {
        if (static_cast<int>(d) > kMaxDepth) corrupt("Indexbaum zu tief oder im Kreis verkettet");
        const uint8_t* p = page(off).b;
        const int c = count(p);
        total += c;
        uint32_t last = childAt(p, c);
        // Counts the pages along the right edge exactly and estimates the other c subtrees of
        // each. A freshly built index of 1000 entries with 50 per page gives 19 + 19 * 49.33 + 49,
        // that is 1005. An index of one page is counted exactly.
        if (last != 0) total += c * (d + 1 < sizes.size() ? sizes[d + 1] : sizes.back());
        off = last;
    }
    return static_cast<uint64_t>(total + 0.5);
}

}  // namespace vd::db
