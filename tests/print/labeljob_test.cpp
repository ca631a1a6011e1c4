// Label pages from the label list and from one address: nothing for a missing or empty list or
// a format larger than its paper, "nur Hauptadresse", copies over several pages, lines cut at
// the label's edge, a printer's unprintable margin.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "address/addr_test_fixture.h"
#include "print/labeljob.h"
#include "print/labellist.h"
#include "print/labels.h"
#include "print/page.h"

namespace {

using namespace vd::lbl;

// Slot 12 holds the tag, for example An01 for i = 1, which no other field of the address contains,
// so a test can count labels by it. Slots 9 to 11, the contact, stay empty until a test fills
// them.
SingleAddress address(int i) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "An%02d", i);
    return {std::to_string(100 + i), "Muster " + std::to_string(i) + " GmbH", "", "53111", "", "Bonn", "Hauptstr. 1", "",
            "Deutschland", "", "", "", tag, ""};
}

TEST(LabelJob, MissingOrEmptyListOrOversizedFormatPrintsNothing) {
    addrtest::DataDir dir;
    const std::string list = labelListPath(dir.dir(), "ADR");
    struct Case {
        bool makeList;
        Sheet sheet;
        LabelRun::Kind kind;
        std::string message;
    };
    // The cases share one directory and their order counts: the first needs the list file to be
    // still absent, and the second creates it. The third list is empty too, so expecting TooLarge
    // there also fixes that the format is checked ahead of the empty list.
    const std::vector<Case> cases = {
        {false, sheetFor(39), LabelRun::Kind::NoList, "Etikettendatei nicht gefunden!"},
        {true, sheetFor(39), LabelRun::Kind::Empty, "Es sind keine Adressen für Etikettendruck vorbereitet."},
        {true, sheetFor(57, 0, {210, 148}), LabelRun::Kind::TooLarge, "Etikettenformat ist größer als das Ausdruckformat!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.makeList) MAKE_LABELS(list);
        vd::print::PageCollector pages;
        vd::print::FixedMeasurer m;
        LabelPrintOptions o;
        o.sheet = c.sheet;
        const LabelRun r = printLabelList(list, o, pages, m);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(pages.pages.empty());
    }
}

TEST(LabelJob, OnlyMainAddressPrintsEachAddressOnceWithoutContact) {
    addrtest::DataDir dir;
    const std::string list = labelListPath(dir.dir(), "ADR");
    SingleAddress a = address(1);
    // Slot 9 is the contact's name and slot 11 the sex. The second address gets no contact, so a
    // hit for the name can come only from this one.
    a[9] = "Novak";
    a[11] = "W";
    ASSERT_TRUE(EDSPEICH(a, 3, true, list).ok);
    ASSERT_TRUE(EDSPEICH(address(2), 1, false, list).ok);
    struct Case {
        bool onlyMain;
        int labels;
        bool contact;
    };
    // Stored are 3 + 1 copies. Without onlyMain all 4 are printed; with it the three copies of the
    // first address count once, which leaves 2.
    for (const Case& c : {Case{false, 4, true}, Case{true, 2, false}}) {
        vd::print::PageCollector pages;
        vd::print::FixedMeasurer m;
        LabelPrintOptions o;
        o.sheet = sheetFor(39);
        o.onlyMain = c.onlyMain;
        const LabelRun r = printLabelList(list, o, pages, m);
        EXPECT_EQ(r.labels, c.labels);
        ASSERT_EQ(pages.pages.size(), 1u);
        bool contact = false;
        for (const auto& t : vd::print::textRuns(pages.pages[0])) contact = contact || t.text.find("Novak") != std::string::npos;
        EXPECT_EQ(contact, c.contact);
    }
}

TEST(LabelJob, CopiesOfOneAddressFillPagesFromTheFirstFreePosition) {
    addrtest::DataDir dir;
    struct Case {
        int row, col, copies;
        std::vector<size_t> labelsPerPage;
    };
    // Row and column count from 1 on a sheet of 3 x 8 = 24 positions. Starting at row 8, column 3
    // leaves one free position, so 30 copies split into 1 + 24 + 5.
    const std::vector<Case> cases = {
        {8, 3, 30, {1, 24, 5}},
        {1, 1, 24, {24}},  // a full sheet: no empty page after it
        {3, 2, 1, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copies);
        vd::print::PageCollector pages;
        vd::print::FixedMeasurer m;
        LabelPrintOptions o;
        o.sheet = sheetFor(39);
        o.firstRow = c.row;
        o.firstCol = c.col;
        const LabelRun r = printSingleAddress(address(1), c.copies, o, pages, m);
        EXPECT_EQ(r.kind, LabelRun::Kind::Done);
        EXPECT_EQ(r.labels, c.copies);
        ASSERT_EQ(pages.pages.size(), c.labelsPerPage.size());
        for (size_t p = 0; p < pages.pages.size(); ++p) {
            size_t firsts = 0;
            // The tag stands once on a label, so adding up the matches counts the labels of the
            // page.
            for (const auto& t : vd::print::textRuns(pages.pages[p])) firsts += t.text == "An01";
            EXPECT_EQ(firsts, c.labelsPerPage[p]) << "page " << p;
            EXPECT_DOUBLE_EQ(pages.pages[p].widthMm, 210);
            EXPECT_DOUBLE_EQ(pages.pages[p].heightMm, 297);
        }
    }
    vd::print::PageCollector none;
    vd::print::FixedMeasurer m;
    LabelPrintOptions o;
    o.sheet = sheetFor(39);
    EXPECT_EQ(printSingleAddress(address(1), 0, o, none, m).message, "Anzahl der Adressaufkleber muß größer 0 sein!");
    EXPECT_TRUE(none.pages.empty());
}

TEST(LabelJob, LinesStayOnTheLabelAndTheMarginShiftsEverything) {
    addrtest::DataDir dir;
    SingleAddress a = address(1);
    a[1] = std::string(45, 'W');  // wider than a 70 mm label at 0.5 em
    vd::print::FixedMeasurer m(0.5);
    LabelPrintOptions o;
    o.sheet = sheetFor(39);
    o.sender = "Vardeno GmbH, Postfach 1, 53111 Bonn";
    vd::print::PageCollector plain;
    printSingleAddress(a, 1, o, plain, m);
    o.unprintableLeft = 4;
    o.unprintableTop = 6;
    vd::print::PageCollector shifted;
    printSingleAddress(a, 1, o, shifted, m);
    const auto p = vd::print::textRuns(plain.pages.at(0)), s = vd::print::textRuns(shifted.pages.at(0));
    ASSERT_EQ(p.size(), s.size());
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[0].text, o.sender);
    EXPECT_LT(p[0].font.sizePt, p[1].font.sizePt);
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_NEAR(p[i].x - s[i].x, 4, 1e-9);
        EXPECT_NEAR(p[i].y - s[i].y, 6, 1e-9);
        // Three labels of 70 mm fill the 210 mm width, so the first label starts at x = 0 and 70
        // is its right edge. The unshifted runs are measured, because the shifted ones lie 4 mm
        // further left.
        EXPECT_LE(p[i].x + m.widthMm(p[i].font, p[i].text), 70 + 1e-9) << p[i].text;
    }
    bool cut = false;
    // At 10 points and 0.5 em, 45 letters would take 225 points or about 79 mm. The name must
    // therefore come out shorter than 45 characters but still begin with its own letters, not
    // vanish.
    for (const auto& t : p) cut = cut || (t.text.size() < 45 && t.text.find("WWW") == 0);
    EXPECT_TRUE(cut);
}

}  // namespace
