#pragma once
// helplaunch/: the help request of the help launcher, without windows.
// Uses the core folders only; the help programs are in programs/.
//
// Help launcher request: the one command line of zeph32, split into the four values handed to
// the help engine. Qt-free so that the parsing is tested on its own.

#include <cstdint>
#include <string>
#include <string_view>

namespace vd::helplaunch {

// Help engine commands the address manager and the viewer understand.
inline constexpr int32_t HELP_CONTEXT = 1;
inline constexpr int32_t HELP_QUIT = 2;
inline constexpr int32_t HELP_CONTENTS = 3;
inline constexpr int32_t HELP_FINDER = 11;

// Each field is held in a 256-character buffer by the launcher; longer fields are cut there.
inline constexpr std::size_t kFieldMax = 255;

struct HelpRequest {
    int64_t owner = 0;      // owner window (the main window's id)
    std::string file;       // help file name as it stands (no trimming)
    int32_t command = 0;    // HELP_QUIT, HELP_FINDER, ...
    int32_t data = 0;       // command data

    bool operator==(const HelpRequest&) const = default;
};

// C library atoi: skip leading white space, one optional sign, digits up to the first
// non-digit; no digits give 0. Overflow saturates instead of being undefined.
int64_t atoiField(std::string_view text);

// Splits the command line (without the program name) into at most four ";"-separated fields:
// owner;file;command;data. Missing fields are empty, text behind the fourth field is ignored.
HelpRequest parseCommandLine(std::string_view line);

// Builds the command line the address manager hands to the launcher.
std::string buildCommandLine(int64_t owner, std::string_view file, int32_t command, int32_t data);

// The help set of the address manager answers to this file name (any case, any folder).
inline constexpr std::string_view kHelpFileName = "Vdadr32.HLP";
bool isOurHelpFile(std::string_view name);

// Help contexts F1 asks for in windows whose help context id stays 0 while they are active (the
// address list, a note window): they have a page all the same.
inline constexpr int32_t HELPID_ADDRESS_LIST = 401;
inline constexpr int32_t HELPID_NOTE = 402;

// Page of the help set (relative to the help folder) for a window's help context id;
// empty when the id has no page of its own (the viewer then shows the contents).
std::string_view pageForContext(int32_t contextId);

// Page every help context falls back to.
inline constexpr std::string_view kContentsPage = "index.html";

// Joins argv[1..] with single blanks: the caller passes one string, which a program start
// without a shell may have split at blanks.
std::string joinArguments(int argc, const char* const* argv);

}  // namespace vd::helplaunch
