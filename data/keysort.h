#pragma once
// Sorting the keys of a bulk index build in bounded memory. Keys collect in a run of capped
// size; a full run is sorted and written to a temporary file beside the index, and at the end
// the runs are merged. A table whose keys fit in one run never touches the disk.
//
// Entries are fixed-width (key bytes + record number) and come out ordered by key in the
// index's collation, then by record number.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vd::db {

enum class KeyOrder : uint8_t {
    Bytes,  // unsigned bytes (CDX)
    Ntx,    // the NTX letter collation (ntxCompare)
};

class KeySorter {
public:
    enum class Dedup : uint8_t {
        None,   // every entry comes out
        Exact,  // a repeated (key, record) pair comes out once
        Key,    // only the first entry (lowest record number) of each key
    };

    // runBytes 0: the process default (setDefaultRunBytes).
    KeySorter(int keyLen, KeyOrder order, Dedup dedup, std::string tempDir, size_t runBytes = 0);
    ~KeySorter();
    KeySorter(const KeySorter&) = delete;
    KeySorter& operator=(const KeySorter&) = delete;

    int keyLen() const { return keyLen_; }
    KeyOrder order() const { return order_; }

    // `key` has exactly keyLen bytes. Throws DbError(Io) when a run cannot be written.
    void add(const char* key, uint32_t recno);
    void add(std::string_view key, uint32_t recno) { add(key.data(), recno); }
    uint64_t added() const { return added_; }

    // Ends the input. Afterwards next() yields the entries in order; `key` stays valid until
    // the following call.
    void finish();
    bool next(const char*& key, uint32_t& recno);
    void rewind();
    // Entries next() yields in all (may read them through once; call before next()).
    uint64_t count();
    size_t runs() const { return runs_.size(); }  // runs on disk; 0 = sorted in memory

    // Memory of one run (keys plus sort slots); tests make it tiny to force several runs.
    static void setDefaultRunBytes(size_t bytes);
    static size_t defaultRunBytes();

private:
    struct Slot {
        uint64_t a;    // record bytes 0..7, big-endian
        uint32_t b;    // record bytes 8..11
        uint32_t idx;  // record position in the run buffer
    };
    struct Run {
        uint64_t off = 0, count = 0;
        std::vector<unsigned char> first, last;  // its first and last record
    };
    struct Reader {
        uint64_t next = 0, left = 0;  // file offset and records not yet read
        unsigned char* buf = nullptr;
        size_t cap = 0;               // bytes, whole records
        size_t pos = 0, end = 0;
        const unsigned char* cur() const { return buf + pos; }
    };
    // Memory of its own from the system, handed back whole when freed (heap memory would stay
    // with the process after a large build).
    class Block {
    public:
        Block() = default;
        ~Block() { release(); }
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        void allocate(size_t bytes);
        void release();
        unsigned char* data() const { return p_; }
        size_t size() const { return n_; }

    private:
        unsigned char* p_ = nullptr;
        size_t n_ = 0;
    };

    void sortRun();
    // The i-th record of the sorted open run.
    const unsigned char* sortedRec(size_t i) const {
        return recs_.data() + (runInOrder_ ? i : size_t(slots_[i].idx)) * width_;
    }
    bool sortByDistinctKeys();
    void spill();
    void writeSortedRun(Run& run);
    void openTemp();
    void writeTemp(const unsigned char* p, size_t n);
    void readTemp(uint64_t off, unsigned char* p, size_t n);
    bool refill(Reader& r);
    bool rawNext(const unsigned char*& rec);
    bool heapLess(size_t x, size_t y) const;
    void heapDown(size_t i);
    void startMerge();
    bool keep(const unsigned char* rec);
    bool dedupOnOutput() const;
    bool skipByDedup(const unsigned char* rec) const;

    const int keyLen_;
    const size_t width_;  // keyLen + 4
    const KeyOrder order_;
    const Dedup dedup_;
    const std::string tempDir_;
    const size_t runBytes_;
    size_t runCap_;  // entries per run

    Block recs_;       // records of the open run
    Block slotMem_;    // their sort slots
    Slot* slots_ = nullptr;
    size_t used_ = 0;  // records in the open run
    Block mergeMem_;   // read buffers of the runs
    uint64_t added_ = 0;
    uint32_t lastRecno_ = 0;
    bool increasing_ = true;  // records came in strictly rising order (no repeated pairs)
    bool runIncreasing_ = true;  // the same for the open run
    bool runInOrder_ = false;    // the sorted open run is in the order it came: no slots used
    // Scratch of the sort by distinct keys, kept from run to run.
    std::vector<uint64_t> hashTab_;
    std::vector<uint32_t> groupRep_, groupOf_, groupOrder_, groupAt_;
    std::vector<Slot> sorted_;
    bool finished_ = false;

    int fd_ = -1;
    uint64_t tempEnd_ = 0;
    std::vector<Run> runs_;
    std::vector<unsigned char> out_;  // write buffer of a spill

    // Output.
    size_t memPos_ = 0;
    std::vector<Reader> readers_;
    std::vector<uint32_t> heap_;
    // Runs that follow each other in order (keys that came sorted, as numbers given out in
    // sequence) are read one after the other instead of merged.
    bool chained_ = false;
    size_t chainAt_ = 0;
    std::vector<unsigned char> prev_;  // last record handed out (dedup)
    bool havePrev_ = false;
    std::vector<unsigned char> cur_;   // current merged record
    std::string key_;                  // key handed out (NTX: mapped back)
    bool counted_ = false;
    uint64_t count_ = 0;
};

}  // namespace vd::db
