#include "data/contactcount.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include "data/catalog.h"
#include "data/dberror.h"
#include "util/strutil.h"

namespace vd::db {

namespace {

// Byte 0: held by the live writer; byte 1: recoverers queue on it.
constexpr uint64_t kWriterLock = 0, kRecoverLock = 1;
constexpr const char* kPrefix = "ANSPR";
constexpr const char* kSuffix = ".VDJ";

std::string withSlash(std::string d) {
    if (d.empty()) d = ".";
    if (d.back() != '/') d += '/';
    return d;
}

bool isIntentName(const std::string& n) {
    const size_t p = std::strlen(kPrefix), s = std::strlen(kSuffix);
    return n.size() > p + s && n.compare(0, p, kPrefix) == 0 && n.compare(n.size() - s, s, kSuffix) == 0 &&
           n.find_first_not_of("0123456789", p) == n.size() - s;
}

// Opens of the tables inside a recovery must not recover again.
thread_local bool t_recovering = false;

bool lockWithin(Table& t, uint32_t recno, int ms) {
    for (int waited = 0;; waited += 20) {
        if (t.lockRecord(recno)) return true;
        if (waited >= ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Sets the count of one address to its live contact persons; false when it could not.
bool recount(const std::string& dir, int number) {
    const std::string kp = findFileNoCase(dir, std::string(tables::KUNDENST) + ".DBF");
    const std::string pp = findFileNoCase(dir, std::string(tables::KONTAKT) + ".DBF");
    if (kp.empty() || pp.empty()) return true;  // nothing to count in
    auto k = Table::open(kp);
    auto p = Table::open(pp, OpenOptions(true, true));
    const std::string key = STR(number, 6);
    std::vector<uint32_t> recs;
    if (k->setOrder("KUNDX")) {
        if (k->seek(Value::str(key)))
            for (uint32_t guard = k->recCount(); guard && !k->eof() && STR(k->getNumber("KUNDEN_NR"), 6) == key; --guard) {
                recs.push_back(k->recno());
                k->skip(1);
            }
    } else {
        for (uint32_t r = 1, n = k->recCount(); r <= n; ++r) {
            k->goTo(r);
            if (int(k->getNumber("KUNDEN_NR")) == number) recs.push_back(r);
        }
    }
    k->setOrder(0);
    for (uint32_t r : recs) {
        if (!lockWithin(*k, r, 2000)) return false;
        k->goTo(r);
        k->putNumber("ANZANSPR", liveContacts(*p, number));
        k->commit();
        k->unlockRecord(r);
    }
    return true;
}

}  // namespace

std::vector<CountMismatch> contactCountMismatches(Table& k, Table& p) {
    std::map<int, int> live;
    p.setOrder(0);
    for (uint32_t r = 1, n = p.recCount(); r <= n; ++r) {
        p.goTo(r);
        if (p.deleted()) continue;
        const int owner = int(p.getNumber("KUNDNR1"));
        if (owner != kDeletedNumber) ++live[owner];
    }
    std::vector<CountMismatch> out;
    k.setOrder(0);
    for (uint32_t r = 1, n = k.recCount(); r <= n; ++r) {
        k.goTo(r);
        if (k.deleted()) continue;
        const int number = int(k.getNumber("KUNDEN_NR"));
        if (number == kDeletedNumber || number == 0) continue;
        const int stored = int(k.getNumber("ANZANSPR"));
        const auto it = live.find(number);
        const int have = it == live.end() ? 0 : it->second;
        if (stored != have) out.push_back({number, r, stored, have});
    }
    return out;
}

int liveContacts(Table& p, int number) {
    const std::string key = STR(number, 6);
    int n = 0;
    if (p.setOrder("PARTX")) {
        // From the last person of the address backwards: the newest address's persons are the
        // last of the order, and a walk forward to the end would count the whole order each time.
        if (!p.seek(Value::str(key), false, true)) return 0;
        for (uint32_t guard = p.recCount(); guard && !p.bof() && !p.eof() && STR(p.getNumber("KUNDNR1"), 6) == key;
             --guard) {
            if (!p.deleted()) ++n;
            p.skip(-1);
        }
        return n;
    }
    p.setOrder(0);
    for (uint32_t r = 1, c = p.recCount(); r <= c; ++r) {
        p.goTo(r);
        if (!p.deleted() && int(p.getNumber("KUNDNR1")) == number) ++n;
    }
    return n;
}

int repairContactCounts(Table& k, Table& p, const std::vector<CountMismatch>& found) {
    int set = 0;
    for (const auto& m : found) {
        k.setOrder(0);
        k.goTo(m.recno);
        if (k.eof() || int(k.getNumber("KUNDEN_NR")) != m.number || !k.lockRecord(m.recno)) continue;
        const int have = liveContacts(p, m.number);
        k.goTo(m.recno);
        k.putNumber("ANZANSPR", have);
        k.commit();
        k.unlockRecord(m.recno);
        ++set;
    }
    return set;
}

ContactCountIntent::ContactCountIntent(const std::string& dir, int number) {
    path_ = withSlash(dir) + kPrefix + std::to_string(::getpid()) + kSuffix;
    const std::string tmp = path_ + ".neu";
    File f = File::create(tmp);
    if (!f.tryLock(kWriterLock, 1, true)) throw DbError(DbErrc::Locked, tmp, "wird schon benutzt");
    unsigned char buf[8] = {'V', 'D', 'A', 'N'};
    for (int i = 0; i < 4; ++i) buf[4 + i] = static_cast<unsigned char>(uint32_t(number) >> (8 * i));
    f.writeAt(0, buf, sizeof buf);
    // Complete and locked before it has its name: a recoverer never takes a live one for dead.
    // A dead writer of the same process number may have left one: it is dealt with first.
    int rc = ::link(tmp.c_str(), path_.c_str());
    if (rc != 0 && errno == EEXIST) {
        recoverContactCounts(dir);
        rc = ::link(tmp.c_str(), path_.c_str());
    }
    const int err = errno;
    ::unlink(tmp.c_str());
    if (rc != 0) throw DbError(DbErrc::Io, path_, "läßt sich nicht anlegen: " + systemErrorText(err));
    file_ = std::move(f);
}

ContactCountIntent::~ContactCountIntent() {
    ::unlink(path_.c_str());
    file_.close();
}

void recoverContactCounts(const std::string& dirArg) {
    if (t_recovering) return;
    const std::string dir = withSlash(dirArg);
    std::vector<std::string> found, unnamed;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (isIntentName(n)) found.push_back(n);
            else if (n.size() > 4 && n.compare(n.size() - 4, 4, ".neu") == 0 && isIntentName(n.substr(0, n.size() - 4)))
                unnamed.push_back(n);
        }
        ::closedir(d);
    }
    // An intent whose writer died before it had its name never counted for anything. A live
    // writer names its own within moments, so only an old one is removed.
    for (const auto& n : unnamed) {
        struct stat st {};
        if (::stat((dir + n).c_str(), &st) != 0 || ::time(nullptr) - st.st_mtime < 10) continue;
        try {
            File f = File::open(dir + n, File::Mode::ReadWrite);
            if (f.tryLock(kWriterLock, 1, true)) ::unlink((dir + n).c_str());
        } catch (const DbError&) {
        }
    }
    for (const auto& n : found) {
        const std::string path = dir + n;
        try {
            File f = File::open(path, File::Mode::ReadWrite);
            f.lock(kRecoverLock, 1, true);
            struct stat a {}, b {};
            if (::fstat(f.fd(), &a) != 0 || ::stat(path.c_str(), &b) != 0 || a.st_ino != b.st_ino) continue;
            if (!f.tryLock(kWriterLock, 1, true)) continue;  // its writer lives
            unsigned char buf[8] = {};
            bool done = true;
            if (f.readAt(0, buf, sizeof buf) == sizeof buf && std::memcmp(buf, "VDAN", 4) == 0) {
                const int number = int(uint32_t(buf[4]) | uint32_t(buf[5]) << 8 | uint32_t(buf[6]) << 16 |
                                       uint32_t(buf[7]) << 24);
                t_recovering = true;
                try {
                    done = recount(dir, number);
                } catch (...) {
                    done = false;
                }
                t_recovering = false;
            }
            if (done) ::unlink(path.c_str());
        } catch (const DbError&) {
            // Gone meanwhile or not writable here: the next open tries again.
        }
    }
}

}  // namespace vd::db
