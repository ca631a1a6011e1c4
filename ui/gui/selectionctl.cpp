#include "ui/gui/selectionctl.h"

#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>

#include "ui/gui/windows.h"

namespace vd::ui {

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

}  // namespace vd::ui
