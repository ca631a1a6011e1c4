/*
 * Packs three tables of a data directory, rebuilds the indexes and puts the results in place,
 * after a ZIP backup. reorganise drives it: a ReorgHold takes the tables for this run, writeBackup
 * archives them, packInto and linkOrCopy fill a staging folder, rebuildFromCatalogue or a hook
 * indexes it, and ReorgJournal moves the new files to their live names. Up to the journal's commit
 * a failure is rolled back; from then on the move is completed instead. g_running is raised by the
 * hold and by the run, and reorgRunning reports it.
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
#include <filesystem>
#include <memory>

#include "base/settings.h"
#include "data/catalog.h"
#include "data/contactcount.h"
#include "data/dberror.h"
#include "data/file.h"
#include "data/journal.h"
#include "data/qwindex.h"
#include "data/reorgjournal.h"
#include "data/table.h"

namespace vd::db {

namespace {

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// An empty name becomes "./", the current directory, so callers can append file names directly.
std::string withSlash(std::string d) {
    if (d.empty()) d = ".";
    if (d.back() != '/') d += '/';
    return d;
}

bool isRegularFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A directory that can't be opened gives an empty list, the same as an empty one. The names
// include "." and "..", which callers drop by extension or file type.
std::vector<std::string> dirNames(const std::string& dir) {
    std::vector<std::string> r;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) r.emplace_back(e->d_name);
        ::closedir(d);
    }
    return r;
}

// ext must be given in upper case, dot included. A name that is nothing but the extension, such as
// ".DBF", does not match.
bool hasExt(const std::string& name, const char* ext) {
    const std::string u = upper(name);
    const size_t n = std::strlen(ext);
    return u.size() > n && u.compare(u.size() - n, n, ext) == 0;
}

}  // namespace

std::vector<std::string> backupFileList(const std::string& dir) {
    const std::string d = withSlash(dir);
    std::vector<std::string> r;
    for (const auto& n : dirNames(d)) {
        if (!(hasExt(n, ".DBF") || hasExt(n, ".FPT") || hasExt(n, ".DBT") || hasExt(n, ".CDX") ||
              hasExt(n, ".NTX")))
            continue;
        if (isRegularFile(d + n)) r.push_back(n);
    }
    // readdir has no fixed order; sorting gives the archive the same order on each run.
    std::sort(r.begin(), r.end());
    return r;
}

// Returns the first free number, so gaps are filled: with Sich001 and Sich003 present the answer
// is Sich002. Names are compared in upper case, so "SICH001.ZIP" also occupies 001. With all 999
// taken the result is empty.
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

// Writes to a ".neu" file first and gives it the final name once the archive is closed without
// error. On failure the temporary file is removed, error is filled and false is returned.
bool writeBackup(const std::string& archivePath, const std::string& dir, const std::vector<std::string>& names,
                 std::string& error) {
    const std::string d = withSlash(dir);
    if (::access(archivePath.c_str(), F_OK) == 0) {
        error = "Die Sicherung " + archivePath + " gibt es schon.";
        return false;
    }
    const std::string tmp = archivePath + ".neu";
    ::unlink(tmp.c_str());
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
    // The message is passed as a finished string, so archive_error_string is read before a.reset()
    // frees the archive it belongs to.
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
        struct stat st {};
        ::fstat(fd, &st);
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(e.get(), n.c_str());
        // The size goes into the header before any data, so the bytes read must add up to exactly
        // this; the check on total below compares them.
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
        if (total != st.st_size) return fail(path + " hat sich während der Sicherung geändert.");
        testhook::at("reorg:archive");
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return fail(std::string("Die Sicherung kann nicht abgeschlossen werden: ") + archive_error_string(a.get()));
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

// Works in two passes, because the second one reads the catalogue table through INIT: first the
// catalogue's own index is built from a one-entry list, then each index the catalogue names. A
// cancel or a failure in the first pass stops before the second.
bool rebuildFromCatalogue(const std::string& dir) {
    std::string d = withSlash(dir);
    d.pop_back();
    QW_INDEX first;
    first.INIT(std::vector<IndexTriple>{{tables::INDEXSYS, kCatalogIndexTag, kCatalogIndexKey}}, d, true, "", ".DBF",
               "DBFCDX");
    if (first.cancelled() || !first.failures().empty()) return false;
    testhook::at("reorg:index");
    QW_INDEX run;
    run.INIT(d + "/" + tables::INDEXSYS, d, true, "", ".DBF", "DBFCDX");
    return !run.cancelled() && run.failures().empty();
}

namespace {
// A counter and not a flag, because holds and runs overlap: reorganise raises it once through
// RunningFlag, and the hold it uses has raised it as well, giving 2.
int g_running = 0;
struct RunningFlag {
    RunningFlag() { ++g_running; }
    ~RunningFlag() { --g_running; }
};

bool isPackTable(const std::string& upperBase) {
    return upperBase == tables::VERDBF || upperBase == tables::KUNDENST || upperBase == tables::KONTAKT;
}

// "Kontakt.dbf" becomes "KONTAKT", the form isPackTable compares. Only the last extension is cut.
std::string baseUpper(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    return upper(dot == std::string::npos ? fileName : fileName.substr(0, dot));
}

// A second name for an unchanged file in the staging folder; a copy where the file system has
// no links.
void linkOrCopy(const std::string& from, const std::string& to) {
    // A link shares its data with the live file: writing to such a staged table would change the
    // live one too, so only packed tables, which are real copies, may be written to in the staging
    // folder.
    if (::link(from.c_str(), to.c_str()) == 0) return;
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) throw DbError(DbErrc::Io, to, "läßt sich nicht anlegen: " + ec.message());
}

// The live table's records without the deleted ones (and, for the link table, without the
// links that lost their address) into a new file with the same header. Returns the count.
uint32_t packInto(const std::string& live, const std::string& staged, bool dropUnlinked) {
    auto t = Table::open(live, OpenOptions(false, true));
    const Dbf& src = t->dbf();
    const uint32_t hl = src.headerLen(), rl = src.recordLen();
    const uint32_t n = src.headerCount();
    std::string head(hl, '\0');
    src.file().readExact(0, head.data(), hl);
    // termOff stays -1 when no filter is wanted or the table has no TERMKEY field; then only the
    // deletion mark decides.
    int termOff = -1, termLen = 0;
    if (dropUnlinked) {
        const int i = src.fieldIndex("TERMKEY");
        if (i >= 0) termOff = int(src.fields()[size_t(i)].offset), termLen = src.fields()[size_t(i)].len;
    }
    File out = File::create(staged);
    out.writeAt(0, head.data(), hl);
    // Reads in blocks of about 256 KB: records of 100 bytes give 2621 per block, and a record
    // longer than that still gives 1. With 5000 records the second block starts at 2622 and wants
    // the remaining 2379.
    const uint32_t per = std::max<uint32_t>(1, (256u * 1024u) / rl);
    std::string buf, kept;
    uint32_t w = 0;
    bool halfway = false;
    for (uint32_t first = 1; first <= n; first += per) {
        const uint32_t want = std::min(per, n - first + 1);
        const uint32_t got = src.readRecords(first, want, buf);
        // Fewer records than the header counts means a cut-off file; stopping here keeps the
        // missing ones from vanishing silently in the packed table.
        if (got < want) throw DbError(DbErrc::Corrupt, live, "Datei endet vor Satz " + std::to_string(first + got));
        kept.clear();
        for (uint32_t k = 0; k < got; ++k) {
            const char* img = buf.data() + size_t(k) * rl;
            // The first byte of a DBF record is its deletion mark, '*' for deleted.
            if (img[0] == '*') continue;
            if (termOff >= 0) {
                const std::string_view key(img + termOff, size_t(termLen));
                // A key of nothing but blanks marks a link without an address.
                if (key.find_first_not_of(' ') == std::string_view::npos) continue;
            }
            kept.append(img, rl);
            ++w;
        }
        // w already includes this block, hence the subtraction. With a header of 322 bytes and
        // records of 100, a first block keeping 3 goes to 322 + 300 - 300 = 322, and a second
        // keeping 2 goes to 322 + 500 - 200 = 622.
        out.writeAt(hl + uint64_t(w) * rl - kept.size(), kept.data(), kept.size());
        if (!halfway && first + want > n / 2) {
            halfway = true;
            testhook::at("reorg:pack");
        }
    }
    // The end-of-file byte follows the last kept record, or the header directly when none was
    // kept.
    out.writeAt(hl + uint64_t(w) * rl, "\x1A", 1);
    out.close();
    t->close();
    Dbf d = Dbf::open(staged, false);
    // The copied header still carries the live table's count, deleted records included; it has to
    // be set to w before the file is used.
    d.writeHeaderCount(w);
    d.file().sync();
    return w;
}

bool isIndexFile(const std::string& n) { return hasExt(n, ".CDX") || hasExt(n, ".NTX"); }

}  // namespace

bool reorgRunning() { return g_running > 0; }

ReorgHold::ReorgHold() = default;
ReorgHold::~ReorgHold() { release(); }

// Takes each DBF table of the directory or none. dir_ is set at the end, after the last table is
// held, and marks the hold as valid; any failure before that leaves it empty and g_running
// untouched.
bool ReorgHold::acquire(const std::string& dirArg, std::string& error, int waitMs) {
    release();
    const std::string dir = withSlash(dirArg);
    try {
        // Comes before the directory is listed, so the names are those left after an interrupted
        // run has been settled.
        recoverReorg(dir);
    } catch (const DbError& e) {
        error = std::string("Eine abgebrochene Reorganisation konnte nicht abgeschlossen werden: ") + e.what() +
                "\nDie Reorganisation wurde nicht gestartet.";
        return false;
    }
    std::vector<std::string> names;
    for (const auto& n : dirNames(dir))
        if (hasExt(n, ".DBF") && isRegularFile(dir + n)) names.push_back(n);
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        error = "Im Verzeichnis " + dir + " gibt es keine Tabellen.";
        return false;
    }
    for (const auto& n : names) {
        try {
            // waitMs applies to each table separately, not to the whole set.
            hold_.hold(dir + n, waitMs);
        } catch (const DbError& e) {
            // Tables already taken are given back here directly: release() would do nothing, since
            // dir_ is still empty.
            hold_.release();
            if (e.code() == DbErrc::Locked) {
                error = "Die Tabelle " + n + " wird von einem anderen Arbeitsplatz benutzt.\n"
                        "Die Reorganisation braucht die Daten für sich allein und wurde nicht gestartet.";
            } else {
                error = std::string("Die Tabelle ") + n + " kann nicht geöffnet werden: " + e.what() +
                        "\nDie Reorganisation wurde nicht gestartet.";
            }
            return false;
        }
    }
    // A count a dead writer left behind is set before the backup is made.
    recoverContactCounts(dir);
    dir_ = dir;
    tables_ = std::move(names);
    ++g_running;
    return true;
}

void ReorgHold::release() {
    // An empty dir_ means nothing is held, so a second release, or the destructor after one, does
    // not lower g_running again.
    if (dir_.empty()) return;
    hold_.release();
    dir_.clear();
    tables_.clear();
    --g_running;
}

ReorgResult reorganise(const std::string& dirArg, const ReorgHooks& hooks, ReorgHold* given) {
    RunningFlag running;
    ReorgResult r;
    const std::string dir = withSlash(dirArg);
    auto say = [&](const std::string& t) {
        if (hooks.text) hooks.text(t);
    };

    // 1. Every table of the directory for this run alone (the caller may hold them already).
    ReorgHold own;
    // A hold passed in is used only if it is active and its directory is spelled exactly like dir,
    // trailing slash included. It stays with the caller afterwards, while own is released on
    // return.
    ReorgHold* hold = given && given->held() && given->dir() == dir ? given : &own;
    if (hold == &own && !own.acquire(dir, r.error)) return r;
    try {
        // A change a writer left half done is repaired before anything is copied.
        for (const auto& n : hold->tables())
            if (::access(journalPathFor(dir + n).c_str(), F_OK) == 0) Table::open(dir + n, OpenOptions(true, true))->close();
    } catch (const DbError& e) {
        r.error = std::string("Die Tabelle kann nicht geöffnet werden: ") + e.what() +
                  "\nDie Reorganisation wurde nicht gestartet.";
        return r;
    }

    // 2. The backup; without it nothing is packed.
    std::string folder = dir + "Sicherungen";
    ::mkdir(folder.c_str(), 0777);
    struct stat st {};
    // The mkdir result is not looked at, since the folder usually exists already; this check
    // decides, and without a usable folder the backup goes beside the tables.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) folder = dir;
    const std::optional<std::string> name = nextBackupName(folder);
    if (!name) {
        r.error = "Im Ordner " + withSlash(folder) +
                  " gibt es schon die Sicherungen Sich001.zip bis Sich999.zip.\n"
                  "Bitte alte Sicherungen löschen oder verschieben; die Reorganisation wurde nicht gestartet.";
        return r;
    }
    r.archive = withSlash(folder) + *name;
    ReorgJournal journal;
    const std::string staging = dir + kReorgStaging + "/";
    try {
        // The ".neu" name is the one writeBackup uses for its temporary file, so the two suffixes
        // must stay the same. The journal begins before that file or the staging folder is
        // created.
        journal.begin(dir, r.archive + ".neu");
        std::error_code ec;
        std::filesystem::remove_all(staging, ec);  // left by a run without a journal
        if (::mkdir(staging.c_str(), 0777) != 0)
            throw DbError(DbErrc::Io, staging, "Ordner läßt sich nicht anlegen: " + systemErrorText(errno));
    } catch (const DbError& e) {
        journal.rollBack();
        r.error = std::string("Die Reorganisation kann nicht beginnen: ") + e.what();
        r.archive.clear();
        return r;
    }
    say("Die Datenbanken werden gesichert");
    std::string why;
    if (!writeBackup(r.archive, dir, backupFileList(dir), why)) {
        journal.rollBack();
        r.error = "Die Sicherung " + r.archive + " ist fehlgeschlagen:\n" + why +
                  "\nEs wurde nichts gepackt; die Reorganisation wurde abgebrochen.";
        r.archive.clear();
        return r;
    }
    testhook::at("reorg:backup");

    // For failures between backup and commit. It undoes the journal and keeps the finished backup,
    // whose name stays in r.archive.
    auto giveUp = [&](const std::string& what) {
        try {
            journal.rollBack();
        } catch (const DbError&) {
            // The next open rolls it back.
        }
        r.error = what + "\nDie Tabellen sind unverändert; die Sicherung " + r.archive + " enthält denselben Stand.";
        return r;
    };

    // 3. The new tables in the staging folder: the three packed, every other file a second name.
    std::vector<std::string> packedHere;
    try {
        for (const std::string pn : {tables::VERDBF, tables::KUNDENST, tables::KONTAKT}) {
            auto it = std::find_if(hold->tables().begin(), hold->tables().end(),
                                   [&](const std::string& n) { return baseUpper(n) == pn; });
            // A directory need not have all three tables; an absent one is skipped and does not
            // appear in packedHere.
            if (it == hold->tables().end()) continue;
            say(pn + " wird gepackt (DBFCDX)!");
            packInto(dir + *it, staging + *it, pn == tables::VERDBF);
            packedHere.push_back(*it);
        }
        for (const auto& n : dirNames(dir)) {
            if (!isRegularFile(dir + n)) continue;
            const bool table = hasExt(n, ".DBF"), memo = hasExt(n, ".FPT") || hasExt(n, ".DBT");
            if (!table && !memo) continue;
            if (table && isPackTable(baseUpper(n))) continue;
            // Memo files of the packed tables are linked too: packInto copies records byte for
            // byte, so their references into the memo file remain valid. Live index files are not
            // taken over, so those in the staging folder come from the rebuild.
            linkOrCopy(dir + n, staging + n);
        }
    } catch (const DbError& e) {
        return giveUp(std::string("Beim Packen ist ein Fehler aufgetreten: ") + e.what());
    }

    // 4. Every index anew, once, on the packed tables.
    say("Indexdateien werden neu erstellt");
    bool built = false;
    try {
        built = hooks.reindex ? hooks.reindex(staging) : rebuildFromCatalogue(staging);
    } catch (const DbError& e) {
        return giveUp(std::string("Die Indexdateien konnten nicht erstellt werden: ") + e.what());
    }
    if (!built) return giveUp("Die Indexdateien wurden nicht vollständig neu erstellt.");

    // 5. What replaces the live files; a packed table never goes in without its new index.
    std::vector<ReorgMove> moves;
    try {
        for (const auto& n : packedHere) {
            const std::string cdxLive = findFileNoCase(dir, baseUpper(n) + ".CDX");
            // Asked only where the live table has a CDX file; a table without one may go in
            // without one.
            if (!cdxLive.empty() && findFileNoCase(staging, baseUpper(n) + ".CDX").empty())
                return giveUp("Der Index der Tabelle " + n + " wurde nicht neu erstellt.");
        }
        for (const auto& n : dirNames(staging)) {
            const bool packed = std::find(packedHere.begin(), packedHere.end(), n) != packedHere.end();
            // Linked tables and memos stay out of the moves, since they are the live files
            // already. What remains is the packed tables and the new index files.
            if (!packed && !(isIndexFile(n) && isRegularFile(staging + n))) continue;
            const std::string live = findFileNoCase(dir, n);
            // Keeps the spelling of the live file: a staged "KONTAKT.CDX" replaces an existing
            // "Kontakt.cdx" instead of landing beside it on a case-sensitive file system.
            moves.push_back({n, live.empty() ? n : live.substr(live.find_last_of('/') + 1)});
            File f = File::open(staging + n, File::Mode::ReadWrite);
            // The contents must be on disk before the commit, because after it these files are to
            // replace the live ones even if the run dies.
            f.sync();
        }
        // The new tables are held before they carry the live names.
        for (const auto& n : packedHere) hold->add(staging + n);
    } catch (const DbError& e) {
        return giveUp(std::string("Die neuen Dateien lassen sich nicht sichern: ") + e.what());
    }

    // 6. Into place. From the commit on a killed run is finished by the next open.
    say("Die neuen Dateien werden eingesetzt");
    try {
        journal.commit(moves);
        journal.finish();
    } catch (const DbError& e) {
        // giveUp is not used here: some files may already be in place, so the run is not rolled
        // back and the tables can't be called unchanged.
        r.error = std::string("Die neuen Dateien konnten nicht alle eingesetzt werden: ") + e.what() +
                  "\nDas nächste Öffnen der Tabellen setzt sie ein.";
        return r;
    }
    r.packed.clear();
    for (const auto& n : packedHere) r.packed.push_back(baseUpper(n));
    r.changed = true;
    // The index manager stamped the catalogue under the staging folder's name; the catalogue
    // file is the same, so the stamp belongs to the live name.
    const std::string central = DLGGETCENTINIFILENAME();
    if (!central.empty()) {
        // The staged key has to match the path rebuildFromCatalogue hands to INIT, the staging
        // folder plus the catalogue name. If a reindex hook left no stamp there, nothing is
        // carried over.
        const std::string stagedKey = staging + tables::INDEXSYS, liveKey = dir + tables::INDEXSYS;
        const std::string stamp = GETPVPROFSTRING("Indexklasse", stagedKey, "", central);
        if (!stamp.empty()) {
            WRITEPVPROFSTRING("Indexklasse", liveKey, stamp, central);
            WRITEPVPROFSTRING("Indexklasse", stagedKey, std::nullopt, central);
        }
    }
    std::string ini = findFileNoCase(dir, "Vdx.ini");
    WRITEPVPROFSTRING("Vardeno", "AutoClose", "0", ini.empty() ? dir + "Vdx.ini" : ini);
    r.ok = true;
    return r;
}

}  // namespace vd::db
