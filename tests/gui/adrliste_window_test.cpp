// The address list with its browse, offscreen on a temporary data directory: the five orders and
// their seeks, paging and the thumb at the ends of the range, type-ahead, deleted addresses kept
// out, reloading after another workstation deleted a shown row, the stored layout, the column
// chooser, and the overview windows.
#include <gtest/gtest.h>

#include <tuple>

#include <QImage>

#include <QClipboard>
#include <QTextBlock>
#include <QTextCursor>

#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <memory>
#include <set>

#include "address/contact_fixture.h"
#include "address/anhang.h"
#include "address/gui/adrliste.h"
#include "address/gui/adrtabs.h"
#include "address/gui/commands.h"
#include "address/overview.h"
#include "app/commands.h"
#include "app/timeouts.h"
#include "data/catalog.h"
#include "helplaunch/helplaunch.h"
#include "toolkit_util.h"
#include "ui/gui/desktop.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/browse.h"
#include "ui/gui/columnchooser.h"
#include "ui/gui/odlist.h"
#include "ui/gui/services.h"

using namespace vd::ui;
using vdtest::DataDir;

namespace {

// Table fields come back padded with blanks; only the trailing ones are cut, and a field of
// nothing but blanks ends up empty.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Fixture with 63 records in a temporary directory: records 1 to 60 are the live addresses 100001
// to 100060, so record number and address number differ by 100000, and records 61 to 63 are
// deleted ones that no order may show.
class AddressListTest : public test::ToolkitTest {
protected:
    std::unique_ptr<DataDir> dir;

    void SetUp() override {
        ToolkitTest::SetUp();
        vd::timeouts().clear();
        std::vector<vdtest::AddressRow> rows;
        // 60 live addresses with names of three letters plus a number, and three deleted ones.
        const char* stems[] = {"Adler", "Bauer", "Müller", "Mueller", "Nagel", "Otto", "Zander"};
        // The seven stems repeat, so neighbouring records have different names and the name order
        // differs from the record order. The 2 at i == 3 goes with the two contacts of 100004
        // below.
        for (int i = 0; i < 60; ++i)
            rows.push_back({100001 + i, std::string(stems[i % 7]) + " " + std::to_string(100 + i), i == 3 ? 2 : 0,
                            "0228 " + std::to_string(5000 + i)});
        // Kern is given before Abel on purpose of order checks: the overview has to list them the
        // other way round.
        dir = std::make_unique<DataDir>(rows, std::vector<vdtest::ContactRow>{{100004, "Kern", "Karl"}, {100004, "Abel"}});
        auto& t = dir->addresses();
        // Postcodes and categories; three addresses deleted, one keeping its category letter.
        for (int i = 0; i < 60; ++i) {
            // The loop addresses records by number, so order 0 is chosen before the key fields are
            // changed, and each record is locked before it is written.
            t.setOrder(0);
            t.goTo(uint32_t(i + 1));
            ASSERT_TRUE(t.lockRecord());
            // Scatters the postcodes while keeping five digits: i = 0 gives 10000, i = 1 gives
            // 17919, i = 11 gives 17109. No value repeats within the 60 rows, so the postcode
            // order has no ties.
            t.putString("PLZ", std::to_string(10000 + (i * 7919) % 80000));
            // Five letters in turn, A to E, give twelve addresses in each category.
            t.putString("BRANCHE", std::string(1, char('A' + i % 5)));
            t.putString("SP3", "0228" + std::to_string(5000 + i));
            t.commit();
            t.unlockRecord();
        }
        // Record 61 keeps the letter C, so in the category order it has a category in common with
        // live addresses and must still stay out of the list.
        for (uint32_t r : {61u, 62u, 63u}) {
            t.appendBlank();
            markDeleted(t, r == 61 ? "C" : "");
        }
        vd::G().KUN2 = vd::STR(100001, 6);
    }
    void TearDown() override {
        // The windows are looked up by name because a test may have replaced or closed them; a
        // name without a window is passed over. Deletes are flushed before the data directory
        // goes.
        for (const char* name : {"hadrliste", "heinzadr", "trivwnd"})
            if (QWidget* w = WindowRegistry::get(name)) destroyWindow(w);
        flushDeletes();
        vd::timeouts().clear();
        dir.reset();
        ToolkitTest::TearDown();
    }

    // Deletes by overwriting: the record stays in the table, its number becomes 999999 and the
    // name, postcode and phone keys get the mark. It takes no lock itself but commits and unlocks
    // at the end, so for an existing record the caller locks first.
    static void markDeleted(vd::db::Table& t, const std::string& branche) {
        const std::string mark(1, vd::db::kDeletedMark);
        t.putNumber("KUNDEN_NR", vd::db::kDeletedNumber);
        for (const char* f : {"FIRMA", "SP1", "PLZ", "FSORT", "SP3", "SP4"}) t.putString(f, mark);
        t.putString("BRANCHE", branche);
        t.commit();
        t.unlockRecord();
    }

    QWidget* openList() {
        QWidget* w = ADRESS2BROWS(false);
        // EXPECT instead of ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns a window.
        EXPECT_NE(w, nullptr);
        // A fixed size keeps the number of visible lines below the 60 rows, which the paging tests
        // need.
        if (w) w->resize(900, 400);
        QCoreApplication::processEvents();
        return w;
    }

    // Every record of the range, page by page from the top.
    static std::vector<uint32_t> allRows(Browse* b) {
        std::vector<uint32_t> out;
        // Starts at the top, so the result does not depend on where the cursor stood. The cursor
        // is left at the end of the range, and at least one row must be there.
        b->GoToTop();
        // The limit of 200 pages ends the loop even if paging never comes to rest.
        for (int guard = 0; guard < 200; ++guard) {
            // The last page is kept full and so can repeat rows: with 14 lines and 60 rows it
            // shows 47 to 60, some of them seen before. Records already collected are skipped,
            // which keeps the order of first sight.
            for (int r = 0; r < b->rowCount(); ++r)
                if (out.empty() || std::find(out.begin(), out.end(), b->rowRecord(r)) == out.end())
                    out.push_back(b->rowRecord(r));
            const uint32_t last = b->rowRecord(b->rowCount() - 1);
            b->PageDown();
            // A page step that leaves the bottom row unchanged means the end is reached.
            if (b->rowRecord(b->rowCount() - 1) == last) break;
        }
        return out;
    }

    // As the user picks an order in combo 103.
    static void chooseOrder(QWidget* w, int order) {
        auto* combo = controlAs<QComboBox>(w, 103);
        ASSERT_NE(combo, nullptr);
        // Orders count from 1, combo entries from 0, so order 3 is entry 2.
        combo->setCurrentIndex(order - 1);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so it is
        // emitted by hand.
        emit combo->activated(order - 1);
        QCoreApplication::processEvents();
    }
    static void typeSearch(QWidget* w, const QString& text) {
        auto* search = controlAs<QLineEdit>(w, 104);
        ASSERT_NE(search, nullptr);
        // The old text goes first; the new one is then typed key by key, as the search follows
        // typing.
        search->clear();
        QTest::keyClicks(search, text);
        QCoreApplication::processEvents();
    }

    // Moves the fixture's table to the record and leaves it there, so callers that need another
    // record afterwards must go to it again.
    std::string number(uint32_t rec) {
        auto& t = dir->addresses();
        t.goTo(rec);
        return vd::STR(t.getNumber("KUNDEN_NR"), 6);
    }
    std::string name(uint32_t rec) {
        auto& t = dir->addresses();
        t.goTo(rec);
        // The table stores the OEM character set. Converting first lets names with umlauts be
        // compared with what the window shows.
        return trimmed(vd::oemToUtf8(t.getString("FIRMA")));
    }
};

TEST_F(AddressListTest, Command701OpensTheListOnceInEveryOrderWithoutDeletedAddresses) {
    vd::CommandTable table;
    registerAddressCommands(table);
    ASSERT_TRUE(table.isFilled(vd::CMD_ADRESSLISTE));
    table.run(vd::CMD_ADRESSLISTE);
    QWidget* w = WindowRegistry::get("hadrliste");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Adressenliste nach Name"));
    table.run(vd::CMD_ADRESSLISTE);
    EXPECT_EQ(WindowRegistry::get("hadrliste"), w) << "a second open brings the same window back";
    w->resize(900, 400);
    Browse* b = addressListBrowse(w);
    ASSERT_NE(b, nullptr);
    auto* combo = controlAs<QComboBox>(w, 103);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 5);
    const char* captions[] = {"Adressnummer", "Name", "Postleitzahl", "Telefon", "Branche + Name"};
    for (int order = 1; order <= 5; ++order) {
        SCOPED_TRACE(order);
        chooseOrder(w, order);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Adressenliste nach ") + QString::fromUtf8(captions[order - 1]));
        EXPECT_EQ(dlgItemText(w, 300), QString::number(order));
        auto rows = allRows(b);
        // 63 records less the three deleted ones. A duplicate cannot hide a missing row here, as
        // allRows keeps each record once.
        EXPECT_EQ(rows.size(), 60u);
        for (uint32_t r : rows) EXPECT_NE(number(r), "999999") << "deleted address in the range";
        // The rows follow the order: the table's own walk of the live keys.
        auto& t = b->table();
        // This walk uses the browse's own table and moves it, so the rows were collected
        // beforehand. The next round picks its order anew through the combo.
        t.setOrder(vd::addr::listOrder(order)->tag);
        std::vector<uint32_t> walk;
        // The index still contains the deleted records; they are left out by number, and what
        // remains must match the list in content and sequence.
        for (t.goTop(); !t.eof(); t.skip(1))
            if (t.getNumber("KUNDEN_NR") != vd::db::kDeletedNumber) walk.push_back(t.recno());
        EXPECT_EQ(rows, walk);
    }
}

TEST_F(AddressListTest, PagingAndThumbAtTheEndsOfTheRange) {
    QWidget* w = openList();
    Browse* b = addressListBrowse(w);
    ASSERT_NE(b, nullptr);
    const int page = b->pageSize();
    // With a single line, or with all 60 rows on one page, the steps below would not show the
    // difference between moving the cursor and scrolling.
    ASSERT_GE(page, 2);
    ASSERT_LT(page, 60);
    auto rows = allRows(b);
    ASSERT_EQ(rows.size(), 60u);
    EXPECT_EQ(b->range(), 60u);

    b->GoToTop();
    EXPECT_EQ(b->rowRecord(0), rows.front());
    EXPECT_EQ(b->cursorRow(), 0);
    // Positions count from 1, while the cursor row on the page counts from 0.
    EXPECT_EQ(b->position(), 1u);
    b->PreviousLine();
    EXPECT_EQ(b->rowRecord(0), rows.front()) << "line up at the top stays";
    b->PageUp();
    EXPECT_EQ(b->rowRecord(0), rows.front());

    // Enough steps to reach the end and push on against it; the surplus ones must leave a full
    // page with the cursor on the last row.
    for (int i = 0; i < 20; ++i) b->PageDown();
    EXPECT_EQ(b->rowCount(), page) << "the last page is full";
    EXPECT_EQ(b->rowRecord(b->rowCount() - 1), rows.back());
    EXPECT_EQ(b->Get_nRecNo(), rows.back());
    EXPECT_EQ(b->position(), b->range());
    b->NextLine();
    EXPECT_EQ(b->rowRecord(b->rowCount() - 1), rows.back()) << "line down at the end stays";

    // Line steps scroll the page by one.
    b->GoToTop();
    // With a page of 10, nine steps take the cursor to the bottom line and the tenth scrolls: the
    // top is then rows[1] and the cursor is on rows[10].
    for (int i = 0; i < page; ++i) b->NextLine();
    EXPECT_EQ(b->rowRecord(0), rows[1]);
    EXPECT_EQ(b->Get_nRecNo(), rows[size_t(page)]);

    // Thumb: the bar's maximum is the last page, 1 the first, the middle about the middle.
    QScrollBar* bar = b->verticalBar();
    b->thumbTo(bar->maximum());
    EXPECT_EQ(b->rowRecord(b->rowCount() - 1), rows.back());
    b->thumbTo(1);
    EXPECT_EQ(b->rowRecord(0), rows.front());
    // The thumb need only be roughly right: places 20 to 40 of 60 pass. A record that is not in
    // the list gives place 60 and fails.
    b->thumbTo(bar->maximum() / 2);
    const auto at = std::find(rows.begin(), rows.end(), b->rowRecord(0)) - rows.begin();
    EXPECT_NEAR(double(at), 30.0, 10.0);
    // Keyboard: Ctrl+End and Ctrl+Home.
    QTest::keyClick(b, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(b->Get_nRecNo(), rows.back());
    QTest::keyClick(b, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(b->Get_nRecNo(), rows.front());
}

TEST_F(AddressListTest, TypeAheadAndSearchFieldFindTheSortKey) {
    QWidget* w = openList();
    Browse* b = addressListBrowse(w);
    ASSERT_NE(b, nullptr);
    // Typed in the list: the characters themselves, upper-cased, the umlaut folded by the order.
    b->clearTypeAhead();
    // The characters add up to one search text. The umlaut counts as UE in the key, so three typed
    // characters match the four of "MUEL", and both Müller and Mueller qualify.
    for (char32_t c : {U'm', U'\u00fc', U'l'}) b->typeAhead(c);
    EXPECT_EQ(vd::FSORT(vd::utf8ToOem(name(b->Get_nRecNo()))).substr(0, 4), "MUEL");
    EXPECT_EQ(b->rowRecord(0), b->Get_nRecNo()) << "the found record heads the page";
    // Without this the Z would be added to the text typed before and search for something else.
    b->clearTypeAhead();
    QTest::keyClicks(b, "Z");
    EXPECT_EQ(name(b->Get_nRecNo()).substr(0, 6), "Zander");
    // The search field.
    auto* search = controlAs<QLineEdit>(w, 104);
    ASSERT_NE(search, nullptr);
    typeSearch(w, QStringLiteral("nag"));
    EXPECT_EQ(name(b->Get_nRecNo()).substr(0, 5), "Nagel");
    // Order 1: an address number.
    chooseOrder(w, 1);
    EXPECT_TRUE(search->text().isEmpty()) << "an order change clears the search text";
    typeSearch(w, "100042");
    EXPECT_EQ(number(b->Get_nRecNo()), "100042");
    // Order 3 (postcode) and 5 (category + name).
    chooseOrder(w, 5);
    typeSearch(w, "C");
    auto& t = dir->addresses();
    // The list's current record is read through the fixture's table, which has to be moved there
    // first.
    t.goTo(b->Get_nRecNo());
    EXPECT_EQ(t.getString("BRANCHE"), "C");
    // Order 5 type-ahead: the letter, then the name folded.
    b->clearTypeAhead();
    // The first letter picks the category, the rest the name in it. For D and NA the data has
    // Nagel 118 and Nagel 153.
    for (char32_t c : {U'd', U'n', U'a'}) b->typeAhead(c);
    t.goTo(b->Get_nRecNo());
    EXPECT_EQ(t.getString("BRANCHE"), "D");
    EXPECT_EQ(trimmed(t.getString("FSORT")).substr(0, 2), "NA");
}

TEST_F(AddressListTest, RowDeletedElsewhereDisappearsOnReload) {
    QWidget* w = openList();
    Browse* b = addressListBrowse(w);
    ASSERT_NE(b, nullptr);
    b->GoToTop();
    // The second row is taken, not the first, because the reload starts from the current record,
    // and that one has to survive.
    const uint32_t gone = b->rowRecord(1);
    // Read now, since the deletion overwrites the name.
    const std::string goneName = name(gone);
    {
        // Another workstation: its own open of the table.
        auto other = vd::db::Table::open(vd::db::tablePath(dir->data(), "KUNDENST"));
        other->goTo(gone);
        // A second handle on the same file writes under its own record lock and is closed before
        // the list is told to reload.
        ASSERT_TRUE(other->lockRecord());
        markDeleted(*other, "B");
        other->close();
    }
    sendMessage(w, 1202, 0, 0);  // reload the page from the current record
    QCoreApplication::processEvents();
    for (int r = 0; r < b->rowCount(); ++r) {
        EXPECT_NE(b->rowRecord(r), gone);
        // Checks the text as well as the record number, so a row drawn from old contents would
        // also be noticed.
        EXPECT_NE(b->cellText(r, 0).toStdString(), goneName);
    }
    EXPECT_EQ(allRows(b).size(), 59u);
}

TEST_F(AddressListTest, LayoutWithHiddenMiddleColumnComesBack) {
    QWidget* w = openList();
    Browse* b = addressListBrowse(w);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->displayed().size(), 15u);
    // Moves the last of the 15 columns to second place, a change the chooser's store takes back
    // below.
    b->moveColumn(14, 1);   // "Nr." second
    b->resizeColumn(0, 77);
    b->Spalten();
    ColumnChooser* c = b->chooser();
    ASSERT_NE(c, nullptr);
    // The argument is the column's defined number, counted from 1, so 3 is missing from the list
    // checked next.
    c->setChosen(3, false);  // "Ort" hidden
    c->store();
    // The chooser stores the shown columns in their defined order; "Ort" is gone.
    std::vector<int> shown;
    for (const auto& col : b->displayed()) shown.push_back(col.defined);
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // Storing from the chooser resets the sequence but keeps the width set before.
    EXPECT_EQ(b->displayed()[0].width, 77);
    c->close();
    // Fourteen columns are left, so index 13 is the last one, defined number 15.
    b->moveColumn(13, 0);  // "Nr." first, by mouse: stored when the list closes
    destroyWindow(w);
    // The old window must be completely gone before the list opens again, so that the new one
    // reads the layout stored on closing.
    flushDeletes();
    QWidget* again = openList();
    Browse* b2 = addressListBrowse(again);
    ASSERT_NE(b2, nullptr);
    shown.clear();
    for (const auto& col : b2->displayed()) shown.push_back(col.defined);
    EXPECT_EQ(shown, (std::vector<int>{15, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // The width belongs to the column, not to the place: defined column 1 now stands second and
    // still has 77.
    EXPECT_EQ(b2->displayed()[1].width, 77);
    // The cell shows the number without padding, so the expected text goes through an integer and
    // back.
    EXPECT_EQ(b2->cellText(0, 0).toStdString(), std::to_string(std::stol(number(b2->rowRecord(0)))));
}

TEST_F(AddressListTest, OkOpensTheOverviewWithContactsAndSteps) {
    QWidget* w = openList();
    Browse* b = addressListBrowse(w);
    ASSERT_NE(b, nullptr);
    // The order matters later: the overview's step to the next address follows it, from 100004 to
    // 100005.
    chooseOrder(w, 1);
    typeSearch(w, "100004");
    ASSERT_EQ(number(b->Get_nRecNo()), "100004");
    controlAs<QPushButton>(w, 112)->click();
    QCoreApplication::processEvents();
    QWidget* v = WindowRegistry::get("heinzadr");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(vd::G().KUN2, "100004");
    EXPECT_EQ(v->windowTitle(), QString::fromUtf8("Adressüberblick 100004"));
    auto* list = controlAs<QListWidget>(v, 1101);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    // Sorted by name, and a contact without a first name appears without the comma.
    EXPECT_TRUE(list->item(0)->text().startsWith("Abel"));
    EXPECT_TRUE(list->item(1)->text().startsWith("Kern, Karl"));
    EXPECT_TRUE(dlgItemText(v, 1103).contains(QString::fromUtf8(name(b->Get_nRecNo()))));
    // The contact overview replaces it in the slot.
    list->setCurrentRow(1);
    controlAs<QPushButton>(v, 112)->click();
    // The address overview is deleted here, so its old pointer is finished with and the window is
    // fetched again by name. The same holds after the way back.
    flushDeletes();
    QWidget* p = WindowRegistry::get("heinzadr");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->windowTitle(), QString::fromUtf8("Adressüberblick 100004 Kern"));
    EXPECT_EQ(dlgItemText(p, 1115), QStringLiteral("Kern"));
    // Back to the address overview, then one address on in order 1.
    controlAs<QPushButton>(p, 112)->click();
    flushDeletes();
    QWidget* v2 = WindowRegistry::get("heinzadr");
    ASSERT_NE(v2, nullptr);
    controlAs<QPushButton>(v2, 105)->click();
    EXPECT_EQ(v2->windowTitle(), QString::fromUtf8("Adressüberblick 100005"));
    // The list's selection follows into the overview (message 1102).
    b->GoToTop();
    QCoreApplication::processEvents();
    // The overview stays open beside the list and follows its cursor; in order 1 the top row is
    // 100001.
    EXPECT_EQ(v2->windowTitle(), QString::fromUtf8("Adressüberblick 100001"));
}

TEST_F(AddressListTest, AttachmentTabTakesDropsForItsAddressShowsTypesAndOpens) {
    const QString pdf = dir_.filePath("Angebot 2026.pdf"), txt = dir_.filePath("notiz.txt");
    // The temporary stream closes at the end of the statement, so the file is on disk before it is
    // dropped.
    std::ofstream(pdf.toStdString()) << "%PDF-1.4\n";
    std::ofstream(txt.toStdString()) << "Text\n";
    std::vector<QString> messages;
    auto savedMessage = tabMessage();
    tabMessage() = [&](const QString& m) { messages.push_back(m); };
    std::vector<QUrl> opened;
    auto savedOpener = urlOpener();
    urlOpener() = [&](const QUrl& u) {
        opened.push_back(u);
        return true;
    };
    auto savedChooser = attachmentFileChooser();
    attachmentFileChooser() = [&](QWidget*) { return txt; };

    QWidget* v = EINZELADRESSE(dir->addressRecno(100004), 1);
    ASSERT_NE(v, nullptr);
    QCoreApplication::processEvents();
    auto* tabs = v->findChild<AddressTabs*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->number(), "100004");
    Browse* list = tabs->attachmentList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ctrlId(list), 1301);
    EXPECT_EQ(list->name(), "Adr5Browser");
    EXPECT_EQ(tabs->tabText(2), QStringLiteral(" Anhang "));
    tabs->setCurrentIndex(2);
    // Gives the list a size that contains the drop point 40,40.
    list->resize(500, 200);

    // Another address became the current one meanwhile: the drop still belongs to this window's.
    vd::G().KUN2 = "100010";
    // Sends the enter event before the drop, as a real drag does. Both are delivered directly, so
    // the MIME data on the stack is still alive while they are handled.
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at(40, 40);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent ev(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &ev);
    };
    // The good file stands between two missing ones: the first failure must not stop the rest from
    // being taken.
    drop({QUrl::fromLocalFile(dir_.filePath("fehlt.pdf")), QUrl::fromLocalFile(pdf),
          QUrl::fromLocalFile(dir_.filePath("weg.doc"))});
    ASSERT_EQ(vd::addr::attachmentsOf("100004").size(), 1u);
    EXPECT_TRUE(vd::addr::attachmentsOf("100010").empty());
    ASSERT_EQ(messages.size(), 1u) << "the missing files get one message together";
    EXPECT_TRUE(messages[0].contains(QStringLiteral("fehlt.pdf")));
    EXPECT_TRUE(messages[0].contains(QStringLiteral("weg.doc")));
    // The exclamation mark in the caption says that the address has attachments; without any, a
    // blank stands in its place.
    EXPECT_EQ(tabs->tabText(2), QStringLiteral(" Anhang!"));
    ASSERT_EQ(list->rowCount(), 1);
    // The icon column shows the file's type: its picture from the icon theme, its description as tip.
    const QString iconCell = list->cellText(0, 0);
    // The cell holds two parts, the MIME type and the description, separated by a bar.
    EXPECT_TRUE(iconCell.startsWith(QStringLiteral("application/pdf|"))) << iconCell.toStdString();
    ASSERT_EQ(list->definedColumns()[0].kind, 'P');
    EXPECT_FALSE(list->definedColumns()[0].picture(QStringLiteral("application/pdf")).isNull());
    EXPECT_EQ(list->cellText(0, 1), QStringLiteral("Angebot 2026.pdf"));
    // The same file again: still one link.
    drop({QUrl::fromLocalFile(pdf)});
    EXPECT_EQ(vd::addr::attachmentsOf("100004").size(), 1u);

    // "&Bearbeiten" opens it with the desktop's program.
    controlAs<QPushButton>(v, 1313)->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(pdf));
    // "&Anhängen" asks for a file; the list then stands on it.
    controlAs<QPushButton>(v, 1311)->click();
    auto links = vd::addr::attachmentsOf("100004");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_TRUE(vd::addr::attachmentsOf("100010").empty());
    // Stays 0 if no link names the text file. The record is looked up by file name, so the check
    // does not rely on the order of the links.
    uint32_t txtLink = 0;
    for (const auto& a : links)
        if (a.file == txt.toStdString()) txtLink = a.record;
    EXPECT_EQ(list->Get_nRecNo(), txtLink);
    EXPECT_TRUE(list->cellText(list->cursorRow(), 0).startsWith(QStringLiteral("text/plain|")));
    // "&Entfernen" twice: the caption goes back.
    controlAs<QPushButton>(v, 1312)->click();
    // One of the two links is left, so the mark in the caption has to stay until the second
    // removal.
    EXPECT_EQ(vd::addr::attachmentsOf("100004").size(), 1u);
    EXPECT_EQ(tabs->tabText(2), QStringLiteral(" Anhang!"));
    controlAs<QPushButton>(v, 1312)->click();
    EXPECT_TRUE(vd::addr::attachmentsOf("100004").empty());
    EXPECT_EQ(tabs->tabText(2), QStringLiteral(" Anhang "));
    EXPECT_EQ(list->rowCount(), 0);

    tabMessage() = savedMessage;
    urlOpener() = savedOpener;
    attachmentFileChooser() = savedChooser;
}

TEST(OdListGui, CellsColourAndEmptyGrid) {
    QWidget parent;
    // The parent owns the list and deletes it at the end of the test. The four numbers are shares
    // of the width in percent.
    auto* l = new OdList(&parent, 1101, {40, 20, 20, 20});
    l->resize(400, 200);
    QColor c;
    // The part "!C255" is no cell: it is taken out and sets the colour, so five parts give four
    // cells. 255 has only its lowest byte set, and that byte is red.
    const QStringList cells = OdList::cellsOf(QStringLiteral("Kern, Karl\tLeiter\t!C255\tEinkauf\t0228"), &c);
    EXPECT_EQ(cells, (QStringList{"Kern, Karl", "Leiter", "Einkauf", "0228"}));
    EXPECT_EQ(c, QColor(255, 0, 0));
    const auto widths = l->columnWidths();
    ASSERT_EQ(widths.size(), 4u);
    // Whole-number division, so a viewport of 398 gives 159 for the 40 percent column.
    EXPECT_EQ(widths[0], l->viewport()->width() * 40 / 100);
    EXPECT_EQ(ctrlId(l), 1101);
}


// The overview shows its text selected; capitals with umlauts keep their dots there (a town
// in capitals, "MÜNCHEN", is not drawn as "MUNCHEN"), and copying takes the whole text.
class OverviewUmlautTest : public test::ToolkitTest {
protected:
    std::unique_ptr<DataDir> dir;
    void SetUp() override {
        ToolkitTest::SetUp();
        vd::timeouts().clear();
        dir = std::make_unique<DataDir>(
            std::vector<vdtest::AddressRow>{{100001, "Autohaus Friedrich", 0, "", "München", "Deutschland", "Firma"},
                                            {100002, "Autohaus Friedrich", 0, "", "Munchen", "Deutschland", "Firma"},
                                            {100003, "Autohaus Friedrich", 0, "", "Lüneburg", "Deutschland", "Firma"},
                                            {100004, "Autohaus Friedrich", 0, "", "Luneburg", "Deutschland", "Firma"}},
            std::vector<vdtest::ContactRow>{});
    }
    void TearDown() override {
        if (QWidget* w = WindowRegistry::get("heinzadr")) destroyWindow(w);
        flushDeletes();
        vd::timeouts().clear();
        dir.reset();
        ToolkitTest::TearDown();
    }
    QImage textOf(int number) {
        vd::G().KUN2 = vd::STR(number, 6);
        QWidget* v = EINZELADRESSE(dir->addressRecno(number), 1);
        EXPECT_NE(v, nullptr);
        if (!v) return {};
        v->show();
        QCoreApplication::processEvents();
        auto* e = controlAs<QPlainTextEdit>(v, 1103);
        return e->viewport()->grab().toImage();
    }
};

TEST_F(OverviewUmlautTest, CapitalUmlautsKeepTheirDotsInTheSelectedText) {
    for (auto [number, town, plain] : {std::tuple{100001, "MÜNCHEN", "Munchen"}, std::tuple{100003, "LÜNEBURG", "Luneburg"}}) {
        SCOPED_TRACE(town);
        const QImage a = textOf(number);
        QWidget* v = WindowRegistry::get("heinzadr");
        ASSERT_TRUE(v);
        EXPECT_TRUE(dlgItemText(v, 1103).contains(QString::fromUtf8(town))) << dlgItemText(v, 1103).toStdString();
        // Above the town a line shorter than it: the dots stand out of the line's own box.
        auto* edit = controlAs<QPlainTextEdit>(v, 1103);
        const QStringList lines = dlgItemText(v, 1103).split(QLatin1Char('\n'));
        int townTop = -1;
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].contains(QString::fromUtf8(town))) {
                EXPECT_LT(lines[i - 1].trimmed().size(), 3);
                townTop = edit->cursorRect(QTextCursor(edit->document()->findBlockByNumber(i))).top();
            }
        ASSERT_GT(townTop, 0);
        // The whole text reads as selected: copying takes it all.
        QApplication::clipboard()->clear();
        sendMessage(v, WM_COMMAND, 114);
        EXPECT_EQ(QApplication::clipboard()->text(), dlgItemText(v, 1103));
        QApplication::clipboard()->clear();
        QTest::keyClick(control(v, 1103), Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(QApplication::clipboard()->text().contains(QString::fromUtf8(town)));
        // The same window with the town written without the umlaut must look different.
        auto& t = dir->addresses();
        t.goTo(dir->addressRecno(number));
        ASSERT_TRUE(t.lockRecord());
        t.putString("ORT", plain);
        t.commit();
        t.unlockRecord();
        sendMessage(v, WM_COMMAND, 1087);
        QCoreApplication::processEvents();
        ASSERT_TRUE(dlgItemText(v, 1103).contains(QString::fromUtf8(plain).toUpper()));
        const QImage b = controlAs<QPlainTextEdit>(v, 1103)->viewport()->grab().toImage();
        if (const char* d = std::getenv("VD_SHOTS")) {
            a.save(QString::fromUtf8(d) + "/overview-" + QString::number(number) + "-a.png");
            b.save(QString::fromUtf8(d) + "/overview-" + QString::number(number) + "-b.png");
        }
        ASSERT_EQ(a.size(), b.size());
        // The dots of the capital umlaut are drawn above the town line's own box.
        int dots = 0;
        for (int y = 0; y < townTop; ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) ++dots;
        EXPECT_GE(dots, 2) << "the umlaut dots are drawn";
        // It is drawn selected: the highlight colour covers the text's lines.
        const QColor hl = control(v, 1103)->palette().color(QPalette::Active, QPalette::Highlight);
        int highlighted = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (QColor(a.pixel(x, y)) == hl) ++highlighted;
        EXPECT_GT(highlighted, 1000);
    }
}

}  // namespace

namespace {

// F1 asks for the page of the window with the focus: the list's own page although its help
// context stays 0 while it is active, the overview's page there, and the window's page under a
// message box over it.
TEST_F(AddressListTest, F1AsksForThePageOfTheWindowWithTheFocus) {
    QWidget* list = openList();
    ASSERT_NE(list, nullptr);
    list->show();
    list->activateWindow();
    QApplication::setActiveWindow(list);
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    sendMessage(list, WM_ACTIVATE, 1);
    EXPECT_EQ(currentHelpId(), 0);
    EXPECT_EQ(helpContextOfFocus(), vd::helplaunch::HELPID_ADDRESS_LIST);
    EXPECT_EQ(vd::helplaunch::pageForContext(helpContextOfFocus()), "adressliste.html");

    QMessageBox box(QMessageBox::Information, QStringLiteral("Hinweis"), QStringLiteral("Text"),
                    QMessageBox::Ok, list);
    box.show();
    box.activateWindow();
    QApplication::setActiveWindow(&box);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_EQ(helpContextOfFocus(), vd::helplaunch::HELPID_ADDRESS_LIST);
    box.hide();

    sendMessage(list, WM_COMMAND, 112);  // OK: the overview of the address
    flushDeletes();
    QWidget* view = WindowRegistry::get("heinzadr");
    ASSERT_NE(view, nullptr);
    view->show();
    view->activateWindow();
    QApplication::setActiveWindow(view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    EXPECT_EQ(helpContextOfFocus(), 218);
    EXPECT_EQ(vd::helplaunch::pageForContext(helpContextOfFocus()), "uebersicht.html");
}

// The list opens showing what a user looks for: the number beside the name, town names whole,
// the window as wide as its columns allow on the screen; a layout the user arranged wins.
TEST_F(AddressListTest, OpensWithTheNumberBesideTheNameAndWholeTownNames) {
    QWidget* w = ADRESS2BROWS(false);
    ASSERT_NE(w, nullptr);
    auto* b = w->findChild<Browse*>();
    ASSERT_NE(b, nullptr);
    ASSERT_GE(b->displayed().size(), 3u);
    EXPECT_EQ(b->definedColumns()[size_t(b->displayed()[0].defined - 1)].title.trimmed(), QStringLiteral("Name"));
    EXPECT_EQ(b->definedColumns()[size_t(b->displayed()[1].defined - 1)].title.trimmed(), QStringLiteral("Nr."));
    const QFontMetrics fm(b->font());
    for (const LayoutColumn& c : b->displayed())
        if (b->definedColumns()[size_t(c.defined - 1)].title.trimmed() == QStringLiteral("Ort"))
            EXPECT_GT(c.width, fm.horizontalAdvance(QStringLiteral(" Mönchengladbach ")));
    int columns = 0;
    for (const LayoutColumn& c : b->displayed()) columns += c.width;
    const QRect area = w->screen()->availableGeometry();
    EXPECT_GE(w->width(), std::min(columns, area.width() * 9 / 10)) << columns;
    EXPECT_LE(w->frameGeometry().width(), area.width());

    // Moved back by the user and stored: it stays where the user put it.
    b->moveColumn(1, int(b->displayed().size()) - 1);
    b->storeLayout();
    destroyWindow(w);
    flushDeletes();
    w = ADRESS2BROWS(false);
    ASSERT_NE(w, nullptr);
    b = w->findChild<Browse*>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->definedColumns()[size_t(b->displayed().back().defined - 1)].title.trimmed(), QStringLiteral("Nr."));
}

}  // namespace
