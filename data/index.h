#pragma once
// The contract between the table and its index formats (CDX compound, NTX single order).
// The table evaluates key and FOR expressions; an index file only stores, orders and finds
// encoded keys. Every navigation call follows the tag's logical order (a descending tag runs
// backwards), so the table never cares which format or direction it talks to.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/keysort.h"
#include "data/value.h"

namespace vd::db {

struct KeyEntry {
    std::string key;     // encoded key, exactly info().keyLen bytes
    uint32_t recno = 0;  // 1-based record number
    bool operator==(const KeyEntry&) const = default;
};

struct TagSpec {
    std::string name;     // tag name (CDX) or index base name (NTX); stored upper case
    std::string keyExpr;  // as given, e.g. "STR(KUNDEN_NR,6)"
    std::string forExpr;  // empty = every record
    Value::Type keyType = Value::Type::Char;  // type of the key on a blank record
    int valueLen = 0;     // width of the key value on a blank record (text/number width)
    int valueDec = 0;     // decimals of a numeric key
    bool unique = false;
    bool descending = false;
};

struct TagInfo : TagSpec {
    int keyLen = 0;  // stored key length in bytes, fixed by the format
};

class Tag {
public:
    virtual ~Tag() = default;
    virtual const TagInfo& info() const = 0;

    // Stored form of an evaluated key value (text padded with blanks to keyLen).
    virtual std::string encodeKey(const Value& v) const = 0;
    // The same into a reused buffer (navigation evaluates a key on every step).
    virtual void encodeKeyInto(const Value& v, std::string& out) const { out = encodeKey(v); }
    // Form for a seek: a text value is not padded (prefix seek); other types as encodeKey.
    virtual std::string encodeSeekKey(const Value& v) const = 0;

    // Navigation in logical order. A call returns false when there is no such entry.
    virtual bool first(KeyEntry& out) = 0;
    virtual bool last(KeyEntry& out) = 0;
    virtual bool next(KeyEntry& pos) = 0;  // pos names an existing entry; becomes the following one
    virtual bool prev(KeyEntry& pos) = 0;
    // First entry in logical order whose key, compared on key.size() bytes, is not before `key`.
    // The caller checks for an exact match itself (found = entry.key starts with the seek key).
    virtual bool seek(std::string_view key, KeyEntry& out) = 0;
    // Position on an exact (key, recno) entry or, when absent, the entry that would follow it.
    virtual bool seekEntry(const KeyEntry& e, KeyEntry& out) = 0;

    // Places in the order for the browse list's scroll bar, estimated from the path through
    // the tree (O(depth) pages, no record read): a fraction 0 (first entry) to below 1 (last).
    // An entry that is not in the order gets the place it would have. atFraction is the
    // inverse (it positions on the entry whose place contains f); estimatedCount sizes a
    // full subtree from the leftmost path and adds up the rightmost path (exact for a tree
    // of one page and for evenly filled trees).
    virtual double fractionOf(const KeyEntry& e) = 0;
    virtual bool atFraction(double f, KeyEntry& out) = 0;
    virtual uint64_t estimatedCount() = 0;

    // Maintenance; the caller holds the index file's write lock.
    // A unique tag keeps only the first entry of a key: insert returns false when the key exists.
    virtual bool insert(const KeyEntry& e) = 0;
    virtual bool remove(const KeyEntry& e) = 0;  // false when the entry was not there

    // Every entry in logical order (integrity check, dump, counting).
    virtual void forEach(const std::function<bool(const KeyEntry&)>& fn) = 0;
};

class IndexFile {
public:
    virtual ~IndexFile() = default;
    virtual const std::string& path() const = 0;
    virtual std::vector<Tag*> tags() = 0;               // in file order
    virtual Tag* tag(std::string_view name) = 0;         // case-insensitive; nullptr = none

    // Adds a tag (replacing one of the same name) and fills it bottom-up from the entries,
    // given in any order. The caller holds the write lock (or the table exclusively).
    virtual Tag* createTag(const TagSpec& tagSpec, std::vector<KeyEntry> entries) = 0;
    // The same from a sorter made by newSorter() and filled by the caller. A build that fails
    // leaves a tag of that name as it was.
    virtual Tag* createTag(const TagSpec& tagSpec, KeySorter& keys) = 0;
    // A sorter for the keys of such a tag: this file's collation, the tag's duplicate rule,
    // temporary runs beside this file.
    virtual std::unique_ptr<KeySorter> newSorter(const TagSpec& tagSpec) const = 0;
    // Stored key length the format gives a key of this type and width (to encode before creating).
    virtual int keyLenFor(const TagSpec& tagSpec) const = 0;
    virtual std::string encodeKeyFor(const TagSpec& tagSpec, const Value& v) const = 0;
    virtual void encodeKeyInto(const TagSpec& tagSpec, const Value& v, std::string& out) const {
        out = encodeKeyFor(tagSpec, v);
    }
    virtual void removeTag(std::string_view name) = 0;

    // Sharing: writers take the index lock (waiting), change, bump the change counter, flush and
    // unlock. Readers call refresh() before reading: it drops cached pages when the counter moved.
    virtual void lockWrite() = 0;
    virtual void unlockWrite() = 0;
    virtual void refresh() = 0;
    virtual void flush() = 0;
    // The table is open exclusively: only this process changes the file, so pages read once
    // may stay cached (within a memory bound of the format's choosing) instead of being read again.
    virtual void setSoleUse(bool sole) { (void)sole; }

    // Structure check: page pointers in range, keys ordered, counts consistent, no cycle.
    // Returns the problems found (German text), empty when sound.
    virtual std::vector<std::string> checkStructure() = 0;
};

}  // namespace vd::db
