#pragma once
// search/gui/: the special search window.
// Uses the toolkit, platform and every core; not the other subsystems' windows.
//
// The special search dialog (template "ADRESSEN_3", "hadrsuch"): criterion, search text, "&OK"
// for a new search, "&Fortsetzen" after the last hit, "&Beenden" to cancel a run or close, the
// lamp while a run goes and the signals. Every hit opens an address window. The rules live in
// search/sondersuche.h.
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>

namespace vd::ui {

// ADRSONDERSUCHE: opens the dialog (an open one is closed first). Null when it cannot be built.
QWidget* ADRSONDERSUCHE();

// Opens the address window of a hit (text, address record, contact record; 0 = none). The
// address windows are wired in at start; empty = nothing opens.
std::function<void(const QString& text, uint32_t record, uint32_t contact)>& addressWindowOpener();

// How long a run works between two servings of the event loop (30 ms; tests shorten it).
std::chrono::milliseconds& searchServeInterval();
// Whether a run is going (OK and Fortsetzen are ignored meanwhile).
bool searchRunning();
// The last signal given: "" none, "file:<name>" a wave file, "tone:<Hz>" the tone (tests).
QString lastSearchSignal();

void registerSearchTemplates();

}  // namespace vd::ui
