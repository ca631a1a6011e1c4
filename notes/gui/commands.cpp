/*
 * Hooks the note window into the table-wide opener for addresses; the window DOADRESSNOTIZ()
 * returns is not passed on.
 */
#include "notes/gui/commands.h"

#include "notes/gui/notiz.h"
#include "ui/gui/services.h"

namespace vd::ui {

void registerNotesCommands(CommandTable&) {
    addressNoteOpener() = [](unsigned record) { DOADRESSNOTIZ(record); };
}

}  // namespace vd::ui
