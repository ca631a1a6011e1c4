/*
 * Tracks which keys are held and computes widths for list columns and horizontal scrolling. Key
 * events pass from the application filter through noteKeyEvent, which translates them with
 * vkOfQtKey and updates one shared set; ISKEYPRESSED reads that set and also queries the window
 * system for modifiers. LB_HOR adds up column widths and hands the sum to SETHORIZONTALEXTEND,
 * which makes a list view scroll that far through its item delegate.
 */
#include "ui/gui/dlghelpers2.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>

#include <set>

#include "ui/gui/windows.h"

namespace vd::ui {
namespace {

// One set for the whole program, holding virtual key codes, not Qt keys.
std::set<int>& downKeys() {
    static std::set<int> keys;
    return keys;
}

class KeyStateFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                // Events reach the filter once per receiver on the way up; widgets only.
                if (o->isWidgetType()) {
                    auto* k = static_cast<QKeyEvent*>(e);
                    // Auto-repeat releases are dropped because the key is still physically down.
                    // Auto-repeat presses are let through: inserting twice does no harm, and a key
                    // still held after the set was cleared is entered again.
                    if (!k->isAutoRepeat() || e->type() == QEvent::KeyPress)
                        noteKeyEvent(k->key(), e->type() == QEvent::KeyPress);
                }
                break;
            case QEvent::ApplicationDeactivate:
                clearKeyState();
                break;
            default:
                break;
        }
        // The filter only watches; the event goes on to its receiver.
        return false;
    }
};

// Widens every item to the scrollable width, so the list view scrolls that far.
class ExtentDelegate : public QStyledItemDelegate {
public:
    ExtentDelegate(int extent, QObject* parent) : QStyledItemDelegate(parent), extent_(extent) {}
    void setExtent(int e) { extent_ = e; }
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& idx) const override {
        QSize s = QStyledItemDelegate::sizeHint(opt, idx);
        // The extent is a lower limit: with extent 300, an item that needs 420 keeps 420 and one
        // that needs 90 gets 300.
        s.setWidth(std::max(s.width(), extent_));
        return s;
    }

private:
    int extent_;
};

}  // namespace

int vkOfQtKey(int k) {
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return VK_F1 + (k - Qt::Key_F1);
    switch (k) {
        case Qt::Key_Backspace: return VK_BACK;
        // Qt reports Shift+Tab as Backtab. Both map to one code, so a press under one name and a
        // release under the other still cancel out.
        case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
        case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Shift: return VK_SHIFT;
        case Qt::Key_Control: return VK_CONTROL;
        case Qt::Key_Alt: return VK_MENU;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Insert: return VK_INSERT;
        case Qt::Key_Delete: return VK_DELETE;
        default: return 0;
    }
}

void installKeyStateTracker() {
    static bool installed = false;
    // The flag stays false while there is no application object, so an early call does nothing and
    // a later one can still install the filter.
    if (installed || !QCoreApplication::instance()) return;
    installed = true;
    QCoreApplication::instance()->installEventFilter(
        new KeyStateFilter(QCoreApplication::instance()));
}

void noteKeyEvent(int qtKey, bool down) {
    const int vk = vkOfQtKey(qtKey);
    if (vk == 0) return;
    if (down)
        downKeys().insert(vk);
    else
        downKeys().erase(vk);
}

void clearKeyState() { downKeys().clear(); }

bool ISKEYPRESSED(int vkey) {
    installKeyStateTracker();
    Qt::KeyboardModifier mod = Qt::NoModifier;
    switch (vkey) {
        case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: mod = Qt::ShiftModifier; break;
        case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: mod = Qt::ControlModifier; break;
        case VK_MENU: case VK_LMENU: case VK_RMENU: mod = Qt::AltModifier; break;
        default: break;
    }
    if (mod != Qt::NoModifier) {
        // The modifier query needs a GUI application, hence the cast. When it finds nothing, the
        // tracked set below has the last word.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
            (QGuiApplication::queryKeyboardModifiers() & mod))
            return true;
        // Sides are not told apart; the tracked events answer for the common key.
        const int common = mod == Qt::ShiftModifier ? VK_SHIFT
                           : mod == Qt::ControlModifier ? VK_CONTROL : VK_MENU;
        return downKeys().count(common) > 0;
    }
    // A code that vkOfQtKey does not produce gets into the set by no route, so it answers false.
    return downKeys().count(vkey) > 0;
}

int GETFIELDWIDTH(QWidget* window, int n, int controlId) {
    if (controlId != 0) {
        const QWidget* c = control(window, controlId);
        if (!c) return 0;
        const int sb = c->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, c);
        // Multiplies before dividing to keep precision: n = 25, contents 432 wide and scroll bars
        // of 16 give 25 * 400 / 100 = 100. Fractions are cut off.
        return n * (c->contentsRect().width() - 2 * sb) / 100;
    }
    // A QPointer becomes null when its window dies, so a new window at the same address is not
    // mistaken for the measured one.
    static QPointer<QWidget> last;
    static int charWidth = 10;
    if (!window) return n * 10;
    if (last != window) {
        last = window;
        charWidth = window->fontMetrics().averageCharWidth();
        if (charWidth <= 0) charWidth = 10;
    }
    return n * charWidth;
}

bool SETHORIZONTALEXTEND(QWidget* list, int pixels) {
    if (!list) return false;
    pixels = std::max(0, pixels);
    list->setProperty("horizontalExtent", pixels);
    auto* view = qobject_cast<QListView*>(list);
    if (!view) return false;
    // ExtentDelegate has no Q_OBJECT, so its meta-object is that of QStyledItemDelegate and only
    // dynamic_cast can recognise it. For the same reason a custom delegate must declare Q_OBJECT
    // to count as the list's own below.
    auto* d = dynamic_cast<ExtentDelegate*>(view->itemDelegate());
    if (d) {
        d->setExtent(pixels);
    } else if (view->itemDelegate() &&
               view->itemDelegate()->metaObject() != &QStyledItemDelegate::staticMetaObject) {
        // An owner-drawn list keeps its own delegate; it only gets the property.
        return true;
    } else {
        // setItemDelegate does not take ownership; the view as parent frees the delegate.
        view->setItemDelegate(new ExtentDelegate(pixels, view));
    }
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view does not notice that the size hints changed, so the layout is redone here.
    view->doItemsLayout();
    view->viewport()->update();
    return true;
}

int LB_HOR(const QWidget* dialog, int id, const QVariantList& columns) {
    QWidget* list = ui::control(dialog, id);
    if (!list) return -1;
    int sum = 0;
    for (const QVariant& c : columns) {
        const QVariantList entry = c.toList();
        // Index 3 is read next, so shorter entries are skipped. Entries with widths 80 and 120
        // plus one of two elements sum to 200.
        if (entry.size() < 4) continue;
        bool ok = false;
        const int w = entry.at(3).toInt(&ok);
        if (ok) sum += w;
    }
    // The result is ignored: the sum is returned even when the control is no list view.
    SETHORIZONTALEXTEND(list, sum);
    return sum;
}

}  // namespace vd::ui
