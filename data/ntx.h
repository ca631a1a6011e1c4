#pragma once
// Single-order .NTX index files (one tag per file, the file named after the tag).
//
// Layout (little-endian): a 1024-byte header
//   0 signature (we write 6; 3, 6 and 7 are read)
//   2 change counter (also read as the version; kept >= 1)
//   4 root page offset      8 head of the free-page chain (0 = none)
//  12 item size (= key size + 8)   14 key size   16 key decimals
//  18 maximum items per page       20 half of it
//  22 key expression (256 bytes, NUL ended)
// 278 unique flag   280 descending flag   282 FOR expression (256)   538 tag name (11)
// 549 key type hint of this program ('C', 'N', 'D', 'L'; 0 when written elsewhere)
// and 1024-byte pages: item count (2), max+1 16-bit item offsets, then the items
// (left child page offset (4), record number (4), key). Item `count` carries only the
// right-most child pointer. A leaf has zero child pointers. A freed page is an empty page
// whose right-most pointer names the next free page.
//
// Keys are ordered by ntxCompare and then by record number. A descending order is stored
// ascending and flagged; navigation runs backwards.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/file.h"
#include "data/index.h"

namespace vd::db {

// Key collation: byte by byte, except that the code page 850 letters
// ü ä Ä ö Ö Ü ß sort as their base letters u a A o O U s, directly after exactly that letter
// ("Mu" < "Mü" < "Mv"). Compares n bytes of each. Returns <0, 0, >0.
int ntxCompare(const char* a, const char* b, size_t n);
inline int ntxCompare(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    int c = ntxCompare(a.data(), b.data(), n);
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Numeric key text: the number right-aligned in `width` with `dec` decimals and leading '0's;
// a negative number is written by its magnitude with every character c turned into
// char(92 - c), so negatives sort before positives and by value. A number too wide for the
// key gives all '9's (or the complemented form when negative).
std::string ntxNumberKey(double v, int width, int dec);
// The stored form of a value in a key of keyLen bytes (text padded/cut to keyLen).
// Num uses keyLen as width and `dec` decimals; Date "yyyymmdd" (blank when empty); Logical T/F.
std::string ntxEncodeValue(const Value& v, int keyLen, int dec, bool pad);
void ntxEncodeValueInto(const Value& v, int keyLen, int dec, bool pad, std::string& out);

class NtxFile : public IndexFile {
public:
    // "<dir>/<NAME>.NTX" with the name in upper case.
    static std::string pathFor(const std::string& dir, std::string_view tagName);

    // Opens an existing file; the header is checked (DbError Corrupt naming the file).
    static std::unique_ptr<NtxFile> open(const std::string& path, bool readOnly = false);
    // Creates (or replaces) the file with one tag built bottom-up from the entries.
    // tagSpec.name empty: the file's base name.
    static std::unique_ptr<NtxFile> create(const std::string& path, const TagSpec& tagSpec,
                                           std::vector<KeyEntry> entries = {});

    ~NtxFile() override;

    const std::string& path() const override { return path_; }
    std::vector<Tag*> tags() override;
    Tag* tag(std::string_view name) override;
    // Replaces the whole content of the file with this tag.
    Tag* createTag(const TagSpec& tagSpec, std::vector<KeyEntry> entries) override;
    Tag* createTag(const TagSpec& tagSpec, KeySorter& keys) override;
    std::unique_ptr<KeySorter> newSorter(const TagSpec& tagSpec) const override;
    int keyLenFor(const TagSpec& tagSpec) const override;
    std::string encodeKeyFor(const TagSpec& tagSpec, const Value& v) const override;
    void encodeKeyInto(const TagSpec& tagSpec, const Value& v, std::string& out) const override;
    // Rewrites the file as an empty tree (still readable by other openers, who see the counter
    // move); tags() is then empty until createTag.
    void removeTag(std::string_view name) override;

    void lockWrite() override;
    void unlockWrite() override;
    void refresh() override;
    void flush() override;
    // Sole use: changed pages and the header stay in memory until flush (at the table's flush
    // and close) or until the cache lets them go; the table's session intent covers a crash.
    void setSoleUse(bool sole) override;
    std::vector<std::string> checkStructure() override;

    // For tests and tools.
    uint16_t changeCounter() const { return counter_; }
    int maxItems() const { return maxItems_; }
    int depth();  // levels of the tree (1 = root only)
    void setCacheLimit(size_t pages) { cacheLimit_ = pages < 8 ? 8 : pages; }
    size_t cachedPages() const { return cache_.size(); }

    class NtxTag;

private:
    explicit NtxFile(File f, std::string path);
    friend class NtxTag;

    struct Page {
        uint8_t b[1024];
        bool dirty = false;
        uint64_t used = 0;
    };
    struct Item {
        uint32_t child = 0;
        uint32_t recno = 0;
        std::string key;
    };
    struct Node {
        std::vector<Item> items;
        uint32_t right = 0;
        bool leaf() const;
    };
    struct Level {
        uint32_t page;
        int slot;
    };

    void readHeader();
    void writeHeader();
    void buildFile(const TagSpec& tagSpec, std::vector<KeyEntry> entries);
    void buildFile(const TagSpec& tagSpec, KeySorter& keys);
    static std::unique_ptr<KeySorter> sorterFor(const std::string& path, const TagSpec& tagSpec);
    [[noreturn]] void corrupt(const std::string& why) const;

    // page access (pointers stay valid until trimCache at the end of a public call)
    Page& page(uint32_t off);
    void checkPage(uint32_t off, const uint8_t* b) const;
    void trimCache();
    void dropCache();
    uint32_t allocPage();
    void freePage(uint32_t off);
    Node readNode(uint32_t off);
    void writeNode(uint32_t off, const Node& n);
    void touch();  // a change happened: counter bump on flush
    void publish();  // writes the changed pages and the header, bumps the counter (no sync)
    bool sole_ = false;

    int count(const uint8_t* p) const;
    const uint8_t* itemAt(const uint8_t* p, int slot) const;
    uint32_t childAt(const uint8_t* p, int slot) const;
    int cmpEntry(const uint8_t* item, const char* key, uint32_t recno) const;

    // physical cursor
    enum class Bound { Lower, Upper };  // first item >= target / > target
    bool descend(std::string_view key, uint32_t recno, bool withRec, Bound b);
    bool physFirst();
    bool physLast();
    bool physNext();
    bool physPrev();
    bool current(KeyEntry& out) const;
    bool locate(const KeyEntry& e);  // lower bound of the exact entry; true when positioned

    // Places in the order (see Tag::fractionOf): storage-order fraction of the cursor path,
    // positioning by fraction, and the size estimates behind both.
    std::vector<double> subtreeSizes();
    double pathFraction(const std::vector<double>& sizes);
    bool descendFraction(double f, const std::vector<double>& sizes);
    uint64_t estimateCount(const std::vector<double>& sizes);

    bool insertEntry(const KeyEntry& e);
    bool removeEntry(const KeyEntry& e);
    bool insertRec(uint32_t off, const KeyEntry& e, int depth, Item& up, uint32_t& upRight);
    bool insertInPlace(uint32_t off, int slot, uint32_t child, uint32_t recno, const std::string& key);
    bool removeRec(uint32_t off, const KeyEntry& e, int depth);
    void removeMaxRec(uint32_t off, Item& out, int depth);
    void fixChild(Node& parent, uint32_t parentOff, int slot);
    int cmpItems(const Item& a, std::string_view key, uint32_t recno) const;

    std::string path_;
    File file_;
    bool readOnly_ = false;
    bool hasTag_ = false;
    std::unique_ptr<NtxTag> tag_;

    // header
    uint16_t counter_ = 1;
    uint32_t root_ = 0;
    uint32_t freeHead_ = 0;
    int itemSize_ = 0;
    int keyLen_ = 0;
    int dec_ = 0;
    int maxItems_ = 0;
    int half_ = 0;
    uint64_t fileEnd_ = 0;
    bool headerDirty_ = false;
    bool changed_ = false;
    int lockDepth_ = 0;

    std::unordered_map<uint32_t, std::unique_ptr<Page>> cache_;
    size_t cacheLimit_ = 1024;  // raw pages: the upper levels of a large order stay in memory
    uint64_t useClock_ = 0;

    std::vector<Level> cur_;
    uint64_t gen_ = 1;     // changes on every modification or cache drop
    uint64_t curGen_ = 0;  // cursor valid when equal to gen_
    KeyEntry curEntry_;
};

}  // namespace vd::db
