#pragma once
// A file of the data directory: positioned reads and writes plus open-file-description locks.
// OFD locks belong to the open file description, not the process, so a second open of the same
// file in this process neither shares nor drops them when it closes.
#include <cstdint>
#include <string>
#include <string_view>

namespace vd::db {

// German text of a system error number (the system's own texts are English).
std::string systemErrorText(int err);

class File {
public:
    enum class Mode { ReadOnly, ReadWrite };
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& o) noexcept;
    File& operator=(File&& o) noexcept;

    // Throws DbError (NotFound / Io) naming the file.
    static File open(const std::string& path, Mode mode);
    // Creates or truncates.
    static File create(const std::string& path);

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    bool readOnly() const { return readOnly_; }

    uint64_t size() const;
    // Reads up to len bytes; returns how many were read (short at end of file).
    size_t readAt(uint64_t off, void* buf, size_t len) const;
    // Reads exactly len bytes or throws Corrupt ("Datei zu kurz").
    void readExact(uint64_t off, void* buf, size_t len) const;
    void writeAt(uint64_t off, const void* buf, size_t len);
    void truncate(uint64_t len);
    void sync();  // fdatasync
    void close();

    // Byte-range locks. try* return false when another holder conflicts; lock* wait.
    bool tryLock(uint64_t off, uint64_t len, bool exclusive);
    void lock(uint64_t off, uint64_t len, bool exclusive);
    void unlock(uint64_t off, uint64_t len);

private:
    int fd_ = -1;
    bool readOnly_ = false;
    std::string path_;
};

// Lock offsets of the two schemes. CDX tables: FoxPro (record n at 0x7FFFFFFE - n, header at
// 0x7FFFFFFE). NTX tables: Clipper (1,000,000,000 + n, file lock over the whole range).
// The open marker lies outside both ranges: shared opens hold it shared, exclusive opens
// exclusively, so the two refuse each other across processes.
namespace lockofs {
constexpr uint64_t kFoxHeader = 0x7FFFFFFEull;
constexpr uint64_t foxRecord(uint32_t recno) { return 0x7FFFFFFEull - recno; }
constexpr uint64_t kClipperBase = 1000000000ull;
constexpr uint64_t clipperRecord(uint32_t recno) { return kClipperBase + recno; }
constexpr uint64_t kOpenMarker = 0x100000000ull;  // above 4 GiB: never file data
// Held by a writer from the first byte of a change to its last key (see docs/crash-safety.md);
// readers wait on it shared when a record and its key disagree.
constexpr uint64_t kChangeLock = 0x100000001ull;
// Index files: the writer lock of a CDX lies at 0x7FFFFFFE, of an NTX at 1,000,000,000.
constexpr uint64_t kCdxLock = 0x7FFFFFFEull;
constexpr uint64_t kNtxLock = 1000000000ull;
}  // namespace lockofs

}  // namespace vd::db
