// Labels printed into a PDF file and read back with pdftotext -bbox: on a 3 x 8 sheet started at
// row 3, column 2 every address's first line lies inside its own label, within half a millimetre
// of where the sheet's geometry puts it; a second page begins at the top left.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <cstdio>
#include <map>
#include <string>

#include "address/addr_test_fixture.h"
#include "print/gui/printjob.h"
#include "print/labeljob.h"
#include "print/labellist.h"
#include "print/labels.h"

namespace {

using namespace vd::lbl;

struct Word {
    double x, y;  // mm, top left
};

// The words of a PDF by text (first occurrence), per page.
std::map<std::string, std::pair<int, Word>> words(const std::string& pdf) {
    std::map<std::string, std::pair<int, Word>> out;
    const std::string cmd = "pdftotext -bbox '" + pdf + "' -";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    ::pclose(p);
    static const QRegularExpression page(QStringLiteral("<page "));
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    const QString all = QString::fromStdString(text);
    const QStringList pages = all.split(page);
    const double mm = 25.4 / 72;
    for (int i = 1; i < pages.size(); ++i) {
        auto it = word.globalMatch(pages[i]);
        while (it.hasNext()) {
            auto m = it.next();
            out.emplace(m.captured(3).toStdString(), std::make_pair(i - 1, Word{m.captured(1).toDouble() * mm, m.captured(2).toDouble() * mm}));
        }
    }
    return out;
}

SingleAddress address(int i) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "An%02d", i);
    return {std::to_string(100 + i), "Muster " + std::to_string(i) + " GmbH", "", "53111", "", "Bonn", "Hauptstr. 1", "",
            "Deutschland", "", "", "", tag, ""};
}

TEST(LabelPdf, FirstLinesSitInTheirLabelsFromTheFirstFreePosition) {
    addrtest::DataDir dir;
    const std::string list = labelListPath(dir.dir(), "ADR");
    const int count = 24 - 7 + 3;  // the rest of the first sheet and three on the second
    for (int i = 1; i <= count; ++i) ASSERT_TRUE(EDSPEICH(address(i), 1, i == 1, list).ok);

    LabelPrintOptions o;
    o.sheet = sheetFor(39);  // "3-bahnig   70   x  37  Laser"
    o.firstRow = 3;
    o.firstCol = 2;
    const std::string pdf = dir.dir() + "etiketten.pdf";
    LabelRun run;
    QString error;
    int pages = 0;
    ASSERT_TRUE(vd::print::printToPdf(QString::fromStdString(pdf), "Etiketten",
                                      [&](vd::print::PageSink& sink, vd::print::TextMeasurer& m) {
                                          run = printLabelList(list, o, sink, m);
                                      },
                                      &error, &pages))
        << error.toStdString();
    ASSERT_EQ(run.kind, LabelRun::Kind::Done) << run.message;
    EXPECT_EQ(run.labels, count);
    EXPECT_EQ(pages, 2);

    const auto found = words(pdf);
    SlotCursor cursor(o.sheet, 3, 2);
    for (int i = 1; i <= count; ++i) {
        const Slot slot = cursor.next();
        char tag[8];
        std::snprintf(tag, sizeof tag, "An%02d", i);
        SCOPED_TRACE(tag);
        auto it = found.find(tag);
        ASSERT_NE(it, found.end());
        const auto& [page, w] = it->second;
        EXPECT_EQ(page, slot.page);
        const Point want = textOrigin(o.sheet, slot.row, slot.col);
        EXPECT_NEAR(w.x, want.x, 0.5);
        EXPECT_NEAR(w.y, want.y, 0.5);
        const Point corner = labelCorner(o.sheet, slot.row, slot.col);
        EXPECT_GT(w.x, corner.x);
        EXPECT_LT(w.x, corner.x + o.sheet.labelWidth);
        EXPECT_GT(w.y, corner.y);
        EXPECT_LT(w.y, corner.y + o.sheet.labelHeight);
    }
    // The first label went to row 3, column 2; the one after the sheet's last to the top left.
    EXPECT_NEAR(found.at("An01").second.y, 0.5 + 2 * 37 + 3.7, 0.5);
    EXPECT_NEAR(found.at("An01").second.x, 70 + 3.5, 0.5);
    EXPECT_EQ(found.at("An18").first, 1);
    EXPECT_NEAR(found.at("An18").second.x, 3.5, 0.5);
    EXPECT_NEAR(found.at("An18").second.y, 0.5 + 3.7, 0.5);
}

}  // namespace
