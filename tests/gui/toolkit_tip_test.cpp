// The positioned tooltip: placed, moved, hidden and sized by its owner.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>

#include "platform/winbind.h"
#include "ui/gui/tip.h"

using namespace vd::ui;

namespace {

QSize expectedSize(const QString& text) {
    const QFontMetrics fm(getTipFont());
    return {fm.horizontalAdvance(text) + 7, fm.height() + 4};
}

TEST(ToolkitTip, InitPlacesTheTextAtItsMeasuredSize) {
    Tip tip(QStringLiteral("Müller & Söhne GmbH"), 120, 80);
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.look(), TIP_RECT);
    EXPECT_EQ(tip.geometry(), QRect(QPoint(120, 80), expectedSize(QStringLiteral("Müller & Söhne GmbH"))));
    EXPECT_EQ(tip.tipSize(), tip.textExtent() + QSize(7, 4));
    EXPECT_EQ(tip.font(), getTipFont());

    // An empty tip waits for its first text.
    Tip empty;
    EXPECT_FALSE(empty.isVisible());
    EXPECT_EQ(empty.text(), "");
}

TEST(ToolkitTip, MoveTipFollowsHidesAndIgnoresEmptyText) {
    Tip tip;
    struct Step {
        const char* name;
        QString text;
        int x, y;
        bool visible;
        QString textAfter;
        QPoint placeAfter;
    };
    const QString a = QStringLiteral("Hauptstraße 12"), b = QStringLiteral("ein viel längerer Text für die Zelle");
    const std::vector<Step> steps = {
        {"first text", a, 10, 20, true, a, {10, 20}},
        {"moved", a, 40, 25, true, a, {40, 25}},
        {"empty text changes nothing", QString(), 300, 300, true, a, {40, 25}},
        {"negative y hides", a, 40, -1, false, a, {40, -1}},
        {"back on screen with a new text", b, 50, 60, true, b, {50, 60}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        tip.MoveTip(s.text, s.x, s.y);
        EXPECT_EQ(tip.isVisible(), s.visible);
        EXPECT_EQ(tip.text(), s.textAfter);
        EXPECT_EQ(tip.place(), s.placeAfter);
        if (s.visible) EXPECT_EQ(tip.geometry(), QRect(s.placeAfter, expectedSize(s.textAfter)));
    }
    // A tip hidden by its owner comes back when placed at the same spot again.
    tip.hide();
    tip.MoveTip(b, 50, 60);
    EXPECT_TRUE(tip.isVisible());

    // _Text keeps the place and fits the new width.
    tip._Text(QStringLiteral("kurz"));
    EXPECT_EQ(tip.geometry(), QRect(QPoint(50, 60), expectedSize(QStringLiteral("kurz"))));
}

TEST(ToolkitTip, RoundedLookLeavesTheCornersOpen) {
    Tip tip(QStringLiteral("Ecke"), 0, 0, TIP_RECT);
    const QImage rect = tip.grab().toImage();
    tip._Look(TIP_ROUND);
    const QImage round = tip.grab().toImage();
    tip.grab().save(QStringLiteral("%1/tip_round.png").arg(VD_TEST_BINARY_DIR));
    ASSERT_FALSE(rect.isNull());
    // The rectangle has its border in the corner; the rounded tip does not paint there.
    EXPECT_EQ(rect.pixelColor(0, 0).rgb() & 0xFFFFFF, QColor(32, 32, 0).rgb() & 0xFFFFFF);
    EXPECT_LT(round.pixelColor(0, 0).alpha(), 128);
    // Both draw the text: some pixel on the text line has the text colour's darkness.
    auto hasInk = [](const QImage& img) {
        for (int x = 3; x < img.width() - 3; ++x)
            for (int y = 2; y < img.height() - 2; ++y)
                if (qGray(img.pixel(x, y)) < 100) return true;
        return false;
    };
    EXPECT_TRUE(hasInk(rect));
    EXPECT_TRUE(hasInk(round));
}

}  // namespace
