/*
 * Opens DBF tables as shared, counted objects tied to work areas, and reports failures through the
 * log and the message hooks. An open normalises the name and looks it up in a process-wide
 * registry: a hit raises the count and returns the existing object, otherwise alias, driver and
 * work area are chosen, the table is opened and registered, and its indexes are attached. Standard
 * exceptions during an open end up as lOK false on the returned object, so callers must test it. A
 * successful open is paired with Axit(), and the one that brings the count to zero flushes and
 * closes the table. The free functions supply file lookup without regard to case, short names and
 * argument texts for the log.
 */
#include "data/nettable.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include "base/texts.h"
#include "data/datahooks.h"
#include "data/dberror.h"
#include "data/file.h"
#include "data/workarea.h"

namespace vd::db {

namespace {

const char* const kCrLf = "\r\n";
const char* const kLibrary = "QWRES32.DLL";

// One list for the whole process, created on first use. Pointers and iterators into it become
// invalid when an entry is added or removed.
std::vector<NetTableEntry>& registry() {
    static std::vector<NetTableEntry> r;
    return r;
}

// Compares names exactly, so the name must already have passed normaliseTableName(). The same file
// reached through two different directory spellings counts as two tables.
NetTableEntry* findRegistered(const std::string& name) {
    for (auto& e : registry())
        if (e.name == name) return &e;
    return nullptr;
}

// Bytes from 0x80 up stay unchanged, so umlauts are not folded and names differing only in their
// case do not match.
std::string upperAscii(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x80) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool equalNoCase(std::string_view a, std::string_view b) { return upperAscii(std::string(a)) == upperAscii(std::string(b)); }

bool isRegularFile(const std::string& p) {
    struct stat st{};
    // stat() follows symbolic links, so a link to a regular file counts as one.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool pathExists(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}

std::string dirOf(const std::string& path) {  // with trailing '/', "" for a bare name
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileOf(std::string_view path) {
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Looks only behind the last slash, so a dot in a directory name is no extension.
bool hasExtension(std::string_view name) { return fileOf(name).find('.') != std::string::npos; }

// "Programm wurde " + how it ended + the call chain.
std::string endDetail(bool shown) {
    return std::string("Programm wurde ") +
           (shown ? "nach Hinweis an User mit KillTask() beendet " : "nicht beendet ") +
           QW_NETTABLE::Aufrufende();
}

std::string fillIn(std::string text, const std::string& file) {
    // Only the first placeholder is replaced; a text without one is returned unchanged.
    auto p = text.find("%s");
    if (p != std::string::npos) text.replace(p, 2, file);
    return text;
}

std::string doubleErrorText(const std::string& caseText) {
    return std::string("     ") + kLibrary + " nicht gefunden!" + kCrLf + "   Bitte installieren Sie " + kLibrary +
           " in Ihr System" + kCrLf + caseText;
}

// A toolkit message with the file filled in; the double-error box when the text is missing.
void toolkitMessage(int id, const std::string& file, const std::string& prefix, const std::string& titleSuffix,
                    const std::string& caseText) {
    std::string text = _T2(id);
    std::string title = _T2(106);
    // caseText is used only in this fallback. With both texts present, the box shows the toolkit
    // text with the file name instead.
    if (text.empty() || title.empty()) {
        dataHooks().message("Doppelfehler", doubleErrorText(caseText));
        return;
    }
    dataHooks().message(title + titleSuffix, prefix + fillIn(text, file));
}

std::string convertArg(const LogValue& v) {
    const auto& var = v.get();
    if (v.isNone()) return "NIL";
    // A nested list goes back through CONVERTARGS() and appears as its own pair of braces inside
    // the outer one.
    if (auto* l = std::get_if<LogValue::List>(&var)) return CONVERTARGS(*l);
    if (auto* o = std::get_if<LogOther>(&var)) return o->type == 'B' ? std::string("Block") : std::string("Object");
    if (auto* s = std::get_if<std::string>(&var)) return *s;
    return valueText(v);
}

std::string tf(bool b) { return b ? "T" : "F"; }

}  // namespace

// ---- Helpers ----------------------------------------------------------------------------

std::string normaliseTableName(std::string_view file) {
    std::string s(file);
    auto slash = s.find_last_of('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = upperAscii(s.substr(start));
    std::string last4 = name.size() > 4 ? name.substr(name.size() - 4) : name;
    // Only the last four characters are searched for a dot, so "data/kunden" becomes
    // "data/KUNDEN.DBF" and "x.db" stays "X.DB", but a longer extension as in "x.html" gets ".DBF"
    // added. The directory part keeps its case.
    if (last4.find('.') == std::string::npos) name += ".DBF";
    return s.substr(0, start) + name;
}

std::optional<std::string> findFileNoCase(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // The exact spelling wins over other spellings. Otherwise the directory is searched, and among
    // several names differing only in case the first one readdir() delivers is taken. The
    // directory part itself must match exactly.
    if (isRegularFile(path)) return path;
    std::string dir = dirOf(path);
    std::string name = fileOf(path);
    if (name.empty()) return std::nullopt;
    // dir is either empty or ends in '/', so it can be put before an entry name directly; only
    // opendir() needs "." for the current directory.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d)) {
        if (equalNoCase(e->d_name, name) && isRegularFile(dir + e->d_name)) {
            found = dir + e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::string baseAlias(std::string_view file) {
    std::string a = fileOf(file);
    std::replace(a.begin(), a.end(), ' ', '_');
    auto colon = a.find_last_of(':');
    if (colon != std::string::npos) a.erase(0, colon + 1);
    // Cuts at the first dot, not the last: "a.b.dbf" gives the alias "A".
    auto dot = a.find('.');
    if (dot != std::string::npos) a.erase(dot);
    std::replace(a.begin(), a.end(), '~', '1');
    if (!a.empty() && a[0] == '#') a.erase(0, 1);
    std::replace(a.begin(), a.end(), '$', 'S');
    // An alias must not start with a digit here, so 0 to 9 become A to J: "2020.dbf" gives "C020".
    // This comes after the '~' and '#' steps because both can bring a digit to the front, as "~x"
    // becomes "1x" and then "BX".
    if (!a.empty() && a[0] >= '0' && a[0] <= '9') a[0] = static_cast<char>(a[0] + 17);
    // Init() changes the last character of the alias to find a free one, which needs at least one
    // character.
    if (a.empty()) a = "_";
    return upperAscii(a);
}

std::string chooseDriver(const std::string& dbfPath, const std::string& driverArg) {
    std::string arg = upperAscii(driverArg);
    std::string hint;
    // A three-letter argument other than "ADS" is only a hint that files beside the table can
    // overrule. Longer names such as "DBFNTX" are returned unchecked; Init2() rejects those it
    // does not know.
    if (arg.empty() || (arg.size() == 3 && arg != "ADS")) {
        hint = arg;
    } else {
        return arg;  // named explicitly
    }
    std::string stem = dbfPath;
    auto slash = stem.find_last_of('/');
    auto dot = stem.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.erase(dot);
    auto has = [&](const char* ext) { return findFileNoCase(stem + ext).has_value(); };
    const DataContext& c = dataContext();
    // Without an application the hint and the default driver play no part; only the files beside
    // the table decide.
    if (!c.hasApp) {
        if (has(".DBT")) return "DBFNTX";
        if (has(".FPT") || has(".CDX")) return "DBFCDX";
        return "DBFNTX";
    }
    // The order matters: a .DBT file decides for DBFNTX even when a .CDX lies beside it or the
    // hint says CDX.
    if (has(".DBT")) return "DBFNTX";
    if (has(".FPT") || has(".CDX") || hint == "CDX") return "DBFCDX";
    std::string def = upperAscii(c.defaultDriver.empty() ? std::string("DBFCDX") : c.defaultDriver);
    // An NTX hint displaces only a default that contains CDX; another configured default stays in
    // force.
    if (hint == "NTX" && def.find("CDX") != std::string::npos) def = "DBFNTX";
    return def;
}

bool EXISTFILE(const std::string& file) { return findFileNoCase(file).has_value(); }

void FASTSKIP(int64_t n) {
    Table* t = WorkAreas::instance().currentTable();
    if (!t) return;
    // Long moves run with deleted records visible, so those count towards the distance as well. A
    // move of exactly 100 still takes the ordinary way.
    if (!t->showDeleted() && (n > 100 || n < -100)) {
        t->setShowDeleted(true);
        t->skip(n);
        t->setShowDeleted(false);
        // The filter is back on before this step, so a landing on a deleted record moves on to a
        // visible one. The step goes forward even after a backward skip.
        if (!t->eof() && t->deleted()) t->skip(1);
    } else {
        t->skip(n);
    }
}

namespace {

enum class ShortForm { Dos, Open };

std::string removeBlanks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

std::string shortPart(std::string s, ShortForm f) {
    s = removeBlanks(std::move(s));
    // Blanks are gone before the length is measured. "LONGFILENAME" becomes "LONGFI~1" in the Dos
    // form and "LONGFILE" in the Open form; names of up to 8 characters are kept.
    if (s.size() > 8) s = f == ShortForm::Dos ? s.substr(0, 6) + "~1" : s.substr(0, 8);
    return s;
}

// Splits at the slashes, shortens the parts and joins them again. "data/my documents/customer
// list.dbf" becomes "data/mydocu~1/custom~1.dbf" in the Dos form and "data/mydocume/customer.dbf"
// in the Open form. A leading slash survives as an empty first part.
std::string shortName(std::string_view path, ShortForm form) {
    std::vector<std::string> parts;
    size_t start = 0;
    std::string p(path);
    for (;;) {
        auto slash = p.find('/', start);
        parts.push_back(p.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // The first component (drive, UNC or root prefix, or the first directory) stays as it is.
    for (size_t i = 1; i + 1 < parts.size(); ++i) parts[i] = shortPart(parts[i], form);
    if (!parts.empty()) {
        std::string& name = parts.back();
        size_t dots = static_cast<size_t>(std::count(name.begin(), name.end(), '.'));
        if (dots == 1) {
            auto dot = name.find('.');
            // Only the stem is shortened; the extension keeps its full length and its blanks.
            name = shortPart(name.substr(0, dot), form) + name.substr(dot);
        } else if (form == ShortForm::Open && dots > 1) {
            // The Open form drops everything from the second dot on, so "a.b.c" becomes "a.b". The
            // Dos form leaves names with no dot or with several dots as they are.
            auto d1 = name.find('.');
            auto d2 = name.find('.', d1 + 1);
            name = shortPart(name.substr(0, d1), form) + name.substr(d1, d2 - d1);
        } else if (form == ShortForm::Open && dots == 0) {
            name = removeBlanks(name).substr(0, std::min<size_t>(8, removeBlanks(name).size()));
        }
    }
    std::string r;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) r += '/';
        r += parts[i];
    }
    return r;
}

}  // namespace

std::string MAKEDOSFILENAME(std::string_view path) { return shortName(path, ShortForm::Dos); }
std::string MAKEOPENFILENAME(std::string_view path) { return shortName(path, ShortForm::Open); }

// Gives the directory of the table in a work area or, with an index number counted from 1, the
// path of that index. For "data/KUNDEN.DBF" with the index "KUNDE1", number 0 gives "data/" and
// number 1 gives "data/KUNDE1.NTX". An unknown slot, a table not opened shared or a number beyond
// the list gives an empty text.
std::string GETCSTANDARDDBFDIR(int slot, int indexNumber) {
    // Closed objects carry area_ 0, so slot 0 must not reach the comparison below.
    if (slot <= 0) return {};
    for (auto& e : registry()) {
        if (!e.table || e.table->area_ != slot) continue;
        if (!e.table->lShared) return {};
        std::string dir = dirOf(e.name);
        if (indexNumber <= 0) return dir;
        if (static_cast<size_t>(indexNumber) > e.table->aIndex.size()) return {};
        std::string idx = e.table->aIndex[static_cast<size_t>(indexNumber - 1)];
        std::string path = idx.find('/') != std::string::npos ? idx : dir + idx;
        if (!hasExtension(idx)) path += ".NTX";
        return path;
    }
    return {};
}

void NETTABLECLOSEALLDBFS() {
    // Callers may still hold pointers to these objects. With area_ at 0, select() does nothing for
    // them instead of switching to an area that another table may have taken since.
    for (auto& e : registry())
        if (e.table) e.table->area_ = 0;
    registry().clear();
    WorkAreas::instance().closeAll();
}

// Replaces a table file and returns 0 on success, 1 when an existing file was still there after 20
// attempts to delete it, and 2 when no regular file stands under the name afterwards; 2 takes the
// place of 1.
int DBCREATELOCAL(const std::string& file, const std::vector<FieldDef>& structure, const std::string& driver) {
    std::string name = file;
    std::string last4 = name.size() > 4 ? name.substr(name.size() - 4) : name;
    if (last4.find('.') == std::string::npos) name += ".dbf";
    auto slash = name.find_last_of('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    name = name.substr(0, start) + upperAscii(name.substr(start));

    int result = 0;
    int attempts = 0;
    for (;;) {
        // The lookup ignores case, so differently spelled copies are removed one per round.
        // pathExists() adds things that are not regular files, such as a directory of that name.
        std::string existing = findFileNoCase(name).value_or(pathExists(name) ? name : std::string());
        if (existing.empty()) break;
        if (attempts == 20) {
            result = 1;
            break;
        }
        ++attempts;
        ::unlink(existing.c_str());
        dataHooks().waitPumping(500);
    }
    try {
        // A driver name containing "CDX" selects CDX; others, including an empty one, select NTX.
        // Exceptions are dropped because the file check below determines the result.
        Table::create(name, structure, upperAscii(driver).find("CDX") != std::string::npos ? Driver::CDX : Driver::NTX);
    } catch (const std::exception&) {
    }
    if (!isRegularFile(name)) result = 2;
    return result;
}

std::string CONVERTARGS(const std::vector<LogValue>& args) {
    if (args.empty()) return "<none>";
    std::string r = "{ ";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) r += ", ";
        r += convertArg(args[i]);
    }
    return r + " }";
}

std::string IFEMPTY(std::string_view text) {
    // Trims spaces only, so a text made of tabs counts as filled. For "  ab " b is 2 and e is 3,
    // which leaves "ab".
    size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return "<none>";
    size_t e = text.find_last_not_of(' ');
    return std::string(text.substr(b, e - b + 1));
}

// Returns a copy, so a caller can walk it while tables are opened or closed. The pointers in the
// copy keep the objects alive for that time.
std::vector<NetTableEntry> netTableRegistry() { return registry(); }

// ---- QW_NETTABLE ------------------------------------------------------------------------

QW_NETTABLE::~QW_NETTABLE() = default;

NetTablePtr QW_NETTABLE::NEW(bool showErrorBox, const std::string& file, bool shared, bool newSlot, bool readOnly,
                             const IndexList& index, const std::string& driver) {
    return create(showErrorBox, file, shared, newSlot, readOnly, index, driver);
}

NetTablePtr QW_NETTABLE::NEW(const std::string& file, bool shared, bool newSlot, bool readOnly,
                             const IndexList& index, const std::string& driver) {
    return create(true, file, shared, newSlot, readOnly, index, driver);
}

// Turns standard exceptions from Init() into a returned object with lOK false and the text in
// cError_. The result may be an object registered earlier, so the caller must work with the
// returned pointer.
NetTablePtr QW_NETTABLE::create(bool showErrorBox, const std::string& file, bool shared, bool newSlot,
                                bool readOnly, const IndexList& index, const std::string& driver) {
    auto self = std::make_shared<QW_NETTABLE>(Key{});
    self->showErrorBox_ = showErrorBox;
    self->lShared = shared;
    try {
        return Init(self, file, shared, newSlot, readOnly, index, driver);
    } catch (const std::exception& e) {
        self->lOK = false;
        self->cError_ = e.what();
        return self;
    }
}

std::string QW_NETTABLE::Aufrufende(int) {
    std::string r = std::string(kCrLf) + "   Aufgerufen von: ";
    auto chain = GETCALLSTACK(32);
    // Starts at 1, leaving the first entry of the chain out of the text.
    for (size_t i = 1; i < chain.size(); ++i)
        r += std::string(kCrLf) + chain[i].routine + "(" + std::to_string(chain[i].line) + ")";
    return r;
}

namespace {
// Holds the latest failure until the next one or forgetOpenFailure(). A successful open does not
// clear it, so callers who want to judge a single open must clear it beforehand.
QW_NETTABLE::OpenFailure& lastFailure() {
    static QW_NETTABLE::OpenFailure f;
    return f;
}
}  // namespace

const QW_NETTABLE::OpenFailure& QW_NETTABLE::lastOpenFailure() { return lastFailure(); }
void QW_NETTABLE::forgetOpenFailure() { lastFailure() = {}; }

// Runs in a fixed order: existence check, registry lookup, alias, Init2(), registration, indexes.
// A failure returns self with lOK false, whether or not a box was shown.
NetTablePtr QW_NETTABLE::Init(NetTablePtr self, const std::string& fileArg, bool shared, bool newSlot,
                              bool readOnly, const IndexList& index, const std::string& driver) {
    VD_TRACE_SCOPE("QW_NETTABLE:INIT");
    const DataContext& c = dataContext();
    const bool show = self->showErrorBox_;
    const std::string file = normaliseTableName(fileArg);

    // With all three context flags set the existence check is skipped, and a missing file is
    // noticed only when Init2() opens it.
    if (!(c.hasApp && c.localInstallation && c.eVar13) && !findFileNoCase(file)) {
        self->lOK = false;
        QW_ERRLOG("Datenbank " + file + " wurde nicht gefunden!", endDetail(show));
        if (show) {
            toolkitMessage(213, file, "", "", "Die Datenbank " + file + " existiert nicht!");
            dataHooks().endProcess();
        }
        return self;
    }

    // The registry is keyed by this normalised name, and Axit() later finds the entry through it.
    self->cName_ = file;
    for (;;) {
        NetTableEntry* reg = findRegistered(self->cName_);
        if (!reg) break;
        NetTablePtr other = reg->table;
        // Only a request for exclusive use of a table already open as shared is a conflict; a
        // shared request for an exclusively open table gets the existing object. Answering yes
        // repeats the lookup, in case the table has been closed meanwhile. Without boxes the
        // request fails at once.
        if (other->lShared && !shared) {
            if (show && dataHooks().askYesNo(_T2(106), fillIn(_T2(214), file))) continue;  // look again
            self->lOK = false;
            QW_ERRLOG("Datenbank " + file + " konnte nicht geöffnet werden (Shareproblem (3))!", endDetail(show));
            if (show) dataHooks().endProcess();
            return self;
        }
        // The new object is dropped in favour of the registered one, and the index, driver, slot
        // and read-only arguments of this call have no effect. Opening a table twice gives count
        // 2, so the first Axit() leaves it open.
        ++reg->count;
        other->lOK = true;
        WorkAreas::instance().select(other->area_);
        return other;
    }

    // A new table: a free alias.
    std::string alias = baseAlias(file);
    // Counts the last character up until the alias is free: with KUNDEN taken, KUNDEO is tried,
    // then KUNDEP. The guard ends the search after kMaxWorkAreas steps.
    for (int guard = 0; WorkAreas::instance().find(alias) != 0 && guard < kMaxWorkAreas; ++guard)
        alias.back() = static_cast<char>(alias.back() + 1);
    self->alias_ = alias;

    try {
        self->Init2(file, shared, newSlot, readOnly, driver);
    } catch (const std::exception& e) {
        self->lOK = false;
        self->cError_ = e.what();
    }
    if (!self->lOK) return self;

    // Registered before the indexes are attached, so after an index failure the object still has
    // its entry with count 1 and Axit() can close the table.
    registry().push_back({self->cName_, 1, self});

    std::vector<std::string> list = index.resolve();
    if (list.size() > static_cast<size_t>(kMaxIndexes)) {
        std::string limit = "Corvex-Limit bei Indextabellen überschritten!";
        if (show)
            dataHooks().message("Hinweis für den Entwickler", file + "\r" + limit + kCrLf + "Anzahl Soll: " +
                                                                  std::to_string(list.size()) + kCrLf + "geöffnet: " +
                                                                  std::to_string(kMaxIndexes));
        QW_ERRLOG(file + " " + limit, LogValue::List{LogValue(static_cast<long long>(list.size())),
                                                     LogValue(kMaxIndexes), LogValue(Aufrufende())});
        list.resize(static_cast<size_t>(kMaxIndexes));
    }
    // Keeps the requested names, cut to the limit, in their order; GETCSTANDARDDBFDIR() looks them
    // up by position. A name stays in the list even if its file fails to attach below.
    self->aIndex = list;
    const bool isCdx = self->rdd_.find("CDX") != std::string::npos;
    for (const std::string& idx : list) {
        // A name containing a slash is used as it stands; a bare name is sought beside the table.
        std::string path = idx.find('/') != std::string::npos ? idx : dirOf(file) + idx;
        if (c.hasApp && (c.localInstallation || c.eVar13)) {
            try {
                self->table().openIndex(findFileNoCase(path).value_or(path));
            } catch (const std::exception& e) {
                // Unchecked by design; a file that will not attach is logged and left out.
                QW_ERRLOG("Die Indexdatei " + path + " ist fehlerhaft oder paßt nicht zur Datenbank! " + file,
                          std::string(e.what()) + Aufrufende());
            }
        } else {
            if (!isCdx && !hasExtension(path)) path += ".NTX";
            // The first index that fails ends the loop, and the remaining ones are not attached.
            if (!self->TestIndex(path)) {
                self->lOK = false;
                return self;
            }
        }
    }
    self->lOK = true;
    return self;
}

void QW_NETTABLE::Init2(const std::string& file, bool shared, bool newSlot, bool readOnly,
                        const std::string& driverArg) {
    VD_TRACE_SCOPE("QW_NETTABLE:INIT2");
    WorkAreas& w = WorkAreas::instance();
    std::string driver = chooseDriver(findFileNoCase(file).value_or(file), driverArg);
    // If no area is free the current one stays selected, and the inUse() test below reports the
    // shortage. Without newSlot the table goes into the current area.
    if (newSlot) w.select(w.lowestFree() ? w.lowestFree() : w.current());
    area_ = w.current();

    std::string path = findFileNoCase(file).value_or(file);
    std::string recorded, errorFile;
    std::unique_ptr<Table> t;
    if (newSlot && w.inUse(area_)) {
        recorded = "Kein freier Arbeitsbereich DosCode 0 SubCode 0";
        errorFile = file;
    } else if (driver != "DBFCDX" && driver != "DBFNTX") {
        recorded = "Unbekannter Treiber " + driver + " DosCode 0 SubCode 0";
        errorFile = file;
    } else {
        try {
            OpenOptions o;
            o.shared = shared;
            o.readOnly = readOnly;
            o.driver = driver == "DBFCDX" ? Driver::CDX : Driver::NTX;
            t = Table::open(path, o);
        } catch (const DbError& e) {
            // The log line carries DOS-style codes: 32 for a locked file, 2 for one not found, 0
            // for other reasons.
            int dos = e.code() == DbErrc::Locked ? 32 : e.code() == DbErrc::NotFound ? 2 : 0;
            recorded = e.reason() + " DosCode " + std::to_string(dos) + " SubCode 1001" + kCrLf + "Args " +
                       CONVERTARGS({LogValue(false), LogValue(driver), LogValue(path), LogValue(alias_),
                                    LogValue(shared), LogValue(readOnly)}) +
                       kCrLf + "Op. DBUSEAREA";
            errorFile = e.file();
            // Recorded independently of showErrorBox_, so a silent open can be asked for its
            // reason afterwards. The two cases above, no free area and unknown driver, leave the
            // previous record in place.
            lastFailure() = {e.file().empty() ? path : e.file(), e.reason()};
        } catch (const std::exception& e) {
            recorded = std::string(e.what()) + " DosCode 0 SubCode 0" + kCrLf + "Args <none>" + kCrLf + "Op. <none>";
            errorFile = file;
            lastFailure() = {path, e.what()};
        }
    }
    // A failed open does not throw from here. It leaves lOK false and the reason with the call
    // chain in cError_, and writes to the log only when boxes are wanted.
    if (!t) {
        lOK = false;
        cError_ = (recorded.empty() ? std::string("unbekannt?") : recorded) + Aufrufende();
        if (showErrorBox_)
            QW_ERRLOG(errorFile + " Fehler in QW_NETTABLE bei DBUSEAREA() Area->" + std::to_string(area_),
                      std::string(kCrLf) + "   F " + driver + " " + file + " " + alias_ + " " + tf(shared) + " " +
                          tf(readOnly) + kCrLf + "   " + cError_);
        return;
    }
    // Must come before the move, after which t is empty. The raw pointer serves to recognise this
    // table later and does not own it.
    opened_ = t.get();
    w.use(std::move(t), alias_);
    lShared = shared;
    lOK = true;
    rdd_ = xrdd_ = driver;
}

Table& QW_NETTABLE::table() const {
    Table* t = WorkAreas::instance().table(area_);
    // The area may have been closed or given to another table since the open. Comparing with
    // opened_ turns that into an exception instead of work on the wrong table.
    if (!t || t != opened_) throw DbError(DbErrc::Invalid, cName_, "Tabelle ist nicht geöffnet");
    return *t;
}

void QW_NETTABLE::select() const {
    if (area_ > 0) WorkAreas::instance().select(area_);
}

// Gives back one use of the table. From count 2 it drops to 1, and the table is flushed and
// unlocked but stays open; from count 1 it drops to 0 and the area is closed. force goes straight
// to 0, while keepOpen lifts the count back to 1, even together with force.
void QW_NETTABLE::Axit(bool force, bool keepOpen) {
    auto& reg = registry();
    auto it = std::find_if(reg.begin(), reg.end(), [&](const NetTableEntry& e) { return e.name == cName_; });
    // An object whose open failed is not the registered one: it must not release that one's count.
    if (it == reg.end() || it->table.get() != this) return;
    NetTablePtr obj = it->table;  // keeps the object alive while it is taken out
    it->count = force ? 0 : it->count - 1;
    if (keepOpen && it->count < 1) it->count = 1;
    WorkAreas& w = WorkAreas::instance();
    Table* t = w.table(obj->area_);
    // If the area now holds another table, neither that table's data nor its locks may be touched;
    // only the bookkeeping here is done.
    bool ours = t && t == obj->opened_;
    if (it->count <= 0) {
        // it is invalid after this, so the rest of the branch works through obj.
        reg.erase(it);
        if (ours) {
            try {
                t->flush();
                t->unlockAll();
            } catch (const std::exception& e) {
                QW_ERRLOG(cName_ + " konnte nicht geschrieben werden", std::string(e.what()));
            }
            // A separate try, so the area is still closed when flushing or unlocking has failed.
            try {
                w.close(obj->area_);
            } catch (const std::exception& e) {
                QW_ERRLOG(cName_ + " konnte nicht geschlossen werden", std::string(e.what()));
            }
        }
        // Done even when the area was no longer ours, so that remaining holders get an exception
        // from table() and select() does nothing.
        obj->area_ = 0;
        obj->opened_ = nullptr;
    } else if (ours) {
        try {
            t->flush();
            t->unlockAll();
        } catch (const std::exception& e) {
            QW_ERRLOG(cName_ + " konnte nicht geschrieben werden", std::string(e.what()));
        }
    }
}

void QW_NETTABLE::BlockError(const std::string& error) {
    bError_ = true;
    // The first text is kept because later errors are often only its consequence; bError_ is set
    // in either case.
    if (cError_.empty()) cError_ = error;
}

// Checks the header of an index file and returns its key expression without attaching the file. On
// failure it logs, shows the box if wanted, sets lOK to false and returns nothing, so the caller
// has no need to report again.
std::optional<std::string> QW_NETTABLE::ReadIndex(const std::string& indexFile) {
    VD_TRACE_SCOPE("QW_NETTABLE:READINDEX");
    const bool show = showErrorBox_;
    File f;
    try {
        f = File::open(findFileNoCase(indexFile).value_or(indexFile), File::Mode::ReadOnly);
    } catch (const std::exception&) {
        lOK = false;
        std::string text = "Die Datei " + indexFile +
                           " läßt sich nicht öffnen! Möglicherweise wird sie von einem anderem Programm benutzt, "
                           "oder sie existiert nicht.";
        QW_ERRLOG(text, endDetail(show));
        if (show) {
            toolkitMessage(217, indexFile, "", "",
                           "Die Datei " + indexFile + " läßt sich nicht öffnen!" + kCrLf +
                               "Möglicherweise wird sie von einem anderem Programm benutzt, oder sie existiert nicht.");
            dataHooks().endProcess();
        }
        return std::nullopt;
    }
    // Covers the key expression, which starts at offset 22 and is at most 256 bytes long: 22 + 256
    // = 278.
    unsigned char h[278] = {};
    size_t got = 0;
    try {
        got = f.readAt(0, h, sizeof h);
    } catch (const std::exception&) {
        // A read error is treated like an empty file and ends up as "Datei zu klein" below.
        got = 0;
    }
    // Puts the little-endian values together byte by byte, independent of the machine's byte order
    // and of alignment.
    auto u16 = [&](int o) { return static_cast<unsigned>(h[o] | (h[o + 1] << 8)); };
    auto u32 = [&](int o) {
        return static_cast<uint32_t>(h[o]) | (static_cast<uint32_t>(h[o + 1]) << 8) |
               (static_cast<uint32_t>(h[o + 2]) << 16) | (static_cast<uint32_t>(h[o + 3]) << 24);
    };
    std::string failure;
    // The size test comes first because the later ones would otherwise judge the zeros that filled
    // the buffer. The last test expects an entry to be 8 bytes longer than its key, so key length
    // 10 needs entry size 18.
    if (got < sizeof h)
        failure = "Datei zu klein";
    else if (u16(0) < 1)
        failure = "Kennzeichnungstyp falsch";
    else if (u16(2) < 1)
        failure = "CA-Corvex-Versionnummer falsch";
    else if (u32(4) < 1024)
        failure = "Offset der ersten Indexseite nicht möglich";
    else if (u16(12) != u16(14) + 8)
        failure = "Schlüssellänge nicht möglich";
    if (!failure.empty()) {
        // The log gets two entries: the exact reason together with the call chain, then the
        // general text that the user also sees.
        cError_ = failure + Aufrufende();
        QW_ERRLOG(indexFile, cError_);
        lOK = false;
        QW_ERRLOG("Die Datei " + indexFile + " ist keine dBase Indexdatei!", endDetail(show));
        if (show) {
            toolkitMessage(216, indexFile, "", "", "Die Datei " + indexFile + " ist keine dBase Indexdatei!");
            dataHooks().endProcess();
        }
        return std::nullopt;
    }
    const char* key = reinterpret_cast<const char*>(h + 22);
    // An expression filling all 256 bytes has no terminating zero, so the search for its end must
    // be bounded.
    return std::string(key, strnlen(key, 256));
}

// Attaches an index only after its key expression has been compiled and evaluated against the open
// table. An expression naming a field the table lacks is thus stopped before openIndex() runs.
bool QW_NETTABLE::TestIndex(const std::string& indexFile) {
    VD_TRACE_SCOPE("QW_NETTABLE:TESTINDEX");
    auto key = ReadIndex(indexFile);
    // ReadIndex() has already reported the failure and set lOK, so fail() is not used here.
    if (!key) return false;
    const bool show = showErrorBox_;
    // Returns false so that the callers below can pass it straight on. The prefixes "1-" and "2-"
    // tell whether the key test or the attaching failed.
    auto fail = [&](const std::string& prefix, const std::string& logPrefix, const std::string& caseText) {
        lOK = false;
        QW_ERRLOG(logPrefix + "Die Indexdatei " + indexFile + " ist fehlerhaft oder paßt nicht zur Datenbank! " + cName_,
                  std::string("Doppelfehler, ") + endDetail(show));
        if (show) {
            toolkitMessage(218, indexFile, prefix, " " + cName_, prefix + caseText);
            dataHooks().endProcess();
        }
        return false;
    };
    // Cleared for each index, since the flag may still be set from an earlier test. cError_ is not
    // cleared and keeps the first error.
    bError_ = false;
    try {
        Table& t = table();
        Expr e = Expr::compile(*key, t);
        Value v = e.eval(t);
        // Evaluation on the current record shows the key's type; only character, number and date
        // keys are accepted, so a logical one is refused.
        if (v.type != Value::Type::Char && v.type != Value::Type::Num && v.type != Value::Type::Date)
            BlockError("Schlüsseltyp");
    } catch (const std::exception& ex) {
        BlockError(ex.what());
    }
    if (bError_)
        return fail("1-", "",
                    "Die Indexdatei " + indexFile + " ist fehlerhaft oder paßt nicht zur Datenbank! " + cName_);
    try {
        // Exceptions go through BlockError() as in the key test, so both stages share the same
        // flag and the same reporting.
        table().openIndex(findFileNoCase(indexFile).value_or(indexFile));
    } catch (const std::exception& ex) {
        BlockError(ex.what());
    }
    if (bError_)
        return fail("2-", "(2) ", "Die Indexdatei " + indexFile + " ist fehlerhaft oder paßt nicht zur Datenbank! ");
    return true;
}

}  // namespace vd::db
