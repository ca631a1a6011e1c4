/*
 * Owns one POSIX file descriptor for positioned reads, writes and byte-range locks. open and
 * create return a File that holds the descriptor, a move passes it on, and close or the destructor
 * ends it. Each transfer carries its own offset, so no file position is shared between calls.
 * Failures in opening, sizing, reading, writing, truncating and locking become a DbError with the
 * path and a German text. The three lock methods all go through setLock.
 */
#include "data/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "data/dberror.h"

namespace vd::db {

namespace {
std::string errnoText(int e) { return systemErrorText(e); }
}  // namespace

File::~File() { close(); }

// The source gives up its descriptor (-1), otherwise its destructor would close the file under the
// new owner.
File::File(File&& o) noexcept : fd_(o.fd_), readOnly_(o.readOnly_), path_(std::move(o.path_)) { o.fd_ = -1; }

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        // The descriptor held so far must be closed before it is overwritten, or it would leak;
        // the self-check above keeps that from closing the file being moved.
        close();
        fd_ = o.fd_;
        readOnly_ = o.readOnly_;
        path_ = std::move(o.path_);
        o.fd_ = -1;
    }
    return *this;
}

std::string systemErrorText(int e) {
    switch (e) {
    case EACCES:
    case EPERM: return "keine Berechtigung";
    case ENOENT: return "Datei oder Verzeichnis nicht gefunden";
    case ENOTDIR: return "ein Teil des Pfades ist kein Verzeichnis";
    case EISDIR: return "ist ein Verzeichnis";
    case ENOSPC: return "kein Platz mehr auf dem Datenträger";
    case EDQUOT: return "Speicherkontingent erschöpft";
    case EROFS: return "Datenträger ist schreibgeschützt";
    case EIO: return "Ein-/Ausgabefehler des Datenträgers";
    case EMFILE:
    case ENFILE: return "zu viele offene Dateien";
    case ENAMETOOLONG: return "Dateiname zu lang";
    case EEXIST: return "Datei gibt es schon";
    case EBUSY: return "Datei wird benutzt";
    case EFBIG: return "Datei zu groß";
    case ENOLCK: return "keine Sperren mehr verfügbar";
    case EAGAIN: return "vorübergehend nicht möglich";
    case ENOMEM: return "zu wenig Arbeitsspeicher";
    case EINVAL: return "ungültiger Aufruf";
    case ELOOP: return "zu viele symbolische Verweise";
    case ESTALE: return "Netzlaufwerk-Datei nicht mehr gültig";
    // A number without its own text stays identifiable: 200 gives "Systemfehler 200".
    default: return "Systemfehler " + std::to_string(e);
    }
}

File File::open(const std::string& path, Mode mode) {
    File f;
    f.path_ = path;
    f.readOnly_ = mode == Mode::ReadOnly;
    // O_CLOEXEC keeps the descriptor, and with it the OFD locks, from living on in a program
    // started by exec.
    f.fd_ = ::open(path.c_str(), (f.readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (f.fd_ < 0) {
        // errno is saved first because building the message strings may change it.
        int e = errno;
        throw DbError(e == ENOENT ? DbErrc::NotFound : DbErrc::Io, path,
                      e == ENOENT                  ? "Datei nicht gefunden"
                      : e == EACCES || e == EPERM ? std::string("Keine Berechtigung, die Datei zu ") +
                                                        (f.readOnly_ ? "lesen" : "lesen und zu schreiben")
                                                  : "Datei läßt sich nicht öffnen (" + errnoText(e) + ")");
    }
    return f;
}

File File::create(const std::string& path) {
    File f;
    f.path_ = path;
    // Mode 0666 is still narrowed by the umask. readOnly_ keeps its default false, which matches
    // O_RDWR.
    f.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (f.fd_ < 0) throw DbError(DbErrc::Io, path, "Datei läßt sich nicht anlegen (" + errnoText(errno) + ")");
    return f;
}

uint64_t File::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw DbError(DbErrc::Io, path_, "Dateigröße nicht lesbar (" + errnoText(errno) + ")");
    return static_cast<uint64_t>(st.st_size);
}

size_t File::readAt(uint64_t off, void* buf, size_t len) const {
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < len) {
        // pread may deliver less than asked, so the loop continues behind what it has: after 300
        // of 1000 bytes it asks for 700 at off + 300.
        ssize_t n = ::pread(fd_, p + done, len - done, static_cast<off_t>(off + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw DbError(DbErrc::Io, path_, "Lesefehler (" + errnoText(errno) + ")");
        }
        // Zero bytes means end of file; the caller sees it as a count below len.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void File::readExact(uint64_t off, void* buf, size_t len) const {
    if (readAt(off, buf, len) != len)
        throw DbError(DbErrc::Corrupt, path_, "Datei zu kurz (Position " + std::to_string(off) + ")");
}

void File::writeAt(uint64_t off, const void* buf, size_t len) {
    size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < len) {
        // Partial writes continue at the first unwritten byte. Writing beyond the end enlarges the
        // file, and a gap left in between reads as zeros.
        ssize_t n = ::pwrite(fd_, p + done, len - done, static_cast<off_t>(off + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw DbError(DbErrc::Io, path_, "Schreibfehler (" + errnoText(errno) + ")");
        }
        done += static_cast<size_t>(n);
    }
}

// Sets the length in both directions: a len above the current size extends the file with zero
// bytes.
void File::truncate(uint64_t len) {
    if (::ftruncate(fd_, static_cast<off_t>(len)) != 0)
        throw DbError(DbErrc::Io, path_, "Datei läßt sich nicht kürzen (" + errnoText(errno) + ")");
}

void File::sync() {
    if (fd_ >= 0) ::fdatasync(fd_);
}

void File::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second close, or the destructor after an explicit close, do nothing.
        fd_ = -1;
    }
}

namespace {
// Returns false only for a conflict when wait is false; other failures throw, apart from the
// retried ones. A len of 0 would mean "from off to the end, however far the file grows".
bool setLock(int fd, short type, uint64_t off, uint64_t len, bool wait, const std::string& path) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    // OFD lock commands require l_pid to be 0 and fail with EINVAL otherwise.
    fl.l_pid = 0;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        // A signal can interrupt the wait; the request is simply made again.
        if (errno == EINTR) continue;
        if (!wait && (errno == EAGAIN || errno == EACCES)) return false;
        if (wait && errno == EDEADLK) {  // the kernel saw a possible deadlock: back off and retry
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        throw DbError(DbErrc::Io, path, "Sperre nicht möglich (" + errnoText(errno) + ")");
    }
}
}  // namespace

bool File::tryLock(uint64_t off, uint64_t len, bool exclusive) {
    // A read-only descriptor cannot take a write lock; shared locks still work.
    return setLock(fd_, exclusive && !readOnly_ ? F_WRLCK : F_RDLCK, off, len, false, path_);
}

void File::lock(uint64_t off, uint64_t len, bool exclusive) {
    // The result can be dropped: with wait set, setLock either returns true or throws.
    setLock(fd_, exclusive && !readOnly_ ? F_WRLCK : F_RDLCK, off, len, true, path_);
}

void File::unlock(uint64_t off, uint64_t len) { setLock(fd_, F_UNLCK, off, len, false, path_); }

}  // namespace vd::db
