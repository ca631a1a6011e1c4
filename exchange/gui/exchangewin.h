#pragma once
// exchange/gui/: the export, import and publishing windows.
// Uses the toolkit, platform and every core; not the other subsystems' windows.
//
// The export window "Adressenexport" (command 703) and the import window "Adressenimport"
// (command 704). The runs themselves are the core's; the windows read the controls, show the
// progress window with its cancel and the summary.
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

#include "ui/gui/selectionctl.h"

namespace vd::ui {

// Control ids of the export window; the selection panel's are the toolkit's.
namespace exportctl {
using namespace selectionctl;
constexpr int Target = 101, Order = 104, File = 119, FileButton = 120, Note = 125, OkButton = 112, Close = 113;
}
// Control ids of the import window.
namespace importctl {
constexpr int Source = 101, File = 119, FileButton = 120, Duplicates = 121, Text = 122, OkButton = 112, Close = 113;
}

// NBRADR for the export: opens (or raises) the export window; target -1 = the stored
// Vardeno/Ausgabeart. Null when there are no addresses ("Keine Adressen vorhanden").
QWidget* NBRADR(int target = -1);
// ADRIMPORT: opens (or raises) the import window.
QWidget* ADRIMPORT();

// Questions and file choices of the windows; tests replace them. Empty = the real boxes.
struct ExchangeWindowHooks {
    std::function<bool(const QString& question)> askYesNo;
    std::function<QString(bool save, const QString& title, const QString& filter, const QString& start)> chooseFile;
};
ExchangeWindowHooks& exchangeWindowHooks();

// The progress of a run: the "anzeige" window's text line, the event loop served every 25 ms;
// closing the window cancels. Calls after the run are harmless.
class RunProgress {
public:
    explicit RunProgress(const QString& caption);
    ~RunProgress();
    bool operator()(const std::string& text);
    bool cancelled() const { return cancelled_; }
    void close();

private:
    struct Impl;
    Impl* d_;
    bool cancelled_ = false;
};

}  // namespace vd::ui
