// Small helpers of the frame for windows: column widths, the wait cursor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QStyle>

#include "ui/gui/appcontext.h"
#include "ui/gui/dlghelpers2.h"
#include "ui/gui/windows.h"

using namespace vd::ui;

namespace {

// GETFIELDWIDTH reads n in two ways. With a control id it is a percentage of the inner width less
// two scroll bars: 398 inside and bars of 16 leave 366, and 25 percent gives 91. With id 0 it
// counts average characters.
TEST(FrameHelpers, FieldWidthByControlOrByCharacters) {
    QWidget dlg;
    auto* list = makeControl<QListWidget>(&dlg, 120);
    list->setGeometry(0, 0, 400, 200);
    const int sb = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    const int inner = list->contentsRect().width();
    struct Case {
        int n, id, expected;
    };
    const int cw = dlg.fontMetrics().averageCharWidth();
    const std::vector<Case> cases = {
        {25, 120, 25 * (inner - 2 * sb) / 100},
        {100, 120, inner - 2 * sb},
        {10, 0, 10 * cw},
        {3, 0, 3 * cw},
        {10, 999, 0},  // no such control
    };
    for (const auto& c : cases) EXPECT_EQ(GETFIELDWIDTH(&dlg, c.n, c.id), c.expected) << c.n << "/" << c.id;
    EXPECT_EQ(GETFIELDWIDTH(nullptr, 4), 40);

    // The character width is kept for the window last asked.
    QFont big = dlg.font();
    big.setPixelSize(40);
    dlg.setFont(big);
    // Still the old character width despite the larger font, because dlg was the window last
    // asked. Asking for another window measures anew.
    EXPECT_EQ(GETFIELDWIDTH(&dlg, 10), 10 * cw);
    QWidget other;
    other.setFont(big);
    EXPECT_EQ(GETFIELDWIDTH(&other, 10), 10 * other.fontMetrics().averageCharWidth());
}

TEST(FrameHelpers, WaitCursorUntilResume) {
    // Clears a wait cursor left by earlier code. Qt stacks override cursors, so the final check
    // proves that two WAITC calls do not need two RESUMEC calls.
    RESUMEC();
    WAITC();
    WAITC();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    RESUMEC();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "one RESUMEC ends both";
}

}  // namespace
