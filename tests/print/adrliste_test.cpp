// Address lists on planner pages: registers, start columns, positions of entries in every
// format, page breaks with contacts and notes, cut marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/settings.h"
#include "print/adrliste.h"

using namespace vd::print;

namespace {

// The sort key falls back to the name when none is given. With no second name, phone, fax or note
// set, such an entry takes two lines, name and postal line, and the line counts of the layout
// tests rest on that. The leading blank in the number shows up in print as "(# 10001)".
ListEntry address(const std::string& firma, const std::string& fsort = "") {
    ListEntry e;
    e.firma = firma;
    e.fsort = fsort.empty() ? firma : fsort;
    e.numberText = " 10001";
    e.plz = "53111";
    e.ort = "Bonn";
    e.strasse = "Markt 1";
    e.landkz = "D";
    return e;
}

// A contact person is an entry with addressLine off that follows its address in the add() order.
// The tests give it the same sort key as that address, so both belong to the same register.
ListEntry contact(const std::string& vorname, const std::string& name, const std::string& fsort) {
    ListEntry e;
    e.addressLine = false;
    e.vorname = vorname;
    e.name = name;
    e.sex = "M";
    e.fsort = fsort;
    return e;
}

// No register groups are set, so pages fill up until a test adds groups. The start columns come
// from the format, and tests read them back from o.startCols to compute expected positions instead
// of repeating numbers.
ListOptions options(int df) {
    ListOptions o;
    o.df = df;
    o.dateText = "01.02.2026";
    o.startCols = startColumns(df, "");
    o.landscape = df == 1 || df == 2 || df == 9;
    return o;
}

// Compares the whole run, so a text that was wrapped or cut into two runs counts as not found;
// several tests use that to prove a text stayed in one piece. The pointer refers into p.items and
// is valid only while the page is unchanged. Null means no match.
const TextRun* findText(const Page& p, const std::string& s) {
    for (const auto& it : p.items)
        if (auto t = std::get_if<TextRun>(&it); t && t->text == s) return t;
    return nullptr;
}

// Keeps the order of the items on the page, so with page heads the k-th result belongs to the k-th
// logical page printed on the sheet.
std::vector<const TextRun*> allTexts(const Page& p, const std::string& s) {
    std::vector<const TextRun*> out;
    for (const auto& it : p.items)
        if (auto t = std::get_if<TextRun>(&it); t && t->text == s) out.push_back(t);
    return out;
}

// Layout tables count in columns and lines with a size in points, while runs carry millimetres.
// Both helpers multiply by the point size and divide by points per millimetre, so fractional
// columns and lines such as 14.2 work too.
double mmCol(const ListFormat& f, double c) { return c * f.colPt / kMmToPt; }
double mmLine(const ListFormat& f, double l) { return l * f.linePt / kMmToPt; }

// Checks count, first and last group per list, which catches a shifted list index or a wrongly
// split text without spelling out every group.
TEST(Register, GroupsOfTheListTexts) {
    const auto& lists = registerLists();
    ASSERT_EQ(lists.size(), 17u);
    struct C {
        size_t list;
        size_t count;
        std::string first, last;
    };
    for (const C& c : std::vector<C>{{0, 12, "AB", "WXYZ"},
                                     {3, 13, "AB", "YZ"},
                                     {6, 12, "AB", "XYZ"},
                                     {7, 24, "A", "Z"},
                                     {15, 12, "AB", "XYZ"},
                                     {8, 12, "AB", "XYZ"}}) {
        auto g = registerGroups(lists[c.list]);
        ASSERT_EQ(g.size(), c.count) << lists[c.list];
        EXPECT_EQ(g.front(), c.first);
        EXPECT_EQ(g.back(), c.last);
    }
    // The last list has no groups. ListPrinter then works without registers, as it does when
    // o.groups is left unset.
    EXPECT_TRUE(registerGroups(lists[16]).empty());
}

// REGISTER returns a position counted from 1, so the group is found at r - 1. The same key can
// land differently depending on the list: "STE" gives "S" in one and "RS" in the other.
TEST(Register, IndexOfKeys) {
    const auto broelemann = registerGroups(registerLists()[0]);
    const auto succes24 = registerGroups(registerLists()[7]);
    struct C {
        const std::vector<std::string>* groups;
        std::string key;
        std::string group;
    };
    const std::vector<C> cases = {
        {&succes24, "SCH", "S"},      // pass 2 finds S before Sch
        {&succes24, "STE", "S"},
        {&succes24, "ABC", "A"},
        {&succes24, "XAV", "XY"},
        {&broelemann, "TAB", "StT"},  // pass 1
        {&broelemann, "STE", "RS"},   // pass 2
        {&broelemann, "IKE", "IJK"},
        {&broelemann, "ZOO", "WXYZ"},
        {&broelemann, "", "AB"},      // an empty key matches the first group
    };
    for (const C& c : cases) {
        const int r = REGISTER(c.key, *c.groups);
        // These bounds are fatal on purpose: the result for a key without a group is 99, which
        // would index far past the vector in the line below.
        ASSERT_GE(r, 1) << c.key;
        ASSERT_LE(r, int(c.groups->size())) << c.key;
        EXPECT_EQ((*c.groups)[size_t(r - 1)], c.group) << c.key;
    }
    // Two results are not positions: 0 when there are no groups, 99 when the key fits none of
    // them. A caller has to rule out both before using the result as an index.
    EXPECT_EQ(REGISTER("ABC", {}), 0);
    EXPECT_EQ(REGISTER("123", broelemann), 99);
}

TEST(StartColumns, MillimetresBecomeColumns) {
    auto ini = (std::filesystem::temp_directory_path() / "vd_startspalten.ini").string();
    // A file left over from an aborted run would override the default of 20 mm and fail the first
    // check, so it is removed before as well as after.
    std::filesystem::remove(ini);
    // Without an entry in the file the default counts: 20 mm * 2.834646 pt/mm / 7 pt per column =
    // 8.10 columns. The entry of 30 mm written next replaces it and gives 85.04 / 7 = 12.15.
    EXPECT_NEAR(START_SPALTE("A4P1", 20, 7, ini), 20 * 2.834646 / 7, 1e-6);
    vd::WRITEPVPROFSTRING("Startspalten", "A4P1", "30", ini);
    EXPECT_NEAR(START_SPALTE("A4P1", 20, 7, ini), 12.15, 0.01);
    std::filesystem::remove(ini);
}

// At least five characters stay in the head even when fewer fit: with room for 4.5 or for 1
// character, "Abcdefghij" still splits into "Abcde" and "fghij". Outer blanks are trimmed, and so
// is the blank at the split, as "Abcdefgh ijkl" shows. An umlaut counts as one character: six
// widths hold "Müller", although it has more bytes than that in UTF-8.
TEST(FitText, SplitsAfterTheLastFittingCharacterAndKeepsFive) {
    FixedMeasurer m(0.5);  // 10 pt: 1.764 mm per character
    Font f{"Arial", 10};
    const double ch = 0.5 * 10 * kMmPerPt;
    struct C {
        std::string text;
        double width;
        std::string head, rest;
    };
    const std::vector<C> cases = {
        {"  Kurz  ", 20 * ch, "Kurz", ""},
        {"Abcdefghij", 4.5 * ch, "Abcde", "fghij"},
        {"Abcdefghij", 1 * ch, "Abcde", "fghij"},
        {"Abcdefgh ijkl", 8.2 * ch, "Abcdefgh", "ijkl"},
        {"Müllerstraße", 6 * ch, "Müller", "straße"},
        {"", 10, "", ""},
    };
    for (const C& c : cases) {
        Split s = fitText(m, f, c.text, c.width);
        EXPECT_EQ(s.head, c.head) << c.text;
        EXPECT_EQ(s.rest, c.rest) << c.text;
    }
}

// First and last entry of the first logical page, in every format: where the formula puts them.
TEST(ListLayout, FirstAndLastEntryOfAPageInEveryFormat) {
    for (int df = 0; df < kFormatCount; ++df) {
        SCOPED_TRACE(formatName(df));
        const ListFormat& f = listFormat(df);
        FixedMeasurer m(0.5);
        PageCollector out;
        ListOptions o = options(df);
        o.manyPerSheet = false;  // each logical page on its own sheet: the first page is sheet 1
        ListPrinter lp(o, out, m);
        // Forty entries must overflow the first page in every format, otherwise the two-page
        // assertion below fails. A format with more lines would need a larger number here.
        const int n = 40;
        for (int i = 0; i < n; ++i) lp.add(address("Firma " + std::to_string(100 + i), "AAA"));
        lp.finish();
        ASSERT_GE(out.pages.size(), 2u);
        const Page& p = out.pages[0];
        const double s = o.startCols[0];
        // The heading and the first entry.
        const TextRun* head = findText(p, "Adressen");
        ASSERT_NE(head, nullptr);
        EXPECT_NEAR(head->x, mmCol(f, s + 1), 1e-6);
        EXPECT_NEAR(head->y, mmLine(f, f.firstUpper), 1e-6);
        const TextRun* first = findText(p, "Firma 100");
        ASSERT_NE(first, nullptr);
        EXPECT_NEAR(first->x, mmCol(f, s + 1), 1e-6);
        // The page head takes four lines counted from firstUpper, so the first name stands at
        // firstUpper + 4. The mm position of every entry follows from this one.
        EXPECT_NEAR(first->y, mmLine(f, f.firstUpper + 4), 1e-6);
        // Each entry takes name, postal line and a separator: three lines after the first. The
        // page fills to its last usable line.
        const int perPage = (f.lines - 6) / 3 + 1;
        const TextRun* last = findText(p, "Firma " + std::to_string(100 + perPage - 1));
        ASSERT_NE(last, nullptr) << perPage;
        EXPECT_NEAR(last->y, mmLine(f, f.firstUpper + 4 + 3 * (perPage - 1)), 1e-6);
        // Absent here and present on the next page: together the two checks fix the break exactly
        // and show that the entry at the break is not lost.
        EXPECT_EQ(findText(p, "Firma " + std::to_string(100 + perPage)), nullptr);
        ASSERT_NE(findText(out.pages[1], "Firma " + std::to_string(100 + perPage)), nullptr);
        // Nothing lies beyond the page's last usable line or off the sheet.
        for (const Page& pg : out.pages)
            for (const auto& t : textRuns(pg)) {
                EXPECT_LT(t.y, mmLine(f, f.firstUpper + f.lines)) << t.text;
                EXPECT_LT(t.x, pg.widthMm) << t.text;
                EXPECT_LT(t.y, pg.heightMm) << t.text;
            }
    }
}

// The logical pages of a sheet: where the second (and fourth) page of each format begins.
TEST(ListLayout, LogicalPagesOfASheet) {
    // Runs with the default manyPerSheet, so several logical pages share a sheet. The 200 entries
    // are there to fill every logical page of the first sheet; with fewer, the count of heads
    // could fall short of perSheet.
    for (int df = 0; df < kFormatCount; ++df) {
        SCOPED_TRACE(formatName(df));
        const ListFormat& f = listFormat(df);
        FixedMeasurer m(0.5);
        PageCollector out;
        ListOptions o = options(df);
        const int perSheet = pagesPerSheet(f, 210, 297);
        ListPrinter lp(o, out, m);
        for (int i = 0; i < 200; ++i) lp.add(address("Firma " + std::to_string(1000 + i), "AAA"));
        lp.finish();
        ASSERT_GE(out.pages.size(), 1u);
        const auto heads = allTexts(out.pages[0], "Adressen");
        ASSERT_EQ(int(heads.size()), perSheet);
        for (int k = 0; k < perSheet; ++k) {
            double s, line;
            // Three pages stand side by side, each with its own start column on the same upper
            // line. Otherwise the pages run row by row: k = 1 takes the second start column, k = 2
            // returns to the first but drops to firstLower, and k = 3 combines the second column
            // with firstLower.
            if (perSheet == 3) {
                s = o.startCols[size_t(k)];
                line = f.firstUpper;
            } else {
                s = (k % 2 == 0) ? o.startCols[0] : o.startCols[1];
                line = k >= 2 ? f.firstLower : f.firstUpper;
            }
            EXPECT_NEAR(heads[size_t(k)]->x, mmCol(f, s + 1), 1e-6) << k;
            EXPECT_NEAR(heads[size_t(k)]->y, mmLine(f, line), 1e-6) << k;
        }
        // Every text stays on the sheet.
        for (const Page& pg : out.pages)
            for (const auto& t : textRuns(pg)) {
                // For a right-aligned run x is already its right edge, so adding the width would
                // report register labels as leaving the sheet. The other runs start at x and
                // extend by their measured width.
                const double right = t.align == Align::Right ? t.x : t.x + m.widthMm(t.font, t.text);
                EXPECT_LE(right, pg.widthMm + 0.01) << t.text;
                EXPECT_LT(t.y, pg.heightMm) << t.text;
            }
    }
}

// Adler and Bauer share the group AB and therefore a page; Clemens and Zeppelin each open a new
// one. Groups without entries produce no pages, so four addresses in twelve groups give three
// pages.
TEST(ListLayout, RegistersStartNewPagesAndLabelThem) {
    FixedMeasurer m(0.5);
    PageCollector out;
    ListOptions o = options(0);
    o.groups = registerGroups(registerLists()[6]);  // SUCCES 12: AB CD ...
    ListPrinter lp(o, out, m);
    lp.add(address("Adler", "ADLER"));
    lp.add(address("Bauer", "BAUER"));
    lp.add(address("Clemens", "CLEMENS"));
    lp.add(address("Zeppelin", "ZEPPELIN"));
    lp.finish();
    ASSERT_EQ(out.pages.size(), 3u);
    EXPECT_NE(findText(out.pages[0], "Adler"), nullptr);
    EXPECT_NE(findText(out.pages[0], "Bauer"), nullptr);
    EXPECT_NE(findText(out.pages[0], "AB"), nullptr);
    EXPECT_NE(findText(out.pages[1], "CD"), nullptr);
    EXPECT_NE(findText(out.pages[2], "XYZ"), nullptr);
    // The label is anchored by its right edge at 68 columns from the start column, so "AB" and
    // "XYZ" end at the same place whatever their length.
    const TextRun* label = findText(out.pages[2], "XYZ");
    EXPECT_EQ(label->align, Align::Right);
    EXPECT_NEAR(label->x, mmCol(listFormat(0), o.startCols[0] + 68), 1e-6);
}

TEST(ListLayout, WithoutRegisterPagesFillAndShowTheKey) {
    FixedMeasurer m(0.5);
    PageCollector out;
    ListOptions o = options(0);
    ListPrinter lp(o, out, m);
    // Sixteen of these two-line entries fit on a page of format 0, so Firma0 to Firma15 fill the
    // first. The key changes at Firma15, the very last entry there, which puts the change of
    // letter just before the page break.
    for (int i = 0; i < 30; ++i) lp.add(address("Firma" + std::to_string(i), i < 15 ? "MAIER" : "ZORN"));
    lp.finish();
    ASSERT_EQ(out.pages.size(), 2u);
    EXPECT_NE(findText(out.pages[0], "MAI"), nullptr);
    // No break at the new letter: the first page is filled, the next one is headed with the key
    // of the entry that begins it.
    EXPECT_NE(findText(out.pages[0], "Firma15"), nullptr);
    // The label is settled by the entry that opens the page. Firma15 with its ZORN key must not
    // change it, although it stands on this page.
    EXPECT_EQ(findText(out.pages[0], "ZOR"), nullptr);
    EXPECT_NE(findText(out.pages[1], "ZOR"), nullptr);
    EXPECT_NE(findText(out.pages[1], "Firma16"), nullptr);
}

// A key that starts with a digit fits no group, for which REGISTER returns 99. The label then
// falls back to the first three characters of the key instead of a group name, and the entry that
// follows with a proper group stays on the same page.
TEST(ListLayout, AKeyOutsideEveryGroupNeverIndexesPastTheList) {
    FixedMeasurer m(0.5);
    PageCollector out;
    ListOptions o = options(0);
    o.groups = registerGroups(registerLists()[0]);
    ListPrinter lp(o, out, m);
    lp.add(address("4711 GmbH", "4711"));
    lp.add(address("Adler", "ADLER"));
    lp.finish();
    ASSERT_EQ(out.pages.size(), 1u);
    EXPECT_NE(findText(out.pages[0], "471"), nullptr);
}

TEST(ListLayout, ContactsBreakPagesLikeEveryEntry) {
    // One address with many contacts: they continue on the next logical page, under a new head,
    // never below the page's last line.
    const ListFormat& f = listFormat(0);
    FixedMeasurer m(0.5);
    PageCollector out;
    ListOptions o = options(0);
    ListPrinter lp(o, out, m);
    lp.add(address("Großfirma", "GROSS"));
    // With only a phone number a contact person takes one line, so the 60 of them need more than a
    // page of 53 lines and the block cannot be kept whole by moving it.
    for (int i = 0; i < 60; ++i) {
        ListEntry c = contact("Vor" + std::to_string(i), "Name" + std::to_string(i), "GROSS");
        c.telefon1 = "0228 " + std::to_string(i);
        lp.add(c);
    }
    lp.finish();
    ASSERT_EQ(out.pages.size(), 2u);
    // firstUpper + lines is the first line no longer usable. The small margin in the check below
    // makes a text that sits exactly on it fail in spite of rounding.
    const double limitMm = mmLine(f, f.firstUpper + f.lines);
    for (const Page& pg : out.pages)
        for (const auto& t : textRuns(pg)) EXPECT_LT(t.y, limitMm - 1e-9) << t.text;
    // The first contact comes on the line after the postal line, indented three columns.
    const TextRun* c0 = findText(out.pages[0], "Herr Vor0 Name0");
    ASSERT_NE(c0, nullptr);
    EXPECT_NEAR(c0->x, mmCol(f, o.startCols[0] + 3), 1e-6);
    EXPECT_NEAR(c0->y, mmLine(f, f.firstUpper + 6), 1e-6);
    // Too long for any page, the block is split between contact persons. 53 lines: head and
    // rule take 4, the address 2; contacts fill the rest.
    const int onFirst = int(f.firstUpper + f.lines) - int(f.firstUpper + 6);
    EXPECT_NE(findText(out.pages[0], "Herr Vor" + std::to_string(onFirst - 1) + " Name" + std::to_string(onFirst - 1)), nullptr);
    // The next page names the address the contact persons belong to, then goes on.
    const TextRun* again = findText(out.pages[1], "Großfirma (Fortsetzung)");
    ASSERT_NE(again, nullptr);
    EXPECT_NEAR(again->y, mmLine(f, f.firstUpper + 4), 1e-6);
    // The continued contacts start one line higher than on the first page, at + 5 instead of + 6,
    // because the repeated name comes without its postal line.
    const TextRun* cont = findText(out.pages[1], "Herr Vor" + std::to_string(onFirst) + " Name" + std::to_string(onFirst));
    ASSERT_NE(cont, nullptr);
    EXPECT_NEAR(cont->y, mmLine(f, f.firstUpper + 5), 1e-6);
    EXPECT_NE(findText(out.pages[1], "Adressen"), nullptr);
}

TEST(ListLayout, AnAddressWithItsContactsMovesWholeToTheNextPage) {
    for (int df : {0, 8}) {
        SCOPED_TRACE(formatName(df));
        const ListFormat& f = listFormat(df);
        FixedMeasurer m(0.5);
        PageCollector out;
        ListOptions o = options(df);
        o.manyPerSheet = false;  // one logical page per sheet
        ListPrinter lp(o, out, m);
        // Fill the page up to a few lines above its foot, then an address with three contacts.
        const int fillers = (f.lines - 6) / 3 - 1;
        for (int i = 0; i < fillers; ++i) lp.add(address("Vorher " + std::to_string(i), "AAA"));
        lp.add(address("Bauer KG", "BAUER"));
        for (const char* n : {"Anton", "Berta", "Carl"}) {
            ListEntry c = contact(n, "Bauer", "BAUER");
            c.telefon1 = "0228 1";
            // The function goes on a second line below the contact's name. Without it the block
            // would need five lines instead of eight and could fit on the first page, so nothing
            // would have to move.
            c.funktion = "Verkauf";
            lp.add(c);
        }
        lp.add(address("Danach", "DANACH"));
        lp.finish();
        ASSERT_GE(out.pages.size(), 2u);
        // Before: the block would have begun on the first page and ended on the second.
        EXPECT_NE(findText(out.pages[0], "Vorher " + std::to_string(fillers - 1)), nullptr);
        EXPECT_EQ(findText(out.pages[0], "Bauer KG"), nullptr);
        // Formats with four pages to a sheet shorten the salutation. The expected text has to
        // follow, since findText compares the full run.
        const std::string sal = pagesPerSheet(f, 210, 297) == 4 ? "H. " : "Herr ";
        for (const std::string n : {"Anton", "Berta", "Carl"}) {
            const std::string who = sal + n + " Bauer";
            EXPECT_EQ(findText(out.pages[0], who), nullptr) << who;
            EXPECT_NE(findText(out.pages[1], who), nullptr) << who;
        }
        const TextRun* name = findText(out.pages[1], "Bauer KG");
        ASSERT_NE(name, nullptr);
        EXPECT_NEAR(name->y, mmLine(f, f.firstUpper + 4), 1e-6);  // right under the page head
        EXPECT_EQ(findText(out.pages[1], "Bauer KG (Fortsetzung)"), nullptr);  // not split
        EXPECT_NE(findText(out.pages[1], "Danach"), nullptr);
        // The first page ends within the lines the block needed: it was filled as far as it went.
        double lowest = 0;
        for (const auto& t : textRuns(out.pages[0])) lowest = std::max(lowest, t.y);
        // Guards against a break that comes too early. In format 0 the last filler's postal line
        // is at firstUpper + 44, just beyond the bound of + 43, so losing even one filler would
        // fail here.
        EXPECT_GT(lowest, mmLine(f, f.firstUpper + f.lines - 10));
    }
}

// Uses texts too long for the narrow formats, so name, department and numbers compete for the same
// lines. Four things must hold at once: numbers stay in one run, nothing passes the right edge,
// runs do not overlap, and no listed word is lost.
TEST(ListLayout, NumbersNeverBreakAndNothingLeavesItsPage) {
    // The small formats: a long name with its address number, long phone and fax numbers.
    for (int df : {8, 11, 7, 3, 0}) {
        SCOPED_TRACE(formatName(df));
        const ListFormat& f = listFormat(df);
        FixedMeasurer m(0.5);
        PageCollector out;
        ListOptions o = options(df);
        o.numbers = true;
        ListPrinter lp(o, out, m);
        ListEntry e = address("Lüneburger Werkstätten für Metallbau und Schlosserei", "LUENE");
        // There is no leading blank here, unlike in address(), so the printed form is "(#740002)".
        e.numberText = "740002";
        e.sp2 = "Zweigniederlassung Nord";
        e.telefon = "04131/373348-99";
        e.telefax = "04131/373348-9";
        lp.add(e);
        ListEntry k = contact("Hans-Joachim", "Freiherr von Lüttichau", "LUENE");
        k.abteilung = "Konstruktion und Entwicklung";
        k.telefon1 = "04131/373348-123";
        k.telefax1 = "04131/373348-124";
        lp.add(k);
        lp.finish();
        ASSERT_EQ(out.pages.size(), 1u);
        const Page& p = out.pages[0];
        const double s = o.startCols[0];
        // lineEnd is counted from the start column of the logical page, not from the sheet edge.
        // The tolerance lets a text end exactly on the margin.
        const double right = mmCol(f, s + f.lineEnd) + 1e-6;
        bool number = false;
        for (const std::string n : {"04131/373348-99", "04131/373348-9", "04131/373348-123", "04131/373348-124"}) {
            const TextRun* t = findText(p, n);
            ASSERT_NE(t, nullptr) << n;  // the number whole, in one run
            EXPECT_LE(t->x + m.widthMm(t->font, t->text), right) << n;
        }
        for (const auto& t : textRuns(p)) {
            number = number || t.text.find("(#740002)") != std::string::npos;
            // A run that contains the beginning of the address number must contain its end as
            // well. That catches a number cut off inside the run, which the search for the full
            // number alone would not point out.
            EXPECT_EQ(t.text.find("(#74000") != std::string::npos && t.text.find("(#740002)") == std::string::npos, false)
                << t.text;
            if (t.align == Align::Left) {
                EXPECT_LE(t.x + m.widthMm(t.font, t.text), right) << t.text;
            }
        }
        EXPECT_TRUE(number);  // the address number is printed whole
        // No two runs of a line overlap.
        const auto runs = textRuns(p);
        for (size_t a = 0; a < runs.size(); ++a)
            for (size_t b = a + 1; b < runs.size(); ++b) {
                // Runs can only collide on the same line, and the comparison below takes x as the
                // left edge, so other alignments are skipped. Two runs that just touch are
                // accepted.
                if (std::abs(runs[a].y - runs[b].y) > 1e-6 || runs[a].align != Align::Left || runs[b].align != Align::Left)
                    continue;
                const double a0 = runs[a].x, a1 = a0 + m.widthMm(runs[a].font, runs[a].text);
                const double b0 = runs[b].x, b1 = b0 + m.widthMm(runs[b].font, runs[b].text);
                EXPECT_TRUE(a1 <= b0 + 1e-6 || b1 <= a0 + 1e-6) << runs[a].text << " / " << runs[b].text;
            }
        // Every word of the name is printed.
        std::string all;
        // The blank put between runs matters: a word broken over two runs would then not be found,
        // so this checks that the words are unbroken as well as printed.
        for (const auto& t : textRuns(p)) all += t.text + " ";
        for (const char* w : {"Lüneburger", "Schlosserei", "Zweigniederlassung", "Nord", "Lüttichau", "Entwicklung"})
            EXPECT_NE(all.find(w), std::string::npos) << w;
    }
}

TEST(ListLayout, WrapKeepsWordsSpacingAndTheAddressNumber) {
    FixedMeasurer m(0.5);
    const Font f{"Arial", 10};  // 1.76 mm a character
    // Ten characters of 5 pt each make 50 pt or about 17.6 mm. The tiny addition keeps rounding
    // from turning a width of exactly ten characters into one of nine.
    const double w = 10 * 5 / kMmToPt + 1e-9;  // ten characters
    // Text that fits is returned unchanged, including the three blanks before the number.
    EXPECT_EQ(wrapText(m, f, "Muster GmbH   (# 10001)", 100), std::vector<std::string>{"Muster GmbH   (# 10001)"});
    // The number contains a blank but is not split there: "(# 10001)" has nine characters and
    // moves whole to its own line.
    EXPECT_EQ(wrapText(m, f, "Muster GmbH (# 10001)", w), (std::vector<std::string>{"Muster", "GmbH", "(# 10001)"}));
    // A word longer than the line is cut at the full width, 10 and 10 characters here, and its
    // remainder "t" shares the last line with the next word.
    EXPECT_EQ(wrapText(m, f, "Donaudampfschifffahrt AG", w), (std::vector<std::string>{"Donaudampf", "schifffahr", "t AG"}));
    EXPECT_TRUE(wrapText(m, f, "   ", w).empty());
}

// Compares a one-page format with one of four to a sheet, where salutation and indent are both
// shorter. The line order is the same in both.
TEST(ListLayout, ContactLinesAndFourPerSheetSalutation) {
    FixedMeasurer m(0.5);
    struct C {
        int df;
        std::string who;
        double indent;
    };
    for (const C& c : std::vector<C>{{0, "Frau Eva Muster", 3}, {8, "F. Eva Muster", 2}}) {
        SCOPED_TRACE(c.df);
        const ListFormat& f = listFormat(c.df);
        PageCollector out;
        ListOptions o = options(c.df);
        ListPrinter lp(o, out, m);
        lp.add(address("Firma", "FIRMA"));
        ListEntry k = contact("Eva", "Muster", "FIRMA");
        k.sex = "F";
        k.abteilung = "Einkauf";
        k.funktion = "Leitung";
        k.telefax1 = "0228 99";
        k.telgesch = "0228 12";
        k.handy = "0171 1";
        k.email = "eva@example.org";
        lp.add(k);
        lp.finish();
        ASSERT_EQ(out.pages.size(), 1u);
        const Page& p = out.pages[0];
        const double s = o.startCols[0];
        // Name and postal line of the address take firstUpper + 4 and + 5, so the contact begins
        // at + 6 with no separator between.
        const double l0 = f.firstUpper + 6;
        struct T {
            std::string text;
            double col, line;
        };
        // Name and department share the first line, function and fax the second. The fax keeps its
        // place on the second line although no phone number stands above it. The further numbers
        // and the mail address each get a labelled line of their own, one column deeper than the
        // name.
        for (const T& t : std::vector<T>{{c.who, s + c.indent, l0},
                                         {"Einkauf", s + f.col2, l0},
                                         {"Leitung", s + c.indent + 1, l0 + 1},
                                         {"0228 99", s + f.col3, l0 + 1},
                                         {"Gesch. 0228 12", s + c.indent + 1, l0 + 2},
                                         {"Handy 0171 1", s + c.indent + 1, l0 + 3},
                                         {"eMail: eva@example.org", s + c.indent + 1, l0 + 4}}) {
            const TextRun* r = findText(p, t.text);
            ASSERT_NE(r, nullptr) << t.text;
            EXPECT_NEAR(r->x, mmCol(f, t.col), 1e-6) << t.text;
            EXPECT_NEAR(r->y, mmLine(f, t.line), 1e-6) << t.text;
        }
    }
}

TEST(ListLayout, AddressLinesPicturesAndNumbers) {
    const ListFormat& f = listFormat(0);
    FixedMeasurer m(0.5);
    PageCollector out;
    ListOptions o = options(0);
    o.numbers = true;
    ListPrinter lp(o, out, m);
    ListEntry e = address("Muster", "MUSTER");
    e.sp2 = "GmbH";
    e.telefon = "0228 1";
    e.telefax = "0228 2";
    e.commLine = "Handy: 0171     eMail: a@b.de";
    e.postfach = "1234";
    e.plz2 = "53001";
    e.muster = 'A';
    lp.add(e);
    lp.finish();
    // at() throws if no page came out, where plain indexing would be undefined.
    const Page& p = out.pages.at(0);
    const double s = o.startCols[0], l = f.firstUpper + 4;
    struct T {
        std::string text;
        double col, line;
    };
    // Expected texts show how fields are joined: the second name follows the first after one
    // blank, the number after three, and the post box carries its own postal code in brackets.
    // Phone and fax stand in the third column beside the name and the postal line, and the
    // communication line is printed with its inner blanks intact.
    for (const T& t : std::vector<T>{{"Muster GmbH   (# 10001)", s + 1, l},
                                     {"0228 1", s + f.col3, l},
                                     {"D 53111 Bonn, Markt 1, Postfach 1234 (53001)", s + 1, l + 1},
                                     {"0228 2", s + f.col3, l + 1},
                                     {"Handy: 0171     eMail: a@b.de", s + 1, l + 2}}) {
        const TextRun* r = findText(p, t.text);
        ASSERT_NE(r, nullptr) << t.text;
        EXPECT_NEAR(r->x, mmCol(f, t.col), 1e-6) << t.text;
        EXPECT_NEAR(r->y, mmLine(f, t.line), 1e-6) << t.text;
    }
    int phone = 0, fax = 0;
    for (const auto& it : p.items)
        if (auto pic = std::get_if<Picture>(&it)) {
            // Applies to every picture on the page, so an additional picture elsewhere would fail
            // too. Symbols stand two columns to the left of the number they belong to, on the same
            // line.
            EXPECT_NEAR(pic->x, mmCol(f, s + f.col3 - 2), 1e-6);
            if (pic->id == PictureId::Phone) {
                ++phone;
                EXPECT_NEAR(pic->y, mmLine(f, l), 1e-6);
            }
            if (pic->id == PictureId::Fax) {
                ++fax;
                EXPECT_NEAR(pic->y, mmLine(f, l + 1), 1e-6);
            }
        }
    EXPECT_EQ(phone, 1);
    EXPECT_EQ(fax, 1);
}

TEST(ListLayout, LongNoteContinuesOnTheNextPageWithTheNextLine) {
    const ListFormat& f = listFormat(0);
    FixedMeasurer m(0.5);
    PageCollector out;
    ListOptions o = options(0);
    o.notes = true;
    ListPrinter lp(o, out, m);
    ListEntry e = address("Notizfirma", "NOTIZ");
    e.bemerkung = "Bemerkung";
    // A field line is marked by a marker before and after its name; the rest of the line is the
    // value. It takes one line of its own, ahead of the 80 plain lines, which are more than one
    // page can hold.
    std::string note = std::string(kFieldMarker) + "Kundennr:" + std::string(kFieldMarker) + "K-17\r\n";
    for (int i = 1; i <= 80; ++i) note += "Zeile " + std::to_string(i) + "\r\n";
    e.noteText = note;
    lp.add(e);
    lp.finish();
    ASSERT_EQ(out.pages.size(), 2u);
    const double s = o.startCols[0];
    const double l0 = f.firstUpper + 4;
    // name l0, postal l0+1, remark l0+2, field l0+3, note lines from l0+4.
    const TextRun* fieldName = findText(out.pages[0], "Kundennr:");
    ASSERT_NE(fieldName, nullptr);
    EXPECT_NEAR(fieldName->y, mmLine(f, l0 + 3), 1e-6);
    const TextRun* fieldValue = findText(out.pages[0], "K-17");
    ASSERT_NE(fieldValue, nullptr);
    // The value starts at a fixed distance, the width of a row of W in the body font, not right
    // behind the field name. Values of several fields thus line up whatever the length of their
    // names.
    EXPECT_NEAR(fieldValue->x, mmCol(f, s + 1) + m.widthMm(Font{"Arial", f.bodyPt}, "WWWWWWWWWWWWWWW"), 1e-6);
    const int lastLine = int(f.firstUpper + f.lines) - 1;
    // With 53 lines the last usable one is firstUpper + 52 and the note starts at + 8, so 52 - 8 +
    // 1 = 45 lines fit. "Zeile 45" closes the first page and "Zeile 46" opens the second; no line
    // may be lost or printed twice at the break.
    const int lastOnFirst = lastLine - int(l0 + 4) + 1;
    const TextRun* last = findText(out.pages[0], "Zeile " + std::to_string(lastOnFirst));
    ASSERT_NE(last, nullptr);
    EXPECT_NEAR(last->y, mmLine(f, lastLine), 1e-6);
    const TextRun* next = findText(out.pages[1], "Zeile " + std::to_string(lastOnFirst + 1));
    ASSERT_NE(next, nullptr);
    EXPECT_NEAR(next->y, mmLine(f, f.firstUpper + 4), 1e-6);
    EXPECT_EQ(findText(out.pages[1], "Notizfirma"), nullptr);  // the name is not repeated
    EXPECT_NE(findText(out.pages[1], "Zeile 80"), nullptr);
}

TEST(ListLayout, MiniCutMarksOnlyFourToASheet) {
    struct C {
        int df;
        bool many;
        int lines, pictures;
    };
    // Cut marks need both conditions: a format with four pages to a sheet and manyPerSheet
    // switched on. The second case removes the option, the third the format.
    for (const C& c : std::vector<C>{{8, true, 6, 6}, {8, false, 0, 0}, {7, true, 0, 0}}) {
        FixedMeasurer m(0.5);
        PageCollector out;
        ListOptions o = options(c.df);
        o.manyPerSheet = c.many;
        ListPrinter lp(o, out, m);
        // One address fills just one of the four logical pages, yet the full set of marks is
        // expected, since the sheet is cut the same way however many pages are used.
        lp.add(address("A"));
        lp.finish();
        ASSERT_EQ(out.pages.size(), 1u);
        int dashed = 0, scissors = 0;
        for (const auto& it : out.pages[0].items) {
            // Solid lines are not cut marks and stay out of the count; scissors are counted
            // separately in both directions.
            if (auto l = std::get_if<Line>(&it); l && l->dashed) ++dashed;
            if (auto p = std::get_if<Picture>(&it);
                p && (p->id == PictureId::ScissorsH || p->id == PictureId::ScissorsV))
                ++scissors;
        }
        EXPECT_EQ(dashed, c.lines) << c.df << c.many;
        EXPECT_EQ(scissors, c.pictures) << c.df << c.many;
        if (c.lines) {
            // The first horizontal cut at line U - 0.2 from column S1 - 14.2.
            const ListFormat& f = listFormat(8);
            // Relies on the drawing order: the first dashed line among the items has to be a
            // horizontal one. It runs from left of the first column of pages to beyond the right
            // end of the second, so one cut serves both.
            const Line* first = nullptr;
            for (const auto& it : out.pages[0].items)
                if (auto l = std::get_if<Line>(&it); l && l->dashed && !first) first = l;
            ASSERT_NE(first, nullptr);
            EXPECT_NEAR(first->y1, mmLine(f, f.firstUpper - 0.2), 1e-6);
            EXPECT_NEAR(first->x1, mmCol(f, o.startCols[0] - 14.2), 1e-6);
            EXPECT_NEAR(first->x2, mmCol(f, 14 + f.lineEnd + o.startCols[1]), 1e-6);
        }
    }
}

TEST(ListLayout, SingleAddressHasNoRegisterLabel) {
    FixedMeasurer m(0.5);
    PageCollector out;
    ListOptions o = options(0);
    // With no groups set, a list would show the first three letters of the key, here "EIN". The
    // single address leaves that out but still prints the line with the date, taken from dateText
    // after two blanks.
    o.kind = ListKind::Single;
    ListPrinter lp(o, out, m);
    lp.add(address("Einzel", "EINZEL"));
    lp.finish();
    ASSERT_EQ(out.pages.size(), 1u);
    EXPECT_EQ(findText(out.pages[0], "EIN"), nullptr);
    EXPECT_NE(findText(out.pages[0], "(Adressverwaltung  01.02.2026)"), nullptr);
}

// The limit is 79 characters. The words of 70 and 20 would need 91 with their blank, so the line
// breaks there and the blank disappears. A word of 100 has no blank to break at and is cut into 79
// and 21. Both "\r\n" and "\n" end a line, an empty line is kept, and the last line needs no line
// end.
TEST(NoteLines, WrapAtBlanksWithinSeventyNine) {
    std::string longWord(100, 'x');
    auto l = noteLines("kurz\r\n\r\n" + std::string(70, 'a') + " " + std::string(20, 'b') + "\n" + longWord);
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[0], "kurz");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], std::string(70, 'a'));
    EXPECT_EQ(l[3], std::string(20, 'b'));
    EXPECT_EQ(l[4], std::string(79, 'x'));
    EXPECT_EQ(l[5], std::string(21, 'x'));
}

}  // namespace
