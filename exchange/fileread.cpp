/*
 * Gives import code access by offset to input that is either held in memory or read from a regular
 * file through a window. from() returns a view and refills the window with pread when needed;
 * bytes() joins such views into a copy. Size and modification time are noted on opening and
 * compared before each refill, so a file changed meanwhile ends in an exception instead of mixed
 * content. A negative fd_ marks input in memory.
 */
#include "exchange/fileread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vd::xch {

namespace {

constexpr size_t kJump = 8 * 1024;

int64_t mtimeOf(const struct stat& st) { return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

}  // namespace

// Only a view is kept, so the caller's bytes must outlive this object.
InputBytes::InputBytes(std::string_view bytes) : size_(bytes.size()), mem_(bytes) {}

std::string readWhole(int fd, const std::string& path) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("Die Datei " + path + " kann nicht gelesen werden (" + std::strerror(errno) + ").");
        if (n == 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

std::string changedDuringImport(const std::string& what) {
    return what + " wurde während des Imports geändert. Übernommen ist, was bis dahin gelesen war; ein neuer "
                  "Import ergänzt nur, was noch fehlt.";
}

InputBytes InputBytes::file(const std::string& path, size_t window) {
    InputBytes in;
    in.path_ = path;
    in.window_ = std::max<size_t>(window, 1);
    in.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd_ < 0) throw std::runtime_error("Die Datei " + path + " kann nicht gelesen werden (" + std::strerror(errno) + ").");
    // The object already owns the descriptor here, so its destructor closes it if one of the calls
    // below throws.
    struct stat st {};
    if (::fstat(in.fd_, &st) != 0)
        throw std::runtime_error("Die Datei " + path + " kann nicht gelesen werden (" + std::strerror(errno) + ").");
    if (!S_ISREG(st.st_mode)) {
        // A pipe cannot be read twice: it is held in memory as a whole, as it always was.
        in.buf_ = readWhole(in.fd_, path);
        ::close(in.fd_);
        in.fd_ = -1;
        in.owned_ = true;
        in.size_ = in.buf_.size();
        in.mem_ = in.buf_;
        return in;
    }
    in.size_ = static_cast<uint64_t>(st.st_size);
    in.mtimeNs_ = mtimeOf(st);
    return in;
}

InputBytes::InputBytes(InputBytes&& o) noexcept
    : path_(std::move(o.path_)), fd_(o.fd_), size_(o.size_), mtimeNs_(o.mtimeNs_), window_(o.window_),
      mem_(o.mem_), memStart_(o.memStart_), buf_(std::move(o.buf_)), owned_(o.owned_) {
    // Leaves the source without a descriptor, so that its destructor does not close the one taken
    // over here. A file window is dropped below and read again on demand.
    o.fd_ = -1;
    // A view into the buffer may have pointed into the moved-from object's own storage.
    if (fd_ >= 0) mem_ = {};
    if (owned_) mem_ = buf_;
}

InputBytes::~InputBytes() {
    if (fd_ >= 0) ::close(fd_);
}

void InputBytes::changed() const {
    throw std::runtime_error(changedDuringImport(path_.empty() ? std::string("Die Eingabe") : "Die Datei " + path_));
}

void InputBytes::checkUnchanged() const {
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size) != size_ || mtimeOf(st) != mtimeNs_) changed();
}

std::string_view InputBytes::from(uint64_t off) {
    // The view may end before the input does, and for a file it holds only until the next refill.
    // Empty means the end was reached.
    if (off >= size_) return {};
    if (fd_ < 0) return mem_.substr(off);
    if (off >= memStart_ && off < memStart_ + mem_.size()) return mem_.substr(off - memStart_);
    checkUnchanged();
    // A jump (the rows of an address far apart) reads little; reading on from the window's end
    // doubles what is read up to the whole window.
    const bool onward = off == memStart_ + mem_.size();
    // After rewind() a read from 0 fetches 8 KiB, the next one at 8192 fetches 16 KiB, then 32
    // KiB, up to window_ or the end of the file.
    const size_t step = onward ? std::max(kJump, 2 * mem_.size()) : kJump;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(std::min(window_, step), size_ - off));
    buf_.resize(window_);
    size_t got = 0;
    while (got < want) {
        ssize_t n = ::pread(fd_, buf_.data() + got, want - got, static_cast<off_t>(off + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw std::runtime_error("Die Datei " + path_ + " kann nicht gelesen werden (" + std::strerror(errno) + ").");
        if (n == 0) changed();  // shorter than it was
        got += static_cast<size_t>(n);
    }
    memStart_ = off;
    mem_ = std::string_view(buf_.data(), want);
    return mem_;
}

}  // namespace vd::xch

namespace vd::xch {

// Dropping the window makes the next from() compare the file again and start with a small read.
void InputBytes::rewind() {
    if (fd_ < 0) return;
    mem_ = {};
    memStart_ = 0;
}

std::string InputBytes::bytes(uint64_t off, size_t n) {
    std::string out;
    // One view may stop at the window's edge, so the loop goes on from there. The result is
    // shorter than n only at the end of the input.
    while (out.size() < n) {
        std::string_view w = from(off + out.size());
        if (w.empty()) break;
        out.append(w.substr(0, n - out.size()));
    }
    return out;
}

}  // namespace vd::xch
