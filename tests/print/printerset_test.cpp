// The remembered printer sets: round trip through the user INI, completeness, the paper codes
// and the orientation rule of the page formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/settings.h"
#include "print/printerset.h"

using namespace vd::print;

namespace {

// Gives a path in the system's temporary directory and deletes what an earlier run may have left
// there, so a test starts without a file. The file itself is not created. Every test needs a name
// of its own, or tests running side by side would share one file.
std::string tempIni(const char* name) {
    auto p = std::filesystem::temp_directory_path() / (std::string("vd_printerset_") + name + ".ini");
    std::filesystem::remove(p);
    return p.string();
}

TEST(PrinterSetStore, BothSetsRoundTripSeparately) {
    const std::string ini = tempIni("rt");
    PrinterSet normal{"CUPS", "Buero_Laser", "Buero_Laser", 2, 4, 11, 156, 0, 0, 0};
    PrinterSet label{"PDF", "PDF", "/tmp/etiketten mit Leerzeichen.pdf", 1, 7, 256, 220, 12, 540, 1010};
    ASSERT_TRUE(savePrinterSet(false, normal, ini));
    ASSERT_TRUE(savePrinterSet(true, label, ini));
    // Both sets are saved before either is loaded. If they shared a section, the second save would
    // overwrite the first and this comparison would fail.
    EXPECT_EQ(loadPrinterSet(false, ini), normal);
    EXPECT_EQ(loadPrinterSet(true, ini), label);
    // The keys are the stored ones, as decimal text.
    EXPECT_EQ(vd::GETPVPROFSTRING("Vardeno", "Geraet", "", ini), "Buero_Laser");
    EXPECT_EQ(vd::GETPVPROFSTRING("Etikettendrucker", "Papierbreite", "", ini), "1010");
    // The normal set was saved with width 0. Getting the default "-" back shows that no such key
    // was written to its section.
    EXPECT_EQ(vd::GETPVPROFSTRING("Vardeno", "Papierbreite", "-", ini), "-");
    std::filesystem::remove(ini);
}

TEST(PrinterSetStore, CompleteOnlyWithEverySixValues) {
    const PrinterSet full{"CUPS", "q", "q", 1, 7, 9};
    EXPECT_TRUE(full.complete());
    // Six copies, each spoiled in exactly one value: a text is emptied or a number set to 0. The
    // index printed on failure tells which value complete() overlooked.
    std::vector<PrinterSet> broken(6, full);
    broken[0].treiber.clear();
    broken[1].geraet.clear();
    broken[2].port.clear();
    broken[3].orient = 0;
    broken[4].zufuhr = 0;
    broken[5].papiergr = 0;
    for (size_t i = 0; i < broken.size(); ++i) EXPECT_FALSE(broken[i].complete()) << i;
    EXPECT_FALSE(loadPrinterSet(false, tempIni("empty")).complete());
}

TEST(PaperCodes, KnownSizesBothWays) {
    struct C {
        int code;
        double w, h;
    };
    for (const C& c : std::vector<C>{{9, 210, 297}, {11, 148, 210}, {1, 215.9, 279.4}, {8, 297, 420}, {70, 105, 148}}) {
        const PaperSize* p = paperByCode(c.code);
        ASSERT_NE(p, nullptr) << c.code;
        EXPECT_DOUBLE_EQ(p->widthMm, c.w);
        EXPECT_EQ(paperCodeFor(c.w, c.h), c.code);
        EXPECT_EQ(paperCodeFor(c.h, c.w), c.code) << "landscape measures";
    }
    // An unknown code gives a null pointer and an unknown size gives 0, the same number that
    // complete() rejects as papiergr.
    EXPECT_EQ(paperByCode(4711), nullptr);
    EXPECT_EQ(paperCodeFor(101, 54), 0);
}

TEST(OrientationRule, ListAndNoteFormats) {
    struct C {
        bool note;
        int df;
        Orientation requested, printed;
    };
    const auto P = Orientation::Portrait, L = Orientation::Landscape;
    const std::vector<C> cases = {
        {false, 0, P, P},  {false, 1, P, L},  {false, 2, P, L}, {false, 3, P, P},
        {false, 4, P, P},  {false, 8, P, P},  {false, 9, P, L}, {false, 11, P, P},
        {true, 0, P, P},   {true, 1, L, P},   {true, 3, L, L},  {true, 9, P, P},
        {true, 4, L, L},   {true, 8, L, L},   {false, 1, L, P},
    };
    for (const C& c : cases) {
        const std::string pf = c.note ? notePaperFormat(c.df) : listPaperFormat(c.df);
        EXPECT_EQ(orientationRule(pf, c.df, c.requested), c.printed) << (c.note ? "note " : "list ") << c.df;
    }
    // The table above depends on this difference: for number 9 and a portrait request, the list
    // format "A4" prints landscape while the note format "A44" stays portrait.
    EXPECT_EQ(notePaperFormat(9), "A44");
    EXPECT_EQ(listPaperFormat(9), "A4");
}

}  // namespace
