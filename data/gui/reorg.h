#pragma once
// data/gui/: the reorganisation window of the data directory.
// Uses the toolkit, platform and every core; not the other subsystems' windows.
//
// "Datenbank reorganisieren...": the refusal while dialogs are open, the question, and the run
// (backup, packing, index rebuild) with the main window disabled.
#include <QString>

#include <functional>
#include <string>

namespace vd::ui {

// The question "Reorganisation starten ?": true for "&Ja" only (Escape and the close box
// mean "Nein"). Tests replace it; empty = the modal dialog "reorg".
std::function<bool()>& reorgQuestionHook();
bool askReorg();

// The status line after a run: "Sicherung: Sich003.zip im Ordner /data/Sicherungen".
QString backupStatusText(const std::string& archive);

// NBR_REORG. Returns true when a run took place and succeeded.
bool NBR_REORG();

void registerReorgTemplate();

}  // namespace vd::ui
