/*
 * Runs a reorganisation as a fixed sequence: hold every table of the directory, write a ZIP
 * backup, pack three tables, then delete and rebuild the indexes. Each stage returns on its first
 * failure with a German text in the result, and the holds collected so far are released by their
 * destructors. The backup is built under a temporary name and gets its final name only when
 * complete, so packing starts only with a finished archive behind it. The holds end before the
 * index stage, which works on the directory by path. A process-wide flag reports a run in
 * progress.
 */
#include "data/reorg.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/settings.h"
#include "data/catalog.h"
#include "data/dberror.h"
#include "data/file.h"
#include "data/qwindex.h"
#include "data/table.h"

namespace vd::db {

namespace {

// The cast is needed because toupper is undefined for negative char values, which bytes beyond
// ASCII can be.
std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// An empty directory becomes "./", so a plain file name can be appended to the result in every
// case; "data" gives "data/" and "data/" stays as it is.
std::string withSlash(std::string d) {
    if (d.empty()) d = ".";
    if (d.back() != '/') d += '/';
    return d;
}

// stat follows symbolic links, so a link to a regular file counts; a name that does not exist
// gives false.
bool isRegularFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A directory that cannot be opened gives an empty list, the same as one without entries. The list
// includes "." and "..", which the callers drop by extension or by comparison.
std::vector<std::string> dirNames(const std::string& dir) {
    std::vector<std::string> r;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) r.emplace_back(e->d_name);
        ::closedir(d);
    }
    return r;
}

// ext has to be in upper case with its dot, since only the name is converted. A name that consists
// of nothing but the extension does not count.
bool hasExt(const std::string& name, const char* ext) {
    const std::string u = upper(name);
    const size_t n = std::strlen(ext);
    return u.size() > n && u.compare(u.size() - n, n, ext) == 0;
}

// One table held for the run: the tables to pack as open tables, the others by their open
// marker (what a shared open of another workstation holds).
struct Held {
    // Compared with the names of the tables to pack, hence upper case and without ".DBF".
    std::string name;  // base name, upper case
    // Stays empty for tables that are only held by their marker.
    std::unique_ptr<Table> table;
    File marker;
};

}  // namespace

std::vector<std::string> backupFileList(const std::string& dir) {
    const std::string d = withSlash(dir);
    std::vector<std::string> r;
    for (const auto& n : dirNames(d)) {
        if (!(hasExt(n, ".DBF") || hasExt(n, ".FPT") || hasExt(n, ".DBT") || hasExt(n, ".CDX") ||
              hasExt(n, ".NTX")))
            continue;
        // The file type is asked only for names with a fitting extension, so a directory called
        // X.DBF is left out here.
        if (isRegularFile(d + n)) r.push_back(n);
    }
    std::sort(r.begin(), r.end());
    return r;
}

std::optional<std::string> nextBackupName(const std::string& folder) {
    const std::string d = withSlash(folder);
    std::vector<std::string> have;
    for (const auto& n : dirNames(d)) have.push_back(upper(n));
    for (int i = 1; i <= 999; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Sich%03d.zip", i);
        if (std::find(have.begin(), have.end(), upper(name)) == have.end()) return std::string(name);
    }
    return std::nullopt;
}

bool writeBackup(const std::string& archivePath, const std::string& dir, const std::vector<std::string>& names,
                 std::string& error) {
    const std::string d = withSlash(dir);
    // This early test only spares the work of packing; the link() at the end is what decides if
    // the name is still free.
    if (::access(archivePath.c_str(), F_OK) == 0) {
        error = "Die Sicherung " + archivePath + " gibt es schon.";
        return false;
    }
    const std::string tmp = archivePath + ".neu";
    ::unlink(tmp.c_str());
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
    // The message is a finished string before the archive is freed, so callers may build it from
    // archive_error_string(a.get()). The partial file is removed on this path.
    auto fail = [&](const std::string& what) {
        error = what;
        a.reset();
        ::unlink(tmp.c_str());
        return false;
    };
    if (!a || archive_write_set_format_zip(a.get()) != ARCHIVE_OK)
        return fail("Das ZIP-Format steht nicht zur Verfügung.");
    if (archive_write_open_filename(a.get(), tmp.c_str()) != ARCHIVE_OK)
        return fail("Die Datei " + tmp + " kann nicht angelegt werden: " + archive_error_string(a.get()));
    std::vector<char> buf(1 << 16);
    for (const auto& n : names) {
        const std::string path = d + n;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(path + " kann nicht gelesen werden: " + std::strerror(errno));
        // The size goes into the entry header before the data, so it is taken from the open
        // descriptor and compared below with the bytes really read.
        struct stat st {};
        ::fstat(fd, &st);
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(e.get(), n.c_str());
        archive_entry_set_size(e.get(), st.st_size);
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), st.st_mode & 0777);
        archive_entry_set_mtime(e.get(), st.st_mtime, 0);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) {
            ::close(fd);
            return fail(n + ": " + archive_error_string(a.get()));
        }
        int64_t total = 0;
        for (;;) {
            const ssize_t got = ::read(fd, buf.data(), buf.size());
            if (got < 0) {
                // errno is turned into text before close(), which may overwrite it.
                const std::string why = std::strerror(errno);
                ::close(fd);
                return fail(path + " kann nicht gelesen werden: " + why);
            }
            if (got == 0) break;
            if (archive_write_data(a.get(), buf.data(), size_t(got)) != got) {
                ::close(fd);
                return fail(n + ": " + archive_error_string(a.get()));
            }
            total += got;
        }
        ::close(fd);
        // A file that ended early would not match the size in its header, so the whole backup is
        // given up.
        if (total != st.st_size) return fail(path + " hat sich während der Sicherung geändert.");
    }
    // The ZIP directory is written on closing, so an error here means an unusable archive even
    // though all data went through.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return fail(std::string("Die Sicherung kann nicht abgeschlossen werden: ") + archive_error_string(a.get()));
    // link() fails when the final name already exists, where rename() would replace it silently.
    // Afterwards the temporary name is removed and the archive keeps one name.
    a.reset();
    // The archive name only ever stands for a complete backup; never replace one.
    if (::link(tmp.c_str(), archivePath.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(tmp.c_str());
        error = "Die Sicherung " + archivePath + " kann nicht angelegt werden: " + why;
        return false;
    }
    ::unlink(tmp.c_str());
    return true;
}

// Two runs are needed: the first builds the catalogue's own order from a one-entry list, the
// second reads the catalogue and builds what it lists. If the first was cancelled or reported a
// failure, the second is not started.
bool rebuildFromCatalogue(const std::string& dir) {
    std::string d = withSlash(dir);
    d.pop_back();
    QW_INDEX first;
    first.INIT(std::vector<IndexTriple>{{tables::INDEXSYS, kCatalogIndexTag, kCatalogIndexKey}}, d, true, "", ".DBF",
               "DBFCDX");
    if (first.cancelled() || !first.failures().empty()) return false;
    QW_INDEX run;
    run.INIT(d + "/" + tables::INDEXSYS, d, true, "", ".DBF", "DBFCDX");
    return !run.cancelled() && run.failures().empty();
}

namespace {
bool g_running = false;
// Clears the flag on every way out of the run, exceptions included. It does not count, so runs
// must not be nested.
struct RunningFlag {
    RunningFlag() { g_running = true; }
    ~RunningFlag() { g_running = false; }
};
}  // namespace

bool reorgRunning() { return g_running; }

ReorgResult reorganise(const std::string& dirArg, const ReorgHooks& hooks) {
    RunningFlag running;
    ReorgResult r;
    const std::string dir = withSlash(dirArg);
    auto say = [&](const std::string& t) {
        if (hooks.text) hooks.text(t);
    };
    // These names are compared with Held::name and so have to be upper case without extension;
    // their sequence is also the sequence of packing.
    const std::vector<std::string> packNames = {tables::VERDBF, tables::KUNDENST, tables::KONTAKT};

    // 1. Every table of the directory for this run alone.
    std::vector<Held> held;
    for (const auto& n : dirNames(dir)) {
        if (!hasExt(n, ".DBF") || !isRegularFile(dir + n)) continue;
        Held h;
        h.name = upper(n.substr(0, n.size() - 4));
        try {
            if (std::find(packNames.begin(), packNames.end(), h.name) != packNames.end()) {
                // pack() demands an exclusive open, so these tables are opened unshared, while the
                // others only need the marker.
                h.table = Table::open(dir + n, OpenOptions(false));
                // With deleted records visible, goTop() and skip() pass over nothing; the scan
                // below asks deleted() itself.
                h.table->setShowDeleted(true);
            } else {
                h.marker = File::open(dir + n, File::Mode::ReadWrite);
                // The exclusive lock on the marker byte conflicts with the shared one Table::open
                // takes. A refusal is thrown as Locked, so both kinds of hold end in the same
                // message.
                if (!h.marker.tryLock(lockofs::kOpenMarker, 1, true))
                    throw DbError(DbErrc::Locked, dir + n, "in use");
            }
        } catch (const DbError& e) {
            if (e.code() == DbErrc::Locked) {
                r.error = "Die Tabelle " + n + " wird von einem anderen Arbeitsplatz benutzt.\n"
                          "Die Reorganisation braucht die Daten für sich allein und wurde nicht gestartet.";
            } else {
                r.error = std::string("Die Tabelle ") + n + " kann nicht geöffnet werden: " + e.what() +
                          "\nDie Reorganisation wurde nicht gestartet.";
            }
            return r;
        }
        held.push_back(std::move(h));
    }
    if (held.empty()) {
        r.error = "Im Verzeichnis " + dir + " gibt es keine Tabellen.";
        return r;
    }

    // 2. The backup; without it nothing is packed.
    std::string folder = dir + "Sicherungen";
    ::mkdir(folder.c_str(), 0777);
    struct stat st {};
    // The result of mkdir is not asked, since the folder normally exists already. If there is no
    // such directory afterwards, the archive goes into the data directory itself.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) folder = dir;
    const std::optional<std::string> name = nextBackupName(folder);
    if (!name) {
        r.error = "Im Ordner " + withSlash(folder) +
                  " gibt es schon die Sicherungen Sich001.zip bis Sich999.zip.\n"
                  "Bitte alte Sicherungen löschen oder verschieben; die Reorganisation wurde nicht gestartet.";
        return r;
    }
    r.archive = withSlash(folder) + *name;
    say("Die Datenbanken werden gesichert");
    // Exclusive tables may still keep appended records in memory, and the backup reads the files
    // through descriptors of its own.
    for (auto& h : held)
        if (h.table) h.table->flush();
    std::string why;
    if (!writeBackup(r.archive, dir, backupFileList(dir), why)) {
        r.error = "Die Sicherung " + r.archive + " ist fehlgeschlagen:\n" + why +
                  "\nEs wurde nichts gepackt; die Reorganisation wurde abgebrochen.";
        // The path is emptied so that the result never names an archive that was not written.
        r.archive.clear();
        return r;
    }

    // 3. Links without an address go, then the deleted records of the three tables.
    try {
        for (const auto& pn : packNames) {
            auto it = std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.name == pn; });
            if (it == held.end() || !it->table) continue;
            Table& t = *it->table;
            if (pn == tables::VERDBF && t.fieldIndex("TERMKEY") >= 0) {
                // Record order reaches every record; an index order could leave out those its FOR
                // condition or uniqueness excludes.
                t.setOrder(0);
                for (t.goTop(); !t.eof(); t.skip()) {
                    std::string k = t.getString("TERMKEY");
                    // A field of blanks only and an empty text both count as no key. The mark is
                    // set in the buffer and written when skip() leaves the record.
                    if (k.find_first_not_of(' ') == std::string::npos && !t.deleted()) t.deleteRecord();
                }
                t.commit();
            }
            say(pn + " wird gepackt (DBFCDX)!");
            t.pack();
            t.flush();
            r.packed.push_back(pn);
            r.changed = true;
        }
    } catch (const DbError& e) {
        r.error = std::string("Beim Packen ist ein Fehler aufgetreten: ") + e.what() +
                  "\nDie Sicherung " + r.archive + " enthält den Stand davor.";
        return r;
    }
    // close() is called by hand because it throws when a last write fails, which the destructor
    // would swallow. Once the markers are gone, other workstations can open the tables again.
    for (auto& h : held) {
        if (h.table) h.table->close();
        h.table.reset();
        h.marker.close();
    }
    held.clear();

    // 4. Every structural index anew.
    say("Indexdateien werden neu erstellt");
    // The list of open tables is empty because all holds were closed just above.
    const std::vector<std::string> kept = DelIndex(dir, {});
    if (!kept.empty()) {
        r.error = "Die Indexdatei " + kept.front() +
                  " wird von einem anderen Arbeitsplatz benutzt und konnte nicht neu erstellt werden.";
        return r;
    }
    const bool built = hooks.reindex ? hooks.reindex(dir) : rebuildFromCatalogue(dir);
    if (!built) {
        r.error = "Die Indexdateien wurden nicht vollständig neu erstellt; sie werden beim nächsten "
                  "Programmstart erstellt.";
        return r;
    }
    // An INI file spelled in another case is used as it is, so no second one appears beside it.
    std::string ini = findFileNoCase(dir, "Vdx.ini");
    WRITEPVPROFSTRING("Vardeno", "AutoClose", "0", ini.empty() ? dir + "Vdx.ini" : ini);
    r.ok = true;
    return r;
}

}  // namespace vd::db
