#pragma once
// The selection panel the export window and the list print dialog share (same ids in both):
// building it, filling it, reading it into the selection's criteria, and the way the two open
// and close.
#include <QGridLayout>
#include <QWidget>

#include "search/select.h"

namespace vd::ui {

class Dialog;

namespace selectionctl {
constexpr int Country = 102, Postcodes = 103, Categories = 105, Remark = 106, Function1 = 107, Function2 = 108,
              Function3 = 109, Area1 = 115, Area2 = 116, Area3 = 117, ContactRemark = 118;
}

// Builds the shared controls into a dialog's grid (labels in column 0, fields in 1-3), row
// counting on. Top: country, postcodes, and the category list in columns 1-2 of the current row,
// which is left for the caller's column 3. Bottom: remark, functions, areas, contact remark.
void addSelectionTop(QWidget* dialog, QGridLayout* grid, int& row);
void addSelectionBottom(QWidget* dialog, QGridLayout* grid, int& row);

// The countries ("alle" first, the first one current) and the category captions, all chosen.
void fillSelectionControls(QWidget* dialog);

// Country, postcodes, categories (none or all chosen = every category), remark, functions, areas
// and the contact remark; order and initials stay at their defaults for the caller to set.
sel::Criteria readSelectionControls(const QWidget* dialog);

// Whether there is an address to select from; false ("Keine Adressen vorhanden") on any error.
bool haveAddressesToSelect();

// Closes a selection window: the label list, when open, is the one to go back to, and the main
// window shows its record again.
void closeSelectionWindow(Dialog* dialog);

}  // namespace vd::ui
