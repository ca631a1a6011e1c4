#include "data/reorgjournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "data/dberror.h"
#include "data/journal.h"

namespace vd::db {

namespace {

// Layout: "VDRJ", phase (1), body length (4), body: the archive being written, then one line
// per move "staged<TAB>live".
constexpr size_t kHead = 9;
constexpr char kBuilding = 'B', kRenaming = 'R';
// Byte 0 is held by the live run; recoverers queue on byte 1, so two of them never work at once.
constexpr uint64_t kRunLock = 0, kRecoverLock = 1;

std::string withSlash(std::string d) {
    if (d.empty()) d = ".";
    if (d.back() != '/') d += '/';
    return d;
}

bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

void syncDir(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void put32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string encodeBody(const std::string& archiveTmp, const std::vector<ReorgMove>& moves) {
    std::string b = archiveTmp + '\n';
    for (const auto& m : moves) b += m.staged + '\t' + m.live + '\n';
    return b;
}

// A plain file name: nothing the journal names may point outside its folder.
bool plainName(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

struct Decoded {
    bool ok = false;
    char phase = 0;
    std::string archiveTmp;
    std::vector<ReorgMove> moves;
};

Decoded decode(const File& f) {
    Decoded d;
    unsigned char h[kHead];
    if (f.readAt(0, h, kHead) != kHead || std::memcmp(h, "VDRJ", 4) != 0) return d;
    const uint32_t len = get32(h + 5);
    if (len > (1u << 20)) return d;
    std::string body(len, '\0');
    if (f.readAt(kHead, body.data(), len) != len) return d;
    d.phase = char(h[4]);
    size_t s = 0;
    bool first = true;
    while (s < body.size()) {
        size_t e = body.find('\n', s);
        if (e == std::string::npos) e = body.size();
        const std::string line = body.substr(s, e - s);
        s = e + 1;
        if (first) {
            d.archiveTmp = line;
            first = false;
            continue;
        }
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) return d;
        ReorgMove m{line.substr(0, tab), line.substr(tab + 1)};
        if (!plainName(m.staged) || !plainName(m.live)) return d;
        d.moves.push_back(std::move(m));
    }
    d.ok = d.phase == kBuilding || d.phase == kRenaming;
    return d;
}

// Only a partial archive of the run ("SichNNN.zip.neu" in the data directory or its folder
// "Sicherungen") is ever removed by a journal.
bool isArchiveTmp(const std::string& dir, const std::string& p) {
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return false;
    const std::string name = p.substr(slash + 1);
    // The journal's path and the opener's may be spelled differently (relative, "//").
    std::error_code e1, e2, e3;
    const auto folder = std::filesystem::weakly_canonical(p.substr(0, slash), e1);
    const auto home = std::filesystem::weakly_canonical(dir, e2);
    const auto backups = std::filesystem::weakly_canonical(dir + "Sicherungen", e3);
    if (e1 || e2 || (folder != home && (e3 || folder != backups))) return false;
    return name.size() == 15 && name.compare(name.size() - 8, 8, ".zip.neu") == 0 &&
           (name.rfind("Sich", 0) == 0 || name.rfind("SICH", 0) == 0 || name.rfind("sich", 0) == 0) &&
           name.find_first_not_of("0123456789", 4) == 7;
}

void removeStaging(const std::string& dir, const std::string& archiveTmp) {
    std::error_code ec;
    std::filesystem::remove_all(dir + kReorgStaging, ec);
    if (ec) throw DbError(DbErrc::Io, dir + kReorgStaging, "Ordner läßt sich nicht entfernen: " + ec.message());
    if (isArchiveTmp(dir, archiveTmp)) ::unlink(archiveTmp.c_str());
}

void renameAll(const std::string& dir, const std::vector<ReorgMove>& moves) {
    const std::string staging = dir + kReorgStaging + "/";
    bool first = true;
    for (const auto& m : moves) {
        const std::string src = staging + m.staged;
        if (!exists(src)) continue;  // moved before the run (or its last recovery) died
        if (::rename(src.c_str(), (dir + m.live).c_str()) != 0)
            throw DbError(DbErrc::Io, dir + m.live, "läßt sich nicht ersetzen: " + systemErrorText(errno));
        if (first) testhook::at("reorg:rename");
        first = false;
    }
    syncDir(dir);
}

}  // namespace

ReorgJournal::~ReorgJournal() = default;

void ReorgJournal::begin(const std::string& dirArg, const std::string& archiveTmp) {
    dir_ = withSlash(dirArg);
    archiveTmp_ = archiveTmp;
    moves_.clear();
    const std::string path = dir_ + kReorgJournal;
    const std::string tmp = path + ".neu";
    File f = File::create(tmp);
    if (!f.tryLock(kRunLock, 1, true)) throw DbError(DbErrc::Locked, tmp, "wird schon benutzt");
    const std::string body = encodeBody(archiveTmp_, {});
    std::string buf(kHead, '\0');
    std::memcpy(buf.data(), "VDRJ", 4);
    buf[4] = kBuilding;
    put32(buf.data() + 5, uint32_t(body.size()));
    buf += body;
    f.writeAt(0, buf.data(), buf.size());
    f.sync();
    // Complete before it has its name: a recoverer never sees half a journal.
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        throw DbError(DbErrc::Io, path, "läßt sich nicht anlegen: " + systemErrorText(errno));
    syncDir(dir_);
    file_ = std::move(f);
}

void ReorgJournal::commit(const std::vector<ReorgMove>& moves) {
    moves_ = moves;
    const std::string body = encodeBody(archiveTmp_, moves_);
    char len[4];
    put32(len, uint32_t(body.size()));
    // The body first, the phase last: a run killed in between is still only building.
    file_.writeAt(kHead, body.data(), body.size());
    file_.writeAt(5, len, 4);
    file_.sync();
    const char phase = kRenaming;
    file_.writeAt(4, &phase, 1);
    file_.sync();
    testhook::at("reorg:commit");
}

void ReorgJournal::finish() {
    renameAll(dir_, moves_);
    removeStaging(dir_, archiveTmp_);
    ::unlink((dir_ + kReorgJournal).c_str());
    syncDir(dir_);
    file_.close();
}

void ReorgJournal::rollBack() {
    if (!file_.isOpen()) return;
    removeStaging(dir_, archiveTmp_);
    ::unlink((dir_ + kReorgJournal).c_str());
    syncDir(dir_);
    file_.close();
}

void recoverReorg(const std::string& dirArg) {
    const std::string dir = withSlash(dirArg);
    const std::string path = dir + kReorgJournal;
    if (!exists(path)) return;
    File f;
    try {
        f = File::open(path, File::Mode::ReadWrite);
    } catch (const DbError& e) {
        if (!exists(path)) return;  // finished meanwhile
        // Without write permission: a run that was still building never touched the live
        // files, so a reader may go on; half renamed, the tables are not to be read.
        try {
            if (decode(File::open(path, File::Mode::ReadOnly)).phase == kBuilding) return;
        } catch (const DbError&) {
        }
        throw DbError(DbErrc::Io, path,
                      "Eine abgebrochene Reorganisation läßt sich nicht abschließen: " + e.reason());
    }
    f.lock(kRecoverLock, 1, true);
    // Another recoverer may have finished and removed the journal while this one waited.
    struct stat a {}, b {};
    if (::fstat(f.fd(), &a) != 0 || ::stat(path.c_str(), &b) != 0 || a.st_ino != b.st_ino || a.st_dev != b.st_dev)
        return;
    if (!f.tryLock(kRunLock, 1, true)) return;  // the run lives: its tables are held
    const Decoded d = decode(f);
    if (d.ok && d.phase == kRenaming) {
        renameAll(dir, d.moves);
        removeStaging(dir, d.archiveTmp);
    } else {
        // Building (or a journal that cannot be read): the live files were never touched.
        removeStaging(dir, d.archiveTmp);
    }
    ::unlink(path.c_str());
    ::unlink((path + ".neu").c_str());
    syncDir(dir);
}

}  // namespace vd::db
