/*
 * Builds missing or outdated index files for the tables named in a catalogue, deletes index files,
 * and counts an index range for the current table. INIT does the main work: it takes a catalogue
 * table or writes a list to a temporary one, opens it in its own order, adds up the records of the
 * tables that need work, and then builds order by order. Both passes read rows through the same
 * helper and share the totals behind the progress window. lOK carries a cancel from that window,
 * or from a running build, to the end of the loop, where the unfinished file is removed.
 */
#include "data/qwindex.h"

#include "data/tablehold.h"
#include "data/catalog.h"
#include "data/cdx.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>

#include "base/errlog.h"
#include "base/settings.h"
#include "base/texts.h"
#include "data/datahooks.h"
#include "data/dberror.h"
#include "data/file.h"
#include "data/ntxrange.h"
#include "data/workarea.h"
#include "util/date.h"

namespace vd::db {

namespace {

// Bytes from 0x80 up are left alone, so umlauts keep their case in comparisons made through this.
std::string upper(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x80) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Strips blanks only, not tabs or line ends. A text of nothing but blanks gives an empty string.
std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

bool endsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && upper(s.substr(s.size() - tail.size())) == upper(tail);
}

std::string fileOf(const std::string& p) {
    auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool hasExt(const std::string& p) { return fileOf(p).find('.') != std::string::npos; }

// Cuts at the first dot of the file name, so "dir/a.b.dbf" becomes "dir/a". Dots in directory
// names do not count.
std::string stripExt(const std::string& p) {
    std::string f = fileOf(p);
    auto dot = f.find('.');
    return dot == std::string::npos ? p : p.substr(0, p.size() - (f.size() - dot));
}

bool exists(const std::string& p) { return findFileNoCase(p).has_value(); }

// Deletes the file under the spelling that findFileNoCase returns. Nothing happens when there is
// none, and a failed unlink is not reported.
void removeFile(const std::string& p) {
    if (auto f = findFileNoCase(p)) ::unlink(f->c_str());
}

// Collapses doubled '/' after the first two characters.
std::string collapseSlashes(std::string p) {
    // After an erase the index stays where it is, so "/a///b" shrinks to "/a/b" in two steps. A
    // leading "//" survives.
    for (size_t i = 2; i + 1 < p.size();) {
        if (p[i] == '/' && p[i + 1] == '/') p.erase(i, 1);
        else ++i;
    }
    return p;
}

// Date text and time text of a file's last change; "" when it does not exist.
std::string fileStamp(const std::string& path) {
    auto f = findFileNoCase(path);
    struct stat st{};
    if (!f || ::stat(f->c_str(), &st) != 0) return {};
    std::tm tm{};
    time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    char buf[32];
    // INIT compares this text with the one it stored earlier, so a change of format makes every
    // stored stamp differ and each catalogue index is built again once.
    std::strftime(buf, sizeof buf, "%d.%m.%Y%H:%M:%S", &tm);
    return buf;
}

// Field text of the current catalogue record, trimmed; "" when the field is missing.
std::string fieldText(Table& t, const char* name) {
    if (t.fieldIndex(name) < 0) return {};
    return trim(t.getString(name));
}

// A missing field, or one that is not of type L, counts as false, so catalogues without the
// optional columns still work.
bool fieldFlag(Table& t, const char* name) {
    int i = t.fieldIndex(name);
    if (i < 0 || t.field(i).type != 'L') return false;
    return t.getBool(name);
}

// The tag is in the compound index file. An unreadable file counts as missing every tag.
// The tag is there and built from the catalogue's key: a tag whose key the catalogue changed
// (a new program version, an edited catalogue) is built again like a missing one.
bool cdxTagCurrent(const std::string& path, const std::string& tag, const std::string& key) {
    try {
        auto f = CdxFile::open(path, true);
        const Tag* t = f->tag(tag);
        if (!t) return false;
        const std::string& stored = t->info().keyExpr;
        // A key stored inside one pair of outer parentheses counts as the same; otherwise such a
        // tag would be built again on every run.
        return sameKeyExpression(stored, key) || sameKeyExpression(stored, "(" + key + ")");
    } catch (const std::exception&) {
        return false;
    }
}

// Turns a field into text so that fields of different types can be joined with + into one key. A
// numeric FOLGE of length 5 without decimals gives STR(FOLGE,5,0), whose fixed width keeps the
// parts after it aligned.
std::string keyPart(Table& t, const char* name) {
    int i = t.fieldIndex(name);
    const FieldDef& f = t.field(i);
    if (f.type == 'N')
        return "STR(" + std::string(name) + "," + std::to_string(f.len) + "," + std::to_string(f.dec) + ")";
    if (f.type == 'D') return "DTOS(" + std::string(name) + ")";
    return name;
}

// An empty whole gives 0 instead of a division by zero, and the clamp covers a part larger than
// the whole: 150 of 100 gives 100.
int percent(long long part, long long whole) {
    if (whole <= 0) return 0;
    long long p = part * 100 / whole;
    return static_cast<int>(std::clamp<long long>(p, 0, 100));
}

}  // namespace

bool freeToDelete(const std::string& path, const std::string& tablePath);

namespace {
// Temporary catalogues of runs that died: nobody holds them open and they are older than a
// minute (a live run opens its own at once and keeps it open exclusively).
void removeStaleCatalogues(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    // Names are collected before anything is deleted, because POSIX leaves open whether entries
    // changed during readdir still show up.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    const time_t now = ::time(nullptr);
    for (const std::string& n : names) {
        // An underscore, seven more characters and the extension make twelve, the shape of the
        // names Array2TmpDBF gives out.
        if (n.size() != 12 || n[0] != '_' || !endsWithNoCase(n, ".DBF")) continue;
        const std::string path = dir + n;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < 60) continue;
        try {
            File f = File::open(path, File::Mode::ReadWrite);
            // A refused lock means that another run still holds the catalogue. f goes out of scope
            // with the try block, before the files are removed.
            if (!f.tryLock(lockofs::kOpenMarker, 1, true)) continue;
        } catch (const std::exception&) {
            continue;
        }
        const std::string base = path.substr(0, path.size() - 4);
        for (const char* ext : {".DBF", ".NTX", ".CDX", ".VDJ", ".dbf", ".ntx", ".cdx", ".vdj"}) removeFile(base + ext);
    }
}
}  // namespace

// Looks for CDX anywhere in the text and in any case, so it answers for driver names and for
// extensions alike; INIT uses it for both.
bool ISRDDCDX(std::string_view driver) { return upper(std::string(driver)).find("CDX") != std::string::npos; }

std::string QW_INDEX::Get_cDlgName() const { return std::string("NTXWIN") + (dataContext().eVar11 ? "" : "32"); }

void QW_INDEX::SetWnd() { dataHooks().restoreWindowPosition(cIniEntry_); }
void QW_INDEX::GetWnd() { dataHooks().saveWindowPosition(cIniEntry_); }

// n = 0 reports from inside a build, using buildDone_ and buildTotal_; n > 0 reports a finished
// order on a table of n records. A refused update clears lOK, which stays off for the rest of the
// run.
bool QW_INDEX::NtxFortschritt(long long n) {
    int tablePct = 0, overallPct = 0;
    if (n == 0) {
        tablePct = percent(buildDone_, buildTotal_);
        overallPct = percent(nGesamtStand_ + buildDone_, nGesamtRecords_);
    } else if (n > 0) {
        tablePct = 100;
        overallPct = nGesamtStand_ + n >= nGesamtRecords_ ? 100 : percent(nGesamtStand_, nGesamtRecords_);
    }
    if (windowOpen_ && !dataHooks().progressUpdate(tablePct, overallPct)) lOK = false;
    return lOK;
}

// Returns the path without extension, because INIT appends the extensions of the table and its
// companion files itself, to open and later to remove them. Throws when no name is free or the
// table cannot be written; INIT catches that and clears lOK.
std::string QW_INDEX::Array2TmpDBF(const std::vector<IndexTriple>& list) {
    std::string dir = collapseSlashes(dataContext().tempDir);
    if (dir.empty()) dir = GETTMPPFAD();
    if (dir.size() < 5) {
        char cwd[4096];
        dir = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    }
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    dir += '/';

    removeStaleCatalogues(dir);
    // Named after this process: runs of other processes never meet it.
    std::string name = "_";
    // The process number in base 36, lowest digit first and filled with zeros to seven places: 100
    // is 2 * 36 + 28 and gives _S200000.
    for (unsigned long v = static_cast<unsigned long>(::getpid()); name.size() < 8; v /= 36)
        name += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36];
    std::string found = exists(dir + name + ".DBF") ? std::string() : name;
    name = "_AAAAAAA";
    // Fallback when that name is taken. Each position runs from B to Z and stays at Z while the
    // next one runs: _BAAAAAA to _ZAAAAAA, then _ZBAAAAA and on, 175 names in all.
    for (size_t pos = 1; pos < name.size() && found.empty(); ++pos) {
        for (char c = 'B'; c <= 'Z'; ++c) {
            name[pos] = c;
            if (!exists(dir + name + ".DBF")) {
                found = name;
                break;
            }
        }
    }
    if (found.empty())
        throw DbError(DbErrc::Io, dir + "_ZZZZZZZ.DBF", "Kein freier Name für einen temporären Indexkatalog");
    std::string path = dir + found;
    Table::create(path + ".DBF",
                  {{"DATABASE", 'C', 20, 0}, {"INDEXFILE", 'C', 20, 0}, {"INDEX", 'C', 200, 0}, {"RDD", 'C', 8, 0}},
                  Driver::NTX);
    OpenOptions o;
    o.shared = false;
    o.driver = Driver::NTX;
    auto t = Table::open(path + ".DBF", o);
    // RDD stays blank in these records, so INIT uses its own driver argument for them.
    for (const IndexTriple& tr : list) {
        t->appendBlank();
        t->putString("DATABASE", tr.table);
        t->putString("INDEXFILE", tr.indexFile);
        t->putString("INDEX", tr.key);
    }
    t->commit();
    t->close();
    return path;
}

// The outcome is in lOK, cancelled_, built_ and failures_, which are reset on entry. A catalogue
// that is missing or cannot be opened ends the run with nothing built and lOK still true.
QW_INDEX& QW_INDEX::INIT(const Catalogue& catalogue, std::string dir, bool reportCancel, std::string indexExt,
                         std::string tableExt, std::string driver) {
    VD_TRACE_SCOPE("QW_INDEX:INIT");
    (void)reportCancel;  // the main window does not act on the cancel notice
    DataHooks& hooks = dataHooks();
    if (driver.empty()) driver = dataContext().defaultDriver;
    driver = upper(driver);
    const bool cdxDefault = ISRDDCDX(driver);
    if (indexExt.empty()) indexExt = cdxDefault ? ".CDX" : ".NTX";
    if (tableExt.empty()) tableExt = ".DBF";
    if (dir.empty()) dir = ".";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();

    lOK = true;
    nGesamtRecords_ = nGesamtStand_ = 0;
    built_.clear();
    failures_.clear();
    cancelled_ = false;

    std::string catPath;
    bool tmpCatalogue = false;
    if (auto* list = std::get_if<std::vector<IndexTriple>>(&catalogue)) {
        // A list asks for a rebuild whatever exists; the counting pass then removes the index
        // files it names.
        lMakeIndexAnyway_ = true;
        try {
            cTmpDbfName_ = Array2TmpDBF(*list);
        } catch (const std::exception& e) {
            QW_ERRLOG("Fehler in QW_INDEX: temporärer Indexkatalog", std::string(e.what()));
            lOK = false;
            return *this;
        }
        catPath = cTmpDbfName_;
        tmpCatalogue = true;
    } else {
        // Without a list or a name the catalogue is REORG. A relative path is taken from dir, not
        // from the working directory.
        catPath = std::holds_alternative<std::string>(catalogue) ? std::get<std::string>(catalogue) : "REORG";
        if (!catPath.empty() && catPath[0] != '/') catPath = dir + "/" + catPath;
        catPath = collapseSlashes(catPath);
    }
    const std::string catDbf = hasExt(fileOf(catPath)) ? catPath : catPath + tableExt;
    const std::string catBase = stripExt(catPath);
    // The temporary catalogue was created as NTX and must be opened as such, whatever driver the
    // listed tables use.
    const std::string catDriver = tmpCatalogue ? "DBFNTX" : driver;

    // The catalogue's own index.
    const std::string catIndex = tmpCatalogue ? catBase + ".NTX" : catBase + indexExt;
    bool current = false;
    if (exists(catIndex)) {
        std::string ini = DLGGETCENTINIFILENAME();
        std::string stamp = fileStamp(catDbf);
        // The index is current when the catalogue's change stamp equals the one kept in the ini
        // file. The default "x" equals no stamp, so a catalogue not seen before gets its index
        // built again.
        current = GETPVPROFSTRING("Indexklasse", catPath, "x", ini) == stamp;
        if (!current) removeFile(catIndex);
        WRITEPVPROFSTRING("Indexklasse", catPath, stamp, ini);
    }

    NetTablePtr cat;
    if (!exists(catDbf)) return *this;
    if (!current) {
        cat = QW_NETTABLE::NEW(false, catDbf, false, true, false, {}, catDriver);
        if (cat->lOK) {
            Table& t = cat->table();
            std::string key;
            // With DATABASE ahead of the index name, rows of one table with equal FOLGE stand
            // together, so both passes can keep that table open across them.
            if (t.fieldIndex("FOLGE") >= 0) key += keyPart(t, "FOLGE") + "+";
            if (t.fieldIndex("DATABASE") >= 0) key += keyPart(t, "DATABASE") + "+";
            key += t.fieldIndex("INDEXORDER") >= 0 ? keyPart(t, "INDEXORDER") : keyPart(t, "INDEXFILE");
            try {
                std::string tag = ISRDDCDX(catDriver) ? "Index1" : upper(fileOf(catBase));
                if (tag.size() > 10) tag.resize(10);
                t.createOrder(tag, "(" + key + ")");
            } catch (const std::exception& e) {
                QW_ERRLOG("Fehler in QW_INDEX: Index des Katalogs " + catDbf, std::string(e.what()));
            }
        }
    } else {
        cat = QW_NETTABLE::NEW(false, catDbf, true, true, false, {}, catDriver);
        if (cat->lOK && !ISRDDCDX(catDriver)) {
            try {
                cat->table().openIndex(findFileNoCase(catIndex).value_or(catIndex));
            } catch (const std::exception& e) {
                QW_ERRLOG("Fehler in QW_INDEX: Index des Katalogs " + catIndex, std::string(e.what()));
            }
        }
    }
    if (!cat->lOK) {
        QW_ERRLOG("Fehler in QW_INDEX: Katalog " + catDbf + " konnte nicht geöffnet werden", cat->cError());
        if (tmpCatalogue)
            for (const char* ext : {".DBF", ".NTX", ".CDX", ".VDJ"}) removeFile(cTmpDbfName_ + ext);
        return *this;
    }

    Table& ct = cat->table();
    // If the catalogue's index could not be built or opened, the failure was only logged and the
    // rows are read in record order.
    ct.setOrder(ct.orders().empty() ? 0 : 1);

    struct Entry {
        std::string table;      // DATABASE as written
        std::string tableFile;  // dir + "/" + table (+ extension)
        std::string indexName;  // INDEXFILE
        std::string indexFile;  // path of the index file
        std::string driver;
        std::string key;
        bool unique = false;
        bool descending = false;
    };
    // Carried from one readEntry call to the next, so rows must be read in sequence and each row
    // once per pass.
    std::string lastTable, lastDriver;
    auto readEntry = [&](Entry& e) {
        e.table = fieldText(ct, "DATABASE");
        e.tableFile = dir + "/" + e.table + (hasExt(e.table) ? "" : tableExt);
        e.indexName = upper(fieldText(ct, "INDEXFILE"));
        std::string rdd = upper(fieldText(ct, "RDD"));
        if (rdd.empty()) rdd = driver;
        // Following rows of the same table take over the driver of the row before, whatever their
        // RDD field says, because the table stays open across them under one driver.
        if (upper(e.table) == lastTable) rdd = lastDriver;
        lastTable = upper(e.table);
        lastDriver = rdd;
        e.driver = rdd;
        // An NTX order of a CDX catalogue is looked for as an .NTX file, else it would be rebuilt
        // on every run.
        std::string ntxExt = ISRDDCDX(indexExt) ? std::string(".NTX") : indexExt;
        // CDX orders share one file named after the table; an NTX order has a file of its own,
        // named after the index.
        e.indexFile = ISRDDCDX(rdd) ? dir + "/" + stripExt(e.table) + ".CDX" : dir + "/" + e.indexName + ntxExt;
        e.key = trim(ct.getString("INDEX"));
        // The trailing word is a request, not part of the expression: "NAME UNIQUE" gives the key
        // NAME and a unique order. A UNIQUE field in the catalogue does the same.
        if (endsWithNoCase(e.key, " UNIQUE")) {
            e.key = trim(e.key.substr(0, e.key.size() - 7));
            e.unique = true;
        }
        if (fieldFlag(ct, "UNIQUE")) e.unique = true;
        e.descending = fieldFlag(ct, "DESC");
    };

    // A catalogue entry never reaches outside the directory.
    auto refused = [&](const Entry& e) {
        if (plainFileName(e.table) && (e.indexName.empty() || plainFileName(e.indexName))) return false;
        std::string text = "Katalogeintrag \"" + e.table + "\" / \"" + e.indexName +
                           "\" mit Verzeichnisangabe abgelehnt: Tabellen und Indexdateien liegen im Datenverzeichnis";
        // Both passes ask about the same row, so the text is recorded and logged only the first
        // time.
        if (std::find(failures_.begin(), failures_.end(), text) == failures_.end()) {
            failures_.push_back(text);
            QW_ERRLOG("Fehler in QW_INDEX", text);
        }
        return true;
    };

    // Counting pass.
    {
        std::string counted;
        NetTablePtr open;
        for (ct.goTop(); !ct.eof(); ct.skip(1)) {
            Entry e;
            readEntry(e);
            if (refused(e)) continue;
            // Done in this pass and not while building: several rows may share one .CDX file, and
            // deleting it at the second row would throw away the tag just built for the first.
            if (lMakeIndexAnyway_ && exists(e.indexFile)) removeFile(e.indexFile);
            if (!exists(e.tableFile) || e.indexName.empty()) continue;
            // An existing NTX file counts as done. A CDX file does so only if it holds this tag
            // with the catalogue's key.
            if (exists(e.indexFile) && !(ISRDDCDX(e.driver) && !cdxTagCurrent(e.indexFile, e.indexName, e.key))) continue;
            if (upper(e.table) == counted) continue;
            if (open) open->Axit();
            open = QW_NETTABLE::NEW(false, e.tableFile, false, true, false, {}, e.driver);
            counted = upper(e.table);
            // The extra 100 lets even an empty table add to the total; the building pass adds the
            // same amount to its progress.
            if (open->lOK) nGesamtRecords_ += static_cast<long long>(open->table().recCount()) + 100;
        }
        if (open) open->Axit();
    }

    // Building pass.
    NetTablePtr open;
    std::string openTable;
    std::string partial;  // index file being built when a cancel came
    // Without this, a catalogue whose last and first rows name the same table would start the
    // second pass with the driver of its last row.
    lastTable.clear();
    for (ct.goTop(); !ct.eof(); ct.skip(1)) {
        Entry e;
        readEntry(e);
        if (refused(e) || !exists(e.tableFile) || e.indexName.empty()) continue;
        const bool cdx = ISRDDCDX(e.driver);
        if (exists(e.indexFile)) {
            // The file holds this one order only, so its presence is enough.
            if (!cdx) continue;
            // An existing compound file may lack tags (a build that was killed) or hold a tag
            // with an older key: those are built into it; an unreadable one is built anew when
            // nobody uses it.
            if (cdxTagCurrent(e.indexFile, e.indexName, e.key)) continue;
            // Tells an unreadable file from one that merely lacks the tag: only when the open
            // throws is the file removed.
            try {
                CdxFile::open(e.indexFile, true);
            } catch (const std::exception& ex) {
                // This run's own table may have the damaged file open. It is closed first, since
                // freeToDelete does not take a hold by this run as an obstacle.
                if (open && openTable == upper(e.table)) {
                    open->Axit();
                    open.reset();
                }
                if (freeToDelete(e.indexFile, e.tableFile)) {
                    QW_ERRLOG("QW_INDEX: unlesbare Indexdatei wird neu aufgebaut: " + e.indexFile, std::string(ex.what()));
                    removeFile(e.indexFile);
                }
            }
        }

        // The table is reused while rows stay with it. After a failed open, lOK is false and the
        // next row of that table tries again.
        if (!(open && open->lOK && openTable == upper(e.table))) {
            if (open) open->Axit();
            open = QW_NETTABLE::NEW(false, e.tableFile, false, true, false, {}, e.driver);
            openTable = upper(e.table);
            if (!open->lOK) {
                QW_ERRLOG("Fehler in QW_INDEX: " + e.tableFile + " konnte nicht exklusiv geöffnet werden",
                          open->cError());
                continue;
            }
        }
        Table& t = open->table();
        // Opened at the first order that needs work, so a run with nothing to build shows no
        // window.
        if (!windowOpen_) {
            hooks.progressOpen("Indexmodul");
            windowOpen_ = true;
            SetWnd();
            if (!hooks.progressUpdate(0, 0)) lOK = false;
        } else if (!hooks.progressUpdate(0, percent(nGesamtStand_, nGesamtRecords_))) {
            lOK = false;
        }
        hooks.progressText(e.indexFile + (cdx ? " TAG: " + e.indexName : std::string()) + "\r" + _T2(108));
        if (!lOK) {
            partial = e.indexFile;
            break;
        }

        bool ok = true;
        bool cancelledHere = false;
        buildDone_ = 0;
        buildTotal_ = t.recCount();
        try {
            // Trying the key on the first record makes one that does not fit the table fail before
            // any index file is written. The trial is left out when dir begins with "//".
            if (dir.rfind("//", 0) != 0) {
                Expr x = Expr::compile(e.key, t);
                t.goTop();
                (void)x.eval(t);
            }
            // An NTX build gets an empty Progress, so a cancel takes effect only before or after
            // it. A CDX build asks for lOK at each report and can stop midway.
            Progress progress;
            if (cdx)
                progress = [&](uint32_t done, uint32_t total) {
                    buildDone_ = done;
                    buildTotal_ = total;
                    if (lOK) NtxFortschritt(0);
                    return lOK;
                };
            bool complete = t.createOrder(e.indexName, e.key, {}, e.unique, e.descending, progress);
            if (!complete) cancelledHere = true;
        } catch (const std::exception& ex) {
            // A failing key costs only its own order: it is noted and shown, and the loop goes on
            // with the next row.
            ok = false;
            std::string text = "Indexschlüssel\r\n" + e.key + "\r\n" + "passt nicht zur Datenbank " + "\r\n" + dir +
                               "/" + e.table + "\r\n" + e.indexName + " wurde nicht erzeugt!";
            failures_.push_back(text);
            hooks.message("Fehler", text);
        }
        if (cancelledHere || !lOK) {
            lOK = false;
            partial = e.indexFile;
            break;
        }
        if (ok) {
            built_.push_back({findFileNoCase(e.indexFile).value_or(e.indexFile), e.indexName});
            try {
                t.setOrder(0);
                uint32_t n = t.recCount();
                nGesamtStand_ += static_cast<long long>(n) + 100;
                NtxFortschritt(static_cast<long long>(n));
                t.flush();
            } catch (const std::exception& ex) {
                // The order itself is already built and listed, so a failure here is only logged.
                QW_ERRLOG("Fehler in QW_INDEX: " + e.tableFile, std::string(ex.what()));
            }
            if (!lOK) {
                // Cancel right after this order: the file may still lack the table's later tags.
                partial = e.indexFile;
                break;
            }
        }
    }

    // End.
    if (open) open->Axit();
    if (windowOpen_) {
        // The position is saved before progressClose takes the window away.
        GetWnd();
        hooks.progressClose();
        windowOpen_ = false;
    }
    // Closed before the temporary files are removed, since it still has them open.
    cat->Axit();
    if (tmpCatalogue)
        for (const char* ext : {".DBF", ".NTX", ".CDX", ".VDJ"}) removeFile(cTmpDbfName_ + ext);
    if (!lOK) {
        cancelled_ = true;
        if (!partial.empty()) {
            QW_ERRLOG("Fehler in QW_INDEX (vermutlich CANCEL gedrueckt), cOrderBagName", partial);
            // An unfinished NTX file must not stay, because the next run takes any existing one as
            // done. For a compound file this also drops tags finished earlier; the next run builds
            // them again.
            removeFile(partial);
        } else {
            QW_ERRLOG("Fehler in QW_INDEX (vermutlich CANCEL gedrueckt), cOrderBagName", std::string("<none>"));
        }
    }
    return *this;
}

// ---- DelIndex ---------------------------------------------------------------------------

// Nobody else holds the file (or the table it belongs to) open.
bool freeToDelete(const std::string& path, const std::string& tablePath) {
    // An empty path is passed over. A table that cannot be opened does not prevent the deletion,
    // but an index file that cannot be opened for writing does.
    for (const std::string& p : {path, tablePath}) {
        if (p.empty()) continue;
        try {
            File f = File::open(p, File::Mode::ReadWrite);
            if (TableHold::heldHere(f)) continue;  // this run holds it
            // A refused lock on the open marker means that somebody else has the file open.
            if (!f.tryLock(lockofs::kOpenMarker, 1, true)) return false;
            f.unlock(lockofs::kOpenMarker, 1);
        } catch (const std::exception&) {
            if (p == path) return false;  // the index file itself cannot be opened for writing
        }
    }
    return true;
}

// Deletes the .CDX files and VD.GID in the directory and returns the paths left in place because
// they are in use. The tables passed in are closed and their pointers reset first, so the caller
// must open them again afterwards.
std::vector<std::string> DelIndex(const std::string& dataDirArg, const std::vector<NetTablePtr*>& openTables) {
    std::string dir = dataDirArg.empty() ? std::string("./") : dataDirArg;
    if (dir.back() != '/') dir += '/';
    WRITEPVPROFSTRING("INDEX", "Loeschen", "0", dir + "Vdx.ini");
    for (NetTablePtr* p : openTables) {
        if (p && *p) {
            (*p)->Axit(true);
            p->reset();
        }
    }
    std::vector<std::string> kept;
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
        ::closedir(d);
    }
    // readdir promises no order; sorting makes the sequence of deletions and of the returned list
    // repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string path = dir + n;
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (endsWithNoCase(n, ".CDX")) {
            // The table beside the index is tested as well, because whoever has it open may be
            // using its index. If there is none, the path is empty and only the index file counts.
            std::string table = findFileNoCase(stripExt(path) + ".DBF").value_or(std::string());
            if (freeToDelete(path, table))
                ::unlink(path.c_str());
            else
                kept.push_back(path);
        } else if (upper(n) == "VD.GID") {
            if (freeToDelete(path, {}))
                ::unlink(path.c_str());
            else
                kept.push_back(path);
        }
    }
    return kept;
}

// ---- NTXRANGE ---------------------------------------------------------------------------

uint32_t NTXRANGE(uint32_t rec1, uint32_t rec2, const std::string& indexFile) {
    // The answer when there is no table or order, and when reading the index throws: the distance
    // by record number, both ends included. Records 3 and 7 give 5.
    const uint32_t plain = rec1 > rec2 ? rec1 - rec2 + 1 : rec2 - rec1 + 1;
    Table* t = WorkAreas::instance().currentTable();
    if (!t) return plain;
    Tag* tag = t->currentTag();
    if (!tag) return plain;

    // Compiled outside the try block below, so a key that does not compile reaches the caller as
    // an exception. The table has not been moved by then.
    Expr key = Expr::compile(tag->info().keyExpr, *t);
    const uint32_t savedRec = t->recno();
    const bool savedEof = t->eof();
    auto restore = [&] {
        // Past the end there is no record to return to; going to the one after the last brings
        // back the end-of-file state.
        if (savedEof)
            t->goTo(t->recCount() + 1);
        else
            t->goTo(savedRec);
    };
    auto keyOf = [&](uint32_t r) -> std::optional<Value> {
        // For a record outside the table the NTX branch returns 0, while the compound branch keeps
        // the plain distance.
        if (r == 0 || r > t->recCount()) return std::nullopt;
        t->goTo(r);
        Value v = key.eval(*t);
        return v;
    };

    std::string ntx = indexFile;
    if (ntx.empty()) {
        for (IndexFile* f : t->indexFiles()) {
            auto tags = f->tags();
            // The path is taken only from the file that owns the current order. If that is not an
            // .NTX file, ntx stays empty and the walk over the tag is used.
            if (std::find(tags.begin(), tags.end(), tag) != tags.end() && endsWithNoCase(f->path(), ".NTX"))
                ntx = f->path();
        }
    }
    uint32_t result = plain;
    try {
        if (!ntx.empty()) {
            result = vd::db::NTXRANGE(rec1, rec2, ntx, keyOf);
        } else {
            // A compound-index order: walk it between the two entries.
            auto k1 = keyOf(rec1), k2 = keyOf(rec2);
            if (k1 && k2) {
                KeyEntry a{tag->encodeKey(*k1), rec1}, b{tag->encodeKey(*k2), rec2};
                // Counts with both ends included. False when the start is not in the order or the
                // order ends before the second entry is met; n is then of no use.
                auto walk = [&](const KeyEntry& from, const KeyEntry& to, uint32_t& n) {
                    KeyEntry pos;
                    n = 0;
                    if (!tag->seekEntry(from, pos)) return false;
                    for (;;) {
                        ++n;
                        if (pos == to) return true;
                        if (!tag->next(pos)) return false;
                    }
                };
                uint32_t n = 0;
                // Which record comes first in the order is not known, so both directions are
                // tried. If the first guess is wrong, that walk runs to the end of the order
                // before the second starts. If both fail, the plain distance stands.
                if (walk(a, b, n) || walk(b, a, n)) result = n;
            }
        }
    } catch (const std::exception&) {
        result = plain;
    }
    // Reached after an exception too, since the handler above does not rethrow, so the caller's
    // position comes back on either path.
    restore();
    return result;
}

}  // namespace vd::db
