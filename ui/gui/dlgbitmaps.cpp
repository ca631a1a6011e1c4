/*
 * Swaps placeholder controls of a dialog for child widgets that paint a pixmap, and later shows,
 * hides or looks them up. AddBitmap loads and recolours each picture, takes geometry, stacking
 * place and visibility from the placeholder and then deletes it. The results are kept in a
 * BitmapSet owned by the dialog, which the show and lookup functions find again by its object
 * name. Without a set they return zero, null or an empty list.
 */
#include "ui/gui/dlgbitmaps.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include "platform/pictures.h"
#include "ui/gui/windows.h"

namespace vd::ui {
namespace {

class BitmapView : public QWidget {
public:
    BitmapView(QWidget* parent, QPixmap pm) : QWidget(parent), pm_(std::move(pm)) {
        // Clicks go to whatever lies beneath, as if the picture were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QPixmap pm_;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Drawing into rect() stretches the pixmap to the size of the placeholder; proportions are
        // not kept.
        p.drawPixmap(rect(), pm_);
    }
};

struct Entry {
    DialogBitmap data;
    // Turns null if Qt destroys the view first, while the data stays readable.
    QPointer<BitmapView> view;
};

// Holds the pictures of one dialog; a child object, found by its object name.
class BitmapSet : public QObject {
public:
    explicit BitmapSet(QWidget* dialog) : QObject(dialog) { setObjectName(kName); }
    static constexpr const char* kName = "vd_dialog_bitmaps";
    std::vector<Entry> entries;

    void apply(Entry& e) {
        // Both flags must hold, so a picture whose placeholder was hidden stays hidden even after
        // ShowBitmap(..., true).
        if (e.view) e.view->setVisible(e.data.shown && e.data.visibleByStyle);
    }
};

// Searches direct children only, so the set of a nested dialog is not taken for this one.
// BitmapSet has no meta-object of its own, so the name identifies it and no other direct child may
// carry it.
BitmapSet* bitmapSet(const QWidget* dialog) {
    if (!dialog) return nullptr;
    return dialog->findChild<BitmapSet*>(BitmapSet::kName, Qt::FindDirectChildrenOnly);
}

}  // namespace

QPixmap prepareBitmap(const QPixmap& src, const QColor& buttonFace,
                      const std::optional<QColor>& transparent) {
    if (src.isNull()) return src;
    // One unpremultiplied 32-bit value per pixel, so colours compare exactly even where a pixel is
    // half transparent.
    QImage img = src.toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb grey = qRgb(192, 192, 192);
    const QRgb face = buttonFace.rgb();
    const QRgb clear = transparent ? transparent->rgb() : 0;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x];
            if (qAlpha(c) == 0) continue;
            const QRgb opaque = c | 0xff000000u;
            // Tested before the grey rule: if the transparent colour is itself 192,192,192, those
            // pixels are masked and not recoloured.
            if (transparent && opaque == (clear | 0xff000000u)) {
                line[x] = qRgba(0, 0, 0, 0);
            } else if (opaque == grey) {
                // Takes the colour from the face and the alpha from the pixel: 0x80c0c0c0 with
                // face 0xfff0f0f0 becomes 0x80f0f0f0.
                line[x] = (face & 0x00ffffffu) | (c & 0xff000000u);
            }
        }
    }
    QPixmap out = QPixmap::fromImage(img);
    out.setDevicePixelRatio(src.devicePixelRatio());
    return out;
}

// A second call on the same dialog is refused once a picture exists, so several pictures must go
// through the list overload together.
bool AddBitmap(QWidget* dialog, const QString& name, int control,
               std::optional<QColor> transparent) {
    return AddBitmap(dialog, std::vector<BitmapSpec>{{name, control, transparent}});
}

bool AddBitmap(QWidget* dialog, const std::vector<BitmapSpec>& list) {
    if (!dialog) return false;
    if (BitmapSet* s = bitmapSet(dialog); s && !s->entries.empty()) return false;
    BitmapSet* set = bitmapSet(dialog);
    bool added = false;
    for (const BitmapSpec& bitmapSpec : list) {
        QWidget* holder = ui::control(dialog, bitmapSpec.control);
        if (!holder || holder == dialog) continue;
        QPixmap pm = picture(bitmapSpec.name);
        if (pm.isNull()) continue;
        // Created only for the first usable picture; if all are dropped the dialog has no set and
        // AddBitmap may be tried again.
        if (!set) set = new BitmapSet(dialog);
        Entry e;
        e.data.name = bitmapSpec.name;
        e.data.control = bitmapSpec.control;
        e.data.transparent = bitmapSpec.transparent;
        e.data.pixmap = prepareBitmap(pm, dialog->palette().color(QPalette::Button),
                                      bitmapSpec.transparent);
        // Position in the dialog's client area, even when the placeholder sits in a frame.
        QWidget* host = holder->parentWidget() ? holder->parentWidget() : dialog;
        e.data.rect = QRect(host->mapTo(dialog, holder->pos()), holder->size());
        // isHidden is the control's own flag; isVisible would be false for each control of a
        // dialog not yet on screen.
        e.data.visibleByStyle = !holder->isHidden();
        auto* view = new BitmapView(host, e.data.pixmap);
        view->setObjectName(QStringLiteral("bitmap_") + bitmapSpec.name);
        view->setGeometry(holder->geometry());
        // Takes over the placeholder's stacking position, so it must run while the placeholder
        // still exists.
        view->stackUnder(holder);
        delete holder;
        e.view = view;
        set->apply(e);
        view->update();
        set->entries.push_back(std::move(e));
        added = true;
    }
    return added;
}

// Both ends are inclusive. The count is of matching ids, including pictures that stay hidden or
// were already in that state.
int ShowBitmap(QWidget* dialog, int first, int last, bool show) {
    BitmapSet* set = bitmapSet(dialog);
    if (!set) return 0;
    int n = 0;
    for (Entry& e : set->entries) {
        if (e.data.control < first || e.data.control > last) continue;
        e.data.shown = show;
        set->apply(e);
        ++n;
    }
    return n;
}

int ShowTabBitmap(QWidget* dialog, int tabId, bool show) {
    BitmapSet* set = bitmapSet(dialog);
    if (!set) return 0;
    int n = 0;
    for (Entry& e : set->entries) {
        const int id = e.data.control;
        // Multiples of 50 are tab buttons and captions, not page controls.
        if (id < tabId - 49 || id > tabId + 49 || id % 50 == 0) continue;
        e.data.shown = show;
        set->apply(e);
        ++n;
    }
    return n;
}

QPixmap GetBitmapHandle(const QWidget* dialog, const QString& name) {
    if (BitmapSet* set = bitmapSet(dialog)) {
        for (const Entry& e : set->entries)
            if (e.data.name.compare(name, Qt::CaseInsensitive) == 0) return e.data.pixmap;
    }
    return {};
}

QPixmap GetBitmapHandle(const QWidget* dialog, int position) {
    BitmapSet* set = bitmapSet(dialog);
    // Positions run from 1 to size; 0 and size + 1 give a null pixmap.
    if (!set || position < 1 || position > static_cast<int>(set->entries.size())) return {};
    return set->entries[static_cast<size_t>(position - 1)].data.pixmap;
}

std::vector<DialogBitmap> dialogBitmaps(const QWidget* dialog) {
    std::vector<DialogBitmap> out;
    if (BitmapSet* set = bitmapSet(dialog))
        for (const Entry& e : set->entries) out.push_back(e.data);
    return out;
}

QWidget* bitmapWidget(const QWidget* dialog, int control) {
    if (BitmapSet* set = bitmapSet(dialog))
        for (const Entry& e : set->entries)
            if (e.data.control == control) return e.view.data();
    return nullptr;
}

}  // namespace vd::ui
