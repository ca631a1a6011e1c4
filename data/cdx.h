#pragma once
// The compound compact index (.CDX): several named tags in one file of 512-byte pages.
// A "tag of tags" (the compact index at offset 0) maps each tag name to the offset of its
// 1024-byte header; every tag is a B-tree of interior pages and compressed leaf pages.
// Keys are stored ascending; a descending tag only flags its order, and navigation runs backwards.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/file.h"
#include "data/index.h"

namespace vd::db {

class CdxFile;

namespace cdxfmt {
constexpr uint32_t kPage = 512;
constexpr uint32_t kNone = 0xFFFFFFFFu;   // "no page" in sibling and free-list pointers
constexpr int kMaxKeyLen = 240;
constexpr int kTagNameLen = 10;
// Index options (header byte 14).
constexpr uint8_t kUnique = 0x01;
constexpr uint8_t kHasFor = 0x08;
constexpr uint8_t kCompact = 0x20;
constexpr uint8_t kCompound = 0x40;
// Node attributes (first two bytes of a page).
constexpr uint16_t kAttrRoot = 0x01;
constexpr uint16_t kAttrLeaf = 0x02;
}  // namespace cdxfmt

// One decoded page. Keys lie back to back (count * keyLen bytes), uncompressed.
struct CdxNode {
    uint32_t page = 0;
    uint16_t attr = 0;
    uint32_t left = cdxfmt::kNone;
    uint32_t right = cdxfmt::kNone;
    std::string keys;
    std::vector<uint32_t> recnos;
    std::vector<uint32_t> children;  // interior pages only
    bool leaf() const { return attr & cdxfmt::kAttrLeaf; }
    bool root() const { return attr & cdxfmt::kAttrRoot; }
    size_t count() const { return recnos.size(); }
};

class CdxTag : public Tag {
public:
    const TagInfo& info() const override { return info_; }
    std::string encodeKey(const Value& v) const override;
    void encodeKeyInto(const Value& v, std::string& out) const override;
    std::string encodeSeekKey(const Value& v) const override;

    bool first(KeyEntry& out) override;
    bool last(KeyEntry& out) override;
    bool next(KeyEntry& pos) override;
    bool prev(KeyEntry& pos) override;
    bool seek(std::string_view key, KeyEntry& out) override;
    bool seekEntry(const KeyEntry& e, KeyEntry& out) override;

    double fractionOf(const KeyEntry& e) override;
    bool atFraction(double f, KeyEntry& out) override;
    uint64_t estimatedCount() override;

    bool insert(const KeyEntry& e) override;
    bool remove(const KeyEntry& e) override;
    void forEach(const std::function<bool(const KeyEntry&)>& fn) override;

    // The header does not record the key type. Files we write carry it in a reserved header
    // byte; for others the table tells us (it evaluates the key expression), else text is
    // assumed. The type decides the fill byte compressed away at the end of leaf keys.
    void setKeyType(Value::Type t, int valueLen = 0, int valueDec = 0);
    uint32_t headerOffset() const { return hdr_; }
    uint32_t rootPage() const { return root_; }
    bool removed() const { return dead_; }  // dropped from the file (by us or another writer)

private:
    friend class CdxFile;
    CdxTag(CdxFile* f, uint32_t hdr) : f_(f), hdr_(hdr) {}

    struct PathStep { uint32_t page; size_t idx; };
    // Estimated entries below a page of each level: a full one, and the last one of the level.
    struct SubtreeSizes { std::vector<double> full, last; };
    SubtreeSizes subtreeSizes();

    void readHeader();
    void writeHeader();
    void setRoot(uint32_t page);
    char fill() const { return info_.keyType == Value::Type::Char ? ' ' : '\0'; }
    int cmpProbe(const char* k, uint32_t r, std::string_view key, uint32_t recno, bool prefixOnly) const;
    void checkAlive() const;

    // Storage order (ascending). locate() finds the leaf slot of the first entry not less than
    // (upper: greater than) the probe, compared on the probe's length, and records the path.
    // Returns false when no entry of that leaf qualifies.
    bool locate(std::string_view key, uint32_t recno, bool prefixOnly, bool upper,
                std::vector<PathStep>* path, uint32_t& leafPage, size_t& idx);
    bool lowerBound(const KeyEntry& e, uint32_t& page, size_t& idx, bool& exact);
    bool storageEdge(bool last, uint32_t& page, size_t& idx);
    bool stepForward(uint32_t& page, size_t& idx);
    bool stepBack(uint32_t& page, size_t& idx);
    bool entryAt(uint32_t page, size_t idx, KeyEntry& out);
    // The root page, checked to be one (page becomes root_, which a re-read may have moved).
    const CdxNode& rootNode(uint32_t& page);
    bool logicalStep(KeyEntry& pos, bool forward);
    void setCursor(uint32_t page, size_t idx, const KeyEntry& e);
    bool finish(bool ok, uint32_t page, size_t idx, KeyEntry& out);

    void lastOf(const CdxNode& n, std::string& key, uint32_t& recno) const;
    void store(std::vector<PathStep>& path, size_t level, CdxNode& n);
    void propagateLast(std::vector<PathStep>& path, size_t level);
    void unlinkEmpty(std::vector<PathStep>& path, size_t level);
    void collapseRoot();
    uint32_t buildTree(KeySorter& sorted);
    void freeTree();

    CdxFile* f_;
    uint32_t hdr_;
    uint32_t root_ = 0;
    uint8_t options_ = 0;
    TagInfo info_;
    bool typeKnown_ = false;
    bool dead_ = false;
    // Cursor of the last navigation: the page and slot of `curEntry_`, valid while
    // `curGen_` equals the file's cache generation.
    uint32_t curPage_ = 0;
    size_t curIdx_ = 0;
    KeyEntry curEntry_;
    uint64_t curGen_ = ~0ull;
};

// Sharing: writers hold the lock at 0x7FFFFFFE of the file and bump the change counter (header
// offset 8) once per locked change; readers take no lock and call refresh(), which drops the
// decoded-page cache (LRU, `cacheLimit` pages in all) when the counter moved. Pages emptied by removes
// go to a free list (header offset 4) and are used again.
class CdxFile : public IndexFile {
public:
    // Enough for the upper levels of the orders of a table of a million addresses.
    static constexpr size_t kDefaultCache = 2048;
    // In sole use the cache is bounded by the memory of its decoded pages instead: the leaves
    // of both orders of a table of a million addresses fit.
    static constexpr size_t kSoleUseBytes = size_t(32) << 20;

    // Opens an existing index. Throws DbError (NotFound, Io, Corrupt) naming the file.
    static std::unique_ptr<CdxFile> open(const std::string& path, bool readOnly = false,
                                         size_t cacheLimit = kDefaultCache);
    // Creates an empty compound index (no tags), replacing any file of that name.
    static std::unique_ptr<CdxFile> create(const std::string& path, size_t cacheLimit = kDefaultCache);
    ~CdxFile() override;

    const std::string& path() const override { return file_.path(); }
    std::vector<Tag*> tags() override;
    Tag* tag(std::string_view name) override;
    Tag* createTag(const TagSpec& tagSpec, std::vector<KeyEntry> entries) override;
    Tag* createTag(const TagSpec& tagSpec, KeySorter& keys) override;
    std::unique_ptr<KeySorter> newSorter(const TagSpec& tagSpec) const override;
    int keyLenFor(const TagSpec& tagSpec) const override;
    std::string encodeKeyFor(const TagSpec& tagSpec, const Value& v) const override;
    void encodeKeyInto(const TagSpec& tagSpec, const Value& v, std::string& out) const override;
    void removeTag(std::string_view name) override;

    void lockWrite() override;
    void unlockWrite() override;
    void refresh() override;
    void flush() override;
    void setSoleUse(bool sole) override;
    std::vector<std::string> checkStructure() override;

    CdxTag* cdxTag(std::string_view name);
    uint32_t changeCounter() const { return counter_; }
    void setCacheLimit(size_t pages);
    size_t cachedPages() const { return cache_.size(); }
    size_t cachedBytes() const { return cacheBytes_; }
    void setSoleUseLimit(size_t bytes);  // the memory bound of sole use (tests make it small)

    // Shared by the tags.
    static std::string encodeValue(Value::Type t, int keyLen, const Value& v, const std::string& file);
    static void encodeValueInto(Value::Type t, int keyLen, const Value& v, const std::string& file, std::string& out);

private:
    friend class CdxTag;
    CdxFile(File f, size_t cacheLimit);

    void loadTagList();
    void writeFileHeaderCounter();
    void ensureWritable();
    void touch();  // after a change: publish now, or at unlockWrite when locked

    // Pages. A reference from node() is valid only until the next page call.
    const CdxNode& node(uint32_t page, const CdxTag& t);  // cached, decoded
    void writeNode(CdxNode& n, const CdxTag& t);           // encode + write + cache
    bool fits(const CdxNode& n, const CdxTag& t) const;
    uint32_t allocPage();
    uint32_t allocPages(uint32_t n);  // contiguous, at the end of the file
    void freePage(uint32_t page);
    void dropCache();
    void checkPage(uint64_t page, const char* what);
    [[noreturn]] void corrupt(const std::string& reason) const;

    void decode(const unsigned char* buf, uint32_t page, const CdxTag& t, CdxNode& out) const;
    void encode(const CdxNode& n, const CdxTag& t, unsigned char* buf) const;
    void encode(const CdxNode& n, const CdxTag& t, unsigned char* buf, const uint8_t* dups, const uint8_t* trails) const;

    void checkTag(CdxTag& t, std::unordered_set<uint32_t>& seen, std::vector<std::string>& problems);

    File file_;
    uint64_t fileSize_ = 0;
    uint32_t counter_ = 0;
    int lockDepth_ = 0;
    bool changed_ = false;
    uint64_t gen_ = 0;  // cache generation: moves whenever cached pages are dropped

    std::unique_ptr<CdxTag> tagOfTags_;
    std::vector<std::unique_ptr<CdxTag>> tags_;   // live tags, in file (header offset) order
    std::vector<std::unique_ptr<CdxTag>> gone_;   // removed tags, kept so old pointers stay valid

    // Interior pages and leaves age in lists of their own: a seek passes the same few upper
    // pages again and again but mostly new leaves, which must not push the upper pages out.
    // Leaves get a quarter of the limit (they also decode to the larger nodes).
    struct CacheEntry {
        CdxNode node;
        std::list<uint32_t>::iterator lru;
        const CdxTag* owner;
        bool leaf;
        size_t bytes = 0;    // memory of the decoded page, as counted in cacheBytes_
        bool dirty = false;  // sole use: changed here, not yet in the file
    };
    std::unordered_map<uint32_t, CacheEntry> cache_;
    std::list<uint32_t> lru_[2];  // [0] interior, [1] leaves; front = most recently used
    size_t cacheLimit_;
    bool sole_ = false;
    size_t soleBytes_ = kSoleUseBytes;
    size_t cacheBytes_ = 0;
    size_t kindLimit(bool leaf) const;
    void trimKind(bool leaf);
    void account(CacheEntry& ce);  // after the entry's node changed
    void forget(std::unordered_map<uint32_t, CacheEntry>::iterator it);  // erases an entry
    void trimBytes();  // sole use: least recently used leaves first, never the newest of a kind
    // Sole use defers page writes: a changed page stays in the cache and reaches the file when it
    // leaves the cache, at flush and at close (the table's session intent covers a crash).
    size_t dirtyPages_ = 0;
    void writeBack(uint32_t page, CacheEntry& ce);
    void writeDirty();      // every changed page, in file order
    void evict(std::unordered_map<uint32_t, CacheEntry>::iterator it);  // written back first
public:
    size_t dirtyPages() const { return dirtyPages_; }

private:
    // The node asked for last: steps within one page skip the map and the LRU list. Valid
    // while the generation holds (every change and drop moves it).
    uint32_t memoPage_ = cdxfmt::kNone;
    const CdxTag* memoOwner_ = nullptr;
    const CdxNode* memoNode_ = nullptr;
    uint64_t memoGen_ = ~0ull;
    // The first page of the file mapped read-only where the file system shares one page cache
    // between processes (local disks): the change counter is then looked at without a system call.
    const unsigned char* headerMap_ = nullptr;
    bool headerMapTried_ = false;
    uint32_t readCounter();
};

}  // namespace vd::db
