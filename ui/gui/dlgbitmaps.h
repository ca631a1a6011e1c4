#pragma once
// Pictures painted into a dialog in place of placeholder controls. The template lays out a
// placeholder (any control with an id) where the picture belongs; AddBitmap takes its geometry
// and visibility, destroys it and paints the picture there. The pictures live in a small child
// object of the dialog, so they go away with it.
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace vd::ui {

struct BitmapSpec {
    QString name;                       // picture name (platform/pictures.h)
    int control = 0;                    // placeholder control id
    std::optional<QColor> transparent;  // pixels of this colour are not painted
};

// One picture of a dialog (aBitmap entry).
struct DialogBitmap {
    QString name;
    int control = 0;
    QRect rect;                         // dialog client coordinates
    QPixmap pixmap;
    std::optional<QColor> transparent;
    bool shown = true;                  // ShowBitmap / ShowTabBitmap
    bool visibleByStyle = true;         // the placeholder was visible
};

// Adds the pictures, only when the dialog has none yet (false otherwise). Pictures that cannot
// be loaded and placeholders that do not exist are dropped; true when at least one was added.
bool AddBitmap(QWidget* dialog, const QString& name, int control,
               std::optional<QColor> transparent = std::nullopt);
bool AddBitmap(QWidget* dialog, const std::vector<BitmapSpec>& list);

// Shows or hides the pictures whose placeholder ids lie in first..last. Returns how many.
int ShowBitmap(QWidget* dialog, int first, int last, bool show);
// The same for the page of tab button `tabId` (its controls are tabId - 49 .. tabId + 49).
int ShowTabBitmap(QWidget* dialog, int tabId, bool show);

// The picture by name (case-insensitive) or by position (1-based); a null pixmap when none.
QPixmap GetBitmapHandle(const QWidget* dialog, const QString& name);
QPixmap GetBitmapHandle(const QWidget* dialog, int position);

// The dialog's pictures in the order they were added (empty when none).
std::vector<DialogBitmap> dialogBitmaps(const QWidget* dialog);
// The child widget that paints the picture of placeholder `control` (null when none).
QWidget* bitmapWidget(const QWidget* dialog, int control);

// Light grey (192,192,192) becomes the button face; the transparent colour is masked out.
QPixmap prepareBitmap(const QPixmap& src, const QColor& buttonFace,
                      const std::optional<QColor>& transparent);

}  // namespace vd::ui
