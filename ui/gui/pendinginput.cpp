/*
 * Detects changed input by comparing two maps from control id to shown text, and keeps a list of
 * windows that may hold such input. registerInputHolder fills the list; settleAllInput goes
 * through a copy of it, calls each holder's callbacks and counts again at the end. A deleted
 * window turns its QPointer null, and such entries are pruned before the list is used.
 */
#include "ui/gui/pendinginput.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <vector>

#include "ui/gui/windows.h"

namespace vd::ui {

std::map<int, QString> InputSnapshot::read(const QWidget* window, const std::set<int>& skip) {
    std::map<int, QString> out;
    if (!window) return out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const int id = ctrlId(w);
        if (id <= 0 || skip.count(id)) continue;
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // The edit inside an editable combo box belongs to the combo.
            if (!e->isReadOnly() && !qobject_cast<QComboBox*>(e->parentWidget())) out[id] = e->text();
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // Index and text both count: choosing another entry with the same text is a change,
            // and so is typing into an editable box while the index stays at, say, 2.
            out[id] = QString::number(c->currentIndex()) + QLatin1Char('|') + c->currentText();
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            if (!p->isReadOnly()) out[id] = p->toPlainText();
        } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
            if (!t->isReadOnly()) out[id] = t->toPlainText();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->isCheckable()) out[id] = b->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        }
    }
    return out;
}

void InputSnapshot::take(const QWidget* window, const std::set<int>& skip) {
    skip_ = skip;
    values_ = read(window, skip_);
    taken_ = true;
}

bool InputSnapshot::differs(const QWidget* window) const {
    return taken_ && read(window, skip_) != values_;
}

namespace {
struct Entry {
    QPointer<QWidget> window;
    InputHolder holder;
};
std::vector<Entry>& holders() {
    static std::vector<Entry> list;
    return list;
}
void prune() { std::erase_if(holders(), [](const Entry& e) { return e.window.isNull(); }); }
}  // namespace

void registerInputHolder(QWidget* window, InputHolder holder) {
    prune();
    for (auto& e : holders())
        if (e.window == window) {
            // A window that registers again gets its callbacks replaced, so it is not asked twice.
            e.holder = std::move(holder);
            return;
        }
    holders().push_back({window, std::move(holder)});
}

bool settleAllInput() {
    prune();
    // A copy: answering may close windows and register others.
    std::vector<Entry> list = holders();
    for (auto& e : list) {
        // Asked only when its turn comes, as settling an earlier window may have closed this one
        // or written its input.
        if (!e.window || !e.holder.holds || !e.holder.holds()) continue;
        QWidget* w = e.window;
        if (w->isMinimized()) w->showNormal();
        w->show();
        w->raise();
        w->activateWindow();
        if (!e.holder.settle || !e.holder.settle()) return false;
    }
    // Windows registered during the questions are not in the copy; counting afresh finds those
    // that hold input.
    return windowsHoldingInput() == 0;
}

int windowsHoldingInput() {
    prune();
    int n = 0;
    for (const auto& e : holders())
        if (e.window && e.holder.holds && e.holder.holds()) ++n;
    return n;
}

}  // namespace vd::ui
