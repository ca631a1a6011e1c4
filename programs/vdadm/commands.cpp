// The commands of vdadm.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "base/settings.h"
#include "data/catalog.h"
#include "data/datahooks.h"
#include "data/dberror.h"
#include "data/file.h"
#include "data/qwindex.h"
#include "data/table.h"
#include "data/tablehold.h"
#include "util/codepage.h"
#include "programs/vdadm/vdadm.h"

namespace vdadm {

using namespace vd::db;

namespace {

// The type a signal handler may write portably. It goes from 0 to 1 and is not reset, so once
// interrupted, every later poll in this process sees it.
volatile sig_atomic_t g_interrupted = 0;

// Sets the flag and nothing else, since little is allowed inside a handler. The work loops poll
// interrupted() and stop at a point where they can still report and tidy up.
extern "C" void onInterrupt(int) { g_interrupted = 1; }

std::string withSlash(const std::string& dir) { return dir.empty() || dir.back() == '/' ? dir : dir + "/"; }

bool isDirectory(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sorted by byte value because cmdInit searches the result with binary_search. Names of
// subdirectories and hidden files are included. A directory that cannot be opened gives an empty
// list, the same as an empty one.
std::vector<std::string> listFiles(const std::string& dir) {
    std::vector<std::string> r;
    if (DIR* h = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(h)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") r.push_back(n);
        }
        ::closedir(h);
    }
    std::sort(r.begin(), r.end());
    return r;
}

std::string upper(std::string s) {
    // The cast is needed because toupper is undefined for negative values, which a signed char
    // yields for bytes above 127.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Strips blanks and zero bytes, the two kinds of padding handled at the end of table fields. Tabs
// and line ends stay.
std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::string trim(std::string s) {
    s = rtrim(std::move(s));
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

// Creates missing parents first by calling itself on the part before the last slash, and stops at
// the first level that exists. On false, errno comes from the mkdir that failed.
bool makeDirs(const std::string& path) {
    if (path.empty() || isDirectory(path)) return true;
    // Starting at size - 2 steps over a trailing slash: for "/srv/a/b/" the search finds the slash
    // before "b" and the parent is "/srv/a". A slash at position 0 is the root and needs no
    // creating.
    auto slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0 && !makeDirs(path.substr(0, slash))) return false;
    // EEXIST counts as success because another process may have made the directory since the check
    // above.
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// Splits "--opt value" options from positional arguments; unknown options are an error.
struct Parsed {
    std::vector<std::string> pos;
    std::map<std::string, std::string> opts;  // flag options map to ""
    // When set, parsing stopped at that argument and pos and opts are incomplete, so callers look
    // here first.
    std::string error;
};

// An option given twice keeps its last value. Arguments with a single dash, and a bare "--", count
// as positional, so they surface through the caller's check on the number of positions.
Parsed parse(const std::vector<std::string>& args, const std::set<std::string>& withValue,
             const std::set<std::string>& flags) {
    Parsed p;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (withValue.count(a)) {
                if (i + 1 >= args.size()) {
                    p.error = "Zur Option " + a + " fehlt der Wert.";
                    return p;
                }
                // Consumes the following argument whatever it looks like, even one that begins
                // with "--".
                p.opts[a] = args[++i];
            } else if (flags.count(a)) {
                p.opts[a] = "";
            } else {
                p.error = "Unbekannte Option " + a + ".";
                return p;
            }
        } else {
            p.pos.push_back(a);
        }
    }
    return p;
}

// Progress lines on the terminal: one line per table and a line whenever a bar moved by 10 %.
class TerminalProgress {
public:
    explicit TerminalProgress(Io io) : io_(io) {}
    void text(const std::string& t) {
        io_.out << t << '\n';
        // Back to "nothing shown yet", so the first update for the new table prints a line even
        // when its percentage falls in the same tenth as the last one.
        lastTable_ = -1;
    }
    // Prints when the table's tenth changes: 42 to 49 is silent, 49 to 50 prints. The return value
    // is the way an interrupt travels to the index manager: false after Ctrl+C asks it to stop.
    bool update(int table, int overall) {
        table = std::clamp(table, 0, 100);
        overall = std::clamp(overall, 0, 100);
        if (lastTable_ < 0 || table / 10 != lastTable_ / 10 || (table == 100 && lastTable_ != 100)) {
            io_.out << "  " << table << " % (gesamt " << overall << " %)\n";
            io_.out.flush();
            lastTable_ = table;
        }
        return !interrupted();
    }

private:
    Io io_;
    int lastTable_ = -1;
};

// The catalogue has one entry per order, so a table with several orders appears several times.
// Each name is kept once, in the order of first appearance, which is also the order the tables are
// checked and held in.
std::vector<std::string> catalogTables(const std::vector<CatalogTag>& cat) {
    std::vector<std::string> names;
    for (const auto& c : cat)
        if (std::find(names.begin(), names.end(), c.table) == names.end()) names.push_back(c.table);
    return names;
}

}  // namespace

bool interrupted() { return g_interrupted != 0; }

void installInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // Without SA_RESTART a blocking system call returns with EINTR instead of resuming, so a
    // waiting program gets back to its polls. The handler stays installed, so a second Ctrl+C does
    // not kill the process either.
    sa.sa_flags = 0;
    ::sigaction(SIGINT, &sa, nullptr);
}

// Text is quoted when it holds a comma, a quote, a line end or the given separator; the comma
// counts even when another separator is in use. Quotes inside are doubled: a"b becomes "a""b".
std::string csvField(const std::string& text, char separator) {
    if (text.find_first_of(",\"\r\n") == std::string::npos && text.find(separator) == std::string::npos) return text;
    std::string r = "\"";
    for (char c : text) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

namespace {

// The index manager's window and boxes on the terminal. Questions are answered No (nobody
// can answer them here); the request to end the program is remembered.
class TerminalHooks : public DataHooks {
public:
    explicit TerminalHooks(Io io) : io_(io), progress_(io) {}
    void message(const std::string& title, const std::string& text) override {
        io_.err << title << ": " << lines(text) << '\n';
    }
    // Answers at once instead of reading the terminal, and logs the question with its answer so
    // that the user can see what was declined.
    bool askYesNo(const std::string& title, const std::string& text) override {
        io_.err << title << ": " << lines(text) << " -> Nein\n";
        return false;
    }
    void endProcess() override { endRequested = true; }
    void progressOpen(const std::string& caption) override { io_.out << caption << '\n'; }
    void progressText(const std::string& text) override {
        // The first line names the index; the second is the window's "please wait".
        progress_.text(text.substr(0, text.find_first_of("\r\n")));
    }
    bool progressUpdate(int tablePercent, int overallPercent) override {
        return progress_.update(tablePercent, overallPercent);
    }
    void progressClose() override {}

    bool endRequested = false;

private:
    // Messages arrive laid out for a window; here each becomes a single terminal line. A CR LF
    // pair gives one blank, a lone CR or LF also one: "a\r\nb" turns into "a b".
    static std::string lines(std::string t) {
        std::string r;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\r') {
                if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
                r += ' ';
            } else if (t[i] == '\n') {
                r += ' ';
            } else {
                r += t[i];
            }
        }
        return r;
    }
    Io io_;
    TerminalProgress progress_;
};

}  // namespace

// Has three outcomes: true when every order checked at the end is there, false after an interrupt
// or when the catalogue could not be updated, and a DbError when the run finished but orders are
// missing. Callers treat false as cancelled, so a new failure that should read as an error has to
// be thrown.
bool rebuildIndexes(const std::string& dir, Io io, const std::string& homeArg) {
    // Absolute: the index manager puts a relative catalogue path into the directory.
    std::error_code ec;
    // Normalising can leave a slash at the end ("/data/." gives "/data/"), which the loop below
    // removes; the root "/" is kept. If the path cannot be made absolute, the argument is used as
    // given.
    std::string d = std::filesystem::absolute(dir, ec).lexically_normal().string();
    if (ec) d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();

    // The program directory's installation INI keeps the catalogue's change stamp; the error
    // log of the run goes beside the tables, as the program's own does.
    std::string home = homeArg.empty() ? d : homeArg;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    std::string ini = findFileNoCase(home, "Vdx.ini");
    vd::DLGSETCENTINIFILENAME(ini.empty() ? home + "/Vdx.ini" : ini);
    // Read, changed and written back, so the other log settings survive. They are set for the
    // process and are not restored when this function returns.
    vd::ErrLogSettings logSettings = vd::errLogSettings();
    logSettings.fileName = home + "/error.log";
    logSettings.append = true;
    vd::setErrLogSettings(logSettings);

    // Declared before ctx and scope because ctx keeps a pointer to it: locals are destroyed in
    // reverse order, so the hooks outlive the context that calls them.
    TerminalHooks hooks(io);
    DataContext ctx;
    ctx.hooks = &hooks;
    ctx.defaultDriver = "DBFCDX";
    ScopedDataContext scope(ctx);

    // A catalogue of an earlier version gets this version's keys first.
    try {
        updateIndexCatalog(d);
    } catch (const std::exception& e) {
        io.err << "Indexkatalog: " << e.what() << "\n";
        return false;
    }
    // As the reorganisation does it: the catalogue's own order first, then every table.
    QW_INDEX first;
    first.INIT(std::vector<IndexTriple>{{tables::INDEXSYS, kCatalogIndexTag, kCatalogIndexKey}}, d, true, "", ".DBF",
               "DBFCDX");
    // Both are asked because Ctrl+C may come after the last progress update, when the index
    // manager no longer had a chance to notice it.
    if (first.cancelled() || interrupted()) return false;
    QW_INDEX run;
    run.INIT(d + "/" + tables::INDEXSYS, d, true, "", ".DBF", "DBFCDX");
    if (run.cancelled() || interrupted()) return false;

    // What the run could not do is only in its error log: look at the result instead.
    std::vector<std::string> missing = run.failures();
    for (const auto& f : first.failures()) missing.push_back(f);
    // Opens each catalogued table read-only and tries to select the order by name, which shows
    // whether the tag is really in the index. Entries without a table file or without a tag are
    // passed over, as there is nothing to build for them.
    for (const auto& c : readIndexCatalog(d)) {
        std::string p = findFileNoCase(d, c.table + ".DBF");
        if (p.empty() || c.tag.empty()) continue;
        OpenOptions o;
        o.readOnly = true;
        try {
            auto t = Table::open(p, o);
            if (!t->setOrder(c.tag)) missing.push_back(c.table + ": Sortierung " + c.tag + " wurde nicht erstellt");
        } catch (const DbError& e) {
            // Caught per entry, so one unreadable table does not hide the problems of the others.
            missing.push_back(e.what());
        }
    }
    // The findings are gathered into one exception, so the user gets the whole list at once
    // instead of one problem per run.
    if (!missing.empty()) {
        std::string text;
        for (const auto& m : missing) text += "\n  - " + m;
        throw DbError(DbErrc::Io, d, "Indexdateien unvollständig:" + text);
    }
    io.out << "Indexdateien fertig: " << run.built().size() + first.built().size() << " Sortierungen\n";
    return true;
}

// ---- init ------------------------------------------------------------------------------------

int cmdInit(const std::vector<std::string>& args, Io io) {
    Parsed p = parse(args, {"--demo"}, {});
    if (!p.error.empty() || p.pos.size() != 1) {
        io.err << "vdadm init: " << (p.error.empty() ? "Aufruf: vdadm init VERZ [--demo N]" : p.error) << '\n';
        return kFailed;
    }
    if (p.pos[0].empty()) {
        io.err << "vdadm init: Kein Verzeichnis angegeben (\"\" ist kein Verzeichnisname). Es wurde nichts angelegt.\n";
        return kFailed;
    }
    // Branches off before anything is created here; initWithDemo gets the directory and the count
    // as unparsed text.
    if (p.opts.count("--demo")) {
        // Declared locally, it still names a function of namespace vdadm. The signature has to
        // match the definition exactly, or linking fails.
        int initWithDemo(const std::string& dir, const std::string& count, Io io);  // demo.cpp
        return initWithDemo(p.pos[0], p.opts["--demo"], io);
    }
    const std::string dir = p.pos[0];
    if (dir.empty()) {
        io.err << "vdadm init: Kein Verzeichnis angegeben (\"\" ist kein Verzeichnisname). Es wurde nichts angelegt.\n";
        return kFailed;
    }
    if (!isDirectory(dir) && !makeDirs(dir)) {
        io.err << "vdadm init: Das Verzeichnis " << dir << " kann nicht angelegt werden: " << vd::db::systemErrorText(errno) << '\n';
        return kFailed;
    }
    // Comes before the first write, so an existing stock is refused while it is still untouched.
    if (isDataDirectory(dir)) {
        io.err << "vdadm init: In " << dir
               << " gibt es schon einen Datenbestand (KUNDENST.DBF oder INDEXSYS.DBF). Es wurde nichts geändert.\n";
        return kFailed;
    }
    // What was there before: on a failure only the files made here are removed again.
    std::vector<std::string> before = listFiles(dir);
    // Compares the directory now with the sorted list taken before and unlinks what is new. That
    // includes an error.log the index run has just made, while one that was there before stays.
    auto cleanUp = [&] {
        for (const auto& f : listFiles(dir))
            if (!std::binary_search(before.begin(), before.end(), f)) ::unlink((withSlash(dir) + f).c_str());
    };
    try {
        // The order matters: the catalogue and the starting records go into tables that exist by
        // then, and the indexes come last because they are built from the catalogue over the
        // records already filled in.
        createPermanentTables(dir);
        writeIndexCatalog(dir);
        fillCountries(dir);
        fillCategories(dir);
        fillFieldDefinitions(dir);
        io.out << "Tabellen angelegt in " << dir << '\n';
        // False and an exception take the same clean-up but end differently: false gives
        // kCancelled, an exception gives kFailed with its text.
        if (!rebuildIndexes(dir, io)) {
            cleanUp();
            io.err << "vdadm init: Abgebrochen. Es wurde nichts angelegt.\n";
            return kCancelled;
        }
    } catch (const std::exception& e) {
        cleanUp();
        io.err << "vdadm init: Fehler: " << e.what() << "\nEs wurde nichts angelegt.\n";
        return kFailed;
    }
    io.out << "Datenverzeichnis " << dir << " ist angelegt.\n";
    return kOk;
}

// ---- check -----------------------------------------------------------------------------------

namespace {

// What no writer of ours produces: a field name that is not a dBASE name (a letter, then
// letters, digits and "_", at most 10), the same name twice, a type other than text, number,
// date, logical and memo; for the tables the program makes, a field of their layout missing
// or of another type (more fields are left alone: another version or program may add some).
// The engine still opens such a table (other programs may have made it); the check names it,
// as it reads as other columns or other values.
std::vector<std::string> fieldProblems(const Table& t, const std::string& table) {
    std::vector<std::string> out;
    // Null for a table the program does not make. Then want stays empty and only the general
    // checks on names, decimals and type letters apply.
    const TableLayout* layout = findPermanentTable(table);
    std::vector<FieldDef> want = layout ? layout->fields : std::vector<FieldDef>{};
    // The catalogue's layout comes from its own function, not from the list of permanent tables.
    if (table == tables::INDEXSYS) want = indexsysFields();
    auto wanted = [&](const std::string& name) -> const FieldDef* {
        for (const auto& w : want)
            if (w.name == name) return &w;
        return nullptr;
    };
    std::set<std::string> seen;
    // Spelled out for ASCII because isalpha depends on the locale and could accept umlauts, which
    // are no valid letters in a field name.
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (int i = 0; i < t.fieldCount(); ++i) {
        const FieldDef& f = t.field(i);
        // The converted name is for messages only; the checks and comparisons work on the stored
        // OEM bytes.
        const std::string shown = vd::oemToUtf8(f.name);
        // The size tests come first, so f.name[0] is not read for an empty name.
        bool valid = !f.name.empty() && f.name.size() <= 10 && letter(f.name[0]);
        for (char c : f.name) valid = valid && (letter(c) || digit(c) || c == '_');
        if (!valid)
            out.push_back("Feld Nr. " + std::to_string(i + 1) + ": \"" + shown + "\" ist kein Feldname, den die Adressverwaltung schreibt");
        else if (!seen.insert(f.name).second)
            out.push_back("Feldname " + shown + " kommt doppelt vor");
        // The decimals and the point have to fit into the width: width 5 with 2 decimals passes,
        // width 3 with 3 decimals is reported.
        if ((f.type == 'N' || f.type == 'F') && f.dec > 0 && f.dec >= f.len)
            out.push_back("Feld " + shown + ": " + std::to_string(f.dec) + " Nachkommastellen bei Breite " +
                          std::to_string(f.len));
        // A field of the layout must have exactly the layout's type. An extra field needs only a
        // type letter from the list below, so an unknown field of type F is reported although its
        // decimals are checked like those of N.
        if (const FieldDef* w = wanted(f.name)) {
            if (f.type != w->type)
                out.push_back("Feld " + shown + " hat den Typ " + std::string(1, f.type) + " statt " + std::string(1, w->type));
        } else if (std::string("CNDLM").find(f.type) == std::string::npos) {
            out.push_back("Feld " + shown + " hat den Typ " + std::string(1, f.type) + ", den die Adressverwaltung nicht schreibt");
        }
    }
    for (const FieldDef& w : want)
        if (t.fieldIndex(w.name) < 0) out.push_back("Feld " + w.name + " fehlt");
    return out;
}

// An order without FOR condition that is not unique holds one key per record.
std::vector<std::string> keyCountProblems(Table& t) {
    std::vector<std::string> out;
    const uint64_t records = t.recCount();
    for (const auto& name : t.orders()) {
        if (!t.setOrder(name)) continue;
        Tag* tag = t.currentTag();
        // A FOR condition leaves records out and a unique order drops repeated keys, so for these
        // a smaller number of keys is normal and proves nothing.
        if (!tag || !tag->info().forExpr.empty() || tag->info().unique) continue;
        uint64_t keys = 0;
        try {
            // Returning true continues the walk, so every key is visited; on a large table this
            // costs a full pass per order.
            tag->forEach([&](const KeyEntry&) {
                ++keys;
                return true;
            });
        } catch (const DbError&) {
            continue;  // the structure check names it
        }
        if (keys != records)
            out.push_back("Sortierung " + name + ": " + std::to_string(keys) + " Schlüssel für " + std::to_string(records) +
                          " Datensätze");
    }
    // Puts the table back into record order, as the loop leaves the last tried order selected.
    t.setOrder(0);
    return out;
}

}  // namespace

int cmdCheck(const std::vector<std::string>& args, Io io) {
    Parsed p = parse(args, {}, {"--reparieren"});
    if (!p.error.empty() || p.pos.size() != 1) {
        io.err << "vdadm check: " << (p.error.empty() ? "Aufruf: vdadm check VERZ [--reparieren]" : p.error) << '\n';
        return kFailed;
    }
    const std::string dir = p.pos[0];
    std::vector<CatalogTag> cat;
    try {
        // Without a readable catalogue there is no list of expected orders, so the check ends here
        // instead of reporting every table.
        cat = readIndexCatalog(dir);
    } catch (const DbError& e) {
        io.err << "vdadm check: " << e.what() << '\n';
        return kFailed;
    }

    // Catalogued tables first, then the other permanent tables, then the catalogue itself.
    std::vector<std::string> names = catalogTables(cat);
    // Entries without fields have no layout to compare with and are left out; tables already named
    // by the catalogue are not added twice.
    for (const auto& t : permanentTables())
        if (!t.fields.empty() && std::find(names.begin(), names.end(), t.name) == names.end()) names.push_back(t.name);
    names.push_back(tables::INDEXSYS);

    int bad = 0;
    for (const auto& name : names) {
        // Polled between tables, so a table once begun is checked to its end.
        if (interrupted()) {
            io.err << "vdadm check: Abgebrochen.\n";
            return kCancelled;
        }
        std::vector<std::string> problems;
        std::string path = findFileNoCase(dir, name + ".DBF");
        uint32_t count = 0;
        size_t tagCount = 0;
        if (path.empty()) {
            problems.push_back("Tabelle fehlt");
        } else {
            try {
                OpenOptions o;
                o.readOnly = true;
                auto t = Table::open(path, o);
                count = t->recCount();
                std::vector<std::string> have = t->orders();
                std::vector<CatalogTag> want;
                for (const auto& c : cat)
                    if (c.table == name && !c.tag.empty()) want.push_back(c);
                // The catalogue's own order is taken from the constants with which rebuildIndexes
                // creates it, since the run over the catalogue is not its source.
                if (name == tables::INDEXSYS) want.push_back({name, "", kCatalogIndexTag, kCatalogIndexKey});
                tagCount = want.size();
                for (const auto& w : want) {
                    if (!t->setOrder(w.tag)) {
                        problems.push_back("Sortierung " + w.tag + " fehlt");
                        // With the order missing there is no current tag, so the comparisons of
                        // key and flags below have nothing to look at.
                        continue;
                    }
                    std::string key = t->currentTag()->info().keyExpr;
                    std::string expected = w.key;
                    // The index manager puts the catalogue's own key in parentheses; a
                    // " UNIQUE" suffix becomes the unique flag.
                    std::string up = upper(expected);
                    // The suffix is 7 characters with its blank: "NAME UNIQUE" becomes "NAME". A
                    // size above 7 ensures that some key is left. The upper-case copy serves the
                    // comparison alone; the key is cut from the original text.
                    if (up.size() > 7 && up.compare(up.size() - 7, 7, " UNIQUE") == 0) expected = rtrim(expected.substr(0, expected.size() - 7));
                    if (!sameKeyExpression(key, expected) && !sameKeyExpression(key, "(" + expected + ")"))
                        problems.push_back("Sortierung " + w.tag + " hat den Schlüssel \"" + vd::oemToUtf8(key) +
                                           "\" statt \"" + vd::oemToUtf8(expected) + "\"");
                    const TagInfo& info = t->currentTag()->info();
                    // The stored flags are compared apart from the key text, so a right key with a
                    // wrong direction or uniqueness still shows up.
                    if (info.unique != w.unique)
                        problems.push_back("Sortierung " + w.tag + (info.unique ? " ist eindeutig (UNIQUE), laut Katalog nicht"
                                                                               : " ist nicht eindeutig, laut Katalog UNIQUE"));
                    if (info.descending != w.descending)
                        problems.push_back("Sortierung " + w.tag + (info.descending ? " ist absteigend, laut Katalog aufsteigend"
                                                                                   : " ist aufsteigend, laut Katalog absteigend"));
                }
                // Back to record order before the checks that read the table as a whole. If one of
                // them throws, the problems found so far are kept and the exception's text is
                // added to them.
                t->setOrder(0);
                for (auto& pr : fieldProblems(*t, name)) problems.push_back(pr);
                for (auto& pr : keyCountProblems(*t)) problems.push_back(pr);
                for (auto& pr : t->checkIntegrity()) problems.push_back(pr);
            } catch (const DbError& e) {
                problems.push_back(e.what());
            }
        }
        if (problems.empty()) {
            io.out << name << ": in Ordnung (" << count << (count == 1 ? " Datensatz, " : " Datensätze, ") << tagCount << (tagCount == 1 ? " Sortierung)\n" : " Sortierungen)\n");
        } else {
            // Counts tables, not problems, because the result line sets it against the number of
            // tables.
            ++bad;
            io.out << name << ": " << problems.size() << (problems.size() == 1 ? " Problem\n" : " Probleme\n");
            for (const auto& pr : problems) io.out << "  - " << pr << '\n';
        }
    }
    // Runs even when tables are faulty, so its findings are printed in any case. --reparieren acts
    // here alone; the loop above opens the tables read-only. In the result, faulty tables take
    // precedence over wrong counts.
    const bool countsOk = checkContactCounts(dir, p.opts.count("--reparieren") > 0, io);
    if (bad) {
        io.out << "Ergebnis: " << bad << " von " << names.size() << " Tabellen fehlerhaft.\n";
        return kFailed;
    }
    if (!countsOk) {
        io.out << "Ergebnis: Anzahl der Ansprechpartner falsch (\"vdadm check VERZ --reparieren\" setzt sie neu).\n";
        return kFailed;
    }
    io.out << "Ergebnis: alle " << names.size() << " Tabellen in Ordnung.\n";
    return kOk;
}

// ---- reindex ---------------------------------------------------------------------------------

int cmdReindex(const std::vector<std::string>& args, Io io) {
    Parsed p = parse(args, {}, {});
    if (!p.error.empty() || p.pos.size() != 1) {
        io.err << "vdadm reindex: " << (p.error.empty() ? "Aufruf: vdadm reindex VERZ" : p.error) << '\n';
        return kFailed;
    }
    const std::string dir = p.pos[0];
    try {
        // Asked before anything is held or deleted, so a directory without write permission fails
        // while its indexes are still in place.
        if (::access(dir.c_str(), W_OK) != 0) {
            // Saved at once, because building the message may change errno.
            const int e = errno;
            throw DbError(DbErrc::Io, dir,
                          e == EACCES || e == EPERM || e == EROFS
                              ? "Keine Berechtigung, im Datenverzeichnis zu schreiben (" + systemErrorText(e) + ")"
                              : "Im Datenverzeichnis kann nicht geschrieben werden (" + systemErrorText(e) + ")");
        }
        // Nobody else may use the tables while their indexes are rebuilt: they stay held
        // until the run ends (a second run or the program is refused meanwhile). The
        // catalogue first, so that two runs never hold half of the tables each; a user who
        // reads a table for a moment is waited for.
        constexpr int kWaitMs = 3000;
        // Lives until the try block is left, by a return or an exception too, and therefore covers
        // both the deletion and the rebuild.
        TableHold hold;
        std::string catPath = findFileNoCase(dir, std::string(tables::INDEXSYS) + ".DBF");
        if (!catPath.empty()) hold.hold(catPath, kWaitMs);
        // Read after the hold on the catalogue, so the list of tables cannot be changed by another
        // run between reading and rebuilding.
        std::vector<CatalogTag> cat = readIndexCatalog(dir);
        std::vector<std::string> names = catalogTables(cat);
        for (const auto& n : names) {
            std::string path = findFileNoCase(dir, n + ".DBF");
            if (!path.empty()) hold.hold(path, kWaitMs);
        }
        // Every structural index of the directory goes, as a forced rebuild does it.
        for (const auto& kept : DelIndex(dir, {}))
            io.err << "vdadm reindex: " << kept << " wird benutzt und bleibt bestehen.\n";
        // By now the old index files are gone, so cancelling leaves gaps. That is why the message
        // says how the missing ones come back.
        if (!rebuildIndexes(dir, io)) {
            io.err << "vdadm reindex: Abgebrochen. Die fehlenden Indexdateien werden beim nächsten Programmstart "
                      "oder mit \"vdadm reindex\" neu erstellt.\n";
            return kCancelled;
        }
    } catch (const DbError& e) {
        io.err << "vdadm reindex: " << e.what() << '\n';
        return kFailed;
    }
    return kOk;
}

// ---- dump ------------------------------------------------------------------------------------

namespace {
// A number field whose bytes are already the text formatNumber gives for their value (digits,
// no leading zero, exactly dec decimals, no "-0"): that text without the leading blanks. Empty
// when the value has to be read and written again.
std::string_view canonicalNumber(std::string_view raw, int dec) {
    size_t i = 0;
    while (i < raw.size() && raw[i] == ' ') ++i;
    std::string_view s = raw.substr(i);
    if (s.empty()) return {};
    size_t k = s[0] == '-' ? 1 : 0;
    const size_t intStart = k;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
    const size_t intDigits = k - intStart;
    // A single "0" before the point is fine; no digit at all or a leading zero as in "05" would be
    // written differently by formatNumber.
    if (intDigits == 0 || (intDigits > 1 && s[intStart] == '0')) return {};
    size_t fracDigits = 0;
    bool nonZero = false;
    for (size_t j = intStart; j < k; ++j) nonZero = nonZero || s[j] != '0';
    // With no decimals expected, a point is not consumed here and the length test below rejects
    // the text.
    if (dec > 0) {
        if (k >= s.size() || s[k] != '.') return {};
        ++k;
        const size_t fracStart = k;
        for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k)
            if (s[k] != '0') nonZero = true;
        fracDigits = k - fracStart;
        if (fracDigits != size_t(dec)) return {};
    }
    // Catches leftover characters and numbers of more than 15 digits. Up to 15 digits a double
    // gives back the same decimal text; beyond that the written form may differ from the stored
    // one.
    if (k != s.size() || intDigits + fracDigits > 15) return {};
    if (intStart == 1 && !nonZero) return {};  // "-0.00" is written "0.00"
    return s;
}
}  // namespace

int cmdDump(const std::vector<std::string>& args, Io io) {
    Parsed p = parse(args, {"--order"}, {"--deleted"});
    if (!p.error.empty() || p.pos.size() != 2) {
        io.err << "vdadm dump: "
               << (p.error.empty() ? "Aufruf: vdadm dump VERZ TABELLE [--order TAG] [--deleted]" : p.error) << '\n';
        return kFailed;
    }
    const std::string dir = p.pos[0];
    std::string name = p.pos[1];
    // Keeps the dump to tables inside the data directory: a name with a path in it is refused
    // before it reaches the file search.
    if (!plainFileName(name)) {
        io.err << "vdadm dump: \"" << name
               << "\" ist kein Tabellenname: nur Tabellen im Datenverzeichnis, ohne Verzeichnisangabe.\n";
        return kFailed;
    }
    // The length test protects the substr, whose start would wrap round for names under 4
    // characters. "kundenst" becomes "kundenst.DBF", "kundenst.dbf" stays.
    if (upper(name).size() < 4 || upper(name).substr(upper(name).size() - 4) != ".DBF") name += ".DBF";
    std::string path = findFileNoCase(dir, name);
    // An empty path can also mean that the directory is unreadable. Testing that first gives the
    // true cause, and errno then belongs to this access call.
    if (path.empty() && ::access(dir.c_str(), R_OK | X_OK) != 0) {
        io.err << "vdadm dump: Das Verzeichnis " << dir << " läßt sich nicht lesen (" << systemErrorText(errno) << ").\n";
        return kFailed;
    }
    if (path.empty()) {
        io.err << "vdadm dump: Die Tabelle " << withSlash(dir) << upper(name) << " gibt es nicht.\n";
        return kFailed;
    }
    const bool withDeleted = p.opts.count("--deleted") > 0;

    OpenOptions o;
    o.readOnly = true;
    std::unique_ptr<Table> t;
    try {
        t = Table::open(path, o);
    } catch (const DbError& e) {
        io.err << "vdadm dump: " << e.what() << '\n';
        return kFailed;
    }
    if (auto it = p.opts.find("--order"); it != p.opts.end()) {
        if (!t->setOrder(it->second)) {
            std::string have;
            for (const auto& n : t->orders()) have += (have.empty() ? "" : ", ") + n;
            io.err << "vdadm dump: Die Tabelle hat keine Sortierung " << it->second << " (vorhanden: "
                   << (have.empty() ? "keine" : have) << ").\n";
            return kFailed;
        }
    } else {
        t->setOrder(0);
        t->setReadAhead(true);  // file order: the records in large blocks
    }
    // Decides which records the loop below gets to see; the extra _geloescht column exists only
    // when deleted ones are shown.
    t->setShowDeleted(withDeleted);

    std::string line;
    for (int i = 0; i < t->fieldCount(); ++i) {
        if (i) line += ',';
        line += csvField(t->field(i).name);
    }
    if (withDeleted) line += ",_geloescht";
    io.out << line << "\r\n";

    Value v;
    std::string text, out;
    size_t complete = 0;  // bytes of out that are whole lines
    // Per field: how its bytes become text. Character fields and numbers already written the
    // way formatNumber writes them are taken from the record bytes; the rest is decoded.
    enum class Kind { Char, Number, Other };
    std::vector<Kind> kinds;
    for (int i = 0; i < t->fieldCount(); ++i) {
        const FieldDef& f = t->field(i);
        // A number field of width 0 has no bytes to copy and is therefore decoded like the other
        // types.
        kinds.push_back(f.type == 'C' ? Kind::Char : (f.type == 'N' || f.type == 'F') && f.len > 0 ? Kind::Number : Kind::Other);
    }
    auto appendQuoted = [&](std::string_view s) {
        if (s.find_first_of(",\"\r\n") == std::string_view::npos) out += s;
        else out += csvField(std::string(s));
    };
    try {
    for (t->goTop(); !t->eof(); t->skip()) {
        // Tested at the start of a record, when out holds whole lines only, so the full buffer can
        // be written without cutting a line.
        if (interrupted()) {
            io.out.write(out.data(), std::streamsize(out.size()));
            io.out.flush();
            io.err << "vdadm dump: Abgebrochen. Die Ausgabe ist unvollständig.\n";
            return kCancelled;
        }
        // Fetched anew for each record; the field views below are used up before the next skip.
        const std::string_view rec = t->recordBytes();
        for (int i = 0; i < t->fieldCount(); ++i) {
            const vd::db::DbfField& f = t->dbf().fields()[size_t(i)];
            if (i) out += ',';
            if (kinds[size_t(i)] == Kind::Char) {
                std::string_view s = rec.substr(f.offset, size_t(f.len));
                while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
                // Can be tested on the OEM bytes, since comma, quote and line ends are ASCII and
                // have the same codes in UTF-8. Most fields are thus converted straight into the
                // output without a temporary string.
                if (s.find_first_of(",\"\r\n") == std::string_view::npos) {
                    vd::appendOemAsUtf8(out, s);
                } else {
                    text.clear();
                    vd::appendOemAsUtf8(text, s);
                    out += csvField(text);
                }
                continue;
            }
            if (kinds[size_t(i)] == Kind::Number) {
                std::string_view n = canonicalNumber(rec.substr(f.offset, size_t(f.len)), f.dec);
                // An empty view means that the stored text is not in standard form; the field then
                // falls through to fieldInto and formatNumber.
                if (!n.empty()) {
                    out += n;
                    continue;
                }
            }
            t->fieldInto(i, v);  // one value reused: no allocation per field
            // The string is reused for every field and must be emptied, or a Nil value or an empty
            // date would repeat the text of the field before.
            text.clear();
            switch (v.type) {
            case Value::Type::Char:
                while (!v.s.empty() && (v.s.back() == ' ' || v.s.back() == '\0')) v.s.pop_back();
                vd::appendOemAsUtf8(text, v.s);
                break;
            case Value::Type::Memo: vd::appendOemAsUtf8(text, v.s); break;
            // formatNumber pads to the field width, so the blanks are trimmed off; 20 stands in as
            // the width when the field has none.
            case Value::Type::Num: text = trim(formatNumber(v.n, f.len > 0 ? f.len : 20, f.dec)); break;
            case Value::Type::Date:
                if (!v.d.empty()) {
                    // DTOS gives eight digits, which are split into year, month and day:
                    // "20240315" becomes "2024-03-15".
                    std::string s = vd::DTOS(v.d);
                    text.append(s, 0, 4).append(1, '-').append(s, 4, 2).append(1, '-').append(s, 6, 2);
                }
                break;
            case Value::Type::Logical: text = v.b ? "T" : "F"; break;
            case Value::Type::Nil: break;
            }
            appendQuoted(text);
        }
        if (withDeleted) out += t->deleted() ? ",1" : ",0";
        out += "\r\n";
        // Moved on only after the line end, so during a record it still marks the end of the
        // previous one.
        complete = out.size();
        // Written in blocks of at least 65536 bytes and only between records. Clearing the buffer
        // also sets complete back to 0, as it counts bytes of this buffer.
        if (out.size() >= (1u << 16)) {
            io.out.write(out.data(), std::streamsize(out.size()));
            out.clear();
            complete = 0;
        }
    }
    io.out.write(out.data(), std::streamsize(out.size()));
    } catch (const DbError& e) {
        // A DbError can strike halfway through a record. Writing only up to complete drops the
        // half line, so the output ends with the last whole record.
        io.out.write(out.data(), std::streamsize(complete));  // the records before the damage
        io.out.flush();
        io.err << "vdadm dump: " << e.what() << "\nDie Ausgabe ist unvollständig.\n";
        return kFailed;
    }
    io.out.flush();
    // A stream stays in its failed state, so this one test after the flush covers every earlier
    // write too, for example when the disk filled up midway.
    if (!io.out) {
        io.err << "vdadm dump: Die Ausgabe ließ sich nicht schreiben.\n";
        return kFailed;
    }
    return kOk;
}

}  // namespace vdadm
