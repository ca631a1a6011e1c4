/*
 * Writes files so that a reader sees either the old content or the new, and reads whole ones:
 * bytes go to a temporary file beside the target, which commit() syncs, closes and renames over
 * it. Call write() as often as needed, then commit() once; after that fd_ is -1 and neither may be
 * called again.
 */
#include "exchange/filewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "exchange/fileread.h"

namespace vd::xch {

namespace {
std::runtime_error writeError(const std::string& path, int err) {
    return std::runtime_error("Die Datei " + path + " konnte nicht geschrieben werden (" + std::strerror(err) + ").");
}
}  // namespace

FileReplacing::FileReplacing(const std::string& path) : path_(path), tmp_(path + ".vdtmp" + std::to_string(::getpid())) {
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw writeError(path_, errno);
}

FileReplacing::~FileReplacing() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(tmp_.c_str());
    }
}

// write(2) may take fewer bytes than offered, so the loop goes on at done: of 10 bytes with 4
// taken, the next call offers 6.
void FileReplacing::write(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw writeError(path_, errno);
        }
        done += static_cast<size_t>(n);
    }
}

void FileReplacing::commit() {
    const int fd = fd_;
    // Cleared first, so that the destructor leaves the descriptor to this method.
    fd_ = -1;
    if (::fsync(fd) != 0) {
        // Saved because close() and unlink() can overwrite errno.
        int e = errno;
        ::close(fd);
        ::unlink(tmp_.c_str());
        throw writeError(path_, e);
    }
    if (::close(fd) != 0 || ::rename(tmp_.c_str(), path_.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp_.c_str());
        throw writeError(path_, e);
    }
}

void writeFileReplacing(const std::string& path, const std::string& bytes) {
    FileReplacing f(path);
    f.write(bytes);
    f.commit();
}

std::string readWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Die Datei " + path + " kann nicht gelesen werden (" + std::strerror(errno) + ").");
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    return readWhole(fd, path);
}

}  // namespace vd::xch
