// Folders of the user that output goes to by default.
#pragma once

#include <QString>

namespace vd {

// The user's documents folder (made when missing), else the home folder. Exports, notes and
// print files start here, never in the data directory other workstations share.
QString documentsFolder();

}  // namespace vd
