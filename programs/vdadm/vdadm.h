#pragma once
// programs/vdadm/: the admin command for a data directory, scriptable without a window.
// Like each program in programs/, it may use every folder; nothing uses it.
//
// The admin command's pieces: one function per command, each returning the exit code and
// writing its German messages to the given streams.
#include <iosfwd>
#include <string>
#include <vector>

namespace vd::sel {
struct Criteria;
}

namespace vdadm {

// Exit codes.
constexpr int kOk = 0;
constexpr int kFailed = 1;        // a problem, a refused action or a wrong call
constexpr int kNotAvailable = 2;  // an option that this version does not offer yet
constexpr int kCancelled = 130;   // Ctrl-C

struct Io {
    std::ostream& out;
    std::ostream& err;
};

int cmdInit(const std::vector<std::string>& args, Io io);
int cmdCheck(const std::vector<std::string>& args, Io io);
int cmdReindex(const std::vector<std::string>& args, Io io);
// Part of check: ANZANSPR of every address against its live contact persons; repair sets the
// counts again. False when a count is (still) wrong.
bool checkContactCounts(const std::string& dir, bool repair, Io io);
int cmdDump(const std::vector<std::string>& args, Io io);
int cmdNoteExport(const std::vector<std::string>& args, Io io);
int cmdNoteImport(const std::vector<std::string>& args, Io io);
int cmdLink(const std::vector<std::string>& args, Io io);   // link.cpp
int cmdReorg(const std::vector<std::string>& args, Io io);  // reorg.cpp
int cmdExport(const std::vector<std::string>& args, Io io);
// The program's state on a data directory for one run (DEFPFAD, the application object);
// the tables are closed at the end.
class Session {
public:
    explicit Session(const std::string& dir);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// One selection option of export and printing (--land, --plz, --branche, --suchtext,
// --ap-suchtext, --funktion, --bereich, --sortierung) at args[i], its value taken (i moves on):
// 1 = taken, 0 = not a selection option, -1 = wrong (the message is written).
int selectionOption(const std::vector<std::string>& args, size_t& i, vd::sel::Criteria& c, const char* cmd, Io io);
int cmdImport(const std::vector<std::string>& args, Io io);
int cmdSearch(const std::vector<std::string>& args, Io io);  // suche.cpp
int cmdCardDav(const std::vector<std::string>& args, Io io);  // carddav.cpp
int cmdPrint(const std::vector<std::string>& args, Io io);  // print.cpp
int cmdPrintLabels(const std::vector<std::string>& args, Io io);  // printlabels.cpp: "print labels"

// Ctrl-C: set by the signal handler, polled by the progress display.
bool interrupted();
void installInterruptHandler();

// Index build of a data directory with progress lines on io.out; false when cancelled.
// Throws DbError on a failure.
// home: the data directory whose Vdx.ini and error.log the run uses ("" = dir itself; the
// reorganisation builds in a folder of its own).
bool rebuildIndexes(const std::string& dir, Io io, const std::string& home = {});

// One CSV field after RFC 4180 (quoted when it holds a comma, a quote, CR or LF, or the line's
// own separator when that is another character).
std::string csvField(const std::string& text, char separator = ',');

}  // namespace vdadm
