#include "data/tablehold.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <mutex>
#include <utility>

#include "data/dberror.h"

namespace vd::db {

namespace {

using Id = std::pair<dev_t, ino_t>;

std::mutex g_mutex;
std::vector<Id> g_held;

bool idOf(int fd, Id& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

}  // namespace

TableHold::~TableHold() { release(); }

void TableHold::hold(const std::string& dbfPath, int waitMs) {
    File f = File::open(dbfPath, File::Mode::ReadOnly);
    Id id;
    if (!idOf(f.fd(), id)) throw DbError(DbErrc::Io, dbfPath, "Datei läßt sich nicht untersuchen");
    {
        std::lock_guard<std::mutex> g(g_mutex);
        if (std::find(g_held.begin(), g_held.end(), id) != g_held.end()) return;
    }
    // A read-only descriptor cannot take a write lock: the marker is taken through a second,
    // writable one when the file allows it.
    File w = File::open(dbfPath, File::Mode::ReadWrite);
    // A reader that looks at the table for a moment is waited for.
    for (int waited = 0; !w.tryLock(lockofs::kOpenMarker, 1, true); waited += 50) {
        if (waited >= waitMs) throw DbError(DbErrc::Locked, dbfPath, "Tabelle wird von einem anderen Benutzer verwendet");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::lock_guard<std::mutex> g(g_mutex);
    g_held.push_back(id);
    files_.push_back(std::move(w));
}

void TableHold::release() {
    std::lock_guard<std::mutex> g(g_mutex);
    for (auto& f : files_) {
        Id id;
        if (idOf(f.fd(), id)) g_held.erase(std::remove(g_held.begin(), g_held.end(), id), g_held.end());
        f.close();  // drops the lock
    }
    files_.clear();
}

bool TableHold::heldHere(const File& f) {
    std::lock_guard<std::mutex> g(g_mutex);
    if (g_held.empty()) return false;
    Id id;
    return idOf(f.fd(), id) && std::find(g_held.begin(), g_held.end(), id) != g_held.end();
}

}  // namespace vd::db
