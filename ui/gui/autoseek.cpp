/*
 * Turns an edit or editable combo box into a search field whose text is completed from a table.
 * AutoSeekControl packs the search rules into a block that the dialog runs, and CustomSeek_Proc
 * does the search and writes the result back into the controls. The controls are written with
 * their signals blocked.
 */
#include "ui/gui/autoseek.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

#include "ui/gui/windows.h"

namespace vd::ui {

void CustomSeek_Proc(Dialog& dlg, int id, const AutoSeekSource& source, const AutoSeekSpec& seekSpec,
                     int detailId, int secondId, const QString& text, int lastKey) {
    const std::string typed = text.toStdString();
    AutoSeekResult r = source.table ? autoSeek(*source.table, typed, seekSpec, lastKey)
                                    : autoSeekFile(source.path, typed, seekSpec, lastKey);
    if (!r.error.empty()) {
        messageBox("Suche", QString::fromStdString(r.error), MsgIcon::Warning);
        return;
    }
    QWidget* w = control(&dlg, id);
    auto* combo = qobject_cast<QComboBox*>(w);
    QLineEdit* edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(w);
    // A combo box that is not editable has no line edit, so it is left as it is.
    if (!edit) return;
    if (combo) {
        const QSignalBlocker block(combo);
        combo->clear();
        if (r.found)
            for (const auto& s : r.list) combo->addItem(QString::fromStdString(s));
        // Adding to an empty combo box makes the first entry current. Resetting that also clears
        // the text, so the text has to be set afterwards.
        combo->setCurrentIndex(-1);
    }
    {
        const QSignalBlocker block(edit);
        edit->setText(QString::fromStdString(r.editText));
        // With "Meier", start 2 and length 3, "ier" is selected and the next typed letter replaces
        // it.
        if (r.selLength > 0) edit->setSelection(r.selStart, r.selLength);
        else edit->setCursorPosition(r.selStart);
    }
    if (combo) {
        if (r.found && combo->count() > 0) combo->showPopup();
        else combo->hidePopup();
    }
    if (detailId) setDlgItemText(&dlg, detailId, QString::fromStdString(r.display));
    if (secondId) setDlgItemText(&dlg, secondId, QString::fromStdString(r.key));
}

bool AutoSeekControl(Dialog& dlg, int id, AutoSeekSource source, const std::string& order,
                     std::function<std::string(vd::db::Table&)> display,
                     std::function<std::string(const std::string&)> transform, bool fill,
                     int detailId, int secondId, std::function<bool(vd::db::Table&)> condition) {
    AutoSeekSpec seekSpec;
    seekSpec.order = order;
    seekSpec.display = std::move(display);
    seekSpec.transform = std::move(transform);
    seekSpec.condition = std::move(condition);
    seekSpec.fill = fill;
    QPointer<Dialog> self(&dlg);
    // The block copies source, so an open table must outlive the hook. The guarded pointer covers
    // a dialog that is already gone, and a negative key runs no seek.
    auto block = [self, source, seekSpec, detailId, secondId](const QString& text, int cid, int key) {
        if (self && key >= 0) CustomSeek_Proc(*self, cid, source, seekSpec, detailId, secondId, text, key);
    };
    if (!dlg.SeekControl(id, block)) return false;
    // A combo box seeks again with the chosen entry's text.
    if (auto* combo = qobject_cast<QComboBox*>(control(&dlg, id)))
        QObject::connect(combo, &QComboBox::activated, &dlg, [self, id](int) {
            if (self) self->CallSeek({id});
        });
    return true;
}

}  // namespace vd::ui
