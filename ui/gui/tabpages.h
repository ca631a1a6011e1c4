#pragma once
// Tab pages for dialogs whose controls are placed by position: a row of tab buttons above a
// framed page area turns groups of controls into pages, one visible at a time.
// Ids: a tab button T is a multiple of 50; control T - 50 carries the caption (and is removed);
// the page's controls are T - 49 ... T + 49 except multiples of 50; the placeholder control marks
// the page area. Pages laid side by side are shifted onto the placeholder's area.
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

namespace vd::ui {

struct TabEntry {
    int id = 0;
    QString caption;           // filled from control id - 50
    bool separator = true;     // the bottom line is drawn
    int sideLine = 0;          // 0 none, 1 light line left, 2 dark line right
    bool look = true;          // false: grey text
    QPixmap bitmap;            // optional picture left of the caption
    QPointer<QPushButton> button;
};

struct TabSet {
    std::vector<TabEntry> tabs;
    int height = 0;   // tab height
    QRect page;       // page rectangle (dialog client coordinates)
    int current = 0;  // current tab id, 0 before the first switch
};

// Builds the tab buttons and prepares the pages; current := 0. False when the placeholder is
// missing.
bool ONTABINITDIALOG(QWidget* dialog, TabSet& set, int placeholderId);
// Switches to tab `id` when it is a tab other than the current one; controls listed in
// keepHidden stay hidden. True when it switched.
bool ONTABCOMMAND(QWidget* dialog, int id, TabSet& set, const std::vector<int>& keepHidden = {});
// Sets the look of tab `index` (normal or grey text); repaints when it changed.
void CHANGETABBMP(TabSet& set, int index, bool enabled);
void SHOWXWINDOW(QWidget* w, bool show);

}  // namespace vd::ui
