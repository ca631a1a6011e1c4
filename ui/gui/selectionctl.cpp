/*
 * Builds, fills and reads the selection controls that two dialogs share. The caller runs one row
 * counter through addSelectionTop and addSelectionBottom, then fills the controls and later reads
 * them into sel::Criteria. The controls are found again by their selectionctl ids, so both parts
 * must be built before reading. The last two functions test for an address to select from and lead
 * back to the other windows on closing.
 */
#include "ui/gui/selectionctl.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "address/address.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "ui/gui/dialog.h"
#include "ui/gui/formrows.h"
#include "ui/gui/services.h"
#include "ui/gui/windows.h"

namespace vd::ui {

void addSelectionTop(QWidget* d, QGridLayout* grid, int& row) {
    using namespace selectionctl;
    auto* country = makeControl<QComboBox>(d, Country);
    addLabelledRow(d, grid, row, "&Land", country);
    auto* pc = makeControl<QPlainTextEdit>(d, Postcodes);
    // Without this, Tab would type a tab character into the postcodes instead of moving on.
    pc->setTabChangesFocus(true);
    pc->setMaximumHeight(pc->fontMetrics().height() * 3 + 10);
    addLabelledRow(d, grid, row, "&Postleitzahlen", pc);
    auto* cats = makeControl<QListWidget>(d, Categories);
    cats->setSelectionMode(QAbstractItemView::MultiSelection);
    addGridLabel(d, grid, row, "&Branchen", cats);
    // row still points at the list here; the caller must move it on before addSelectionBottom, or
    // the remark lands on the same row.
    grid->addWidget(cats, row, 1, 1, 2);
}

void addSelectionBottom(QWidget* d, QGridLayout* grid, int& row) {
    using namespace selectionctl;
    auto* remark = makeControl<QLineEdit>(d, Remark);
    addLabelledRow(d, grid, row, "S&uchtext Adresse", remark);
    // The row moves on only with the third field, so that one has to be placed last.
    auto three = [&](const char* text, int a, int b, int c) {
        auto* e1 = makeControl<QLineEdit>(d, a);
        addGridLabel(d, grid, row, text, e1);
        grid->addWidget(e1, row, 1);
        grid->addWidget(makeControl<QLineEdit>(d, b), row, 2);
        grid->addWidget(makeControl<QLineEdit>(d, c), row++, 3);
    };
    three("&Funktion", Function1, Function2, Function3);
    three("B&ereich", Area1, Area2, Area3);
    auto* cr = makeControl<QLineEdit>(d, ContactRemark);
    addLabelledRow(d, grid, row, "Suchtext &Ansprechpartner", cr);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
}

void fillSelectionControls(QWidget* dialog) {
    using namespace selectionctl;
    auto* country = controlAs<QComboBox>(dialog, Country);
    country->addItem(QString::fromUtf8(sel::kAllCountries));
    // If the country names cannot be read, the dialog still opens with the entry for all
    // countries.
    try {
        for (const auto& n : addr::countryNames()) country->addItem(QString::fromStdString(n));
    } catch (const std::exception&) {
    }
    auto* cats = controlAs<QListWidget>(dialog, Categories);
    const std::vector<std::string> captions = G().BRANCH_A.empty() ? db::categoryCaptions() : G().BRANCH_A;
    for (const auto& c : captions) cats->addItem(QString::fromStdString(c));
    // With everything selected, readSelectionControls sets no category filter, so an untouched
    // dialog selects from all categories.
    cats->selectAll();
}

sel::Criteria readSelectionControls(const QWidget* dialog) {
    using namespace selectionctl;
    auto s = [&](int id) { return dlgItemText(dialog, id).toStdString(); };
    sel::Criteria c;
    c.country = controlAs<QComboBox>(dialog, Country)->currentText().toStdString();
    c.postcodes = controlAs<QPlainTextEdit>(dialog, Postcodes)->toPlainText().toStdString();
    auto* cats = controlAs<QListWidget>(dialog, Categories);
    int selected = 0;
    std::string letters;
    for (int i = 0; i < cats->count(); ++i)
        if (cats->item(i)->isSelected()) {
            ++selected;
            // A category is known by the first character of its caption: choosing only the two
            // that begin with A and C gives "AC".
            letters += cats->item(i)->text().left(1).toStdString();
        }
    // None selected counts as all.
    if (selected > 0 && selected < cats->count()) c.categories = letters;
    c.remark = s(Remark);
    c.functions = {s(Function1), s(Function2), s(Function3)};
    c.areas = {s(Area1), s(Area2), s(Area3)};
    c.contactRemark = s(ContactRemark);
    return c;
}

bool haveAddressesToSelect() {
    try {
        VD_DDE* app = OAPP();
        if (!app || !app->kundenst()) return false;
        auto& t = app->kundenst()->table();
        // Only the first record in this order is looked at; a deleted number there means false.
        // The order and position set here stay set on the application's table.
        t.setOrder("KUNDX");
        t.goTop();
        return !t.eof() && int(t.getNumber("KUNDEN_NR")) != db::kDeletedNumber;
    } catch (const std::exception&) {
        return false;
    }
}

void closeSelectionWindow(Dialog* dialog) {
    dialog->destroyDialog();
    if (QWidget* label = WindowRegistry::get("hettikett")) label->activateWindow();
    if (QWidget* main = mainWindowWidget()) postMessage(main, MSG_1100);
}

}  // namespace vd::ui
