#pragma once
// Where the data directory is, and whether a folder holds a data stock the program can work
// with. The start, the first-start dialog and the General settings ask here; nothing here
// shows a window.
//
// The data directory comes from, in this order: $VARDENO_DIR; the user's choice
// ([Directory] Datenverzeichnis in vd.ini); the installation-wide default, the same key in the
// first Vardeno/Vdx.ini of $XDG_CONFIG_DIRS (default /etc/xdg). Without any of them the first
// start asks.
#include <string>
#include <vector>

#include "data/catalog.h"

namespace vd {

inline constexpr const char* kDataDirSection = "Directory";
inline constexpr const char* kDataDirKey = "Datenverzeichnis";

enum class DataDirSource { None, Environment, User, Installation };

struct DataDirSetting {
    std::string dir;     // with '/', "" for None
    DataDirSource source = DataDirSource::None;
    std::string origin;  // "VARDENO_DIR" or the INI file it was read from
};

// userIni: the user's vd.ini (G().INIDATEI once the start has set it).
DataDirSetting configuredDataDir(const std::string& userIni);
// The installation-wide defaults file that is read: the first Vardeno/Vdx.ini found along
// $XDG_CONFIG_DIRS ("" when there is none).
std::string installationDefaultsIni();
// Stores the choice in the user's vd.ini; false when it cannot be written.
bool storeDataDir(const std::string& dir, const std::string& userIni);
// The folder of the running program (with '/'): never a data directory.
std::string installFolder();
// Where a new data stock goes by default: $XDG_DATA_HOME (else ~/.local/share) + Vardeno/Daten/.
std::string defaultNewDataDir();

enum class DataDirState {
    Valid,              // a data stock: every table there, readable and writable
    Missing,            // no such folder
    NotADirectory,      // a file, not a folder
    NotReadable,        // the folder cannot be listed
    Empty,              // an empty folder
    Foreign,            // files, but none of the tables
    Incomplete,         // some tables, others missing (names)
    TablesNotReadable,  // names: the tables that cannot be read
    TablesNotWritable,  // names: the tables that cannot be written
    FolderNotWritable,  // the tables are fine, but indexes and work files cannot be made
    Refused,            // inside the program's own folder or a system folder
    NotEmpty,           // (new stock only) files are there already
};

struct DataDirCheck {
    DataDirState state = DataDirState::Missing;
    std::string dir;                 // as checked, with '/'
    std::vector<std::string> names;  // the files the message names
    std::string message;             // German; "" when the state is fine for what was asked
    std::string note;                // peerPathNote of the path ("" none)
    bool ok = false;
};

// An existing data stock to work with. programDir: the folder of the running program.
DataDirCheck checkDataDir(const std::string& dir, const std::string& programDir);
// A place for a new data stock: a folder that does not exist yet (it and its parents are made)
// or an empty one. An existing stock there is reported as Valid, with ok false and a message.
DataDirCheck checkNewDataDir(const std::string& dir, const std::string& programDir);

// The program folder or system folder dir lies in ("" when it is an acceptable place). Paths
// are compared after symbolic links are resolved, so /bin and /usr/bin count alike.
std::string refusedLocation(const std::string& dir, const std::string& programDir);

// The files a data stock must have (upper-case names; found in any case).
std::vector<std::string> requiredDataFiles();

// A note for a path that a workstation on another system may not be able to open (characters
// outside code page 1252 or ones its file names forbid); "" for an ordinary path. Blanks and
// dots are ordinary. Never a reason to refuse the path.
std::string peerPathNote(const std::string& path);

// Makes an empty data stock in dir (created when missing): every table, the index catalogue,
// the countries, the categories, the field definitions and the indexes. Throws DbError or
// std::runtime_error (German) on a failure, after removing the files it made; false when the
// progress callback cancelled (the files made are removed as well).
bool createDataStock(const std::string& dir, const db::BuildProgress& progress = {});

}  // namespace vd
