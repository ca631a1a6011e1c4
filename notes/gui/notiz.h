#pragma once
// notes/gui/: the note window.
// Uses the toolkit, platform and every core; not the other subsystems' windows.
//
// The note window (template "P_INFO", one per address, up to 20 together with the address
// windows in the note-window table), its question before closing ("NOTIZSPEICH") and its search
// window ("SUCHNOTIZ"). The storage and text rules live in notes/notiz.h.
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "notes/notiz.h"

namespace vd::ui {

// DOADRESSNOTIZ: opens the note of the address record, or brings its open window forward.
// Null when nothing opened (no address, all rows taken, an open window was brought forward).
QWidget* DOADRESSNOTIZ(uint32_t record);
// CHECKNOTIZ: the open window serving the request (brought forward), -1 when all 20 rows are
// taken (after the message), else 0.
qintptr CHECKNOTIZ(uint32_t record, bool forAddressWindow);
// The open note window of an address record, null when none.
QWidget* noteWindowOf(uint32_t record);

// "&Drucken..." hands the edit control and the title to the note printing; empty = the item
// is greyed.
std::function<void(QPlainTextEdit* edit, const QString& title)>& notePrintHook();

// Menu items of a note window by command id (115 cut ... 301 button bar), null when none.
class QAction* noteAction(QWidget* noteWindow, int id);

// The file dialogs of import and export (tests replace them); "" = cancelled.
std::function<QString(QWidget* owner, const QString& title, const QString& dir)>& noteImportChooser();
// The export dialog also chooses the file's form (UTF-8 preset; code page 850 for older programs).
std::function<QString(QWidget* owner, const QString& title, const QString& defaultPath, notes::NoteFileForm& form)>&
noteExportChooser();

void registerNotizTemplates();

}  // namespace vd::ui
