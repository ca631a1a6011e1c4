#pragma once
// An import file read in windows instead of as a whole: the readers go over it more than once
// and come back to what they indexed, so their memory is the window's, not the file's.
#include <cstdint>
#include <string>
#include <string_view>

namespace vd::xch {

class InputBytes {
public:
    // Bytes the caller holds, read in place.
    explicit InputBytes(std::string_view bytes);
    // A file, read window bytes at a time (a pipe is read whole); throws std::runtime_error
    // (German) when it cannot be opened.
    static InputBytes file(const std::string& path, size_t window = 256 * 1024);
    InputBytes(InputBytes&& o) noexcept;
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    InputBytes& operator=(InputBytes&&) = delete;
    ~InputBytes();

    uint64_t size() const { return size_; }
    // The bytes from off up to the end of the window holding it; empty only at the end. Throws
    // std::runtime_error (German) when the file is no longer what it was when it was opened.
    std::string_view from(uint64_t off);
    // Forgets the window: the next read comes from the file again, so that a second pass sees
    // a change made since the first.
    void rewind();
    // Up to n bytes from off on, across windows.
    std::string bytes(uint64_t off, size_t n);
    // The same check on its own: size and time of change as when it was opened.
    void checkUnchanged() const;
    // What a reader throws when what it reads again is not what it read before.
    [[noreturn]] void changed() const;

private:
    InputBytes() = default;

    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    int64_t mtimeNs_ = 0;
    size_t window_ = 0;
    std::string_view mem_;  // the whole input in memory, or the window of the file
    uint64_t memStart_ = 0;
    std::string buf_;
    bool owned_ = false;  // the whole input in buf_ (a pipe)
};

// A hash of the bytes a reader takes in, to tell on a second reading whether they are the same.
constexpr uint64_t kBytesHashStart = 14695981039346656037ull;
inline uint64_t bytesHash(uint64_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * 1099511628211ull; }

// Everything left to read from fd; throws std::runtime_error (German, naming path) on failure.
std::string readWhole(int fd, const std::string& path);

// The German text of an input (a file, a table) changed while it was imported.
std::string changedDuringImport(const std::string& what);

}  // namespace vd::xch
