/*
 * Keeps a fixed set of names editable in one window, which is raised again instead of opened
 * twice. Two baselines run side by side: loaded_ holds the names as stored and is what a save
 * compares against, while shown_ holds the fields as last filled in or saved and tells whether
 * there is typed input. OK goes through save(), the other ways of closing through settle(), and
 * the window is destroyed when these return true. A refill has to renew both baselines together.
 */
#include "address/gui/branchedef.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "address/branche.h"
#include "app/globals.h"
#include "ui/gui/formrows.h"
#include "ui/gui/samerecord.h"
#include "ui/gui/services.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"
#include "ui/gui/pendinginput.h"

namespace vd::ui {
namespace {

constexpr const char* kTemplate = "BRANCHE";
constexpr const char* kHandle = "hbranche";
constexpr int kTicks = 900;
constexpr int kHelpId = 361;
// With 26 names the edits take the ids 120 to 145, clear of the buttons 112 and 113.
constexpr int kFirstEdit = 120;  // 119 + record number
constexpr int kOk = 112, kClose = 113;

class BrancheDialog : public Dialog {
protected:
    void OnINITDIALOG() override {
        setCommandTimeout(kHandle, kTicks);
        const std::vector<std::string> names = readCategoryNames();
        showNames(names);
        // The callbacks compare with loaded_, so showNames() has to run before this. One compares
        // the stored names with it, the next the typed ones.
        watchRecord(
            this, {QStringLiteral("Die Branchendefinition wurde an einem anderen Arbeitsplatz geändert."), {}},
            [this] { return readCategoryNames() != loaded_ ? db::StoredState::Changed : db::StoredState::AsLoaded; },
            [this] { return typedNames() != loaded_; },
            [this] {
                showNames(readCategoryNames());
                // Without a new snapshot the names just reloaded would count as typed input.
                shown_.take(this);
            });
        setActiveHelpId(kHelpId);
        Dialog::OnINITDIALOG();
        // Taken before the input holder is registered, so that a freshly opened window reports no
        // input.
        shown_.take(this);
        registerInputHolder(this, {[this] { return shown_.differs(this); }, [this] { return settle(); }});
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
        case kOk:
            if (save()) destroyDialog();
            return 1;
        case kClose:
        case IDCANCEL:
        case IDABORT:
        case MSG_CLOSE_NOW:
            // Typed input can hold off the timeout; the message then ends here and the window
            // stays. The other closing ids skip this test and go straight to the question in
            // settle().
            if (id == MSG_CLOSE_NOW && timeoutWaitsForInput(this, shown_.differs(this), kHandle, kTicks)) return 1;
            if (!settle()) return 1;
            destroyDialog();
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

    // Enter clicks a focused button only; no button is pressed from an edit by accident.
    void keyPressEvent(QKeyEvent* e) override {
        if (enterClicksFocusedButtonOnly(this, e)) return;
        Dialog::keyPressEvent(e);
    }

private:
    std::vector<std::string> loaded_;  // the names as loaded: the base of the save's comparison

    // Expects at least kCategoryCount names, as the index is not checked: name 3 is names[2] and
    // goes to control 122. Sets loaded_ but not shown_; the caller takes that snapshot once the
    // fields are filled.
    void showNames(const std::vector<std::string>& names) {
        loaded_ = names;
        for (int n = 1; n <= kCategoryCount; ++n) {
            auto* e = controlAs<QLineEdit>(this, kFirstEdit + n - 1);
            e->setMaxLength(kCategoryNameLimit);
            e->setText(QString::fromStdString(names[size_t(n - 1)]));
        }
    }

    // "Änderungen speichern?" for names not written yet: true when the caller may go on.
    bool settle() {
        if (!shown_.differs(this)) return true;
        // Giving the input up makes the typed text the new snapshot, so it is not asked about
        // again. loaded_ stays, since it stands for what was stored.
        return settleChanges(this, [this] { return save(); }, [this] { shown_.take(this); });
    }

    // Same order and length as loaded_, so the two vectors can be compared directly.
    std::vector<std::string> typedNames() const {
        std::vector<std::string> names;
        for (int n = 1; n <= kCategoryCount; ++n)
            names.push_back(dlgItemText(this, kFirstEdit + n - 1).toStdString());
        return names;
    }

    // True when every name was written.
    bool save() {
        const std::vector<std::string> names = typedNames();
        // Names changed here and at another workstation: the user decides, then again.
        CategorySave r = saveCategoryNames(loaded_, names);
        // The answers carry over from round to round, and each round offers the same names against
        // the same loaded_. Breaking off returns false with both baselines untouched.
        db::Resolutions answers;
        while (!r.questions.empty()) {
            if (!answerConflicts(this, QStringLiteral("Die Branchendefinition"), r.questions, answers)) return false;
            r = saveCategoryNames(loaded_, names, &answers);
        }
        // Taken over even when some records were kept, so that the next OK starts from this
        // result. shown_ moves on only after a complete save.
        loaded_ = r.loaded;
        const std::string& kept = r.kept;
        if (kept.empty()) {
            shown_.take(this);
            return true;
        }
        // Another user holds some of the records: say which ones kept their old name and keep
        // the window with what was typed, so that OK can be pressed again.
        QString codes;
        // One code character per record that was not written: "AC" becomes "A, C".
        for (char c : kept) {
            if (!codes.isEmpty()) codes += QStringLiteral(", ");
            codes += QChar(c);
        }
        MODELESSMSG(QStringLiteral("Nicht gespeichert, da gerade von einem anderen Benutzer "
                                   "bearbeitet:\rBranche ") +
                        codes,
                    10, this, kOk);
        return false;
    }

    InputSnapshot shown_;
};

}  // namespace

void registerBrancheTemplate() {
    if (hasTemplate(kTemplate)) return;
    registerTemplate(kTemplate, [](Dialog& d) {
        d.setWindowTitle(QStringLiteral("Branchendefinitionen"));
        auto* outer = new QVBoxLayout(&d);
        outer->setContentsMargins(12, 12, 12, 12);
        outer->setSpacing(10);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(4);
        // Two columns of 13 rows: A..M on the left, N..Y and ? on the right.
        constexpr int rows = (kCategoryCount + 1) / 2;
        // With 26 names there are 13 rows: n = 13 lands in row 12, column 0, and n = 14 in row 0,
        // column 3. Each half uses one grid column for the label and one for the edit; column 2
        // stays empty as the gap.
        for (int n = 1; n <= kCategoryCount; ++n) {
            const int row = (n - 1) % rows;
            const int col = (n - 1) / rows * 3;
            auto* e = makeControl<QLineEdit>(&d, kFirstEdit + n - 1);
            e->setMaxLength(kCategoryNameLimit);
            e->setMinimumWidth(e->fontMetrics().averageCharWidth() * (kCategoryNameLimit + 2));
            auto* l = new QLabel(QString(QChar(categoryCode(n))) + QStringLiteral(" -"), &d);
            l->setBuddy(e);
            grid->addWidget(l, row, col);
            grid->addWidget(e, row, col + 1);
        }
        grid->setColumnMinimumWidth(2, 16);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(4, 1);
        outer->addLayout(grid);
        auto* buttons = addButtonRow(outer);
        addButtons(&d, buttons, {{kOk, "&OK"}, {kClose, "&Beenden"}});
    });
}

QWidget* BRANDEF() {
    // Comes first, so that a window already open keeps its typed names.
    if (QWidget* open = raiseListed(kHandle)) return open;
    registerBrancheTemplate();
    auto* d = new BrancheDialog;
    if (!openListed(d, kTemplate, "Branche", kHandle, kTicks)) return nullptr;
    if (QWidget* first = control(d, kFirstEdit)) first->setFocus();
    return d;
}

}  // namespace vd::ui
