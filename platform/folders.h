#pragma once
// platform/: what the desktop gives through Linux and Qt (bus, help, pictures, signals).
// Uses the core folders only, never a window of the program.
//
// Folders of the user that output goes to by default.

#include <QString>

namespace vd {

// The user's documents folder (made when missing), else the home folder. Exports, notes and
// print files start here, never in the data directory other workstations share.
QString documentsFolder();

}  // namespace vd
