/*
 * Finds the folder that holds the shared tables, judges whether a folder can serve as one, and
 * fills a new one. configuredDataDir() chooses between three settings, while checkDataDir() runs
 * its tests in a fixed order and reports the first that fails. checkNewDataDir() reuses that
 * result with the opposite aim, accepting a missing or empty folder. createDataStock() repeats
 * none of these tests, so they have to come before it. Folders pass through normalised() and end
 * in '/', which lets file names be appended directly.
 */
#include "app/datadir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "base/settings.h"
#include "util/codepage.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both come back as "", so callers treat them alike and move on
// to their next choice.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// An empty string becomes "/", the root folder; defaultNewDataDir() therefore tests its base for
// empty before calling this.
std::string withSlash(std::string d) {
    if (d.empty() || d.back() != '/') d += '/';
    return d;
}

// Absolute and without "." and ".." steps; a leading "~/" is the home folder, as users type it.
std::string normalised(const std::string& dir) {
    std::string d = dir;
    // Without HOME the "~" stays as typed. A form such as "~name" is not expanded either.
    if ((d == "~" || d.rfind("~/", 0) == 0) && !env("HOME").empty()) d = env("HOME") + d.substr(1);
    std::error_code ec;
    fs::path abs = fs::absolute(d, ec);
    // lexically_normal() works on the text alone, so "/a/./b/../c" becomes "/a/c" and symbolic
    // links stay unresolved; refusedLocation() resolves them itself.
    std::string s = (ec ? fs::path(d) : abs).lexically_normal().string();
    return withSlash(s);
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

// Tests access by really opening the file. O_CREAT is absent, so a missing file fails and is not
// created by the test.
bool canOpen(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Names of the entries of dir; nullopt-like false when it cannot be listed.
bool listNames(const std::string& dir, std::vector<std::string>& out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        out.push_back(it->path().filename().string());
    }
    return true;
}

// Changes ASCII letters only, independent of the locale; the bytes of UTF-8 umlauts pass through
// untouched.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// The first part of a check: the folder itself. True when it exists and can be listed.
bool checkFolder(const std::string& d, DataDirCheck& r, std::vector<std::string>& names) {
    std::error_code ec;
    // Without the '/': a file of that name is a file, not a missing folder.
    const fs::file_status st = fs::status(d.size() > 1 ? d.substr(0, d.size() - 1) : d, ec);
    if (ec || !fs::exists(st)) {
        r.state = DataDirState::Missing;
        r.message = "Das Verzeichnis " + d + " gibt es nicht.";
        return false;
    }
    if (!fs::is_directory(st)) {
        r.state = DataDirState::NotADirectory;
        r.message = d + " ist kein Verzeichnis.";
        return false;
    }
    // Reading the folder needs two rights: R to list its names and X to reach the files in it. The
    // listing also fills names for the caller.
    if (!listNames(d, names) || ::access(d.c_str(), R_OK | X_OK) != 0) {
        r.state = DataDirState::NotReadable;
        r.message = "Das Verzeichnis " + d + " kann nicht gelesen werden (fehlende Leserechte).";
        return false;
    }
    return true;
}

}  // namespace

// Walks the colon-separated list in order and returns the first ini found, so earlier folders take
// precedence. Later folders are not consulted even if that ini lacks the data folder entry.
std::string installationDefaultsIni() {
    std::string dirs = env("XDG_CONFIG_DIRS");
    if (dirs.empty()) dirs = "/etc/xdg";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        std::string d = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // Moving one past the end stops the loop after the last entry. With "/a:/b" (length 5)
        // start goes 0, 3, 6; a trailing colon gives one empty entry, which is skipped below.
        start = colon == std::string::npos ? dirs.size() + 1 : colon + 1;
        if (d.empty() || d.front() != '/') continue;  // only absolute entries count
        const std::string folder = withSlash(d) + "Vardeno/";
        const std::string f = db::findFileNoCase(folder, "Vdx.ini");
        if (!f.empty()) return f;
    }
    return {};
}

// The first non-empty setting wins: environment variable, then the user's ini, then the
// installation's. origin records where the value came from, as the variable's name or the ini's
// path. If all three are empty, s is returned as constructed.
DataDirSetting configuredDataDir(const std::string& userIni) {
    DataDirSetting s;
    if (std::string e = env("VARDENO_DIR"); !e.empty()) {
        s.dir = normalised(e);
        s.source = DataDirSource::Environment;
        s.origin = "VARDENO_DIR";
        return s;
    }
    if (!userIni.empty()) {
        std::string u = GETPVPROFSTRING(kDataDirSection, kDataDirKey, "", userIni);
        if (!u.empty()) {
            s.dir = normalised(u);
            s.source = DataDirSource::User;
            s.origin = userIni;
            return s;
        }
    }
    if (std::string ini = installationDefaultsIni(); !ini.empty()) {
        std::string i = GETPVPROFSTRING(kDataDirSection, kDataDirKey, "", ini);
        if (!i.empty()) {
            s.dir = normalised(i);
            s.source = DataDirSource::Installation;
            s.origin = ini;
        }
    }
    return s;
}

// The path is stored normalised, so a relative one is fixed against the current folder at the time
// of saving and does not shift with later starts.
bool storeDataDir(const std::string& dir, const std::string& userIni) {
    if (userIni.empty()) return false;
    std::error_code ec;
    // The ini's folder may not exist yet on a first save. ec is not examined; the result reported
    // is that of the write below.
    fs::create_directories(fs::path(userIni).parent_path(), ec);
    return WRITEPVPROFSTRING(kDataDirSection, std::string_view(kDataDirKey), normalised(dir), userIni);
}

// Keeps the final '/' of the folder; a program path without any '/' gives "".
std::string installFolder() {
    const std::string exe = programPath();
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::string defaultNewDataDir() {
    std::string base = env("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one and ".local/share" under HOME is used.
    // With no HOME either, the result is "".
    if (base.empty() || base.front() != '/') {
        const std::string home = env("HOME");
        base = home.empty() ? std::string() : withSlash(home) + ".local/share";
    }
    if (base.empty()) return {};
    return withSlash(base) + "Vardeno/Daten/";
}

// checkDataDir() compares these names with upper-cased folder entries, so they must be in upper
// case to be found. A table with a memo needs two files, its DBF and its FPT.
std::vector<std::string> requiredDataFiles() {
    std::vector<std::string> v;
    for (const auto& t : db::permanentTables()) {
        // The field definitions are made when missing; the password table is named only.
        if (t.fields.empty() || t.name == db::tables::ZUSATZDE) continue;
        v.push_back(t.name + ".DBF");
        if (t.hasMemo) v.push_back(t.name + ".FPT");
    }
    v.push_back(std::string(db::tables::INDEXSYS) + ".DBF");
    return v;
}

// Returns the protected folder that dir lies in, or "" when it lies in none. An empty programDir
// leaves out the program folder test, but the system folders are still compared.
std::string refusedLocation(const std::string& dir, const std::string& programDir) {
    // Resolves symbolic links for the part of the path that exists, so a link leading into a
    // system folder is recognised. Dropping the final '/' makes equal folders compare equal.
    auto canon = [](const std::string& p) {
        std::error_code ec;
        fs::path c = fs::weakly_canonical(fs::path(p), ec);
        std::string s = (ec ? fs::path(p) : c).lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    // The added '/' keeps the match to whole path steps: "/usr/x" is inside "/usr", "/usrdata" is
    // not. For "/" only the root itself counts, otherwise every folder would be refused.
    auto inside = [](const std::string& p, const std::string& root) {
        if (root == "/") return p == "/";
        return p == root || p.rfind(root + "/", 0) == 0;
    };
    const std::string d = canon(normalised(dir));
    if (!programDir.empty()) {
        const std::string prog = canon(programDir);
        if (inside(d, prog)) return withSlash(prog);
    }
    static const char* const kSystem[] = {"/", "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
                                          "/etc", "/boot", "/dev", "/proc", "/sys", "/run", "/var/lib",
                                          "/var/cache", "/var/log", "/snap"};
    for (const char* s : kSystem) {
        // The system folders are resolved as well, since some are links on many systems, such as
        // "/bin" to "/usr/bin", and dir has already been resolved.
        const std::string root = canon(s);
        if (inside(d, root)) return withSlash(root);
    }
    return {};
}

// Gives a hint only: checkDataDir() stores it in note, and it has no influence on state or ok.
std::string peerPathNote(const std::string& path) {
    // Characters that file names on Windows systems cannot hold, and ones outside their code page.
    bool bad = path.find_first_of("\\:*?\"<>|") != std::string::npos;
    if (!bad) {
        bad = ansiToUtf8(utf8ToAnsi(path)) != path;
    }
    if (!bad) return {};
    return "Pfadname enthält problematische Zeichen! Arbeitsplätze mit anderen Systemen können "
           "den Ordner womöglich nicht öffnen; auf diesem Rechner ist er in Ordnung.";
}

DataDirCheck checkDataDir(const std::string& dir, const std::string& programDir) {
    DataDirCheck r;
    r.dir = normalised(dir);
    r.note = peerPathNote(r.dir);
    // Comes before any look at the folder, so a protected location is refused whether or not it
    // exists or already holds tables.
    if (std::string where = refusedLocation(r.dir, programDir); !where.empty()) {
        r.state = DataDirState::Refused;
        r.message = "Das Verzeichnis " + r.dir + " liegt im Programm- oder Systemordner " + where +
                    ". Ein Datenbestand gehört in einen eigenen Ordner, etwa " + defaultNewDataDir() +
                    " oder den gemeinsamen Ordner des Büros.";
        return r;
    }
    std::vector<std::string> entries;
    if (!checkFolder(r.dir, r, entries)) return r;
    if (entries.empty()) {
        r.state = DataDirState::Empty;
        r.message = "Das Verzeichnis " + r.dir + " ist leer: es enthält keinen Datenbestand.";
        return r;
    }
    std::vector<std::string> upperEntries;
    // Names on disk may be in any case, as in "Land.dbf"; upper-casing them lets the required
    // names match by plain comparison.
    for (const auto& e : entries) upperEntries.push_back(upper(e));
    std::vector<std::string> present, missing;
    for (const auto& f : requiredDataFiles()) {
        if (std::find(upperEntries.begin(), upperEntries.end(), f) != upperEntries.end())
            present.push_back(f);
        else
            missing.push_back(f);
    }
    // No required file at all means a folder of another kind; at least one but not all means a
    // damaged or partial stock, reported as Incomplete below.
    if (present.empty()) {
        r.state = DataDirState::Foreign;
        r.names = missing;
        r.message = "Im Verzeichnis " + r.dir + " gibt es keinen Datenbestand der Adressverwaltung: es fehlen " +
                    joinNames(missing) + ".";
        return r;
    }
    if (!missing.empty()) {
        r.state = DataDirState::Incomplete;
        r.names = missing;
        r.message = "Der Datenbestand in " + r.dir + " ist unvollständig: es fehlen " + joinNames(missing) + ".";
        return r;
    }
    std::vector<std::string> unreadable, unwritable;
    for (const auto& f : present) {
        // present holds the upper-case names, so the spelling on disk has to be looked up before
        // opening.
        const std::string p = db::findFileNoCase(r.dir, f);
        // Reading is tried first, so a file without any rights is listed once, as unreadable, and
        // a read-only one as unwritable.
        if (!canOpen(p, O_RDONLY))
            unreadable.push_back(f);
        else if (!canOpen(p, O_RDWR))
            unwritable.push_back(f);
    }
    if (!unreadable.empty()) {
        r.state = DataDirState::TablesNotReadable;
        r.names = unreadable;
        r.message = "Im Verzeichnis " + r.dir + " können diese Tabellen nicht gelesen werden (fehlende Leserechte): " +
                    joinNames(unreadable) + ".";
        return r;
    }
    if (!unwritable.empty()) {
        r.state = DataDirState::TablesNotWritable;
        r.names = unwritable;
        r.message = "Im Verzeichnis " + r.dir +
                    " können diese Tabellen nur gelesen, nicht geschrieben werden (fehlende Schreibrechte): " +
                    joinNames(unwritable) + ".";
        return r;
    }
    // Creating a file in a folder needs W and X on the folder itself; writable tables do not imply
    // that.
    if (::access(r.dir.c_str(), W_OK | X_OK) != 0) {
        r.state = DataDirState::FolderNotWritable;
        r.message = "In das Verzeichnis " + r.dir +
                    " kann nicht geschrieben werden (fehlende Schreibrechte): Indizes und Arbeitsdateien "
                    "könnten nicht angelegt werden.";
        return r;
    }
    r.state = DataDirState::Valid;
    r.ok = true;
    return r;
}

// Callers must go by ok and not by state: a missing folder that can be made returns Missing with
// ok true, and an existing stock returns Valid with ok false.
DataDirCheck checkNewDataDir(const std::string& dir, const std::string& programDir) {
    DataDirCheck r = checkDataDir(dir, programDir);
    switch (r.state) {
    case DataDirState::Missing: {
        // Made with its parents: the nearest existing parent must take a new folder.
        fs::path p = fs::path(r.dir).parent_path();
        // r.dir ends in '/', so the first parent_path() only removes that slash. For
        // "/home/a/new/x/" with just "/home/a" existing, the loop climbs from "/home/a/new/x" to
        // "/home/a", whose rights then decide.
        std::error_code ec;
        while (!p.empty() && !fs::exists(p, ec)) p = p.parent_path();
        if (p.empty() || ::access(p.c_str(), W_OK | X_OK) != 0) {
            r.message = "Das Verzeichnis " + r.dir + " kann nicht angelegt werden: in " + withSlash(p.string()) +
                        " fehlen die Schreibrechte.";
            return r;
        }
        r.message.clear();
        r.ok = true;
        return r;
    }
    case DataDirState::Empty:
        // checkDataDir() returns at Empty before its own test of the folder's write permission, so
        // that test is made here.
        if (::access(r.dir.c_str(), W_OK | X_OK) != 0) {
            r.state = DataDirState::FolderNotWritable;
            r.message = "In das Verzeichnis " + r.dir + " kann nicht geschrieben werden (fehlende Schreibrechte).";
            return r;
        }
        r.message.clear();
        r.ok = true;
        return r;
    case DataDirState::Valid:
        r.ok = false;
        r.message = "Im Verzeichnis " + r.dir + " gibt es schon einen Datenbestand. Er kann als vorhandener "
                    "Datenbestand gewählt werden.";
        return r;
    case DataDirState::Foreign:
    case DataDirState::Incomplete:
    case DataDirState::TablesNotReadable:
    case DataDirState::TablesNotWritable:
    case DataDirState::FolderNotWritable:
        // Tables are never made beside files of another kind or beside part of a stock.
        r.state = DataDirState::NotEmpty;
        r.ok = false;
        r.message = "Das Verzeichnis " + r.dir + " ist nicht leer. Ein neuer Datenbestand wird nur in einem "
                    "neuen oder leeren Ordner angelegt.";
        return r;
    default:
        return r;  // refused, not a folder, not readable: the message stands
    }
}

// Either the whole stock is built or what was added is taken away again. A false result of
// buildCatalogIndexes() is passed on as false, while failures that throw reach the caller as
// exceptions, both after cleanUp().
bool createDataStock(const std::string& dir, const db::BuildProgress& progress) {
    const std::string d = normalised(dir);
    std::error_code ec;
    // Remembered before anything is made, because cleanUp() may remove the folder only if this
    // call created it.
    const bool existed = fs::exists(d, ec);
    if (!existed) {
        fs::create_directories(d, ec);
        if (ec) throw std::runtime_error("Das Verzeichnis " + d + " kann nicht angelegt werden: " + ec.message());
    }
    std::vector<std::string> before;
    listNames(d, before);
    // cleanUp() uses binary_search on this list, which requires it to be sorted.
    std::sort(before.begin(), before.end());
    // Deletes the entries that were not there before. Errors go into ec instead of being thrown,
    // so a file that cannot be removed does not displace the exception that is being passed on.
    auto cleanUp = [&] {
        std::vector<std::string> now;
        listNames(d, now);
        for (const auto& f : now)
            if (!std::binary_search(before.begin(), before.end(), f)) fs::remove(d + f, ec);
        if (!existed) fs::remove(d, ec);  // only when empty again
    };
    try {
        db::createPermanentTables(d);
        db::writeIndexCatalog(d);
        db::fillCountries(d);
        db::fillCategories(d);
        db::fillFieldDefinitions(d);
        // Comes last so that the indexes are built over tables that already hold their initial
        // records, using the catalogue written above.
        if (!db::buildCatalogIndexes(d, progress)) {
            cleanUp();
            return false;
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    return true;
}

}  // namespace vd
