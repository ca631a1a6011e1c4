/*
 * Checks how text in a dialog control is completed from a table's index order. The fixture builds
 * a small table of towns with an order on ORT and a dialog with an edit, an editable combo box and
 * two labels. A test binds one control with AutoSeekControl, puts text into it and runs the lookup
 * at once with CallSeek, then reads the controls back. The table has to be filled and indexed
 * before a lookup, and the dialog is destroyed before the base fixture is torn down.
 */
#include "ui/gui/autoseek.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "data/table.h"
#include "tests/gui/toolkit_util.h"
#include "util/codepage.h"
#include "ui/gui/windows.h"

using namespace vd::ui;

namespace {

class AutoSeekWindow : public vd::ui::test::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        path_ = tmp_.filePath("ORTE.DBF").toStdString();
        vd::db::Table::create(path_, {{"ORT", 'C', 20, 0}}, vd::db::Driver::CDX);
        auto t = vd::db::Table::open(path_);
        for (const char* o : {"BONN", "BOCHUM", "BERLIN", "MÜNCHEN"}) {
            t->appendBlank();
            t->putString("ORT", vd::utf8ToOem(o));
            t->commit();
        }
        // The order sorts the keys, so BOCHUM comes before BONN although BONN was appended first;
        // the combo test relies on that.
        ASSERT_TRUE(t->createOrder("ORT", "ORT"));
        t->close();
        // The template registration outlasts a single test, so it is done once per process, while
        // each test gets a new dialog.
        static bool done = false;
        if (!done) {
            done = true;
            registerTemplate("tk_autoseek", [](Dialog& d) {
                makeControl<QLineEdit>(&d, 101)->setGeometry(10, 10, 200, 24);
                auto* c = makeControl<QComboBox>(&d, 102);
                c->setEditable(true);
                c->setGeometry(10, 40, 200, 24);
                makeControl<QLabel>(&d, 103, QString())->setGeometry(10, 70, 200, 24);
                makeControl<QLabel>(&d, 104, QString())->setGeometry(10, 100, 200, 24);
                d.resize(220, 130);
            });
        }
        d_ = new Dialog();
        ASSERT_TRUE(d_->init(nullptr, "tk_autoseek"));
    }
    void TearDown() override {
        if (d_) d_->destroyDialog();
        ToolkitTest::TearDown();
    }
    void type(QWidget* w, const QString& s) {
        for (QChar ch : s)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_A, QString(ch), Qt::NoModifier);
    }
    QTemporaryDir tmp_;
    std::string path_;
    QPointer<Dialog> d_;
};

// Typing "MÜ" finds MÜNCHEN; the added "NCHEN" is left selected, so the next key would replace it.
TEST_F(AutoSeekWindow, EditCompletesKeyAndFillsDetailFields) {
    ASSERT_TRUE(AutoSeekControl(*d_, 101, {nullptr, path_}, "ORT", {}, {}, true, 103, 104));
    auto* edit = controlAs<QLineEdit>(d_, 101);
    d_->Show();
    edit->setFocus();
    type(edit, "MÜ");
    d_->CallSeek({101});
    EXPECT_EQ(edit->text(), "MÜNCHEN");
    EXPECT_EQ(edit->selectedText(), "NCHEN");
    EXPECT_EQ(dlgItemText(d_, 104), "MÜNCHEN");
    EXPECT_EQ(dlgItemText(d_, 103), "MÜNCHEN");
    // Nothing found: the typed text stays, nothing selected.
    edit->setText("XX");
    d_->CallSeek({101});
    EXPECT_EQ(edit->text(), "XX");
    EXPECT_TRUE(edit->selectedText().isEmpty());
    EXPECT_TRUE(boxes_.empty());
}

// Here the binding gets an already open table instead of a path. Both matches are listed and the
// first one fills the edit line; a miss empties the list but keeps the typed "Q".
TEST_F(AutoSeekWindow, ComboListsMatchesAndClearsOnMiss) {
    auto t = vd::db::Table::open(path_);
    ASSERT_TRUE(AutoSeekControl(*d_, 102, {t.get(), {}}, "ORT"));
    auto* combo = controlAs<QComboBox>(d_, 102);
    d_->Show();
    combo->lineEdit()->setText("BO");
    d_->CallSeek({102});
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "BOCHUM");
    EXPECT_EQ(combo->itemText(1), "BONN");
    EXPECT_EQ(combo->lineEdit()->text(), "BOCHUM");
    combo->hidePopup();
    combo->lineEdit()->setText("Q");
    d_->CallSeek({102});
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(combo->lineEdit()->text(), "Q");
}

TEST_F(AutoSeekWindow, MissingOrderIsReported) {
    // Binding succeeds although the table has no order NAME; the lookup is what reports it, in one
    // message box.
    ASSERT_TRUE(AutoSeekControl(*d_, 101, {nullptr, path_}, "NAME"));
    controlAs<QLineEdit>(d_, 101)->setText("B");
    d_->CallSeek({101});
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].text.contains("NAME"));
}

}  // namespace
