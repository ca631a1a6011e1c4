#pragma once
// "Datenbank reorganisieren...": the refusal while dialogs are open, the question, and the run
// (backup, packing, index rebuild) with the main window disabled.
#include <functional>

namespace vd::ui {

// The question "Reorganisation starten ?": true for "&Ja" only (Escape and the close box
// mean "Nein"). Tests replace it; empty = the modal dialog "reorg".
std::function<bool()>& reorgQuestionHook();
bool askReorg();

// NBR_REORG. Returns true when a run took place and succeeded.
bool NBR_REORG();

void registerReorgTemplate();

}  // namespace vd::ui
