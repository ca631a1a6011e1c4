#pragma once
// app/: the application's core — start and end, globals, command table, time-outs.
// Uses data, base and util; the main window is in app/gui.
//
// The application-wide globals other windows share (current address, captions, switches).
// One GUI thread reads and writes them; the window layer keeps its window handles elsewhere
// (the window registry by name).
#include <cstdint>
#include <string>
#include <vector>

namespace vd {

struct Globals {
    // Directories, each with a trailing '/'.
    std::string DEFPFAD;     // program directory = data directory
    std::string CSYSDIR;     // installation's system directory (upper case on Windows; kept here)
    std::string INIDATEI;    // user INI file path
    std::string CLOKALPATH;  // per-user temporary folder

    std::string CKURZNAME = "Adressverwaltung";
    std::string KRZ = "ADR";
    std::string CHELPFILE = "Vdadr32.HLP";
    bool KUND_NOT = true;
    bool KUND_2NOT = true;
    bool NBR_D_AUS = true;

    // Current address (6-character right-aligned number text, "0" = none) and contact person
    // (record number in KONTAKT, 0 = none).
    std::string KUN2 = "0";
    uint32_t PART2 = 0;

    // Category captions "A - text" ... "Y - text", "? - text" (UTF-8), 26 after the start.
    std::vector<std::string> BRANCH_A;
    std::string TELEX_TEXT = "Handy";  // UTF-8
    std::string BTX_TEXT = "eMail";    // UTF-8

    std::string NBR_P_F = "A4";
    int NBR_DF = 0;
    int NBR_REGISTER = 0;
    std::string NBR_DRNAME;
    bool LSHOWBUBBLES = true;
    bool LMEHRALSEINESEITE = true;
    bool DRUCKENABBRECHEN = false;
    bool DIALOGEOFFEN = false;
    bool TASKISTAKTIV = true;
    bool STARTSCHUSS = false;
    bool RECHNERAKTIVIERT = false;
    int NHELPID = 0;
    double SEC_ZAEHL = 0;  // seconds since midnight of the last heartbeat
    double STAT_LIN_TIME = 0;

    // Buffers shared by the address windows and printing.
    std::string FIRMAI;
    std::string NAME = std::string(15, ' ');
    bool NEU = true;
    int LIN = 0;
    std::string ENOTIZ2;
    bool PUFFER2 = false;

    // The start got far enough for a full shutdown (HVDD set); NBR_ENDE clears it.
    bool HVDD = false;
    // The main window's id as other programs of the suite find it (Vardeno/Handle).
    long long HMAINWND = 0;
    // The main window starts maximised (Vardeno/Maximized = "J").
    bool MAXIMIZED = false;

    // Character grid of the main window (app/chargrid.h): column width, row height, line
    // height and the 1.25-column step; pixels, fractional as computed.
    double TEXT_WEITE = 0;
    double TEXTM = 0;
    double ZLH = 0;
    double DX = 0;
    // Height of the dialog font in points + 5, measured when the heartbeat starts.
    int NHOEHESCHRIFT = 0;
};

Globals& G();

}  // namespace vd
