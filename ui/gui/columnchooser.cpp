/*
 * Fills one list with the browse's defined columns and another with those now chosen, and turns
 * the choice into the stored layout. The selection in `all_` is the state everything hangs on:
 * `chosen()` reads it, `refillShown()` rebuilds the left list and the counts from it, and
 * `store()` makes layout columns of it. Columns travel as 1-based defined positions in the item
 * data. The browse is held by a guarded pointer, so the dialog may outlive it; storing and saving
 * the position then do nothing.
 */
#include "ui/gui/columnchooser.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "base/settings.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/browse.h"
#include "ui/gui/odlist.h"
#include "ui/gui/windows.h"

namespace vd::ui {

namespace {
// Item data role of the defined position, used in both lists, so an item is found again without
// comparing titles.
constexpr int kRolePos = Qt::UserRole + 1;
}

// The dialog deletes itself when closed, so a holder must keep a guarded pointer to it. A null
// browse gives an empty chooser.
ColumnChooser::ColumnChooser(Browse* browse) : QDialog(browse ? browse->window() : nullptr), browse_(browse) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8("Spalten - ") + QString::fromStdString(browse ? browse->name() : std::string()));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QString::fromUtf8("Angezeigte Spalten"), this), 0, 0);
    grid->addWidget(new QLabel(QString::fromUtf8("Alle Spalten"), this), 0, 1);
    shown_ = new OdList(this, 101, {100}, false);
    shown_->setSelectionMode(QAbstractItemView::SingleSelection);
    all_ = new OdList(this, 102, {100}, true);
    all_->setSelectionMode(QAbstractItemView::MultiSelection);
    grid->addWidget(shown_, 1, 0);
    grid->addWidget(all_, 1, 1);
    auto* c105 = makeControl<QLabel>(this, 105, QString());
    auto* c106 = makeControl<QLabel>(this, 106, QString());
    grid->addWidget(c105, 2, 0);
    grid->addWidget(c106, 2, 1);
    auto* row = new QHBoxLayout;
    auto* bAll = makeControl<QPushButton>(this, 103, QString::fromUtf8("&Alle"));
    auto* bNone = makeControl<QPushButton>(this, 104, QString::fromUtf8("&Keine"));
    auto* bOk = makeControl<QPushButton>(this, 1, QString::fromUtf8("&OK"));
    auto* bApply = makeControl<QPushButton>(this, 112, QString::fromUtf8("Ü&bernehmen"));
    auto* bClose = makeControl<QPushButton>(this, 113, QString::fromUtf8("&Schließen"));
    for (auto* b : {bAll, bNone, bOk, bApply, bClose}) row->addWidget(b);
    grid->addLayout(row, 3, 0, 1, 2);

    if (browse) {
        const auto& cols = browse->definedColumns();
        for (size_t i = 0; i < cols.size(); ++i) {
            // A column with defined width 0 gets no item and cannot be chosen; `store()` puts it
            // back into the layout by itself.
            if (cols[i].width == 0) continue;
            auto* it = new QListWidgetItem(cols[i].title.trimmed().replace('\r', ' ') + " ", all_);
            it->setData(kRolePos, int(i + 1));
        }
        // The preselection runs before the selection signal is connected; `setChosen()` refills
        // the left list itself. `defined` counts from 1, hence the - 1 for the index.
        for (const auto& c : browse->displayed()) {
            if (c.width == 0 || cols[size_t(c.defined - 1)].title.trimmed().isEmpty()) continue;
            setChosen(c.defined, true);
        }
    }
    refillShown();
    if (shown_->count() > 0) shown_->setCurrentRow(0);

    connect(all_, &QListWidget::itemSelectionChanged, this, [this] {
        refillShown();
    });
    connect(bAll, &QPushButton::clicked, this, [this] {
        all_->selectAll();
        refillShown();
    });
    connect(bNone, &QPushButton::clicked, this, [this] {
        all_->clearSelection();
        refillShown();
    });
    connect(bApply, &QPushButton::clicked, this, [this] { store(); });
    // Store first: closing gives the dialog up for deletion.
    connect(bOk, &QPushButton::clicked, this, [this] {
        store();
        close();
    });
    connect(bClose, &QPushButton::clicked, this, [this] { close(); });

    const std::string section = browse ? browse->name() : std::string();
    const int x = GETPVPROFINTREG(section, "x", 0, dialogSettingsStore());
    const int y = GETPVPROFINTREG(section, "y", 0, dialogSettingsStore());
    // 0/0 is also what an absent entry reads as, so it leaves the placing to Qt. One coordinate
    // other than 0 is enough to move.
    if (x || y) move(x, y);
}

// The position is kept per list name. When the browse has gone first there is no name to store it
// under, and it is dropped.
ColumnChooser::~ColumnChooser() {
    if (browse_) {
        const std::string section = browse_->name();
        WRITEPVPROFSTRINGREG(section, "x", std::to_string(pos().x()), dialogSettingsStore());
        WRITEPVPROFSTRINGREG(section, "y", std::to_string(pos().y()), dialogSettingsStore());
    }
}

std::vector<int> ColumnChooser::chosen() const {
    std::vector<int> r;
    for (int i = 0; i < all_->count(); ++i)
        if (all_->item(i)->isSelected()) r.push_back(all_->item(i)->data(kRolePos).toInt());
    std::sort(r.begin(), r.end());
    return r;
}

// A position without an item changes nothing but the refill.
void ColumnChooser::setChosen(int definedPosition, bool on) {
    for (int i = 0; i < all_->count(); ++i)
        if (all_->item(i)->data(kRolePos).toInt() == definedPosition) all_->item(i)->setSelected(on);
    refillShown();
}

// Builds the left list anew from the selection, so it follows the defined order, not the order of
// clicking. Its current row is lost.
void ColumnChooser::refillShown() {
    if (!shown_ || !all_) return;
    shown_->clear();
    for (int pos : chosen()) {
        for (int i = 0; i < all_->count(); ++i) {
            if (all_->item(i)->data(kRolePos).toInt() != pos) continue;
            auto* it = new QListWidgetItem(all_->item(i)->text(), shown_);
            it->setData(kRolePos, pos);
        }
    }
    updateCounts();
}

void ColumnChooser::updateCounts() {
    if (auto* l = controlAs<QLabel>(this, 105)) l->setText(QString::number(shown_->count()));
    if (auto* l = controlAs<QLabel>(this, 106)) l->setText(QString::number(all_->count()));
}

// Walks the defined columns, so the stored order is the defined one. With defined widths 80, 0, 60
// and only position 3 chosen, it writes {2, 0} and {3, 60}.
void ColumnChooser::store() {
    if (!browse_) return;
    const auto& cols = browse_->definedColumns();
    std::vector<LayoutColumn> shown;
    const std::vector<int> on = chosen();
    for (size_t i = 0; i < cols.size(); ++i) {
        const int pos = int(i + 1);
        if (cols[i].width == 0) {
            shown.push_back({pos, 0});  // hidden for good, keeps its place
            continue;
        }
        if (std::find(on.begin(), on.end(), pos) == on.end()) continue;
        // A column already displayed keeps its present width, which the mouse may have changed; a
        // newly chosen one starts with its defined width.
        int width = cols[i].width;
        for (const auto& d : browse_->displayed())
            if (d.defined == pos) width = d.width;
        shown.push_back({pos, width});
    }
    // The layout must be written before the message goes out, because the browse reads it back in
    // answer.
    writeLayout(shown, int(cols.size()), browse_->layoutStore());
    sendMessage(browse_, Browse::MSG_LAYOUT_STORED);
}

}  // namespace vd::ui
