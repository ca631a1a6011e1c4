// The shared font descriptions of the start.
#include <gtest/gtest.h>

#include "app/fonts.h"

using namespace vd;

namespace {

TEST(Fonts, StartFontsAndReset) {
    createFonts();
    const FontDesc arial = AFONT();
    EXPECT_EQ(arial.height, -13);
    EXPECT_EQ(arial.width, 0);
    EXPECT_EQ(arial.weight, 400);
    EXPECT_FALSE(arial.italic || arial.underline || arial.strikeOut);
    EXPECT_EQ(arial.charSet, 0);
    EXPECT_EQ(arial.outPrecision, 4);
    EXPECT_EQ(arial.clipPrecision, 2);
    EXPECT_EQ(arial.quality, 1);
    EXPECT_EQ(arial.pitchAndFamily, 33);
    EXPECT_EQ(arial.faceName, "Arial");
    EXPECT_EQ(A_FONT().faceName, "System");
    EXPECT_EQ(A_FONT().height, 0);

    // A print layout changes the shared description; FONTRESET brings it back, A_FONT stays.
    AFONT().height = -40;
    AFONT().width = 12;
    AFONT().faceName = "Courier New";
    A_FONT().faceName = "Times";
    FONTRESET();
    EXPECT_EQ(AFONT(), arial);
    EXPECT_EQ(A_FONT().faceName, "Times");
    createFonts();
}

}  // namespace
