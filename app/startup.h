#pragma once
// The start and the orderly end of the program without windows: directories and settings
// stores, the globals, the index check against the catalogue (PROGNR), the tables opened and
// the remembered current address checked (INIT__), the category captions, and what NBR_ENDE
// writes. The window layer calls these in the order of the start and adds its windows.
#include <functional>
#include <string>

namespace vd {

// ---- Directories and stores -----------------------------------------------------------

// The installation INI of a directory: an existing "Vdx.ini" in any case of its name, else
// dir + "Vdx.ini". One file serves both spellings the program uses.
std::string installIni(const std::string& dir);

// The start's directories: INIDATEI (the user's vd.ini), DEFPFAD = CSYSDIR = the data
// directory (with '/'), SysDir resolution through the installation INI (another existing folder
// named there; its own INI corrected when it names a third), the remaining globals with their initial values, CLOKALPATH. Sets the
// installation INI to CSYSDIR's file and the dialog-settings store to the registry store.
void startDirectories(const std::string& programDir);

// A path a workstation on another system may not open (peerPathNote): shown as a note in the
// settings, never a reason to stop. Dots and blanks are ordinary.
bool sysDirProblematic(const std::string& sysDir);

// The start logo by the seconds of the current time: 0-19, 20-39, 40-59.
const char* startLogoFor(int seconds);

// The application object, made from the globals.
void createApplicationObject();

// ---- Second stage ------------------------------------------------------------------------

// When the catalogue exists, deletes the indexes on request (INDEX/Loeschen = 1
// in Vdx.ini) and checks and rebuilds every index of the catalogue (progress through the data
// hooks). False when the user cancelled the build.
bool checkIndexes();

// The globals of the second stage, Vardeno/Handle = HMAINWND, and the
// remembered settings (KUN2, PART2, NBR_P_F, TELEX_TEXT, BTX_TEXT with Vdx.ini overriding the
// user's file, NBR_DF, LMEHRALSEINESEITE). KUN2 becomes 6-wide right-aligned text.
void readProgSettings();

// The whole PROGNR: readProgSettings after checkIndexes. False ends the start.
bool PROGNR(const std::string& arg);

// INIT__: opens ZUSATZ, KUNDENST and KONTAKT into the application object; KUN2 is made to name
// an existing address (else the first in KUNDX order), PART2 reset when its contact person
// belongs to another address. False when a table could not be opened (the table class has
// shown its message and asked to end the program).
bool INIT__();

// BRANCH_A = "A - text" ... "Y - text", "? - text" (26 entries) from BRANCHE.
// False when the table could not be opened.
bool fillBranchA();

// Vardeno/VDActive = "1", Vardeno/Handle = id.
void writeStartKeys();

// ---- The end -----------------------------------------------------------------------------

// NBR_ENDE: writes Handle = 0, ends the calculator the program started, writes Adresse, Papier
// and Partner to vd.ini, closes every table and drops the application object. Before the start
// got far enough (HVDD not set) it only drops the object. A second run does nothing. Returns 1.
int NBR_ENDE();

// Ends the calculator the program started (RECHNERAKTIVIERT); set by the desk tools when they
// start one. Also used when all dialogs are closed.
std::function<void()>& calculatorCloser();

// ---- Helpers -----------------------------------------------------------------------------

// The number as 6-wide right-aligned text ("     0" for 0); text is trimmed first.
std::string kun2Text(const std::string& number);

// Integer division that yields 0 for a zero divisor, as the program's arithmetic does.
long long safeDiv(long long a, long long b);

}  // namespace vd
