// The browse list on a small address table, offscreen: locating by a field's contents, selecting
// all and none, the order combo that follows the titles, the row pictures drawn once, cells that
// cannot be shown as they are, a damaged index that sends the list to natural order, and the
// scrolling while the mouse is held below the list.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include <fstream>
#include <memory>

#include "address/contact_fixture.h"
#include "data/cdx.h"
#include "data/catalog.h"
#include "data/table.h"
#include "toolkit_util.h"
#include "ui/gui/browse.h"
#include "ui/gui/dialog.h"

using namespace vd::ui;
using vdtest::DataDir;

namespace {

// Runs a Browse list offscreen against a small address table that the fixture builds anew for
// every test, and checks it through its own state, the message boxes caught in boxes_ and the
// error log. The usual path is make(), which puts the table into an order, builds the list and
// fills it, then a call or mouse event, then a look at the current record and the rows. List and
// table share one record pointer, and the list has to be destroyed before its table. Two tests
// damage the index file on disk before they open a table of their own.
constexpr int kAddresses = 40;

class BrowseWidgetTest : public test::ToolkitTest {
protected:
    // Declared before parent, and so destroyed after it: the list under parent refers to a table
    // that dir owns.
    std::unique_ptr<DataDir> dir;
    std::unique_ptr<QWidget> parent;

    void SetUp() override {
        ToolkitTest::SetUp();
        std::vector<vdtest::AddressRow> rows;
        for (int i = 0; i < kAddresses; ++i) {
            // Numbers run from 100001 to 100040 and names from "Firma 100" to "Firma 139", so
            // sorting by number, by name or by record gives the same sequence.
            vdtest::AddressRow r{100001 + i, "Firma " + std::to_string(100 + i)};
            // Puts Bonn-Beuel at i = 3, 13, 23 and 33, which are the numbers 100004, 100014,
            // 100024 and 100034. The locate cases count on exactly these four.
            r.ort = i % 10 == 3 ? "Bonn-Beuel" : "Köln";
            rows.push_back(r);
        }
        dir = std::make_unique<DataDir>(rows, std::vector<vdtest::ContactRow>{});
        parent = std::make_unique<QWidget>();
        parent->resize(600, 300);
    }
    void TearDown() override {
        // The widgets go first, because deleting parent deletes the list, and its table must still
        // exist then.
        parent.reset();
        dir.reset();
        ToolkitTest::TearDown();
    }

    // Each column reads its cell from the table's current record. Text is stored in the OEM code
    // page and padded with blanks, hence the conversion and the trimming. The empty last member
    // means the column has no picture function.
    static std::vector<BrowseColumn> columns() {
        std::vector<BrowseColumn> c;
        c.push_back({"Name", 'C', 150, [](vd::db::Table& t) { return QString::fromStdString(vd::oemToUtf8(t.getString("FIRMA"))).trimmed(); }, {}});
        c.push_back({"Ort", 'C', 120, [](vd::db::Table& t) { return QString::fromStdString(vd::oemToUtf8(t.getString("ORT"))).trimmed(); }, {}});
        c.push_back({"Nr.", 'N', 60, [](vd::db::Table& t) { return QString::number(t.getNumber("KUNDEN_NR")); }, {}});
        return c;
    }

    // Sets the order before the list is built and fills the rows before returning, so tests can
    // ask for rows at once. The list belongs to parent; a test that passes a table of its own has
    // to delete the list before that table goes out of scope.
    Browse* make(vd::db::Table& t, const char* order, std::vector<BrowseColumn> cols = columns(),
                 std::string name = "") {
        t.setOrder(order);
        auto* b = new Browse(parent.get(), 101, t, std::move(cols), std::move(name));
        b->setGeometry(0, 0, 600, 300);
        parent->show();
        b->REFRESHALL(0, -1, false);
        return b;
    }

    // Moves the fixture's own table to the record and leaves it there. It says nothing about
    // tables that a test opened for itself.
    std::string numberOf(uint32_t rec) {
        auto& t = dir->addresses();
        t.goTo(rec);
        return vd::STR(t.getNumber("KUNDEN_NR"), 6);
    }
};

TEST_F(BrowseWidgetTest, LocateFindsFieldContentsForwardAndWraps) {
    Browse* b = make(dir->addresses(), "KUNDX");
    struct Case {
        const char* label;
        const char* startAt;  // number of the current row before ("" = leave it)
        QString text;
        int flags;
        bool found;
        const char* shown;    // number of the current row after
    };
    // Flag 1 ignores case and flag 2 starts after the current record instead of at the top; 3 is
    // both. From 100030 with flag 0 the search therefore goes back to 100004, while from 100034
    // with flag 2 it finds no later Bonn and wraps to 100004. A failed search leaves the current
    // record where it was.
    const Case cases[] = {
        {"from the top", "100030", QStringLiteral("Bonn"), 0, true, "100004"},
        {"ignoring case", "100030", QStringLiteral("BONN-beuel"), 1, true, "100004"},
        {"case counts", "100030", QStringLiteral("bonn"), 0, false, "100030"},
        {"after the current record", "100004", QStringLiteral("Bonn"), 2, true, "100014"},
        {"after the last match: wraps to the first", "100034", QStringLiteral("Bonn"), 2, true, "100004"},
        {"umlaut", "100004", QString::fromUtf8("Köln"), 2, true, "100005"},
        {"nowhere", "100004", QStringLiteral("Berlin"), 3, false, "100004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case starts from a known record, whatever the case before it left behind. The key
        // is the number as six characters, the form in which numberOf() gives it back.
        ASSERT_TRUE(b->VLSeek(vd::STR(std::stoi(c.startAt), 6), false, false));
        ASSERT_EQ(numberOf(b->Get_nRecNo()), c.startAt);
        EXPECT_EQ(b->VLLocate(c.text, "ORT", c.flags), c.found);
        EXPECT_EQ(numberOf(b->Get_nRecNo()), c.shown);
        // The current record and the record under the cursor bar are two separate answers of the
        // list, and they must agree after a locate.
        EXPECT_EQ(numberOf(b->rowRecord(b->cursorRow())), c.shown);
    }
    // Text that is not found is reported by the return value alone, without a box.
    EXPECT_TRUE(boxes_.empty());

    // Quotes and accents are refused with a message; nothing moves. Typing one is only a seek.
    struct Refused {
        bool locate;
        std::string text;  // UTF-8
        const char* message;
    };
    // The message repeats the refused text after a carriage return, so each expected string ends
    // with its own input.
    const Refused refused[] = {
        {true, "O\"Neil", "Unzulässiges Zeichen im Suchfeld für VLLocate()\rO\"Neil"},
        {true, "Caf\xC2\xB4", "Unzulässiges Zeichen im Suchfeld für VLLocate()\rCaf\xC2\xB4"},
        {false, "10`", "Unzulässiges Zeichen im Suchfeld für VLSEEK()\r10`"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        // Emptied for each case, so that the size of 1 below counts this refusal only.
        boxes_.clear();
        const uint32_t before = b->Get_nRecNo();
        // VLLocate() takes Unicode text, VLSeek() takes a key in the table's OEM code page, so
        // only the second needs converting.
        const bool ok = r.locate ? b->VLLocate(QString::fromStdString(r.text), "ORT", 1)
                                 : b->VLSeek(vd::utf8ToOem(r.text));
        EXPECT_FALSE(ok);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].title, QStringLiteral("Datenbank-Hinweis"));
        EXPECT_EQ(boxes_[0].text, QString::fromUtf8(r.message));
        EXPECT_EQ(b->Get_nRecNo(), before);
    }
    boxes_.clear();
    b->clearTypeAhead();
    b->typeAhead(U'"');
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(BrowseWidgetTest, SelectAllAndNoneInMultipleSelection) {
    Browse* b = make(dir->addresses(), "KUNDX");
    EXPECT_EQ(b->SelectAll(), 0) << "single selection selects nothing in bulk";
    EXPECT_TRUE(b->selectedRecords().empty());
    b->setMultipleSel(true);
    // A scope of the numbers 100010..100019 only.
    b->setScope("10001", "10001");
    b->REFRESHALL(0, -1, false);
    const uint32_t current = b->Get_nRecNo();
    ASSERT_EQ(b->SelectAll(), 10);
    std::vector<std::string> names;
    for (uint32_t r : b->selectedRecords()) names.push_back(numberOf(r));
    EXPECT_EQ(names, (std::vector<std::string>{"100010", "100011", "100012", "100013", "100014", "100015", "100016",
                                               "100017", "100018", "100019"}));
    EXPECT_EQ(b->rowRecord(b->cursorRow()), current) << "selecting all does not move the list";
    // A click toggles one record and reports it.
    std::vector<std::pair<uint32_t, bool>> changes;
    b->onSelectChange = [&](int, uint32_t rec, bool selected) { changes.push_back({rec, selected}); };
    // The middle of the second row: below the title by one and a half row heights, and 20 pixels
    // to the right of the pointer column.
    const QPoint row1(b->pointerWidth() + 20, b->titleHeight() + b->rowHeight() + b->rowHeight() / 2);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, row1);
    ASSERT_EQ(changes.size(), 1u);
    // All ten were selected, so the click takes this one out: the report says false and nine
    // remain.
    EXPECT_EQ(changes[0], std::make_pair(b->rowRecord(1), false));
    EXPECT_EQ(b->selectedRecords().size(), 9u);
    b->SelectNone();
    EXPECT_TRUE(b->selectedRecords().empty());
    b->setMultipleSel(false);
    EXPECT_EQ(b->SelectAll(), 0);
}

TEST_F(BrowseWidgetTest, SelectAllStopsAtItsLimit) {
    auto& t = dir->addresses();
    t.setOrder(0);
    // The forty fixture records plus these make kMaxSelect + 20, so the table has twenty more than
    // may be selected.
    for (int i = 0; i < Browse::kMaxSelect + 20 - kAddresses; ++i) {
        t.appendBlank();
        // Numbers from 200000 sort behind the fixture's, so the first selected record shows that
        // the selection is filled from the top of the order.
        t.putNumber("KUNDEN_NR", 200000 + i);
        t.putString("FIRMA", "Masse " + std::to_string(i));
        t.commit();
        t.unlockRecord();
    }
    Browse* b = make(t, "KUNDX");
    b->setMultipleSel(true);
    b->REFRESHALL(0, -1, false);
    EXPECT_EQ(b->SelectAll(), Browse::kMaxSelect);
    ASSERT_EQ(b->selectedRecords().size(), size_t(Browse::kMaxSelect));
    EXPECT_EQ(numberOf(b->selectedRecords().front()), "100001");
}

TEST_F(BrowseWidgetTest, OrderComboFollowsTitleDoubleClicks) {
    auto& t = dir->addresses();
    const auto names = t.orders();
    // Orders count from 1, as 0 stands for natural order, hence the + 1 on the position in the
    // list of tags.
    auto orderOf = [&](const char* tag) {
        return int(std::find(names.begin(), names.end(), std::string(tag)) - names.begin()) + 1;
    };
    const int kundx = orderOf("KUNDX"), firmax = orderOf("FIRMAX");
    Browse* b = make(t, "KUNDX");
    // Columns are counted from 1 here: 3 is "Nr." and 1 is "Name". titleOf() below counts
    // displayed columns from 0, so the same two are 2 and 0 there.
    b->setColSort({{3, {kundx}}, {1, {firmax}}});
    ASSERT_EQ(b->order(), kundx);
    struct Case {
        const char* label;
        bool withData;  // entries carry their order as item data, else entry = order - 1
    };
    for (const Case c : {Case{"item data", true}, Case{"by position", false}}) {
        SCOPED_TRACE(c.label);
        QComboBox combo(parent.get());
        for (int i = 1; i <= int(names.size()); ++i) {
            // Inserting at the front turns the sequence round, so position and order no longer
            // match and the right entry can be found only through its item data.
            if (c.withData) combo.insertItem(0, QString::fromStdString(names[size_t(i - 1)]), i);  // reversed
            else combo.addItem(QString::fromStdString(names[size_t(i - 1)]));
        }
        b->setSortCombo(&combo);
        auto titleOf = [&](int displayed) {
            return QPoint(b->pointerWidth() + b->columnStart(displayed) + 20, b->titleHeight() / 2);
        };
        QTest::mouseDClick(b, Qt::LeftButton, Qt::NoModifier, titleOf(0));
        EXPECT_EQ(b->order(), firmax);
        EXPECT_EQ(combo.currentText(), QStringLiteral("FIRMAX"));
        QTest::mouseDClick(b, Qt::LeftButton, Qt::NoModifier, titleOf(2));
        EXPECT_EQ(b->order(), kundx);
        EXPECT_EQ(combo.currentText(), QStringLiteral("KUNDX"));
        // The combo is a local that ends with this pass while the list lives on, so the list has
        // to let go of it first.
        b->setSortCombo(nullptr);
    }
}

TEST_F(BrowseWidgetTest, RowPicturesAreDrawnOncePerRecord) {
    Browse* b = make(dir->addresses(), "KUNDX");
    // grab() paints the widget at once, which makes the count of drawn pictures exact without
    // waiting for the event loop.
    b->grab();
    const int page = b->rowCount();
    ASSERT_GE(page, 4);
    EXPECT_EQ(b->rowPicturesDrawn(), page);
    b->grab();
    EXPECT_EQ(b->rowPicturesDrawn(), page) << "a second paint draws nothing new";
    // The cursor to the last row: only the rows whose look changed are drawn.
    for (int i = 1; i < page; ++i) b->NextLine();
    b->grab();
    EXPECT_EQ(b->rowPicturesDrawn(), page + 2) << "the new cursor row selected, the first row plain";
    // Scrolling by a line draws only the row that came in.
    int before = b->rowPicturesDrawn();
    b->NextLine();
    b->grab();
    // One and not two: the row the cursor left needs its plain look again, and that picture is
    // still there from the first paint.
    EXPECT_EQ(b->rowPicturesDrawn(), before + 1);
    // A record redrawn from the table gets a new picture.
    before = b->rowPicturesDrawn();
    b->RefreshRecord(b->rowRecord(0));
    b->grab();
    EXPECT_EQ(b->rowPicturesDrawn(), before + 1);
    // Columns or size changed: every row again.
    before = b->rowPicturesDrawn();
    b->resizeColumn(1, 90);
    b->grab();
    EXPECT_EQ(b->rowPicturesDrawn(), before + b->rowCount());
    before = b->rowPicturesDrawn();
    // Only the width changes, so the number of rows stays the same, yet every picture has to be
    // drawn at the new width.
    b->resize(b->width() + 30, b->height());
    b->grab();
    EXPECT_EQ(b->rowPicturesDrawn(), before + b->rowCount());
}

TEST_F(BrowseWidgetTest, CellsThatCannotBeShownAreRepairedAndLogged) {
    std::vector<BrowseColumn> cols;
    cols.push_back({"Tab", 'C', 80, [](vd::db::Table&) { return QStringLiteral("a\tb"); }, {}});
    // The embedded null character makes the whole cell come out empty, as the check of cell 1
    // below shows.
    cols.push_back({"Null", 'B', 80, [](vd::db::Table&) { return QStringLiteral("x") + QChar(0) + "y"; }, {}});
    cols.push_back({"Bild", 'P', 40, [](vd::db::Table&) { return QStringLiteral("7"); },
                     [](const QString&) { return QPixmap(); }});
    // The return type has to be spelled out, since a body that only throws would be deduced as
    // void.
    cols.push_back({"Fehler", 'B', 80, [](vd::db::Table&) -> QString { throw std::runtime_error("Feld fehlt"); }, {}});
    cols.push_back({"Danach", 'C', 80, [](vd::db::Table&) { return QStringLiteral("nie"); }, {}});
    Browse* b = make(dir->addresses(), "KUNDX", std::move(cols), "Testliste");
    ASSERT_GT(b->rowCount(), 0);
    EXPECT_EQ(b->cellText(0, 0), QStringLiteral("a b"));
    EXPECT_EQ(b->cellText(0, 1), QString());
    EXPECT_EQ(b->cellText(0, 2), QStringLiteral("7"));
    EXPECT_EQ(b->cellText(0, 3), QString());
    EXPECT_EQ(b->cellText(0, 4), QString()) << "cells after a failing one stay empty";
    // Has to come before the log is read, because the missing picture is noticed while painting.
    b->grab();  // the picture column draws its missing picture empty
    const std::string log = errorLog();
    const std::string rec = " ALIAS: KUNDENST Record: " + std::to_string(b->rowRecord(0));
    // Laufindex counts columns from 1, so the failing fourth column is 4, while j=7 is the text of
    // the picture cell. The plain literals are wrapped in std::string because all elements of the
    // braced list must have one type.
    for (const std::string& part :
         {std::string("Datenfehler(C) in der Method ELEMENT() in QW_BROWSE:(Testliste) "),
          "Laufindex: 1 CHR(9)=(Tab) im Datenfeld! CHR(9) wurde für die Anzeige mit CHR(32)=Space(1) ersetzt." + rec,
          std::string("Datenfehler in der Method ELEMENT() in QW_BROWSE:(Testliste) x"),
          "Laufindex: 2 CHR(0) im Datenfeld! CHR(0) wurde für die Anzeige herausgenommen." + rec,
          std::string("Fehler in der Method ELEMENT() in QW_BROWSE:(Testliste)"),
          std::string("Laufindex: 4 Feld fehlt"), std::string("aCol (Testliste)"),
          std::string("QW_BROWSE:(Testliste)-> Fehler hBitmap (j=7) ist kein Bitmap!")})
        EXPECT_NE(log.find(part), std::string::npos) << part;
    EXPECT_TRUE(boxes_.empty()) << "cells are logged, not shown in boxes";
}

TEST_F(BrowseWidgetTest, DamagedIndexFallsBackToNaturalOrder) {
    // The name order's root page claims an impossible number of keys.
    const std::string dbf = vd::db::tablePath(dir->data(), "KUNDENST");
    const std::string cdx = dbf.substr(0, dbf.size() - 3) + "CDX";
    // This first opening only finds out where the root page lies and which number the order has.
    // It is closed before the file is changed, so the table opened afterwards reads the damaged
    // page.
    auto probe = vd::db::Table::open(vd::db::tablePath(dir->data(), "KUNDENST"), vd::db::OpenOptions(true, true));
    ASSERT_TRUE(probe->setOrder("FIRMAX"));
    const uint32_t root = static_cast<vd::db::CdxTag*>(probe->currentTag())->rootPage();
    const int orderNo = [&] {
        auto names = probe->orders();
        return int(std::find(names.begin(), names.end(), std::string("FIRMAX")) - names.begin()) + 1;
    }();
    probe.reset();
    {
        std::fstream f(cdx, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f.good()) << cdx;
        // The key count is a two-byte little-endian value at offset 2 of the page: 60 EA reads as
        // 0xEA60 = 60000, far more than a 512-byte page can hold.
        f.seekp(root + 2);
        const char huge[2] = {char(0x60), char(0xEA)};
        f.write(huge, 2);
    }
    auto t = vd::db::Table::open(vd::db::tablePath(dir->data(), "KUNDENST"), vd::db::OpenOptions(true, true));
    Browse* b = make(*t, "FIRMAX", columns(), "Testliste");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Fehler"));
    EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("Indexschaden in KUNDENST, Index %1\n").arg(orderNo)))
        << boxes_[0].text.toStdString();
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("KUNDENST.CDX"), Qt::CaseInsensitive)) << boxes_[0].text.toStdString();
    EXPECT_NE(errorLog().find("Fehler(1) in QW_BROWSE Testliste bei SKIPFILTER()"), std::string::npos);
    EXPECT_EQ(b->order(), 0);
    // The list stays usable: every record in natural order, page by page, without a new message.
    std::vector<uint32_t> seen;
    // Collects each record once, since the last page may overlap the one before. The walk ends
    // when paging no longer changes the bottom row; the guard keeps a list that never settles from
    // looping forever.
    for (int guard = 0; guard < 50; ++guard) {
        for (int r = 0; r < b->rowCount(); ++r)
            if (std::find(seen.begin(), seen.end(), b->rowRecord(r)) == seen.end()) seen.push_back(b->rowRecord(r));
        const uint32_t last = b->rowRecord(b->rowCount() - 1);
        b->PageDown();
        if (b->rowRecord(b->rowCount() - 1) == last) break;
    }
    ASSERT_EQ(seen.size(), size_t(kAddresses));
    // Natural order is the order of record numbers, so 1 to 40 must come without a gap.
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], uint32_t(i + 1));
    b->typeAhead(U'F');  // nothing to seek in natural order
    EXPECT_EQ(boxes_.size(), 1u);
    // The table is a local of this test and would be gone before TearDown() deletes the list.
    delete b;
}

TEST_F(BrowseWidgetTest, OrderThatLostKeysFallsBackWhenTheWalkReachesItsEnd) {
    // A leaf of the name order says it holds one key: paging to the end of the order finds
    // fewer keys than the table has records, which is index damage like any other.
    const std::string dbf = vd::db::tablePath(dir->data(), "KUNDENST");
    const std::string cdx = dbf.substr(0, dbf.size() - 3) + "CDX";
    uint32_t leaf = 0;
    {
        auto probe = vd::db::Table::open(dbf, vd::db::OpenOptions(true, true));
        ASSERT_TRUE(probe->setOrder("FIRMAX"));
        leaf = static_cast<vd::db::CdxTag*>(probe->currentTag())->rootPage();
        const int keyLen = probe->currentTag()->info().keyLen;
        std::ifstream in(cdx, std::ios::binary);
        // Goes down from the root by the first entry of each page until a leaf is reached; a root
        // that is itself a leaf ends the loop at once. The bound of 8 stops a descent that finds
        // no leaf.
        for (int depth = 0; depth < 8; ++depth) {
            unsigned char page[512];
            in.seekg(leaf);
            in.read(reinterpret_cast<char*>(page), sizeof page);
            if (page[0] & 2) break;  // a leaf
            // An entry of an inner page is the key, a four-byte record number and the four-byte
            // child offset, after a page header of 12 bytes. The offset is big-endian, unlike the
            // key count.
            const unsigned char* child = page + 12 + keyLen + 4;
            leaf = uint32_t(child[0]) << 24 | uint32_t(child[1]) << 16 | uint32_t(child[2]) << 8 | child[3];
        }
    }
    {
        std::fstream f(cdx, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(leaf + 2);
        // Little-endian 1. A count of one is plausible in itself, so the damage shows only when
        // the keys found are compared with the number of records.
        const char one[2] = {1, 0};
        f.write(one, 2);
    }
    auto t = vd::db::Table::open(dbf, vd::db::OpenOptions(true, true));
    Browse* b = make(*t, "FIRMAX", columns(), "Testliste");
    // Pages on until the message appears; if filling the list has already raised it, no paging
    // happens.
    for (int guard = 0; guard < 50 && boxes_.empty(); ++guard) b->PageDown();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("Indexschaden in KUNDENST"))) << boxes_[0].text.toStdString();
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("Schlüssel für %1 Datensätze").arg(kAddresses)))
        << boxes_[0].text.toStdString();
    EXPECT_EQ(b->order(), 0);
    std::vector<uint32_t> seen;
    // The fallback comes somewhere along the walk, so the count has to start again from the first
    // record.
    b->GoToTop();
    for (int guard = 0; guard < 50; ++guard) {
        for (int r = 0; r < b->rowCount(); ++r)
            if (std::find(seen.begin(), seen.end(), b->rowRecord(r)) == seen.end()) seen.push_back(b->rowRecord(r));
        const uint32_t last = b->rowRecord(b->rowCount() - 1);
        b->PageDown();
        if (b->rowRecord(b->rowCount() - 1) == last) break;
    }
    EXPECT_EQ(seen.size(), size_t(kAddresses));
    delete b;
}

TEST_F(BrowseWidgetTest, DialogWithoutThePlaceOfTheListIsToldSo) {
    struct Case {
        bool dialog;
        bool placeholder;
        bool message;
    };
    // Only a Dialog without a control of id 101 gets the message. A plain widget has no such place
    // either, but is not told.
    for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.dialog) + std::to_string(c.placeholder));
        boxes_.clear();
        // The owner deletes the list at the end of each pass, while the table is still open.
        std::unique_ptr<QWidget> owner(c.dialog ? new Dialog : new QWidget);
        if (c.placeholder) makeControl<QWidget>(owner.get(), 101);
        dir->addresses().setOrder("KUNDX");
        auto* b = new Browse(owner.get(), 101, dir->addresses(), columns(), "");
        EXPECT_EQ(ctrlId(b), 101);
        if (c.message) {
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_EQ(boxes_[0].title, QStringLiteral("Fataler Fehler"));
            EXPECT_EQ(boxes_[0].text, QStringLiteral("Browser Id 101 gibt es nicht!"));
        } else {
            EXPECT_TRUE(boxes_.empty());
        }
        EXPECT_GT(b->REFRESHALL(0, -1, false), 0u) << "the list works either way";
    }
}

TEST_F(BrowseWidgetTest, HoldingTheMouseBelowTheListScrollsByLines) {
    Browse* b = make(dir->addresses(), "KUNDX");
    const int page = b->rowCount();
    const QPoint inRow(b->pointerWidth() + 20, b->titleHeight() + b->rowHeight() / 2);
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, inRow);
    // Built by hand to report a position 40 pixels below the widget with the left button still
    // held.
    QMouseEvent move(QEvent::MouseMove, QPointF(inRow.x(), b->height() + 40), b->mapToGlobal(QPointF(inRow.x(), b->height() + 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(b, &move);
    const uint32_t top = b->rowRecord(0);
    // Each step of the scrolling timer moves one line.
    for (int i = 0; i < page + 2; ++i) b->message(Browse::MSG_AUTOSCROLL, 0, 0);
    EXPECT_EQ(b->cursorRow(), page - 1);
    // Adding to a record number works because records and numbers rise together: top record 1 plus
    // 3 is record 4, number 100004.
    EXPECT_EQ(numberOf(b->rowRecord(0)), numberOf(top + 3)) << "three lines scrolled past the page";
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(inRow.x(), b->height() - 1));
    const uint32_t after = b->rowRecord(0);
    b->message(Browse::MSG_AUTOSCROLL, 0, 0);
    EXPECT_EQ(b->rowRecord(0), after) << "released: no more scrolling";
}

}  // namespace
