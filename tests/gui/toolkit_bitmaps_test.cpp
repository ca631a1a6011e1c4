/*
 * Checks how pictures take the place of placeholder controls in a dialog, together with two
 * smaller helpers for list widths and key states. A template with placeholders at known positions
 * is built once, and each test opens a new dialog from it. AddBitmap swaps placeholders for
 * pictures; the tests then show and hide them by id range or tab page and compare geometry,
 * visibility and return values. The key state is shared by the process, so its test clears it
 * before and after use.
 */
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include "platform/pictures.h"
#include "toolkit_util.h"
#include "ui/gui/dialog.h"
#include "ui/gui/dlgbitmaps.h"
#include "ui/gui/dlghelpers2.h"
#include "ui/gui/windows.h"

namespace vd::ui::test {
namespace {

// Placeholders 301 (visible), 302 (hidden by the template), 303 (inside a frame), 351 on the
// page of tab 400; list 120.
void registerBitmapTemplate() {
    // Registration is per process while SetUp runs for each test, so repeated calls must do
    // nothing.
    static bool done = false;
    if (done) return;
    done = true;
    registerTemplate("tk_bitmaps", [](Dialog& d) {
        d.setWindowTitle("Bilder");
        makeControl<QLabel>(&d, 301, QString("a"))->setGeometry(10, 12, 32, 32);
        auto* hidden = makeControl<QLabel>(&d, 302, QString("b"));
        hidden->setGeometry(60, 12, 28, 22);
        // An explicit hide in the template; the picture that later takes this place has to stay
        // hidden too.
        hidden->hide();
        auto* frame = new QFrame(&d);
        frame->setGeometry(100, 50, 120, 80);
        // The geometry is relative to the frame, so in the dialog this placeholder lies at (100 +
        // 5, 50 + 6) = (105, 56).
        makeControl<QLabel>(frame, 303, QString("c"))->setGeometry(5, 6, 32, 32);
        makeControl<QLabel>(&d, 351, QString("d"))->setGeometry(250, 12, 28, 22);
        auto* l = makeControl<QListWidget>(&d, 120);
        l->setGeometry(10, 150, 150, 100);
        l->addItems({"Adler", "Maier"});
        d.resize(300, 270);
    });
}

class BitmapTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        registerBitmapTemplate();
        dlg_ = new Dialog;
        ASSERT_TRUE(dlg_->init(nullptr, "tk_bitmaps"));
    }
    void TearDown() override {
        delete dlg_;
        ToolkitTest::TearDown();
    }
    // Uses isHidden and not isVisible: a widget in a dialog that is not yet on screen is never
    // visible, but it is hidden only if it was hidden itself. An id without a picture counts as
    // not shown.
    bool shown(int id) {
        QWidget* w = bitmapWidget(dlg_, id);
        return w && !w->isHidden();
    }
    Dialog* dlg_ = nullptr;
};

TEST_F(BitmapTest, PlaceholderReplacedAtItsGeometryAndMissingPictureDropped) {
    // Makes sure the picture can be loaded, so a failure below points to the replacement and not
    // to the picture files.
    ASSERT_FALSE(picture("knadr1").isNull());
    // Five requests, three results: 351 has no loadable picture and 999 has no control. The others
    // keep their order, so 301, 302 and 303 become entries 0, 1 and 2.
    ASSERT_TRUE(AddBitmap(dlg_, {{"knadr1", 301, {}},
                                 {"no_such_picture", 351, {}},
                                 {"Lampe1", 302, {}},
                                 {"knadr2", 303, {}},
                                 {"knadr1", 999, {}}}));
    auto bms = dialogBitmaps(dlg_);
    ASSERT_EQ(bms.size(), 3u);
    EXPECT_EQ(bms[0].control, 301);
    EXPECT_EQ(bms[0].rect, QRect(10, 12, 32, 32));
    EXPECT_EQ(bms[2].rect, QRect(105, 56, 32, 32));  // frame offset added
    // Placeholders are gone; the missing picture's placeholder stays untouched.
    EXPECT_EQ(control(dlg_, 301), nullptr);
    EXPECT_EQ(control(dlg_, 303), nullptr);
    EXPECT_NE(control(dlg_, 351), nullptr);
    EXPECT_EQ(bitmapWidget(dlg_, 351), nullptr);
    EXPECT_EQ(bitmapWidget(dlg_, 301)->geometry(), QRect(10, 12, 32, 32));
    // The hidden placeholder's picture is not painted.
    EXPECT_TRUE(bms[0].visibleByStyle);
    EXPECT_FALSE(bms[1].visibleByStyle);
    EXPECT_TRUE(shown(301));
    EXPECT_FALSE(shown(302));
    // Only once per dialog.
    EXPECT_FALSE(AddBitmap(dlg_, "Lampe2", 351));
    EXPECT_EQ(dialogBitmaps(dlg_).size(), 3u);
    // By name (any case) and position.
    EXPECT_EQ(GetBitmapHandle(dlg_, "LAMPE1").size(), QSize(28, 22));
    // Positions count from 1, so 3 is bms[2]; 0 and 4 lie outside and give a null pixmap. Equal
    // cache keys show that it is the same picture, not merely one of the same size.
    EXPECT_EQ(GetBitmapHandle(dlg_, 3).cacheKey(), bms[2].pixmap.cacheKey());
    EXPECT_TRUE(GetBitmapHandle(dlg_, 4).isNull());
    EXPECT_TRUE(GetBitmapHandle(dlg_, 0).isNull());
    EXPECT_TRUE(GetBitmapHandle(dlg_, "no_such_picture").isNull());
}

TEST_F(BitmapTest, NothingLoadableLeavesRoomForALaterAdd) {
    // A call that loads nothing does not use up the dialog's single add. The placeholder stays,
    // and the next call can still replace it.
    EXPECT_FALSE(AddBitmap(dlg_, "no_such_picture", 301));
    EXPECT_NE(control(dlg_, 301), nullptr);
    EXPECT_TRUE(AddBitmap(dlg_, "knadr1", 301));
}

TEST_F(BitmapTest, ShowBitmapRangeAndTabPage) {
    ASSERT_TRUE(AddBitmap(dlg_, {{"knadr1", 301, {}}, {"Lampe1", 302, {}},
                                 {"knadr2", 303, {}}, {"Lampe2", 351, {}}}));
    dlg_->show();
    // Returns the number of pictures whose id lies in the range, 302 and 303, even though 302 was
    // not showing before.
    EXPECT_EQ(ShowBitmap(dlg_, 302, 303, false), 2);
    EXPECT_TRUE(shown(301));
    EXPECT_FALSE(shown(303));
    EXPECT_TRUE(shown(351));
    // Finds 301, 302 and 303 and returns 3, yet 302 stays hidden: the count tells what was
    // addressed, not what is visible.
    EXPECT_EQ(ShowBitmap(dlg_, 300, 310, true), 3);
    EXPECT_TRUE(shown(301));
    EXPECT_TRUE(shown(303));
    EXPECT_FALSE(shown(302));  // hidden by the template stays hidden
    // Only 351 falls into the range of this tab, so one picture is affected and the rest keep
    // their state.
    EXPECT_EQ(ShowTabBitmap(dlg_, 400, false), 1);
    EXPECT_FALSE(shown(351));
    EXPECT_TRUE(shown(303));  // 303 lies below the page of tab 400 (351..449)
    EXPECT_EQ(ShowTabBitmap(dlg_, 400, true), 1);
    EXPECT_TRUE(shown(351));
}

TEST(BitmapPrepare, GreyBecomesButtonFaceAndTransparentColourIsCleared) {
    // One pixel for each outcome: grey 192 turns into the given face colour, the transparent
    // colour loses its alpha, and an ordinary colour passes unchanged.
    QImage img(3, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgb(192, 192, 192));
    img.setPixel(1, 0, qRgb(255, 0, 255));
    img.setPixel(2, 0, qRgb(10, 20, 30));
    const QPixmap out = prepareBitmap(QPixmap::fromImage(img), QColor(1, 2, 3),
                                      QColor(255, 0, 255));
    const QImage r = out.toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(r.pixel(0, 0), qRgb(1, 2, 3));
    // Only the alpha is compared, since the colour left in a fully transparent pixel does not
    // matter.
    EXPECT_EQ(qAlpha(r.pixel(1, 0)), 0);
    EXPECT_EQ(r.pixel(2, 0), qRgb(10, 20, 30));
}

TEST_F(BitmapTest, LbHorSumsFourthElementsAndTheListScrollsThatFar) {
    // The width is the fourth element of a row: 120 + 90 + 50 = 260. The row with two elements has
    // none and adds nothing.
    const QVariantList cols{QVariantList{"Name", "NAME", 1, 120},
                            QVariantList{"Ort", "ORT", 1, 90},
                            QVariantList{"kurz", "X"},  // no width
                            QVariantList{"PLZ", "PLZ", 1, 50}};
    EXPECT_EQ(LB_HOR(dlg_, 120, cols), 260);
    auto* list = controlAs<QListWidget>(dlg_, 120);
    EXPECT_EQ(list->property("horizontalExtent").toInt(), 260);
    // The scroll bar's range depends on the real viewport width, which is settled only after the
    // list is shown and the events are handled.
    dlg_->show();
    QCoreApplication::processEvents();
    const int visible = list->viewport()->width();
    // The list scrolls just far enough to reveal the rest: with a viewport of 146 pixels the
    // maximum would be 260 - 146 = 114.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 260 - visible);
    EXPECT_TRUE(SETHORIZONTALEXTEND(list, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    // A control id that does not exist gives -1, which no sum of widths gives.
    EXPECT_EQ(LB_HOR(dlg_, 777, cols), -1);
}

TEST(KeyState, TrackedKeysAndVirtualCodes) {
    // qt is the toolkit's key and vk the virtual code expected for it. Letters and digits map to
    // their character code, and F5 to 116.
    struct Case { int qt, vk; };
    for (const Case c : {Case{Qt::Key_A, 'A'}, Case{Qt::Key_7, '7'}, Case{Qt::Key_F5, 116},
                         Case{Qt::Key_Return, VK_RETURN}, Case{Qt::Key_Delete, VK_DELETE},
                         Case{Qt::Key_Down, VK_DOWN}})
        EXPECT_EQ(vkOfQtKey(c.qt), c.vk) << c.qt;
    // Keys noted by an earlier test would still count as pressed.
    clearKeyState();
    EXPECT_FALSE(ISKEYPRESSED('A'));
    noteKeyEvent(Qt::Key_A, true);
    EXPECT_TRUE(ISKEYPRESSED('A'));
    EXPECT_TRUE(ISTTASTEGEDRUECKT('A'));
    EXPECT_FALSE(ISKEYPRESSED('B'));
    noteKeyEvent(Qt::Key_A, false);
    EXPECT_FALSE(ISKEYPRESSED('A'));
    // Sent key events reach the tracker through the application filter.
    QLineEdit edit;
    edit.show();
    QTest::keyPress(&edit, Qt::Key_F2);
    EXPECT_TRUE(ISKEYPRESSED(113));
    QTest::keyRelease(&edit, Qt::Key_F2);
    EXPECT_FALSE(ISKEYPRESSED(113));
    noteKeyEvent(Qt::Key_Control, true);
    // Qt reports one Control key without a side; the tracker answers for the left one.
    EXPECT_TRUE(ISKEYPRESSED(VK_LCONTROL));
    // Control was never released above, so it has to be cleared for the tests that follow.
    clearKeyState();
}

}  // namespace
}  // namespace vd::ui::test
