// The address edit window when another workstation changed the address it shows: a save keeps
// the other's fields and shows them, a field changed on both sides is asked with both values,
// cancelling writes nothing and keeps the input, and the window offers to reload.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "address/addr_test_fixture.h"
#include "address/branche.h"
#include "address/contact.h"
#include "address/gui/adredit.h"
#include "address/gui/partner.h"
#include "app/globals.h"
#include "app/timeouts.h"
#include "data/catalog.h"
#include "data/table.h"
#include "toolkit_util.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/samerecord.h"
#include "ui/gui/services.h"

using namespace vd;
using namespace vd::ui;
using addrtest::DataDir;

namespace {

// Each test starts with one saved address open in the window "hadredit" and its record number in
// record_. Conflict questions go to a hook instead of the screen: it stores the question in
// questions_ and returns whatever answer_ holds at that moment, so a test sets answer_ before it
// clicks save.
class SameRecordWindowTest : public test::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        data_ = std::make_unique<DataDir>();
        G().DEFPFAD = data_->dir();
        G().BRANCH_A.clear();
        buildBranchA();
        timeouts().clear();
        // The edit state is reached through a global accessor and outlives a test, so a current
        // record, image or changed flag from the previous test is wiped before a window opens.
        adrEditState() = addr::AddressEditState{};
        addr::AddressInput in = addrtest::input("Müller Bau");
        in.fax = "06222/100";
        addr::SaveResult r = addr::saveAddress(in, 0);
        ASSERT_EQ(r.kind, addr::SaveResult::Kind::Saved);
        record_ = r.record;
        // KUN2 takes the address number as text of width 6, while record_ is the position in the
        // table. The window is opened after this, and the check on current below proves that it
        // shows this very record.
        G().KUN2 = STR(r.number, 6);
        setConflictHook([this](QWidget*, const ConflictQuestion& q) {
            questions_.push_back(q);
            return answer_;
        });
        ASSERT_TRUE(TTKAEN(true));
        ASSERT_EQ(adrEditState().current, record_);
    }
    // The hook goes first because it captures this fixture. The windows are destroyed and their
    // pending events run while data_ still exists; resetting data_ earlier would let them work on
    // a data directory that is gone.
    void TearDown() override {
        setConflictHook(nullptr);
        for (const char* n : {"hdoppelt", "trivwnd", "hadredit", "hpartner"})
            if (QWidget* w = WindowRegistry::get(n)) destroyWindow(w);
        pump();
        timeouts().clear();
        data_.reset();
        ToolkitTest::TearDown();
    }
    // The second processEvents delivers what destroying the windows has queued in turn.
    static void pump() {
        QCoreApplication::processEvents();
        flushDestroyedWindows();
        QCoreApplication::processEvents();
    }
    static QWidget* win() { return WindowRegistry::get("hadredit"); }
    // Types like a user: selecting everything first makes the first key replace the old text, and
    // key events make QLineEdit emit textEdited, which setText does not. An empty string sends no
    // key and leaves the old text standing. A failed assertion leaves only this helper, not the
    // test.
    static void type(int id, const QString& s) {
        auto* e = controlAs<QLineEdit>(win(), id);
        ASSERT_TRUE(e) << id;
        e->selectAll();
        for (QChar c : s) QTest::sendKeyEvent(QTest::KeyAction::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
        pump();
    }
    static void click(int id) {
        controlAs<QPushButton>(win(), id)->click();
        pump();
    }
    // Another workstation: its own handle on the table writes one field.
    void otherWrites(const char* field, const std::string& value) {
        // Commit comes before unlock, so the new value is written by the time others can lock the
        // record. The fields hold OEM text, hence the conversion.
        auto t = db::Table::open(db::tablePath(data_->dir(), "KUNDENST"));
        t->goTo(record_);
        ASSERT_TRUE(t->lockRecord(record_));
        t->putString(field, utf8ToOem(value));
        t->commit();
        t->unlockRecord(record_);
        t->close();
    }
    // Reads through the fixture's own table, positioned anew on each call, and trims the blanks
    // that pad a fixed-width field.
    std::string stored(const char* f) {
        auto& t = data_->kundenst();
        t.goTo(record_);
        return oemToUtf8(addr::trim(t.getString(f)));
    }

    std::unique_ptr<DataDir> data_;
    // Record number, not the address number; the two must not be swapped.
    uint32_t record_ = 0;
    std::vector<ConflictQuestion> questions_;
    // Cancel is the default, so a question that a test did not expect is not answered by
    // overwriting either side.
    ConflictAnswer answer_ = ConflictAnswer::Cancel;
};

}  // namespace

// Control 121 is the fax, 122 the remark and 112 the save button. Each side changes a field that
// the other left alone, so the save can merge without asking.
TEST_F(SameRecordWindowTest, SaveKeepsTheOtherWorkstationsFieldAndShowsIt) {
    type(121, "06222/999");
    // Written after the typing and before the save, so the form's copy of the record is out of
    // date at the click.
    otherWrites("BEMERKUNG", "von dort");
    click(112);
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(stored("TELEFAX"), "06222/999");
    EXPECT_EQ(stored("BEMERKUNG"), "von dort");
    // Nobody typed into 122, so it can show this text only if the save refreshed the form from the
    // merged record.
    EXPECT_EQ(dlgItemText(win(), 122), QStringLiteral("von dort"));
    EXPECT_EQ(dlgItemText(win(), 121), QStringLiteral("06222/999"));
    EXPECT_FALSE(adrEditState().changed);
}

// A conflict needs three different values. In the second case the image holds 06222/222, left by
// the cancelled first case, the form has 06222/333 and the table 06222/444; KeepMine then stores
// 06222/333.
TEST_F(SameRecordWindowTest, SameFieldIsAskedWithBothValuesAndTheAnswerDecides) {
    struct Case {
        ConflictAnswer answer;
        const char *mine, *theirs, *expect;
    } cases[] = {
        {ConflictAnswer::Cancel, "06222/111", "06222/222", "06222/222"},
        {ConflictAnswer::KeepMine, "06222/333", "06222/444", "06222/333"},
        {ConflictAnswer::TakeTheirs, "06222/555", "06222/666", "06222/666"},
    };
    // The cases share one window and one record, each building on what the last one left. The
    // image is therefore loaded again each time, before the other side writes; loading it
    // afterwards would hide the conflict.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mine);
        questions_.clear();
        answer_ = c.answer;
        // The form's image is the record as shown now.
        adrEditState().image = addr::loadAddressImage(record_);
        type(121, QString::fromUtf8(c.mine));
        // A second change that only this side makes. It carries the case's own number, so a remark
        // stored by an earlier case cannot satisfy the checks below.
        type(122, QStringLiteral("nur hier ") + QString::fromUtf8(c.mine));
        otherWrites("TELEFAX", c.theirs);
        click(112);
        // Exactly one question: the remark differs from the table too, but only this side changed
        // it.
        ASSERT_EQ(questions_.size(), 1u);
        EXPECT_EQ(questions_[0].field, QStringLiteral("Telefax"));
        EXPECT_EQ(questions_[0].mine, QString::fromUtf8(c.mine));
        EXPECT_EQ(questions_[0].theirs, QString::fromUtf8(c.theirs));
        const QString text = conflictText(questions_[0]);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.mine)) && text.contains(QString::fromUtf8(c.theirs))) << text.toStdString();
        EXPECT_EQ(stored("TELEFAX"), c.expect);
        if (c.answer == ConflictAnswer::Cancel) {
            // Nothing written, the input stays unsaved in the form.
            EXPECT_NE(stored("BEMERKUNG"), std::string("nur hier ") + c.mine);
            EXPECT_TRUE(adrEditState().changed);
            EXPECT_EQ(dlgItemText(win(), 121), QString::fromUtf8(c.mine));
        } else {
            // Holds for TakeTheirs as well: the answer decides the disputed field only, and the
            // own remark is still saved.
            EXPECT_EQ(stored("BEMERKUNG"), std::string("nur hier ") + c.mine);
            EXPECT_EQ(dlgItemText(win(), 121), QString::fromUtf8(c.expect));
            EXPECT_FALSE(adrEditState().changed);
        }
    }
}

TEST_F(SameRecordWindowTest, AChangeElsewhereIsOfferedForReload) {
    win()->show();
    pump();
    // Baseline: with the record unchanged, the check must not put up a box.
    checkRecordNow(win());
    EXPECT_EQ(win()->findChild<QMessageBox*>(QStringLiteral("vd_reload")), nullptr);
    otherWrites("BEMERKUNG", "von dort");
    checkRecordNow(win());
    auto* box = win()->findChild<QMessageBox*>(QStringLiteral("vd_reload"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("an einem anderen Arbeitsplatz geändert")));
    box->findChild<QPushButton*>(QStringLiteral("yes"))->click();
    pump();
    EXPECT_EQ(dlgItemText(win(), 122), QStringLiteral("von dort"));
    EXPECT_FALSE(adrEditState().changed);
    // Offered again after another change, and withdrawn once the window saved it away.
    otherWrites("BEMERKUNG", "noch einmal");
    checkRecordNow(win());
    // The box may be deleted while events are pumped below. The QPointer then turns null, where a
    // plain pointer would dangle.
    QPointer<QMessageBox> again = win()->findChild<QMessageBox*>(QStringLiteral("vd_reload"));
    ASSERT_FALSE(again.isNull());
    // The fax is typed while the other side changed the remark, so this save merges without a
    // question and brings the window up to date.
    type(121, QStringLiteral("06222/5"));
    click(112);
    checkRecordNow(win());
    pump();
    EXPECT_TRUE(again.isNull() || !again->isVisible());
    EXPECT_EQ(stored("BEMERKUNG"), "noch einmal");
    // Reloaded: nothing more to offer.
    checkRecordNow(win());
    EXPECT_EQ(win()->findChild<QMessageBox*>(QStringLiteral("vd_reload")), nullptr);
}

TEST_F(SameRecordWindowTest, ContactWindowKeepsTheOtherFieldAndAsksAboutTheSame) {
    ContactView v;
    v.addressRecno = record_;
    v.addressNumber = G().KUN2;
    // Starts from the fields the form itself would show, so only the two names set below differ
    // from an untouched form.
    ContactFields c = fillContactForm(v).fields;
    c.name = "Schmidt";
    c.vorname = "Eva";
    ASSERT_EQ(saveContact(v, c).kind, ContactResult::Saved);
    // The contact's record number is available in v only after the save, and PART2 must hold it
    // before the window opens.
    G().PART2 = v.contactRecno;
    QWidget* w = TTPAEN();
    ASSERT_NE(w, nullptr);
    pump();
    auto typeIn = [&](int id, const QString& text) {
        auto* e = controlAs<QLineEdit>(w, id);
        ASSERT_TRUE(e) << id;
        e->selectAll();
        for (QChar ch : text) QTest::sendKeyEvent(QTest::KeyAction::Click, e, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        pump();
    };
    // The value goes in without code page conversion, and storedContact reads it back the same
    // way, so both suit plain ASCII text only.
    auto other = [&](const char* field, const char* value) {
        auto t = db::Table::open(db::tablePath(data_->dir(), "KONTAKT"));
        t->goTo(v.contactRecno);
        ASSERT_TRUE(t->lockRecord(v.contactRecno));
        t->putString(field, value);
        t->commit();
        t->unlockRecord(v.contactRecno);
        t->close();
    };
    auto storedContact = [&](const char* field) {
        auto& t = OAPP()->kontakt()->table();
        t.goTo(v.contactRecno);
        return addr::trim(t.getString(field));
    };
    // Different fields: both kept, the window shows the other's.
    typeIn(contactctl::Fax, QStringLiteral("06222/1"));
    other("FUNKTION1", "Einkauf");
    controlAs<QPushButton>(w, 112)->click();
    pump();
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(storedContact("TELEFAX1"), "06222/1");
    EXPECT_EQ(storedContact("FUNKTION1"), "Einkauf");
    EXPECT_EQ(dlgItemText(w, contactctl::Funktion), QStringLiteral("Einkauf"));
    // The same field: asked with both values; keep mine.
    answer_ = ConflictAnswer::KeepMine;
    // The first save left 06222/1 on both sides. Now the form has 06222/2 and the table gets
    // 06222/3, so the same field has moved away from the common value twice.
    typeIn(contactctl::Fax, QStringLiteral("06222/2"));
    other("TELEFAX1", "06222/3");
    controlAs<QPushButton>(w, 112)->click();
    pump();
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].what, QStringLiteral("Der Ansprechpartner"));
    EXPECT_EQ(questions_[0].mine, QStringLiteral("06222/2"));
    EXPECT_EQ(questions_[0].theirs, QStringLiteral("06222/3"));
    EXPECT_EQ(storedContact("TELEFAX1"), "06222/2");
}

TEST_F(SameRecordWindowTest, AnAddressDeletedElsewhereIsSaidOnceAndNeverOfferedForReload) {
    win()->show();
    pump();
    type(122, QStringLiteral("wichtig"));
    // Deletes behind the window's back, while the typed remark is still unsaved.
    ASSERT_EQ(addr::deleteAddress(record_, {}).kind, addr::DeleteResult::Kind::Deleted);
    checkRecordNow(win());
    auto* box = win()->findChild<QMessageBox*>(QStringLiteral("vd_reload"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("gelöscht")));
    // There is nothing left to reload, so the box has only an "ok" to confirm.
    EXPECT_EQ(box->findChild<QPushButton*>(QStringLiteral("yes")), nullptr);
    box->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    pump();
    // The second check proves that the confirmed notice is not repeated, although the record is
    // still deleted.
    checkRecordNow(win());
    pump();
    EXPECT_EQ(win()->findChild<QMessageBox*>(QStringLiteral("vd_reload")), nullptr);
    // The typed input stays; saving it is refused and writes nothing.
    EXPECT_EQ(dlgItemText(win(), 122), QStringLiteral("wichtig"));
    click(112);
    EXPECT_NE(stored("BEMERKUNG"), "wichtig");
    // The record can still be read after deletion and carries the deleted mark as its number. A
    // save that went through could have revived it.
    EXPECT_EQ(data_->kundenst().getNumber("KUNDEN_NR"), db::kDeletedNumber);
}
