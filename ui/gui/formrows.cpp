/*
 * Puts dialog rows together from Qt layouts and controls, the larger helpers built on the smaller
 * ones, and decides what Enter does in such a dialog.
 */
#include "ui/gui/formrows.h"

#include <QLabel>

#include "ui/gui/windows.h"

namespace vd::ui {

void addGridLabel(QWidget* dialog, QGridLayout* grid, int row, const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, dialog);
    l->setBuddy(buddy);
    grid->addWidget(l, row, 0);
}

void addLabelledRow(QWidget* dialog, QGridLayout* grid, int& row, const QString& text, QWidget* field, int span) {
    addGridLabel(dialog, grid, row, text, field);
    // The post-increment keeps the field in its label's row: called with row 2, both land in row 2
    // and the caller gets 3 back.
    grid->addWidget(field, row++, 1, 1, span);
}

QHBoxLayout* addButtonRow(QBoxLayout* outer) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    outer->addLayout(row);
    return row;
}

QPushButton* makeButton(QWidget* parent, int id, const QString& text) {
    auto* b = makeControl<QPushButton>(parent, id, text);
    b->setAutoDefault(false);
    return b;
}

QPushButton* addButton(QWidget* parent, QBoxLayout* row, int id, const QString& text) {
    QPushButton* b = makeButton(parent, id, text);
    row->addWidget(b);
    return b;
}

bool enterClicksFocusedButtonOnly(QWidget* dialog, const QKeyEvent* e) {
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) return false;
    // True is returned even when nothing was clicked, so that the caller does not pass Enter on to
    // QDialog, which could press a default button.
    if (auto* b = qobject_cast<QPushButton*>(dialog->focusWidget()); b && b->isEnabled()) b->click();
    return true;
}

void addButtons(QWidget* parent, QBoxLayout* row, std::initializer_list<std::pair<int, const char*>> buttons) {
    for (auto [id, text] : buttons) addButton(parent, row, id, QString::fromUtf8(text));
}

}  // namespace vd::ui
