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
    // A file; throws std::runtime_error (German) when it cannot be opened.
    static InputBytes file(const std::string& path);
    InputBytes(InputBytes&& o) noexcept;
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    InputBytes& operator=(InputBytes&&) = delete;
    ~InputBytes();

    uint64_t size() const { return size_; }
    // The bytes from off up to the end of the window holding it; empty only at the end. Throws
    // std::runtime_error (German) when the file is no longer what it was when it was opened.
    std::string_view from(uint64_t off);
    // The same check on its own: size and time of change as when it was opened.
    void checkUnchanged() const;

private:
    InputBytes() = default;
    [[noreturn]] void changed() const;

    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    int64_t mtimeNs_ = 0;
    uint64_t inode_ = 0;
    std::string_view mem_;  // the whole input in memory, or the window of the file
    uint64_t memStart_ = 0;
    std::string buf_;
};

// Byte loop over everything from off to the end, a window at a time: f(view) for each.
template <class F>
void forEachWindow(InputBytes& in, uint64_t off, F&& f) {
    for (std::string_view w; !(w = in.from(off)).empty(); off += w.size()) f(w);
}

}  // namespace vd::xch
