/*
 * Takes the program from its first folder lookup to its last saved setting, passing state through
 * the globals G() and the application object OAPP(). startDirectories settles the paths and ini
 * files that the later steps read, and createApplicationObject then copies some of them into the
 * object and the data context. PROGNR brings the indexes in order and loads the remembered
 * settings. INIT__ then tests the remembered address and contact against the tables. NBR_ENDE
 * writes those same values back for the next start and closes everything.
 */
#include "app/startup.h"

#include <cctype>
#include <filesystem>
#include <memory>

#include "app/appobject.h"
#include "app/datadir.h"
#include "app/globals.h"
#include "base/errlog.h"
#include "base/ini.h"
#include "app/notiztable.h"
#include "base/settings.h"
#include "app/timeouts.h"
#include "data/catalog.h"
#include "data/datahooks.h"
#include "data/nettable.h"
#include "data/qwindex.h"
#include "data/workarea.h"
#include "util/codepage.h"

namespace vd {

namespace {

// An empty folder name becomes "/", the root, and not a relative path.
std::string withSlash(std::string d) {
    if (d.empty() || d.back() != '/') d += '/';
    return d;
}

// Strips blanks only; tabs and line ends stay. Text of nothing but blanks gives an empty string.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

std::string userIni() { return G().INIDATEI; }

// A numeric field of the current record as 6-wide text (blanks at the end of the table).
std::string numberText(const db::Table& t, std::string_view field) {
    if (t.eof()) return std::string(6, ' ');
    return kun2Text(std::to_string((long long)t.getNumber(field)));
}

}  // namespace

std::string installIni(const std::string& dir) {
    std::string d = withSlash(dir);
    std::string found = db::findFileNoCase(d, "Vdx.ini");
    return found.empty() ? d + "Vdx.ini" : found;
}

bool sysDirProblematic(const std::string& sysDir) { return !peerPathNote(sysDir).empty(); }

const char* startLogoFor(int seconds) {
    if (seconds < 20) return "VD_HAUPT";
    if (seconds < 40) return "VD_LITE";
    return "VD_START";
}

void startDirectories(const std::string& programDir) {
    Globals& g = G();
    // The dialog-settings store is the registry store before anything else reads it.
    DLGSETINIFILENAME(Store(vardenoRegistryKey()));

    std::string iniDir = GETINIPFAD(std::string_view("Vardeno"));
    // Joined without a separator, so the folder has to arrive with its trailing slash.
    g.INIDATEI = iniDir + "vd.ini";
    g.CKURZNAME = "Adressverwaltung";
    g.KRZ = "ADR";
    g.KUND_NOT = g.KUND_2NOT = true;
    g.BRANCH_A.clear();
    g.CHELPFILE = "Vdadr32.HLP";
    g.NBR_D_AUS = true;

    const std::string prog = withSlash(programDir);
    g.DEFPFAD = g.CSYSDIR = prog;

    // SysDir of the installation: another folder named there, when it exists. Nothing is
    // written for the data directory itself: other workstations reach the same folder by other
    // paths, and an entry of its own path outlived every rename of the folder.
    std::string sys = withSlash(GETPVPROFSTRING("Directory", "SysDir", prog, installIni(prog)));
    // With the error code passed in, a folder that cannot be examined counts as missing instead of
    // throwing, and the start falls back to the program folder.
    std::error_code ec;
    if (sys != prog && !std::filesystem::is_directory(sys, ec)) sys = prog;
    g.CSYSDIR = sys;
    const std::string central = installIni(g.CSYSDIR);
    DLGSETCENTINIFILENAME(central);
    // The other folder's own ini must agree with the redirection. A missing entry reads as
    // CSYSDIR, the default, and is left alone; only a differing one is rewritten. Example: the
    // program folder names /b/ and the ini in /b/ names /c/, so the latter is set to /b/.
    if (g.CSYSDIR != prog) {
        std::string there = withSlash(GETPVPROFSTRING("Directory", "SysDir", g.CSYSDIR, central));
        if (there != g.CSYSDIR) WRITEPVPROFSTRING("Directory", "SysDir", g.CSYSDIR, central);
    }

    g.LSHOWBUBBLES = GETPVPROFINT("Vardeno", "Bubbles", 1, g.INIDATEI) == 1;
    g.NHELPID = 0;
    g.NBR_DRNAME.clear();
    g.LMEHRALSEINESEITE = GETPVPROFINT("Vardeno", "Mehrereseiten", 1, g.INIDATEI) == 1;
    g.DRUCKENABBRECHEN = false;
    g.DIALOGEOFFEN = false;
    g.TASKISTAKTIV = true;
    g.NBR_REGISTER = 0;
    g.KUN2 = "0";
    g.PART2 = 0;
    g.ENOTIZ2.clear();
    g.PUFFER2 = false;
    g.NBR_P_F = "A4";
    g.TELEX_TEXT = "Handy";
    g.BTX_TEXT = "eMail";
    g.STARTSCHUSS = false;
    g.RECHNERAKTIVIERT = false;
    g.STAT_LIN_TIME = 0;
    g.MAXIMIZED = GETPVPROFSTRING("Vardeno", "Maximized", "", g.INIDATEI) == "J";
    g.CLOKALPATH = GETTMPPFAD();
    // From here on NBR_ENDE has settings worth saving; while this is false it writes nothing.
    g.HVDD = true;

    HNOTIZ().clear();
    timeouts().clear();
}

void createApplicationObject() {
    auto app = std::make_unique<VD_DDE>();
    app->INIT(G().DEFPFAD);
    app->lShowBubbles = G().LSHOWBUBBLES;
    app->TempDir = GETTMPPFAD(std::string_view("Vardeno"));
    app->lLocalInstallation = G().CSYSDIR != G().DEFPFAD;
    // Ownership moves here and leaves the local pointer empty, so the lines below go through
    // OAPP().
    setOAPP(std::move(app));

    db::DataContext& ctx = db::dataContext();
    ctx.hasApp = true;
    ctx.localInstallation = OAPP()->lLocalInstallation;
    ctx.defaultDriver = OAPP()->cDBFNTX;
    ctx.tempDir = OAPP()->TempDir;
}

bool checkIndexes() {
    const std::string dir = G().DEFPFAD;
    const std::string cat = db::findFileNoCase(dir, "INDEXSYS.DBF");
    if (cat.empty()) return true;
    if (GETPVPROFINT("INDEX", "Loeschen", 0, installIni(dir)) == 1) {
        std::vector<db::NetTablePtr*> open;
        // Addresses of the object's own table pointers, so that DelIndex can reach tables that are
        // already open. Without an application object the list stays empty.
        if (VD_DDE* a = OAPP())
            open = {&a->oKontakt, &a->oKundenst, &a->oLand, &a->oVERDBF,
                    &a->oZusatz, &a->oPasswort, &a->oBranche, &a->oZusatzDe};
        db::DelIndex(dir, open);
    }
    // A catalogue from an earlier version gets the keys of this one; the check below then
    // builds those tags again.
    try {
        db::updateIndexCatalog(dir);
    } catch (const std::exception& e) {
        // A failed update is only logged; the check below still runs with the catalogue as it
        // stands.
        QW_ERRLOG("Indexkatalog " + cat + " konnte nicht auf den Stand des Programms gebracht werden",
                  std::string(e.what()));
    }
    db::QW_INDEX idx;
    // The catalogue name is passed without its extension. Cutting four characters fits because the
    // file was found as INDEXSYS.DBF, in whatever case.
    idx.INIT(std::string(cat.substr(0, cat.size() - 4)), dir, true, "", ".DBF", "DBFCDX");
    return !idx.cancelled();
}

void readProgSettings() {
    Globals& g = G();
    g.BRANCH_A.clear();
    g.LIN = 0;
    g.NEU = true;
    g.NBR_DF = 0;
    g.FIRMAI.clear();
    g.NAME = std::string(15, ' ');
    g.LMEHRALSEINESEITE = GETPVPROFINT("Vardeno", "Mehrereseiten", 1, g.INIDATEI) == 1;

    writeStartKeys();

    const std::string ini = userIni();
    // Padded again whatever blanks the file kept: "12" becomes four blanks and "12", the form
    // INIT__ seeks and compares.
    g.KUN2 = kun2Text(GETPVPROFSTRING("Vardeno", "Adresse", "0", ini));
    long long part = std::atoll(GETPVPROFSTRING("Vardeno", "Partner", "0", ini).c_str());
    // Text that is no number reads as 0, meaning no contact. Values beyond 32 bits are dropped
    // too, because the cast would wrap: 4294967297 would become record 1.
    g.PART2 = part > 0 && part <= 0xFFFFFFFFLL ? uint32_t(part) : 0;
    g.NBR_P_F = GETPVPROFSTRING("Vardeno", "Papier", "A4", ini);
    // The settings read as UTF-8, whichever code page an older file was written in.
    std::string telex = GETPVPROFSTRING("Vardeno", "Telex", "Handy", ini);
    std::string btx = GETPVPROFSTRING("Vardeno", "Btx", "eMail", ini);
    const std::string vdx = installIni(g.DEFPFAD);
    // The user's value serves as the default of this second read, so it survives only where
    // Vdx.ini has no entry of its own.
    g.TELEX_TEXT = GETPVPROFSTRING("Vardeno", "Telex", telex, vdx);
    g.BTX_TEXT = GETPVPROFSTRING("Vardeno", "Btx", btx, vdx);
    g.NBR_DF = GETPVPROFINT("Optionen", "Druckformat", 0, ini);
}

bool PROGNR(const std::string& arg) {
    (void)arg;  // the start argument is not read by this stage
    // The indexes come first, and a cancelled build leaves before any remembered setting is
    // loaded.
    if (!checkIndexes()) return false;
    readProgSettings();
    return true;
}

bool INIT__() {
    VD_DDE* app = OAPP();
    if (!app) return false;
    Globals& g = G();
    if (!app->zusatz()) return false;
    auto& kunden = app->kundenst();
    if (!kunden) return false;
    {
        db::Table& t = kunden->table();
        t.setOrder("KUNDX");
        const std::string want = kun2Text(g.KUN2);
        t.seek(db::Value::str(want), true);
        std::string got = numberText(t, "KUNDEN_NR");
        if (t.eof()) got = std::string(6, ' ');
        // The seek can end on another record or past the end, so the number found is compared with
        // the one wanted. If 12 is remembered but gone, the first address in KUNDX order takes its
        // place; an empty table leaves six blanks.
        if (got != want) {
            t.goTop();
            g.KUN2 = t.eof() ? std::string(6, ' ') : numberText(t, "KUNDEN_NR");
        } else {
            g.KUN2 = want;
        }
    }
    // This has to follow the address check, since the contact is measured against the final KUN2.
    // A contact of a replaced address is thereby dropped.
    auto& kontakt = app->kontakt();
    if (!kontakt) return false;
    {
        db::Table& t = kontakt->table();
        t.setOrder("PARTX");
        if (g.PART2 > 0) {
            // PART2 is a record number, not a key, so the record is reached directly whatever the
            // order.
            t.goTo(g.PART2);
            std::string owner = t.eof() ? std::string(6, ' ') : numberText(t, "KUNDNR1");
            if (owner != g.KUN2) g.PART2 = 0;
        }
    }
    return true;
}

bool fillBranchA() {
    VD_DDE* app = OAPP();
    if (!app) return false;
    auto& br = app->branche();
    if (!br) return false;
    db::Table& t = br->table();
    Globals& g = G();
    g.BRANCH_A.clear();
    t.goTop();
    // 64 + i gives the letter: 1 is 'A' (65) and 25 is 'Y' (89). These rows are read in sequence
    // from the top, while the "?" entry is fetched by its record number, 26.
    for (int i = 1; i <= 25; ++i) {
        std::string text = oemToUtf8(t.getString("TEXT"));
        g.BRANCH_A.push_back(std::string(1, char(64 + i)) + " - " + text);
        t.skip(1);
    }
    t.goTo(26);
    g.BRANCH_A.push_back("? - " + oemToUtf8(t.getString("TEXT")));
    return true;
}

void writeStartKeys() {
    const std::string ini = userIni();
    WRITEPVPROFSTRING("Vardeno", "VDActive", "1", ini);
    WRITEPVPROFSTRING("Vardeno", "Handle", std::to_string(G().HMAINWND), ini);
}

// Returns a reference to one static function object, so callers install their closer by assigning
// to the result. It is empty until then, which is why NBR_ENDE tests it before calling.
std::function<void()>& calculatorCloser() {
    static std::function<void()> closer;
    return closer;
}

int NBR_ENDE() {
    Globals& g = G();
    // Covers an end before startDirectories as well as a repeated call. Saving here could
    // overwrite the remembered address with globals that were never loaded.
    if (!g.HVDD) {
        setOAPP(nullptr);
        return 1;
    }
    const std::string ini = userIni();
    WRITEPVPROFSTRING("Vardeno", "Handle", "0", ini);
    g.STARTSCHUSS = false;
    if (g.RECHNERAKTIVIERT && calculatorCloser()) calculatorCloser()();
    WRITEPVPROFSTRING("Vardeno", "Adresse", g.KUN2, ini);
    WRITEPVPROFSTRING("Vardeno", "Papier", g.NBR_P_F, ini);
    WRITEPVPROFSTRING("Vardeno", "Partner", std::to_string(g.PART2), ini);
    // The object closes its own tables while it still exists; the two calls after it close what
    // else is open, and only then is the object released.
    if (VD_DDE* app = OAPP()) app->closeTables();
    db::NETTABLECLOSEALLDBFS();
    db::WorkAreas::instance().closeAll();
    setOAPP(nullptr);
    g.HVDD = false;
    return 1;
}

// Longer numbers are returned uncut, so the result is at least six wide, not exactly six. Empty or
// blank input gives six blanks, the same text numberText yields at the end of a table.
std::string kun2Text(const std::string& number) {
    std::string t = trim(number);
    if (t.size() >= 6) return t;
    return std::string(6 - t.size(), ' ') + t;
}

long long safeDiv(long long a, long long b) { return b == 0 ? 0 : a / b; }

}  // namespace vd
