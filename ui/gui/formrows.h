#pragma once
// The rows dialog templates build alike: labelled fields in a grid (label in column 0, field from
// column 1) and button rows. Enter presses only a button that has the focus, so no run starts
// from an edit by accident.
#include <QBoxLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <utility>

namespace vd::ui {

// A label in column 0 of the grid's row, with its buddy.
void addGridLabel(QWidget* dialog, QGridLayout* grid, int row, const QString& text, QWidget* buddy);
// The label and its field over `span` columns from column 1; the row counts on.
void addLabelledRow(QWidget* dialog, QGridLayout* grid, int& row, const QString& text, QWidget* field, int span = 3);

// A row for buttons at the right end, appended to the layout.
QHBoxLayout* addButtonRow(QBoxLayout* outer);
// A button with that id and text, not the default button.
QPushButton* makeButton(QWidget* parent, int id, const QString& text);
// The same, appended to the row.
QPushButton* addButton(QWidget* parent, QBoxLayout* row, int id, const QString& text);
// (id, text) pairs, appended to the row in that order (tab order follows it).
void addButtons(QWidget* parent, QBoxLayout* row, std::initializer_list<std::pair<int, const char*>> buttons);

// For a dialog's key handler: Enter clicks the focused button, if any, and nothing else. True when
// the key was Enter (handled); other keys go on to the dialog.
bool enterClicksFocusedButtonOnly(QWidget* dialog, const QKeyEvent* e);

}  // namespace vd::ui
