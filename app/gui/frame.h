#pragma once
// The program's start with windows and its orderly end: splash, directories and stores, the
// main window with toolbar, menu and hotkeys, the index check with its progress window, the
// tables, the heartbeat, the remembered window place; and the shutdown after the loop.
#include <QString>

#include <memory>

#include "ui/gui/progress.h"

namespace vd::ui {

class MainWindow;

struct FrameOptions {
    QString programDir;  // data directory
    QString arg;         // the one start argument
    bool splash = true;
};

// Runs MAIN up to the message loop. A table that is missing or will not open ends the process
// (code 1) after its message. Null when the start ended otherwise (the index
// build was cancelled); the caller then ends with NBR_ENDE.
MainWindow* startFrame(const FrameOptions& opt);

// The data hooks the frame installs (boxes, questions, the index progress window); the end
// request runs NBR_ENDE and ends the process with code 1.
ToolkitDataHooks& frameDataHooks();

// After the loop (or at exit): NBR_ENDE and the window objects dropped.
int endFrame(int code);

}  // namespace vd::ui
