#pragma once
// The application object's data (held in OAPP): base names of the shared tables and the open
// table objects, opened on first use, plus the switches other layers read. Qt-free; the window
// layer keeps its window, toolbar and hotkey objects beside it.
#include <array>
#include <memory>
#include <string>

#include "data/nettable.h"

namespace vd {

struct VD_DDE {
    bool lDbfntxax = false;
    bool lHelp32 = true;
    bool lEnabled = true;
    bool lErrorLock = true;
    bool lRepository = false;
    bool lLocalInstallation = false;
    bool lShowBubbles = true;
    bool lCutTextMode = true;
    bool lIstAufAndererStationAngemeldet = false;
    int nHandle = -1;
    int hLanguage = 0;
    std::string cLockfile;
    std::string cQWRES = "QWRES32.DLL";
    std::string cDBFNTX = "DBFCDX";
    std::string TempDir;
    std::string DD_DIR;

    // Base names (directory + name, no extension) of the shared tables.
    std::string cKontakt, cKundenst, cLand, cZusatz, cVERDBF, cPasswort, cBranche, cZusatzDe;
    // Open table objects; null = not open.
    db::NetTablePtr oKontakt, oKundenst, oLand, oVERDBF, oZusatz, oPasswort, oBranche, oZusatzDe;

    // aEVars slots 1..16 that the program reads as switches (index = slot).
    std::array<bool, 17> eVar{};  // 1,2 tooltip armed/shown; 3 active; 8 creating a dialog;
                                  // 11 template suffix off; 12 first erase; 13 index lists unchecked

    // Sets the members as the start does (table base names from the data directory).
    void INIT(const std::string& defpfad);

    // The table object of a member, opened (shared) when it is not open yet; null when the
    // open failed (QW_NETTABLE has reported it).
    db::NetTablePtr& open(db::NetTablePtr& member, const std::string& baseName);
    db::NetTablePtr& kundenst() { return open(oKundenst, cKundenst); }
    db::NetTablePtr& kontakt() { return open(oKontakt, cKontakt); }
    db::NetTablePtr& land() { return open(oLand, cLand); }
    db::NetTablePtr& zusatz() { return open(oZusatz, cZusatz); }
    db::NetTablePtr& verdbf() { return open(oVERDBF, cVERDBF); }
    db::NetTablePtr& branche() { return open(oBranche, cBranche); }
    db::NetTablePtr& zusatzDe() { return open(oZusatzDe, cZusatzDe); }

    // Drops (forced) every open table object: DelIndex, reorganisation, shutdown.
    void closeTables();
};

// The one application object; null before the start and after NBR_ENDE.
VD_DDE* OAPP();
void setOAPP(std::unique_ptr<VD_DDE> app);

}  // namespace vd
