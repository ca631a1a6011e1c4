/*
 * Sorts fixed-width records of key bytes plus record number, in memory while they fit one run and
 * otherwise through sorted runs in a temporary file. Records enter through add(), which spills the
 * open run when it is full; finish() then either sorts the single run in place or writes the rest
 * out and sets up the readers. next() pulls from rawNext(), which walks the memory run, reads the
 * runs in sequence or takes the smallest record from a heap, and drops repeats on the way. Input
 * must be complete before output starts: next() and count() call finish() themselves, and add()
 * throws after it.
 */
#include "data/keysort.h"
#include "data/file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <filesystem>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "data/dberror.h"
#include "data/ntx.h"

namespace vd::db {

namespace {

// Atomic because sorters may be constructed while another thread sets it. A constructor reads it
// once, so a change affects later sorters, not those already running.
std::atomic<size_t> gRunBytes{4u << 20};

// The NTX collation gives every byte its own weight, so it is a permutation of the byte values:
// keys mapped to their ranks sort with memcmp, and map back exactly.
struct NtxRanks {
    // The two tables are inverses: if byte 65 came at place 10 in the order, rank[65] is 10 and
    // byte[10] is 65. add() uses the first and next() the second, so callers get back exactly the
    // bytes they passed.
    unsigned char rank[256];
    unsigned char byte[256];
    NtxRanks() {
        int order[256];
        for (int i = 0; i < 256; ++i) order[i] = i;
        std::sort(order, order + 256, [](int x, int y) {
            char a = char(x), b = char(y);
            return ntxCompare(&a, &b, 1) < 0;
        });
        for (int r = 0; r < 256; ++r) {
            rank[order[r]] = static_cast<unsigned char>(r);
            byte[r] = static_cast<unsigned char>(order[r]);
        }
    }
};
// Built on the first call; C++ makes the initialization of a local static safe between threads.
const NtxRanks& ntxRanks() {
    static const NtxRanks r;
    return r;
}

// Reads eight bytes so that comparing the integers gives the same answer as memcmp on the bytes.
// The bytes 00 00 00 00 00 00 01 02 give 258 on any host. The memcpy allows an unaligned address,
// which records of odd width produce.
uint64_t be64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}
uint32_t be32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}

std::string errText(int e) { return systemErrorText(e); }

}  // namespace

// Replaces whatever the block held, so old pointers into it become invalid. Zero bytes leaves it
// empty with a null data().
void KeySorter::Block::allocate(size_t bytes) {
    release();
    if (bytes == 0) return;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    p_ = static_cast<unsigned char*>(p);
    n_ = bytes;
}

// Resets both fields, so a second call, such as the destructor's after an explicit release, does
// nothing.
void KeySorter::Block::release() {
    if (p_) ::munmap(p_, n_);
    p_ = nullptr;
    n_ = 0;
}

void KeySorter::setDefaultRunBytes(size_t bytes) { gRunBytes = bytes; }
size_t KeySorter::defaultRunBytes() { return gRunBytes; }

KeySorter::KeySorter(int keyLen, KeyOrder order, Dedup dedup, std::string tempDir, size_t runBytes)
    : keyLen_(keyLen),
      width_(size_t(keyLen) + 4),
      order_(order),
      dedup_(dedup),
      tempDir_(std::move(tempDir)),
      runBytes_(runBytes ? runBytes : defaultRunBytes()) {
    // The message uses the member tempDir_ because the parameter has already been moved from.
    if (keyLen < 1) throw DbError(DbErrc::Invalid, tempDir_, "Schlüssellänge " + std::to_string(keyLen) + " nicht möglich");
    // One entry costs its record plus a sort slot. With 10-byte keys that is 14 + 16 = 30 bytes,
    // so 4 MiB holds 139810 entries. The lower bound of 1 keeps a tiny limit workable, since a run
    // must hold at least one record.
    runCap_ = std::max<size_t>(1, runBytes_ / (width_ + sizeof(Slot)));
    // A slot addresses its record with 32 bits.
    runCap_ = std::min<size_t>(runCap_, size_t(UINT32_MAX) / width_);
    prev_.resize(width_);
    cur_.resize(width_);
    key_.resize(size_t(keyLen));
}

KeySorter::~KeySorter() {
    if (fd_ >= 0) ::close(fd_);
}

// Stores the key followed by the record number, high byte first. That layout lets one memcmp over
// width_ bytes order by key and then by record number, which the sort, the merge and the dedup
// rely on.
void KeySorter::add(const char* key, uint32_t recno) {
    if (finished_) throw DbError(DbErrc::Invalid, tempDir_, "interner Fehler: Sortierung schon abgeschlossen");
    // Spilling happens before the new record is stored, so a run that is exactly full at the end
    // of the input stays in memory.
    if (used_ >= runCap_) spill();
    if (!recs_.data()) {
        // Pages the run never reaches are never touched, so a small table costs little.
        recs_.allocate(runCap_ * width_);
        slotMem_.allocate(runCap_ * sizeof(Slot));
        slots_ = reinterpret_cast<Slot*>(slotMem_.data());
    }
    unsigned char* r = recs_.data() + used_ * width_;
    if (order_ == KeyOrder::Ntx) {
        const unsigned char* rank = ntxRanks().rank;
        for (int i = 0; i < keyLen_; ++i) r[i] = rank[static_cast<unsigned char>(key[i])];
    } else {
        std::memcpy(r, key, size_t(keyLen_));
    }
    unsigned char* rn = r + keyLen_;
    rn[0] = uint8_t(recno >> 24);
    rn[1] = uint8_t(recno >> 16);
    rn[2] = uint8_t(recno >> 8);
    rn[3] = uint8_t(recno);
    ++used_;
    // An equal number also clears the flag, because it could be a repeated pair. increasing_
    // covers the whole input, while runIncreasing_ ignores the step from the previous run: records
    // 5, 6 spilled and then 1, 2 leave the second run rising but the input not.
    if (added_ > 0 && recno <= lastRecno_) increasing_ = false;
    if (used_ > 1 && recno <= lastRecno_) runIncreasing_ = false;
    lastRecno_ = recno;
    ++added_;
}

// Sorts the run by its distinct keys when they are few: each key is hashed once, only the
// distinct ones are compared, and the entries are then placed by a counting pass. Long keys
// that share long prefixes (names) would otherwise be compared past the sort slot in the
// record buffer over and over. False when the run has too many distinct keys for it to pay.
bool KeySorter::sortByDistinctKeys() {
    // Each false return comes before slots_ is changed, so sortRun() can still sort the same slots
    // by comparison.
    const size_t n = used_;
    const size_t limit = n / 4;
    // Runs of fewer than 8 entries stop here, as 7 / 4 is 1.
    if (limit < 2) return false;
    const unsigned char* base = recs_.data();
    const size_t w = width_, kl = size_t(keyLen_);
    size_t cap = 16;
    while (cap < 2 * limit) cap <<= 1;
    // The capacity is a power of two, so the mask replaces a modulo. It is at least twice the
    // group limit, so a free place is always left and probing ends: 100 entries give a limit of 25
    // and a table of 64.
    const size_t mask = cap - 1;
    // An entry: hash in the high half, group + 1 in the low half (0 = free).
    hashTab_.assign(cap, 0);
    groupRep_.clear();
    groupOf_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* k = base + i * w;
        uint64_t h = 0x9e3779b97f4a7c15ull ^ kl;
        size_t j = 0;
        for (; j + 8 <= kl; j += 8) {
            uint64_t v;
            std::memcpy(&v, k + j, 8);
            h = (h ^ v) * 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
        // The remaining one to seven bytes are padded with zeros. All keys have the same length,
        // so equal keys still hash alike.
        if (j < kl) {
            uint64_t v = 0;
            std::memcpy(&v, k + j, kl - j);
            h = (h ^ v) * 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
        const uint32_t tag = uint32_t(h >> 32);
        size_t at = size_t(h) & mask;
        for (;;) {
            const uint64_t e = hashTab_[at];
            if (e == 0) {
                if (groupRep_.size() >= limit) return false;
                groupRep_.push_back(uint32_t(i));
                // Storing the group number plus one keeps an entry nonzero even when the tag is 0,
                // so it can't be mistaken for a free place.
                hashTab_[at] = (uint64_t(tag) << 32) | uint32_t(groupRep_.size());
                groupOf_[i] = uint32_t(groupRep_.size() - 1);
                break;
            }
            const uint32_t g = uint32_t(e) - 1;
            // The tag spares most byte comparisons between different keys, but equal tags don't
            // prove equal keys, so the memcmp decides.
            if (uint32_t(e >> 32) == tag && std::memcmp(base + size_t(groupRep_[g]) * w, k, kl) == 0) {
                groupOf_[i] = g;
                break;
            }
            at = (at + 1) & mask;
        }
    }
    const size_t groups = groupRep_.size();
    // Groups in key order; then each group's first place in the run.
    groupOrder_.resize(groups);
    for (size_t g = 0; g < groups; ++g) groupOrder_[g] = uint32_t(g);
    std::sort(groupOrder_.begin(), groupOrder_.end(), [&](uint32_t x, uint32_t y) {
        return std::memcmp(base + size_t(groupRep_[x]) * w, base + size_t(groupRep_[y]) * w, kl) < 0;
    });
    // groupAt_ changes meaning three times: entry count, then first place, then one past the last
    // place once the entries are set. For keys B A B, group 0 is B and group 1 is A; counts 2 and
    // 1 become starts 1 and 0, and finally ends 3 and 1.
    groupAt_.assign(groups + 1, 0);
    for (size_t i = 0; i < n; ++i) ++groupAt_[groupOf_[i]];
    size_t pos = 0;
    for (uint32_t g : groupOrder_) {
        const size_t c = groupAt_[g];
        groupAt_[g] = uint32_t(pos);
        pos += c;
    }
    // Entries of one key keep the order they came in, which is record order when the record
    // numbers came rising.
    sorted_.resize(n);
    // slots_[i] still describes record i here, since sortRun() has just filled the slots in
    // arrival order. Sorting them earlier would pair them with the wrong groups.
    for (size_t i = 0; i < n; ++i) sorted_[groupAt_[groupOf_[i]]++] = slots_[i];
    std::memcpy(slots_, sorted_.data(), n * sizeof(Slot));
    if (!runIncreasing_) {
        size_t from = 0;
        for (uint32_t g : groupOrder_) {
            // groupAt_ now holds the end of the group, and the end of the group before it in key
            // order is its start.
            const size_t to = groupAt_[g];
            if (to - from > 1)
                std::sort(slots_ + from, slots_ + to, [base, w, kl](const Slot& x, const Slot& y) {
                    return be32(base + size_t(x.idx) * w + kl) < be32(base + size_t(y.idx) * w + kl);
                });
            from = to;
        }
    }
    return true;
}

void KeySorter::sortRun() {
    const unsigned char* base = recs_.data();
    const size_t w = width_;
    // Keys often come in key order already (numbers given out in sequence): one look first, and
    // such a run needs no sort slots at all.
    runInOrder_ = true;
    // Compares key and record number together and accepts equal neighbours, so repeated pairs may
    // remain in a run that counts as in order.
    for (size_t i = 1; i < used_ && runInOrder_; ++i)
        runInOrder_ = std::memcmp(base + (i - 1) * w, base + i * w, w) <= 0;
    // The slots are left unset; sortedRec() checks runInOrder_ and goes straight to the records.
    if (runInOrder_) return;
    for (size_t i = 0; i < used_; ++i) {
        const unsigned char* r = base + i * w;
        Slot& slot = slots_[i];
        if (w >= 12) {
            slot.a = be64(r);
            slot.b = be32(r + 8);
        } else {
            // A record shorter than 12 bytes is padded with zeros. All records have the same
            // width, so the padding never decides a comparison.
            unsigned char head[12] = {};
            std::memcpy(head, r, w);
            slot.a = be64(head);
            slot.b = be32(head + 8);
        }
        slot.idx = uint32_t(i);
    }
    // Up to 12 bytes the slot holds the whole record, number included, so the two integers settle
    // the order. Wider records need the bytes from offset 12 on after a tie.
    if (w > 12) {
        auto less = [base, w](const Slot& x, const Slot& y) {
            if (x.a != y.a) return x.a < y.a;
            if (x.b != y.b) return x.b < y.b;
            return std::memcmp(base + size_t(x.idx) * w + 12, base + size_t(y.idx) * w + 12, w - 12) < 0;
        };
        if (!sortByDistinctKeys()) std::sort(slots_, slots_ + used_, less);
    } else {
        std::sort(slots_, slots_ + used_, [](const Slot& x, const Slot& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    }
}

// Tries the caller's directory first and the system's temporary directory second. The error
// reports the last failure if neither works.
void KeySorter::openTemp() {
    namespace fs = std::filesystem;
    std::vector<std::string> dirs;
    if (!tempDir_.empty()) dirs.push_back(tempDir_);
    std::error_code ec;
    fs::path sys = fs::temp_directory_path(ec);
    if (!ec) dirs.push_back(sys.string());
    int lastErr = 0;
    for (const auto& d : dirs) {
        std::string tmpl = d + (d.back() == '/' ? "" : "/") + "vdsortXXXXXX";
        // mkostemp writes the chosen name into tmpl, which the unlink below then needs.
        int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        ::unlink(tmpl.c_str());  // gone with the descriptor, whatever happens
        fd_ = fd;
        return;
    }
    throw DbError(DbErrc::Io, tempDir_, "Hilfsdatei zum Sortieren läßt sich nicht anlegen (" + errText(lastErr) + ")");
}

// Appends at tempEnd_, which moves with the bytes actually written, so a short write goes on where
// it stopped. A write of zero bytes is reported as a full disk, since errno is not set for it.
void KeySorter::writeTemp(const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd_, p, n, off_t(tempEnd_));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            throw DbError(DbErrc::Io, tempDir_, "Hilfsdatei zum Sortieren: Schreiben fehlgeschlagen (" +
                                                    errText(w < 0 ? errno : ENOSPC) + ")");
        p += w;
        n -= size_t(w);
        tempEnd_ += uint64_t(w);
    }
}

void KeySorter::readTemp(uint64_t off, unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::pread(fd_, p, n, off_t(off));
        if (r < 0 && errno == EINTR) continue;
        // End of file before n bytes is an error, as the run's offset and count promised them.
        if (r <= 0)
            throw DbError(DbErrc::Io, tempDir_, "Hilfsdatei zum Sortieren: Lesen fehlgeschlagen (" +
                                                    (r < 0 ? errText(errno) : std::string("Datei zu kurz")) + ")");
        p += r;
        n -= size_t(r);
        off += uint64_t(r);
    }
}

// Sorts the run in memory and writes it to the temporary file.
void KeySorter::spill() {
    if (used_ == 0) return;
    if (fd_ < 0) openTemp();
    sortRun();
    Run run;
    run.off = tempEnd_;
    // Dedup::Key can't take this path: records in order may still repeat a key under different
    // numbers. Dedup::Exact needs rising record numbers to rule out equal neighbours.
    if (runInOrder_ && (dedup_ == Dedup::None || (dedup_ == Dedup::Exact && runIncreasing_))) {
        // Nothing to drop and already in order: the run buffer is the run.
        const unsigned char* base = recs_.data();
        writeTemp(base, used_ * width_);
        run.count = used_;
        run.first.assign(base, base + width_);
        run.last.assign(base + (used_ - 1) * width_, base + used_ * width_);
    } else {
        writeSortedRun(run);
    }
    runs_.push_back(std::move(run));
    // The buffers stay allocated for the next run. increasing_ and lastRecno_ carry on, because
    // they describe the whole input.
    used_ = 0;
    runIncreasing_ = true;
}

// Copies the sorted open run to the temporary file, without the repeats the rule drops.
void KeySorter::writeSortedRun(Run& run) {
    // A whole number of records, so fill meets chunk exactly: with 14-byte records 256 KiB is
    // rounded down to 262136 bytes. A record wider than that gets a chunk of its own size.
    const size_t chunk = std::max<size_t>(width_, (size_t(256) << 10) / width_ * width_);
    out_.resize(chunk);
    size_t fill = 0;
    const unsigned char* last = nullptr;
    for (size_t i = 0; i < used_; ++i) {
        const unsigned char* rec = sortedRec(i);
        // Repeats inside a run go now; the merge drops those across runs.
        if (last && dedup_ != Dedup::None &&
            std::memcmp(last, rec, dedup_ == Dedup::Key ? size_t(keyLen_) : width_) == 0)
            continue;
        // Points into the run buffer, which doesn't move while the run is written. Under
        // Dedup::Key the record kept is the one with the lowest number, since equal keys are
        // sorted by it.
        last = rec;
        if (run.count == 0) run.first.assign(rec, rec + width_);
        std::memcpy(out_.data() + fill, rec, width_);
        fill += width_;
        ++run.count;
        if (fill == chunk) {
            writeTemp(out_.data(), fill);
            fill = 0;
        }
    }
    if (fill) writeTemp(out_.data(), fill);
    if (last) run.last.assign(last, last + width_);
}

void KeySorter::finish() {
    if (finished_) return;
    // Must be set before the rewind() at the end, which throws while the input is open.
    finished_ = true;
    if (runs_.empty()) {
        // The run stays in recs_, from where rawNext() serves it.
        sortRun();
    } else {
        spill();
        // The sort memory goes back before the merge buffers are allocated, so the two don't add
        // up.
        slots_ = nullptr;
        slotMem_.release();
        recs_.release();
        std::vector<unsigned char>().swap(out_);
        std::vector<uint64_t>().swap(hashTab_);
        for (auto* v : {&groupRep_, &groupOf_, &groupOrder_, &groupAt_}) std::vector<uint32_t>().swap(*v);
        std::vector<Slot>().swap(sorted_);
        // The merge reads every run through a buffer of its own; a quarter of a run's memory
        // for all of them reads in large enough pieces.
        readers_.resize(runs_.size());
        // Whole records per reader, at least one. With 4 MiB runs, 10 of them and 14-byte records,
        // each reader gets 1 MiB / 10 / 14 = 7489 records. The next line limits a buffer to about
        // 1 MiB.
        size_t per = std::max<size_t>(1, runBytes_ / 4 / runs_.size() / width_);
        per = std::min<size_t>(per, (size_t(1) << 20) / width_ + 1);
        mergeMem_.allocate(per * width_ * runs_.size());
        for (size_t i = 0; i < readers_.size(); ++i) {
            readers_[i].buf = mergeMem_.data() + i * per * width_;
            readers_[i].cap = per * width_;
        }
    }
    rewind();
}

// Overwrites the reader's buffer, so it may run only when the records in it are used up. False
// means the run is exhausted.
bool KeySorter::refill(Reader& r) {
    if (r.left == 0) return false;
    size_t cap = r.cap / width_;
    size_t n = size_t(std::min<uint64_t>(r.left, cap));
    readTemp(r.next, r.buf, n * width_);
    r.next += n * width_;
    r.left -= n;
    r.pos = 0;
    r.end = n * width_;
    return true;
}

bool KeySorter::heapLess(size_t x, size_t y) const {
    int c = std::memcmp(readers_[x].cur(), readers_[y].cur(), width_);
    // Equal records come from the earlier run first, which makes the merge order definite.
    return c != 0 ? c < 0 : x < y;
}

// Moves entry i down until neither child is smaller, which keeps the smallest current record at
// heap_[0].
void KeySorter::heapDown(size_t i) {
    const size_t n = heap_.size();
    for (;;) {
        size_t l = 2 * i + 1, m = i;
        if (l < n && heapLess(heap_[l], heap_[m])) m = l;
        if (l + 1 < n && heapLess(heap_[l + 1], heap_[m])) m = l + 1;
        if (m == i) return;
        std::swap(heap_[i], heap_[m]);
        i = m;
    }
}

// Resets every reader to the start of its run, so rewind() can repeat the output from the file.
// Runs are chained when the last record of each is not greater than the first of the next;
// equality is fine, as dedup compares neighbours later.
void KeySorter::startMerge() {
    chained_ = true;
    for (size_t i = 1; i < runs_.size() && chained_; ++i)
        chained_ = !runs_[i - 1].last.empty() && !runs_[i].first.empty() &&
                   std::memcmp(runs_[i - 1].last.data(), runs_[i].first.data(), width_) <= 0;
    chainAt_ = 0;
    heap_.clear();
    for (size_t i = 0; i < readers_.size(); ++i) {
        Reader& r = readers_[i];
        r.next = runs_[i].off;
        r.left = runs_[i].count;
        r.pos = r.end = 0;
        if (refill(r)) heap_.push_back(uint32_t(i));
    }
    // Builds the heap from the last parent up to the root.
    for (size_t i = heap_.size() / 2; i-- > 0;) heapDown(i);
}

void KeySorter::rewind() {
    if (!finished_) throw DbError(DbErrc::Invalid, tempDir_, "interner Fehler: Sortierung nicht abgeschlossen");
    memPos_ = 0;
    havePrev_ = false;
    if (!runs_.empty()) startMerge();
}

bool KeySorter::rawNext(const unsigned char*& rec) {
    if (runs_.empty()) {
        if (memPos_ >= used_) return false;
        rec = sortedRec(memPos_++);
        return true;
    }
    if (chained_) {
        while (chainAt_ < readers_.size()) {
            Reader& r = readers_[chainAt_];
            if (r.pos < r.end || refill(r)) {
                rec = r.cur();  // stays in the buffer until the next call
                r.pos += width_;
                return true;
            }
            ++chainAt_;
        }
        return false;
    }
    if (heap_.empty()) return false;
    uint32_t top = heap_[0];
    Reader& r = readers_[top];
    // Copied out first, because the refill below may overwrite the buffer the record lies in.
    std::memcpy(cur_.data(), r.cur(), width_);
    r.pos += width_;
    if (r.pos >= r.end && !refill(r)) {
        // An exhausted run leaves the heap: the last entry takes the root's place and is sifted
        // down. Otherwise the same reader stays at the root with its next, not smaller record.
        heap_[0] = heap_.back();
        heap_.pop_back();
    }
    if (!heap_.empty()) heapDown(0);
    rec = cur_.data();
    return true;
}

// Records that came with strictly rising numbers hold no repeated pair to drop.
bool KeySorter::dedupOnOutput() const {
    return dedup_ == Dedup::Key || (dedup_ == Dedup::Exact && !increasing_);
}

bool KeySorter::skipByDedup(const unsigned char* rec) const {
    if (!havePrev_) return false;
    // Equal records are neighbours in the output, so one remembered record is enough.
    return std::memcmp(prev_.data(), rec, dedup_ == Dedup::Key ? size_t(keyLen_) : width_) == 0;
}

bool KeySorter::next(const char*& key, uint32_t& recno) {
    if (!finished_) finish();
    const unsigned char* rec;
    if (!dedupOnOutput()) {
        if (!rawNext(rec)) return false;
    } else {
        do {
            if (!rawNext(rec)) return false;
        } while (skipByDedup(rec));
        // Kept as a copy because rec may point into a read buffer that the next call refills.
        std::memcpy(prev_.data(), rec, width_);
        havePrev_ = true;
    }
    recno = be32(rec + keyLen_);
    if (order_ == KeyOrder::Ntx) {
        const unsigned char* byte = ntxRanks().byte;
        for (int i = 0; i < keyLen_; ++i) key_[size_t(i)] = char(byte[rec[i]]);
        key = key_.data();
    } else {
        // No copy is made here: the key points into a run or merge buffer, hence its validity
        // until the following call.
        key = reinterpret_cast<const char*>(rec);
    }
    return true;
}

// When repeats must be dropped on output, this reads everything through once and rewinds, so a
// reading already under way starts again. Entries (A,1), (A,2), (B,3) count 2 under Dedup::Key.
// The result is cached.
uint64_t KeySorter::count() {
    if (!finished_) finish();
    if (counted_) return count_;
    if (!dedupOnOutput()) {
        count_ = added_;
    } else {
        rewind();
        const char* k;
        uint32_t r;
        count_ = 0;
        while (next(k, r)) ++count_;
        rewind();
    }
    counted_ = true;
    return count_;
}

}  // namespace vd::db
