/*
 * Answers small questions for the desk tools without touching a window, a file or a process:
 * callers pass in names and facts and get back a name, a plan or a text.
 */
#include "desk/desk.h"

#include <cstdio>

namespace vd::desk {

namespace {
std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}
}  // namespace

std::string programForFile(std::string_view fileName) {
    static const std::pair<const char*, const char*> table[] = {
        {".DOC", "WINWORD.EXE"}, {".XLS", "EXCEL.EXE"},   {".TXT", "NOTEPAD.EXE"},  {".PDF", "ACROEX32.EXE"},
        {".BMP", "MSPAINT.EXE"}, {".TIF", "PHOTOSHP.EXE"}, {".PPT", "POWERPNT.EXE"},
    };
    const std::string up = upperAscii(fileName);
    // The first entry found anywhere in the name wins, so table order decides: "A.DOC.PDF" gives
    // WINWORD.EXE.
    for (const auto& [ext, program] : table)
        if (up.find(ext) != std::string::npos) return program;
    return {};
}

std::string waveFileName(std::string_view name) {
    std::string n(name);
    // The size test comes first because substr would throw for a name shorter than four
    // characters.
    if (n.size() >= 4 && upperAscii(n.substr(n.size() - 4)) == ".WAV") return n;
    return n + ".wav";
}

SoundPlan soundPlan(bool soundOn, bool fileExists) {
    if (!soundOn) return SoundPlan::Off;
    return fileExists ? SoundPlan::File : SoundPlan::Tones;
}

const std::vector<std::string>& calculatorPrograms() {
    static const std::vector<std::string> list = {"gnome-calculator", "kcalc", "galculator", "qalculate-gtk",
                                                  "xcalc"};
    return list;
}

std::string calculatorErrorText(int code) {
    char buf[16];
    // Code 2 becomes "  2", padded with blanks on the left.
    std::snprintf(buf, sizeof buf, "%3d", code);
    return std::string("Rechner - Ladefehler ") + buf;
}

}  // namespace vd::desk
