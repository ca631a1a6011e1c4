// The contact-person window and the category window, offscreen on a temporary data directory:
// what they show, saving and deleting through the controls, the commands of other windows, and
// the category names saved or left alone.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <cstdlib>
#include <memory>

#include "address/branche.h"
#include "address/contact.h"
#include "address/contact_fixture.h"
#include "address/gui/branchedef.h"
#include "address/gui/partner.h"
#include "app/gui/mainwindow.h"
#include "app/timeouts.h"
#include "ui/gui/trivmsg.h"
#include "toolkit_util.h"
#include "ui/gui/maskedit.h"

using namespace vd::ui;
using vdtest::DataDir;

namespace {

class PartnerWindowTest : public test::ToolkitTest {
protected:
    std::unique_ptr<DataDir> dir;

    void SetUp() override {
        ToolkitTest::SetUp();
        vd::timeouts().clear();
        appContext().addTimeout = [](const std::string& n, int t, std::function<void()> a) {
            return ADDTIMEOUT(n, t, std::move(a));
        };
        makeDir({{100, "Alpha", 1},
                 {200, "Beta Gartenbau", 3, "0228 1", "Bonn", "", "Firma"},
                 {300, "Gamma", 0},
                 {400, "Delta", 1}},
                {{200, "Cramer", "Carl"}, {100, "Ohm"}, {200, "Adler", "Anna", "w"},
                 {400, "Zander"}, {200, "Berg", "Bernd", "M", "0228 77"}});
    }
    void TearDown() override {
        for (const char* name : {"hpartner", "hbranche", "trivwnd"})
            if (QWidget* w = WindowRegistry::get(name)) destroyWindow(w);
        flushDeletes();
        vd::timeouts().clear();
        appContext().addTimeout = nullptr;
        dir.reset();
        ToolkitTest::TearDown();
    }
    void makeDir(const std::vector<vdtest::AddressRow>& a, const std::vector<vdtest::ContactRow>& c) {
        dir.reset();
        dir = std::make_unique<DataDir>(a, c);
    }

    // Opens the window on an address with PART2 set to one of its contacts ("" = none).
    QWidget* openOn(int number, const std::string& contact = "") {
        vd::G().KUN2 = vd::STR(number, 6);
        vd::G().PART2 = contact.empty() ? 0 : dir->contactRecno(number, contact);
        return TTPAEN();
    }
    static QString text(QWidget* w, int id) { return dlgItemText(w, id); }
    static void click(QWidget* w, int id) {
        auto* b = controlAs<QPushButton>(w, id);
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }
    static void typeInto(QWidget* w, int id, const QString& s) {
        QWidget* c = control(w, id);
        ASSERT_NE(c, nullptr) << id;
        // A masked field is typed over from its start; a plain edit is emptied first.
        if (auto* e = qobject_cast<QLineEdit*>(c); e && !qobject_cast<MaskedEdit*>(c)) e->clear();
        for (QChar ch : s) QTest::sendKeyEvent(QTest::KeyAction::Click, c, Qt::Key_unknown, ch, Qt::NoModifier);
    }
    std::string field(uint32_t recno, const char* name) {
        auto& t = dir->contacts();
        t.goTo(recno);
        std::string s = vd::oemToUtf8(t.getString(name));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    double count(int number) { return dir->addressNumberField(dir->addressRecno(number), "ANZANSPR"); }
    static QString message() {
        QWidget* t = trivWnd();
        return t ? dlgItemText(t, 101) : QString();
    }
    // Ticks of the newest entry of that name (replaced message windows leave older ones).
    static int ticks(const char* name) {
        const auto& e = vd::timeouts().entries();
        for (auto it = e.rbegin(); it != e.rend(); ++it)
            if (it->name == name) return it->ticks;
        return -1;
    }

    // With VD_SHOTS set, the window is saved as a picture there (for looking at the layout).
    static void shot(QWidget* w, const char* name) {
        if (const char* d = std::getenv("VD_SHOTS")) w->grab().save(QString::fromUtf8(d) + "/" + name + ".png");
    }
};

TEST_F(PartnerWindowTest, OpensOnTheAddressWithTheContactShownLastOrRefuses) {
    struct Case {
        std::string part2, partName, shown;
    };
    const std::vector<Case> cases = {
        {"Berg", "Cramer", "Berg"},  // PART2 wins
        {"", "Cramer", "Cramer"},    // else the name kept in the INI file
        {"", "", "Adler"},           // else the first one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part2 + "/" + c.partName);
        vd::WRITEPVPROFSTRING("Optionen", "PartName", c.partName, dir->userIni());
        vd::G().FIRMAI = c.part2.empty() ? "" : "BET";
        QPointer<QWidget> w = openOn(200, c.part2);
        ASSERT_TRUE(w);
        shot(w, "partner");
        EXPECT_EQ(w->windowTitle(), "Ansprechpartner zu    200");
        EXPECT_TRUE(text(w, 101).startsWith("Firma\nBeta Gartenbau\n")) << text(w, 101).toStdString();
        EXPECT_TRUE(text(w, 101).contains("TEL 0228 1"));
        EXPECT_EQ(text(w, 129), "3");
        EXPECT_EQ(text(w, 115), QString::fromStdString(c.shown));
        EXPECT_EQ(vd::GETPVPROFSTRING("Optionen", "PartName", "", dir->userIni()), c.shown);
        EXPECT_EQ(vd::G().PART2, dir->contactRecno(200, c.shown));
        // The last search text comes back, and "&Suchen" only works with a text.
        EXPECT_EQ(text(w, 125), QString::fromStdString(vd::G().FIRMAI));
        EXPECT_EQ(control(w, 109)->isEnabled(), !vd::G().FIRMAI.empty());
        typeInto(w, 125, "d");
        EXPECT_TRUE(control(w, 109)->isEnabled());
        controlAs<QLineEdit>(w, 125)->clear();
        EXPECT_FALSE(control(w, 109)->isEnabled());

        EXPECT_EQ(ticks("hpartner"), 900);
        EXPECT_EQ(TTPAEN(), w.data());  // one window only
        EXPECT_EQ(vd::timeouts().entries().size(), 1u);
        sendMessage(w, WM_COMMAND, 113);
        flushDeletes();
        EXPECT_FALSE(w);
        EXPECT_EQ(WindowRegistry::get("hpartner"), nullptr);
        vd::timeouts().clear();
    }

    makeDir({}, {});
    EXPECT_EQ(TTPAEN(), nullptr);
    EXPECT_EQ(message(), "Keine Adressen gefunden!");
    EXPECT_EQ(WindowRegistry::get("hpartner"), nullptr);
}

TEST_F(PartnerWindowTest, NewContactIsProposedSavedAndNotTakenTwice) {
    QWidget* w = openOn(200, "Berg");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(text(w, 120), "0228 77");
    click(w, 106);
    // Empty fields with the address's business number proposed.
    EXPECT_EQ(text(w, 115), "");
    EXPECT_EQ(text(w, 120), "");
    EXPECT_EQ(text(w, 140), "0228 1");
    EXPECT_EQ(vd::G().PART2, 0u);
    // A new contact is typed from its name on, not from the salutation.
    EXPECT_EQ(w->focusWidget(), control(w, 115));

    typeInto(w, 115, QStringLiteral("Müller"));
    typeInto(w, 116, "Jo");
    typeInto(w, 117, QStringLiteral("Geschäftsführer"));
    controlAs<QComboBox>(w, 124)->setCurrentIndex(1);
    controlAs<QComboBox>(w, 150)->setCurrentIndex(1);
    typeInto(w, 102, "17051970");
    typeInto(w, 131, "jo@beta.de");
    controlAs<QPlainTextEdit>(w, 122)->setPlainText("Erste Zeile\nzweite\ndritte");
    click(w, 112);

    const uint32_t rec = dir->contactRecno(200, "Müller");
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(message(), "Daten wurden gespeichert !");
    EXPECT_EQ(ticks("trivwnd"), 5);
    EXPECT_EQ(text(w, 129), "4");
    EXPECT_EQ(count(200), 4);
    EXPECT_EQ(vd::G().PART2, rec);
    EXPECT_EQ(field(rec, "VORNAME1"), "Jo");
    EXPECT_EQ(field(rec, "FUNKTION1"), "Geschäftsführer");
    EXPECT_EQ(field(rec, "TELGESCH"), "0228 1");
    EXPECT_EQ(field(rec, "GESCHTEL_I"), "02281");
    EXPECT_EQ(field(rec, "SEX"), "w");
    EXPECT_EQ(field(rec, "INFOKZ1"), "E");
    EXPECT_EQ(field(rec, "EMAIL"), "jo@beta.de");
    EXPECT_EQ(field(rec, "BEMERK11"), "Erste Zeile");
    EXPECT_EQ(field(rec, "BEMERK12"), "zweite");
    dir->contacts().goTo(rec);
    EXPECT_EQ(dir->contacts().getDate("GEBTAG"), vd::Date::fromYMD(1970, 5, 17));

    // Saving the shown one again changes it; a new one with the same names is refused.
    typeInto(w, 117, "Inhaber");
    click(w, 112);
    EXPECT_EQ(field(rec, "FUNKTION1"), "Inhaber");
    EXPECT_EQ(count(200), 4);
    struct Refusal {
        QString name, vorname, message;
    };
    for (const auto& r : {Refusal{QStringLiteral("Müller"), "Jo", "Name ist bereits vorhanden!"},
                          Refusal{"", "Jo", "Name darf nicht leer sein!"}}) {
        SCOPED_TRACE(r.message.toStdString());
        click(w, 106);
        typeInto(w, 115, r.name);
        typeInto(w, 116, r.vorname);
        control(w, 117)->setFocus();
        click(w, 112);
        EXPECT_EQ(message(), r.message);
        EXPECT_EQ(ticks("trivwnd"), 3);
        EXPECT_EQ(w->focusWidget(), control(w, 115));
        EXPECT_EQ(text(w, 129), "4");
        EXPECT_EQ(count(200), 4);
        EXPECT_EQ(vd::contactsOf(vd::STR(200, 6)).size(), 4u);
    }
}

TEST_F(PartnerWindowTest, SteppingThroughContactsAndAddressesWraps) {
    QWidget* w = openOn(200, "Cramer");
    ASSERT_NE(w, nullptr);
    struct Step {
        int button;
        int address;
        QString contact;
    };
    // Contacts of 200 in name order: Adler, Berg, Cramer. Addresses by name: Alpha, Beta,
    // Delta, Gamma.
    const std::vector<Step> steps = {
        {105, 200, "Adler"},  {104, 200, "Cramer"}, {104, 200, "Berg"},
        {108, 400, "Zander"}, {108, 300, ""},       {108, 100, "Ohm"},
        {107, 300, ""},       {105, 300, ""},       {107, 400, "Zander"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.button) + " -> " + std::to_string(s.address));
        click(w, s.button);
        EXPECT_EQ(text(w, 115), s.contact);
        EXPECT_EQ(w->windowTitle(), QString::fromStdString("Ansprechpartner zu " + vd::STR(s.address, 6)));
        EXPECT_EQ(vd::G().KUN2, vd::STR(s.address, 6));
        EXPECT_EQ(vd::G().PART2, s.contact.isEmpty() ? 0u : dir->contactRecno(s.address, s.contact.toStdString()));
    }

    // The search text finds the address by its sort key; a text without letters does nothing.
    typeInto(w, 125, "beta");
    click(w, 109);
    EXPECT_EQ(vd::G().KUN2, "   200");
    EXPECT_EQ(text(w, 115), "Adler");
    EXPECT_EQ(vd::G().FIRMAI, "beta");
    typeInto(w, 116, "geaendert");
    typeInto(w, 125, "12");
    click(w, 109);
    EXPECT_EQ(text(w, 116), "geaendert");
    // Enter in the search text searches; in a contact field it presses nothing.
    typeInto(w, 125, "del");
    QTest::keyClick(control(w, 116), Qt::Key_Return);
    EXPECT_EQ(vd::G().KUN2, "   200");
    QTest::keyClick(control(w, 125), Qt::Key_Return);
    EXPECT_EQ(vd::G().KUN2, "   400");
    EXPECT_EQ(text(w, 115), "Zander");
}

TEST_F(PartnerWindowTest, DeleteGoesThroughTheConfirmation) {
    QWidget* w = openOn(200, "Berg");
    ASSERT_NE(w, nullptr);
    const uint32_t berg = dir->contactRecno(200, "Berg");
    struct Case {
        int answer;
        bool moveOn;  // the window shows another address before the answer
        bool deleted;
    };
    for (const auto& c : {Case{113, false, false}, Case{112, true, true}}) {
        SCOPED_TRACE(c.answer);
        control(w, 117)->setFocus();
        click(w, 114);
        QPointer<QWidget> confirm = trivWnd();
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->windowTitle(), "   200 Berg Bernd");
        EXPECT_EQ(dlgItemText(confirm, 101), QStringLiteral("Ansprechpartner wirklich löschen ?"));
        EXPECT_EQ(vd::G().PART2, berg);
        if (c.moveOn) click(w, 108);  // to Delta with Zander
        click(confirm, c.answer);
        flushDeletes();
        EXPECT_FALSE(confirm);
        EXPECT_EQ(w->focusWidget(), control(w, 113));
        EXPECT_EQ(dir->contactRecno(200, "Berg") != 0, !c.deleted);
        EXPECT_EQ(count(200), c.deleted ? 2 : 3);
    }
    // The deletion was for the address shown when it was asked; the window stays on Delta.
    EXPECT_EQ(text(w, 115), "Zander");
    EXPECT_EQ(vd::G().PART2, dir->contactRecno(400, "Zander"));

    // Back on Beta the first remaining contact and the new count show; deleting that one too
    // refills the window with the next.
    click(w, 107);
    EXPECT_EQ(text(w, 115), "Adler");
    EXPECT_EQ(text(w, 129), "2");
    click(w, 114);
    click(trivWnd(), 112);
    flushDeletes();
    EXPECT_EQ(text(w, 115), "Cramer");
    EXPECT_EQ(text(w, 129), "1");
}

TEST_F(PartnerWindowTest, DeleteWithoutContactRepairsTheCount) {
    makeDir({{300, "Gamma", 5}}, {});
    QWidget* w = openOn(300);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(text(w, 129), "5");
    click(w, 114);
    EXPECT_EQ(trivWnd(), nullptr);  // nothing to confirm
    EXPECT_EQ(text(w, 129), "0");
    EXPECT_EQ(count(300), 0);
}

TEST_F(PartnerWindowTest, RemarkShowsBothStoredLinesAndLimitsTyping) {
    const std::string a(50, 'a'), b(50, 'b');
    auto& t = dir->contacts();
    t.goTo(dir->contactRecno(200, "Berg"));
    ASSERT_TRUE(t.lockRecord());
    t.putString("BEMERK11", a);
    t.putString("BEMERK12", b);
    t.commit();
    t.unlockRecord();
    QWidget* w = openOn(200, "Berg");
    ASSERT_NE(w, nullptr);
    auto* remark = controlAs<QPlainTextEdit>(w, 122);
    EXPECT_EQ(remark->toPlainText().toStdString(), a + "\n" + b);

    // Typed text stops at 100 characters, also when typed in the middle.
    remark->clear();
    typeInto(w, 122, QString(60, 'x'));
    remark->moveCursor(QTextCursor::Start);
    typeInto(w, 122, QString(50, 'y'));
    EXPECT_EQ(remark->toPlainText(), QString(40, 'y') + QString(60, 'x'));

    // An unknown address followed: the summary is empty and ">>" starts from the first address.
    vd::G().KUN2 = vd::STR(777, 6);
    sendMessage(w, WM_COMMAND, MSG_1088);
    EXPECT_EQ(text(w, 115), "");
    click(w, 108);
    EXPECT_EQ(vd::G().KUN2, "   100");
    EXPECT_EQ(text(w, 115), "Ohm");
}

TEST_F(PartnerWindowTest, CommandsOfOtherWindows) {
    QPointer<QWidget> w = openOn(200, "Berg");
    ASSERT_TRUE(w);

    // 1088: follow KUN2 with its first contact.
    vd::G().KUN2 = vd::STR(400, 6);
    sendMessage(w, WM_COMMAND, MSG_1088);
    EXPECT_EQ(text(w, 115), "Zander");
    EXPECT_EQ(w->windowTitle(), "Ansprechpartner zu    400");

    // 1087 without a contact: only the summary is refilled, what was typed stays.
    click(w, 106);
    typeInto(w, 115, "Neuer");
    controlAs<QComboBox>(w, 124)->setCurrentIndex(2);
    sendMessage(w, WM_COMMAND, MSG_NOTE_SAVED);
    EXPECT_EQ(text(w, 115), "Neuer");
    EXPECT_EQ(controlAs<QComboBox>(w, 124)->currentIndex(), 2);
    EXPECT_TRUE(text(w, 101).contains("Delta"));

    // Activation writes the window's address and contact back; commands renew the time-out.
    click(w, 105);
    vd::G().KUN2 = "0";
    vd::G().PART2 = 0;
    vd::timeouts().reset("hpartner", 7);
    sendMessage(w, WM_ACTIVATE, 1);
    EXPECT_EQ(vd::G().KUN2, "   400");
    EXPECT_EQ(vd::G().PART2, dir->contactRecno(400, "Zander"));
    EXPECT_EQ(appContext().activeDialog, w.data());
    EXPECT_EQ(appContext().helpId, 255);
    EXPECT_EQ(ticks("hpartner"), 900);
    vd::timeouts().reset("hpartner", 7);
    click(w, 104);
    EXPECT_EQ(ticks("hpartner"), 900);
    vd::timeouts().reset("hpartner", 7);
    QTest::mouseClick(controlAs<QPlainTextEdit>(w, 101)->viewport(), Qt::LeftButton);
    EXPECT_EQ(ticks("hpartner"), 900);

    // 1089 closes only when the shown address is really gone.
    sendMessage(w, WM_COMMAND, MSG_1089);
    EXPECT_TRUE(w && w->isVisible());
    auto& t = dir->addresses();
    t.goTo(dir->addressRecno(400));
    ASSERT_TRUE(t.lockRecord());
    t.putNumber("KUNDEN_NR", vd::db::kDeletedNumber);
    t.commit();
    t.unlockRecord();
    sendMessage(w, WM_COMMAND, MSG_1089);
    flushDeletes();
    EXPECT_FALSE(w);
    EXPECT_EQ(WindowRegistry::get("hpartner"), nullptr);
    EXPECT_EQ(message(), "Adresse wurde gelöscht!");
}

// Birthdays typed into the window, then Tab: an impossible date brings the message naming it,
// keeps the text and the focus in the field, and is not written (neither as another date nor as
// an empty one); a possible one is written as typed.
TEST_F(PartnerWindowTest, ImpossibleBirthdayIsRefusedNamingTheDate) {
    struct Case {
        const char* typed;
        const char* message;  // "" = a possible date
        vd::Date stored;
    } cases[] = {
        {"15.13.1980", "15.13.1980 \u2013 einen Monat 13 gibt es nicht", {}},
        {"31.04.1990", "31.04.1990 \u2013 der April hat nur 30 Tage", {}},
        {"29.02.1981", "29.02.1981 \u2013 1981 ist kein Schaltjahr", {}},
        {"32.01.1980", "32.01.1980 \u2013 einen Tag 32 gibt es nicht", {}},
        {"29.02.1980", "", vd::Date::fromYMD(1980, 2, 29)},
        {"30.04.1990", "", vd::Date::fromYMD(1990, 4, 30)},
    };
    QWidget* w = openOn(200, "Berg");
    ASSERT_TRUE(w);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    const uint32_t rec = dir->contactRecno(200, "Berg");
    auto* field = controlAs<MaskedEdit>(w, 102);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        field->setFocus();
        field->initDate(vd::Date{});
        boxes_.clear();
        typeInto(w, 102, QString::fromUtf8(c.typed));
        QTest::keyClick(field, Qt::Key_Tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed)) << "the typed text stays";
        if (*c.message) {
            ASSERT_FALSE(boxes_.empty());
            EXPECT_EQ(boxes_.back().title, QStringLiteral("Fehler"));
            EXPECT_TRUE(boxes_.back().text.startsWith(QStringLiteral("Fehler: ") + QString::fromUtf8(c.message)))
                << boxes_.back().text.toStdString();
            EXPECT_EQ(w->focusWidget(), field) << "the focus is back in the field";
        } else {
            EXPECT_TRUE(boxes_.empty());
        }
        boxes_.clear();
        click(w, 112);
        QCoreApplication::processEvents();
        dir->contacts().goTo(rec);
        if (*c.message) {
            EXPECT_FALSE(boxes_.empty()) << "saving says it again";
            EXPECT_EQ(dir->contacts().getDate("GEBTAG"), vd::Date{}) << "nothing written";
        } else {
            EXPECT_EQ(dir->contacts().getDate("GEBTAG"), c.stored);
            // Back to no birthday for the next case.
            field->initDate(vd::Date{});
            click(w, 112);
        }
        if (QWidget* t = trivWnd()) destroyWindow(t);
        flushDeletes();
    }
}

TEST_F(PartnerWindowTest, CategoryNamesSavedWithOkOnly) {
    vd::buildBranchA();
    const auto before = vd::readCategoryNames();
    for (int command : {113, 1084, 112}) {
        SCOPED_TRACE(command);
        QPointer<QWidget> w = BRANDEF();
        ASSERT_TRUE(w);
        shot(w, "branche");
        EXPECT_EQ(w->windowTitle(), "Branchendefinitionen");
        EXPECT_EQ(ticks("hbranche"), 900);
        EXPECT_EQ(text(w, 120), QString::fromStdString(before[0]));
        EXPECT_EQ(controlAs<QLineEdit>(w, 145)->maxLength(), 16);
        typeInto(w, 122, QStringLiteral("Gärtnerei"));
        typeInto(w, 145, "Sonstiges und noch mehr");
        saveQuestions_.clear();
        if (command == 112) click(w, 112);
        else sendMessage(w, WM_COMMAND, command);
        flushDeletes();
        if (command == 1084) {
            // The time-out never drops typed names: the window waits, asking nothing.
            ASSERT_TRUE(w);
            EXPECT_TRUE(saveQuestions_.empty());
            EXPECT_EQ(text(w, 122), QStringLiteral("Gärtnerei"));
            sendMessage(w, WM_COMMAND, 113);
            flushDeletes();
        }
        // Beenden with typed names asks first ("Nein" here: nothing is written).
        EXPECT_EQ(saveQuestions_.size(), command == 112 ? 0u : 1u);
        EXPECT_FALSE(w);
        if (command != 112) {
            EXPECT_EQ(vd::readCategoryNames(), before);
            EXPECT_EQ(vd::G().BRANCH_A[2], "C - " + before[2]);
        }
    }
    EXPECT_EQ(vd::G().BRANCH_A[2], "C - Gärtnerei");
    EXPECT_EQ(vd::G().BRANCH_A[25], "? - Sonstiges und no");
    EXPECT_EQ(vd::captionOf("C"), "C - Gärtnerei");
    EXPECT_EQ(vd::readCategoryNames()[1], before[1]);
}

TEST_F(PartnerWindowTest, LockedCategoryKeepsTheWindowAndSaysSo) {
    vd::buildBranchA();
    auto other = vd::db::Table::open(vd::db::tablePath(dir->data(), "BRANCHE"), vd::db::OpenOptions(true));
    other->goTo(3);
    ASSERT_TRUE(other->lockRecord());
    QPointer<QWidget> w = BRANDEF();
    ASSERT_TRUE(w);
    typeInto(w, 121, "Neu B");
    typeInto(w, 122, "Neu C");
    click(w, 112);
    flushDeletes();
    ASSERT_TRUE(w);  // what was typed stays
    EXPECT_EQ(text(w, 122), "Neu C");
    EXPECT_TRUE(message().endsWith("Branche C")) << message().toStdString();
    EXPECT_EQ(vd::readCategoryNames()[1], "Neu B");
    other->unlockAll();
    other->close();
    click(w, 112);
    flushDeletes();
    EXPECT_FALSE(w);
    EXPECT_EQ(vd::G().BRANCH_A[2], "C - Neu C");
}

}  // namespace

namespace {

// Navigation and closing with typed input ask "Änderungen speichern?"; each answer does what it
// says: Ja saves and goes on, Nein drops the input and goes on, Abbrechen stays with the input.
TEST_F(PartnerWindowTest, UnsavedInputIsAskedForBeforeItIsDropped) {
    const uint32_t berg = dir->contactRecno(200, "Berg");
    struct Case {
        const char* what;
        int command;  // 0 = the window's close box
    } triggers[] = {{"<<", 104}, {">>", 105}, {"Adresse <<", 107}, {"Adresse >>", 108}, {"Neu", 106},
                    {"Beenden", 113}, {"Schließfeld", 0}};
    for (const auto& t : triggers) {
        for (SaveAnswer answer : {SaveAnswer::Yes, SaveAnswer::No, SaveAnswer::Cancel}) {
            SCOPED_TRACE(std::string(t.what) + " answer " + std::to_string(int(answer)));
            const std::string before = field(berg, "FUNKTION1");
            QPointer<QWidget> w = openOn(200, "Berg");
            ASSERT_TRUE(w);
            typeInto(w, 117, before == "Chef" ? "Leiter" : "Chef");
            const QString typed = text(w, 117);
            saveAnswer_ = answer;
            saveQuestions_.clear();
            if (t.command) click(w, t.command);
            else w->close();
            flushDeletes();
            ASSERT_EQ(saveQuestions_.size(), 1u);
            EXPECT_EQ(saveQuestions_[0], "Ansprechpartner zu    200");
            EXPECT_EQ(field(berg, "FUNKTION1"), answer == SaveAnswer::Yes ? typed.toStdString() : before);
            const bool stays = answer == SaveAnswer::Cancel;
            const bool closes = t.command == 113 || t.command == 0;
            EXPECT_EQ(bool(w), stays || !closes);
            if (w && stays) EXPECT_EQ(text(w, 117), typed);  // nothing moved, the input is there
            if (w && !stays) EXPECT_NE(text(w, 117), typed);
            // Without input nothing is asked.
            if (w) {
                saveQuestions_.clear();
                if (stays) typeInto(w, 117, QString::fromStdString(before));
                click(w, 113);
                flushDeletes();
                EXPECT_FALSE(w);
                EXPECT_TRUE(saveQuestions_.empty());
            }
            if (QWidget* m = trivWnd()) destroyWindow(m);
            flushDeletes();
        }
    }
}

// The time-out never closes the window while it holds typed input; it waits another period.
// Closing all dialogs asks.
TEST_F(PartnerWindowTest, TimeoutWaitsWhileInputIsUnsaved) {
    QPointer<QWidget> w = openOn(200, "Berg");
    ASSERT_TRUE(w);
    typeInto(w, 117, "Chef");
    auto expire = [] {
        vd::timeouts().setAll(1);
        vd::timeouts().handle([](const std::string& n) { return vd::TimeoutWindow{WindowRegistry::get(n) != nullptr, false}; });
        QCoreApplication::processEvents();
    };
    expire();
    flushDeletes();
    ASSERT_TRUE(w);
    EXPECT_TRUE(saveQuestions_.empty());
    EXPECT_EQ(ticks("hpartner"), 900);
    EXPECT_EQ(text(w, 117), "Chef");

    saveAnswer_ = SaveAnswer::Cancel;
    ALLEZUMACHEN();
    flushDeletes();
    ASSERT_TRUE(w);
    EXPECT_EQ(saveQuestions_.size(), 1u);

    typeInto(w, 117, QString::fromStdString(field(dir->contactRecno(200, "Berg"), "FUNKTION1")));
    vd::G().DIALOGEOFFEN = true;
    expire();
    flushDeletes();
    EXPECT_FALSE(w);  // nothing unsaved: the time-out closes it
    EXPECT_EQ(saveQuestions_.size(), 1u);
}

// The saved message: Enter closes it once (no second save, no new message), and it stands over
// its window.
TEST_F(PartnerWindowTest, EnterClosesTheSavedMessageOnce) {
    QPointer<QWidget> w = openOn(200, "Berg");
    ASSERT_TRUE(w);
    w->move(300, 200);
    w->show();
    for (bool fromField : {false, true}) {
        // Enter with the focus on "S&peichern" (clicked) or still in the field (Alt+P).
        SCOPED_TRACE(fromField ? "focus in the field" : "focus on the button");
        typeInto(w, 117, fromField ? "Leiter" : "Chef");
        QWidget* focus = fromField ? control(w, 117) : control(w, 112);
        focus->setFocus();
        click(w, 112);
        QPointer<QWidget> m = trivWnd();
        ASSERT_TRUE(m);
        EXPECT_EQ(message(), "Daten wurden gespeichert !");
        EXPECT_TRUE(w->frameGeometry().contains(m->frameGeometry().center()));
        QTest::keyClick(focus, Qt::Key_Return);
        flushDeletes();
        EXPECT_FALSE(m);
        EXPECT_EQ(trivWnd(), nullptr);  // not saved and shown again
    }
    EXPECT_EQ(field(dir->contactRecno(200, "Berg"), "FUNKTION1"), "Leiter");
}

// The search text comes back whole when the window is opened again.
TEST_F(PartnerWindowTest, SearchTextComesBackWhole) {
    QPointer<QWidget> w = openOn(100);
    ASSERT_TRUE(w);
    typeInto(w, 125, "Beta Garten");
    click(w, 109);
    EXPECT_EQ(vd::G().KUN2, "   200");
    click(w, 113);
    flushDeletes();
    ASSERT_FALSE(w);
    w = TTPAEN();
    ASSERT_TRUE(w);
    EXPECT_EQ(text(w, 125), "Beta Garten");
}

}  // namespace
