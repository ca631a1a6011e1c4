#pragma once
// desk/: the desk tools — the calculator of the desktop and the world time.
// Their rules need nothing but the standard library; their windows are in desk/gui.
//
// Rules of the desk tools that need no window: the program a linked file is recorded with, the
// sound file a name stands for and whether a sound, the fall-back tones or nothing is played,
// and the calculators looked for.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vd::desk {

// The program recorded for a linked file when the desktop names none, by what its name
// contains (case-insensitively): ".DOC" WINWORD.EXE, ".XLS" EXCEL.EXE, ".TXT" NOTEPAD.EXE,
// ".PDF" ACROEX32.EXE, ".BMP" MSPAINT.EXE, ".TIF" PHOTOSHP.EXE, ".PPT" POWERPNT.EXE; "" else.
std::string programForFile(std::string_view fileName);

// The sound file a name stands for: the name as given, with ".wav" added unless it already
// ends in ".wav" in any case. Never upper-cased: paths are native.
std::string waveFileName(std::string_view name);

// Fall-back tones (Hz), each 10 units long.
inline constexpr std::array<int, 5> kFallbackTones = {262, 330, 392, 330, 262};

enum class SoundPlan { Off, File, Tones };
// Sound switched off: nothing at all; a file that exists: the file; else the tones.
SoundPlan soundPlan(bool soundOn, bool fileExists);

// The desktop calculators in the order they are looked for.
const std::vector<std::string>& calculatorPrograms();

// The text shown when no calculator can be started: "Rechner - Ladefehler" + " " + the code in
// three places.
std::string calculatorErrorText(int code);

}  // namespace vd::desk
