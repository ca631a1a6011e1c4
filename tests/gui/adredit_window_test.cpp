// The address edit window and the duplicate warning, offscreen on a temporary data directory:
// saving through the form, refusals, the duplicate warning's buttons, template changes, the
// wrap of << >>, deleting through the confirmation and what closing keeps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <filesystem>
#include <functional>
#include <memory>

#include "address/addr_test_fixture.h"
#include "address/branche.h"
#include "address/gui/adrdoppelt.h"
#include "address/gui/adredit.h"
#include "app/globals.h"
#include "app/gui/mainwindow.h"
#include "app/timeouts.h"
#include "ui/gui/trivmsg.h"
#include "toolkit_util.h"
#include "ui/gui/services.h"

using namespace vd;
using namespace vd::ui;
using addrtest::DataDir;

namespace {

class AdrEditWindowTest : public test::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        data_ = std::make_unique<DataDir>();
        G().DEFPFAD = data_->dir();
        G().BRANCH_A.clear();
        buildBranchA();
        G().KUN2 = "0";
        timeouts().clear();
        adrEditState() = addr::AddressEditState{};
    }
    void TearDown() override {
        for (const char* n : {"hdoppelt", "trivwnd", "hadredit", "hpartner"})
            if (QWidget* w = WindowRegistry::get(n)) destroyWindow(w);
        pump();
        addressNoteHook() = nullptr;
        additionalFieldsHook() = nullptr;
        timeouts().clear();
        data_.reset();
        ToolkitTest::TearDown();
    }

    static void pump() {
        QCoreApplication::processEvents();
        flushDestroyedWindows();
        QCoreApplication::processEvents();
    }
    static QWidget* win() { return WindowRegistry::get("hadredit"); }
    static QWidget* warning() { return WindowRegistry::get("hdoppelt"); }
    static std::string templateName() {
        auto* d = dynamic_cast<Dialog*>(win());
        return d ? d->Get_cDlgName() : std::string();
    }
    static QString text(int id, QWidget* w = win()) { return dlgItemText(w, id); }
    static QString message() { return trivWnd() ? dlgItemText(trivWnd(), 101) : QString(); }
    static void closeMessage() {
        if (QWidget* m = trivWnd()) destroyWindow(m);
        pump();
    }

    // Types over the field's text, one key per character as a user does.
    static void type(int id, const QString& s) {
        auto* e = controlAs<QLineEdit>(win(), id);
        ASSERT_TRUE(e) << id;
        e->selectAll();
        if (s.isEmpty()) QTest::keyClick(e, Qt::Key_Delete);
        for (QChar c : s) QTest::sendKeyEvent(QTest::KeyAction::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
        pump();
    }
    static void click(int id, QWidget* w = win()) {
        auto* b = controlAs<QPushButton>(w, id);
        ASSERT_TRUE(b) << id;
        b->click();
        pump();
    }
    static void focusEvent(int id, QEvent::Type type) {
        QFocusEvent ev(type, Qt::TabFocusReason);
        QApplication::sendEvent(control(win(), id), &ev);
        pump();
    }
    static void leave(int id) { focusEvent(id, QEvent::FocusOut); }
    static void enter(int id) { focusEvent(id, QEvent::FocusIn); }
    static void chooseCountry(const QString& name) {
        auto* c = controlAs<QComboBox>(win(), 101);
        c->setCurrentIndex(c->findText(name));
        ASSERT_EQ(c->currentText(), name);
    }

    uint32_t saveCore(const std::string& name, const std::string& plz = "69234", const std::string& phone = "",
                      const std::string& street = "") {
        addr::AddressInput in = addrtest::input(name, plz);
        in.phone = phone;
        in.street = street;
        addr::SaveResult r = addr::saveAddress(in, 0);
        EXPECT_EQ(r.kind, addr::SaveResult::Kind::Saved) << name;
        return r.record;
    }
    std::string field(uint32_t rec, const char* f) {
        auto& t = data_->kundenst();
        t.goTo(rec);
        return oemToUtf8(addr::trim(t.getString(f)));
    }
    int number(uint32_t rec) {
        auto& t = data_->kundenst();
        t.goTo(rec);
        return static_cast<int>(t.getNumber("KUNDEN_NR"));
    }
    uint32_t records() { return data_->kundenst().recCount(); }

    std::unique_ptr<DataDir> data_;
};

TEST_F(AdrEditWindowTest, CreateAndSaveThroughTheForm) {
    QWidget mainWin;
    auto* client = new QWidget(&mainWin);  // below a menu bar of 30 pixels
    mainWin.setGeometry(30, 20, 700, 520);
    client->setGeometry(0, 30, 700, 490);
    mainWin.show();
    appContext().mainWindow = &mainWin;
    appContext().toolbarExtent = QSize(500, 41);
    installWindowServices({{}, [client]() -> QWidget* { return client; }});
    ASSERT_TRUE(TTKAEN(true));
    // Transient for the main window, and at a first start below its menu bar and toolbar.
    EXPECT_EQ(win()->parentWidget(), &mainWin);
    EXPECT_GE(win()->frameGeometry().top(), client->mapToGlobal(QPoint(0, 41)).y());
    installWindowServices({});
    appContext().toolbarExtent = QSize();
    EXPECT_TRUE(win()->isVisible());
    EXPECT_EQ(templateName(), "ADREDI_3");  // home country: postcode first, second postcode
    EXPECT_EQ(win()->windowTitle(), QStringLiteral("Neue Adresse anlegen"));
    EXPECT_EQ(text(101), QStringLiteral("Deutschland"));
    EXPECT_EQ(text(102), QString::fromStdString(G().BRANCH_A[25]));
    EXPECT_EQ(text(301), QStringLiteral("Handy"));
    EXPECT_EQ(timeouts().ticksOf("hadredit"), 900);

    sendMessage(win(), WM_ACTIVATE, 1);
    EXPECT_EQ(appContext().activeDialog, win());
    EXPECT_EQ(appContext().helpId, 239);

    // Tab walks the place row in the order it is shown.
    std::vector<int> chain;
    for (QWidget* w = control(win(), 118); chain.size() < 4;) {
        w = w->nextInFocusChain();
        if (ctrlId(w) > 0 && (w->focusPolicy() & Qt::TabFocus)) chain.push_back(ctrlId(w));
    }
    EXPECT_EQ(chain, (std::vector<int>{123, 124, 108, 120}));

    type(115, QStringLiteral("Ölhandel Süd"));
    EXPECT_TRUE(adrEditState().changed);
    leave(115);
    EXPECT_EQ(text(116), QStringLiteral("Ölhandel Süd"));  // name copied into the empty sort key
    type(123, QStringLiteral("69234"));
    type(108, QStringLiteral("Wiesloch"));
    type(119, QStringLiteral("Hauptstraße 3"));
    type(128, QStringLiteral("info@oel.de"));
    controlAs<QComboBox>(win(), 102)->setCurrentIndex(2);
    click(112);

    EXPECT_EQ(message(), QStringLiteral("Adresse wurde gespeichert!"));
    EXPECT_EQ(win()->windowTitle(), QStringLiteral("690001 Ölhandel Süd"));
    EXPECT_EQ(G().KUN2, "690001");
    EXPECT_EQ(win()->focusWidget(), control(win(), 113));
    ASSERT_EQ(records(), 1u);
    EXPECT_EQ(field(1, "FIRMA"), "Ölhandel Süd");
    EXPECT_EQ(field(1, "FSORT"), "OELHANDELS");
    EXPECT_EQ(field(1, "BRANCHE"), "C");
    EXPECT_EQ(field(1, "BTX"), "info@oel.de");
    EXPECT_EQ(field(1, "LAND"), "Deutschland");
    for (int id : {107, 140, 114, 190}) EXPECT_TRUE(control(win(), id)->isEnabled()) << id;
    EXPECT_FALSE(control(win(), 136)->isEnabled());
    EXPECT_FALSE(adrEditState().changed);

    // Changing it writes the same record.
    type(122, QStringLiteral("Stammkunde"));
    click(112);
    EXPECT_EQ(records(), 1u);
    EXPECT_EQ(field(1, "BEMERKUNG"), "Stammkunde");
    appContext().mainWindow = nullptr;
}

TEST_F(AdrEditWindowTest, EmptyNameOrSortKeyIsRefusedWithTheFocusBack) {
    struct Case {
        const char* name;
        const char* sortKey;
        const char* text;
        int focus;
    } cases[] = {
        {"", "", "Name darf nicht leer sein", 115},
        {"  ", "Egal", "Name darf nicht leer sein", 115},
        {"Anton", "", "Sortierfeld darf nicht leer sein", 116},
    };
    ASSERT_TRUE(TTKAEN(true));
    for (const auto& c : cases) {
        type(115, QString::fromUtf8(c.name));
        type(116, QString::fromUtf8(c.sortKey));
        type(119, QStringLiteral("Weg 1"));
        click(112);
        EXPECT_EQ(message(), QString::fromUtf8(c.text)) << c.name << "/" << c.sortKey;
        EXPECT_EQ(win()->focusWidget(), control(win(), c.focus)) << c.name << "/" << c.sortKey;
        EXPECT_EQ(records(), 0u);
        EXPECT_EQ(text(119), QStringLiteral("Weg 1"));  // nothing typed is lost
        closeMessage();
    }
}

TEST_F(AdrEditWindowTest, FieldNotifications) {
    saveCore("Anton Bau", "69234", "06222/1234");
    ASSERT_TRUE(TTKAEN(true));
    click(106);  // "&Neu": an empty form
    EXPECT_EQ(text(115), QString());
    EXPECT_FALSE(control(win(), 114)->isEnabled());
    EXPECT_TRUE(control(win(), 136)->isEnabled());

    // Postcode autofill: town and area code of an address with that postcode.
    type(123, QStringLiteral("69234"));
    leave(123);
    EXPECT_EQ(text(108), QStringLiteral("Wiesloch"));
    EXPECT_EQ(text(120), QStringLiteral("06222/"));
    EXPECT_EQ(text(121), QStringLiteral("06222/"));

    // Fax entered empty while a new address is typed: the telephone is taken over.
    type(120, QStringLiteral("06222/98765"));
    type(121, QString());
    enter(121);
    EXPECT_EQ(text(121), QStringLiteral("06222/98765"));

    // A sort key already typed is kept when the name is left.
    type(116, QStringLiteral("Eigen"));
    type(115, QStringLiteral("Cäsar"));
    leave(115);
    EXPECT_EQ(text(116), QStringLiteral("Eigen"));

    // Another layout rebuilds the window with the typed texts; a country of the same layout
    // then presets the dialling prefix in the form as it is.
    chooseCountry(QStringLiteral("Österreich"));
    leave(101);
    enter(103);
    EXPECT_EQ(templateName(), "ADREDI_2");
    EXPECT_EQ(text(120), QStringLiteral("06222/98765"));
    QPointer<QWidget> before = win();
    chooseCountry(QStringLiteral("Schweiz"));
    leave(101);
    enter(103);
    EXPECT_EQ(win(), before.data());
    EXPECT_EQ(text(120), QStringLiteral("0041/"));
    EXPECT_EQ(text(121), QStringLiteral("0041/"));
    EXPECT_EQ(text(115), QStringLiteral("Cäsar"));
}

TEST_F(AdrEditWindowTest, DuplicateWarningGreysMatchesAndNotDoubleSaves) {
    saveCore("Anton Bau", "69234", "06222/555-0", "Hauptstraße 1");
    ASSERT_TRUE(TTKAEN(true));
    click(106);
    type(115, QStringLiteral("Berta Handel"));
    leave(115);
    type(123, QStringLiteral("69234"));
    type(119, QStringLiteral("Hauptstr. 1"));
    type(120, QStringLiteral("06222/555-17"));
    type(121, QStringLiteral("0621/1"));
    click(112);

    QPointer<QWidget> w = warning();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Doppelte Adresse entdeckt!"));
    EXPECT_EQ(timeouts().ticksOf("hdoppelt"), 300);
    EXPECT_EQ(text(115, w), QStringLiteral("Anton Bau"));
    EXPECT_EQ(text(119, w), QStringLiteral("Hauptstraße 1"));
    struct Greyed { int id; bool disabled; } greyed[] = {
        {120, true}, {119, true}, {121, false}, {118, false}, {115, false},
    };
    for (const auto& g : greyed) EXPECT_EQ(!control(w, g.id)->isEnabled(), g.disabled) << g.id;
    EXPECT_EQ(records(), 1u);
    EXPECT_EQ(text(115), QStringLiteral("Berta Handel"));  // the input stays

    sendMessage(w, WM_ACTIVATE, 1);
    EXPECT_EQ(appContext().helpId, 1);

    click(112, w);  // "&Nicht doppelt!": the save goes on after this candidate
    EXPECT_FALSE(w);
    EXPECT_FALSE(stored("Adrdoppelt").empty());  // its position is kept
    EXPECT_EQ(warning(), nullptr);
    EXPECT_EQ(records(), 2u);
    EXPECT_EQ(message(), QStringLiteral("Adresse wurde gespeichert!"));
    EXPECT_EQ(G().KUN2, "690002");
    EXPECT_EQ(field(2, "FIRMA"), "Berta Handel");

    // "&Eingabe ändern" closes the warning and keeps what was typed.
    click(106);
    type(115, QStringLiteral("Anton Bau"));
    leave(115);
    type(123, QStringLiteral("69234"));
    click(112);
    ASSERT_TRUE(warning());
    EXPECT_FALSE(control(warning(), 115)->isEnabled());  // name matched
    click(113, warning());
    EXPECT_EQ(warning(), nullptr);
    EXPECT_EQ(text(115), QStringLiteral("Anton Bau"));
    EXPECT_EQ(records(), 2u);
}

TEST_F(AdrEditWindowTest, CallUpShowsTheCandidate) {
    uint32_t anton = saveCore("Anton Bau", "69234", "06222/555-0");
    for (bool windowOpen : {true, false}) {
        ASSERT_TRUE(TTKAEN(true));
        click(106);
        type(115, QStringLiteral("Anders"));
        type(116, QStringLiteral("Anders"));
        type(123, QStringLiteral("69234"));
        type(120, QStringLiteral("06222/555-0"));
        click(112);
        ASSERT_TRUE(warning()) << windowOpen;
        if (!windowOpen) {
            destroyWindow(win());  // the edit window went away meanwhile
            pump();
        }
        click(114, warning());  // "&Aufrufen"
        EXPECT_EQ(warning(), nullptr) << windowOpen;
        ASSERT_TRUE(win()) << windowOpen;
        EXPECT_EQ(text(115), QStringLiteral("Anton Bau")) << windowOpen;
        EXPECT_EQ(win()->windowTitle(), QStringLiteral("Adresse ändern,  Adressnummer: 690001")) << windowOpen;
        EXPECT_EQ(adrEditState().current, anton);
        EXPECT_EQ(G().KUN2, "690001");
        EXPECT_EQ(records(), 1u);
        destroyWindow(win());
        pump();
    }
}

TEST_F(AdrEditWindowTest, NewWithUnsavedDuplicateKeepsTheInput) {
    saveCore("Anton Bau");
    ASSERT_TRUE(TTKAEN(true));
    click(106);
    type(115, QStringLiteral("Anton Bau"));
    leave(115);
    type(123, QStringLiteral("69234"));
    type(122, QStringLiteral("wichtig"));
    click(106);  // saves first: the duplicate stops "&Neu"
    EXPECT_TRUE(warning());
    EXPECT_EQ(text(122), QStringLiteral("wichtig"));
    EXPECT_EQ(records(), 1u);
    click(106);  // asked again: the input is dropped
    EXPECT_EQ(warning(), nullptr);
    EXPECT_EQ(text(122), QString());
    EXPECT_EQ(text(115), QString());
}

TEST_F(AdrEditWindowTest, CountryChangeRebuildsAndKeepsTheTexts) {
    ASSERT_TRUE(TTKAEN(true));
    QPointer<QWidget> first = win();
    type(115, QStringLiteral("Österreicher GmbH"));
    leave(115);
    type(119, QStringLiteral("Ring 4"));
    type(124, QStringLiteral("69221"));
    type(122, QStringLiteral("neu"));
    controlAs<QComboBox>(win(), 102)->setCurrentIndex(3);
    EXPECT_TRUE(control(win(), 124)->isVisibleTo(win()));

    chooseCountry(QStringLiteral("Österreich"));  // no second postcode: other template
    leave(101);
    enter(103);
    EXPECT_FALSE(first);  // the old window is gone
    ASSERT_TRUE(win());
    EXPECT_EQ(templateName(), "ADREDI_2");
    EXPECT_EQ(text(101), QStringLiteral("Österreich"));
    EXPECT_EQ(text(115), QStringLiteral("Österreicher GmbH"));
    EXPECT_EQ(text(116), QStringLiteral("Österreicher GmbH"));
    EXPECT_EQ(text(119), QStringLiteral("Ring 4"));
    EXPECT_EQ(text(122), QStringLiteral("neu"));
    EXPECT_EQ(controlAs<QComboBox>(win(), 102)->currentIndex(), 3);
    EXPECT_FALSE(control(win(), 124)->isVisibleTo(win()));
    EXPECT_EQ(controlAs<QLineEdit>(win(), 123)->maxLength(), 4);

    type(123, QStringLiteral("1010"));
    click(112);
    ASSERT_EQ(records(), 1u);
    EXPECT_EQ(field(1, "LAND"), "Österreich");
    EXPECT_EQ(field(1, "PLZ"), "1010");
    EXPECT_EQ(field(1, "PLZ2"), "");
    EXPECT_EQ(field(1, "BEMERKUNG"), "neu");
    EXPECT_EQ(field(1, "BRANCHE"), "D");

    // A country without postcodes shows the town alone.
    chooseCountry(QStringLiteral("Hongkong"));
    leave(101);
    enter(115);
    EXPECT_EQ(templateName(), "ADREDI_6");
    EXPECT_EQ(text(115), QStringLiteral("Österreicher GmbH"));
    EXPECT_FALSE(control(win(), 123)->isVisibleTo(win()));
}

TEST_F(AdrEditWindowTest, PreviousAndNextWrap) {
    uint32_t anton = saveCore("Anton");
    uint32_t berta = saveCore("Berta");
    uint32_t caesar = saveCore("Cäsar");
    G().KUN2 = "690001";
    ASSERT_TRUE(TTKAEN(true));
    EXPECT_EQ(text(115), QStringLiteral("Anton"));

    int partnerFollows = 0;
    auto* partner = new QWidget;
    subclassWindow(partner, [&](QWidget*, int msg, qintptr wp, qintptr) -> std::optional<qintptr> {
        if (msg == WM_COMMAND && loWord(wp) == 1088) ++partnerFollows;
        return 1;
    });
    WindowRegistry::set("hpartner", partner);

    struct Step { int button; uint32_t record; const char* name; } steps[] = {
        {105, berta, "Berta"}, {105, caesar, "Cäsar"}, {105, anton, "Anton"},  // wraps to the first
        {104, caesar, "Cäsar"},                                                // and back to the last
        {104, berta, "Berta"},
    };
    int n = 0;
    for (const auto& s : steps) {
        click(s.button);
        ++n;
        EXPECT_EQ(adrEditState().current, s.record) << n;
        EXPECT_EQ(text(115), QString::fromUtf8(s.name)) << n;
        EXPECT_EQ(partnerFollows, n);
    }

    // The incremental search goes to the first sort key not below the text.
    type(125, QStringLiteral("Cä"));
    EXPECT_EQ(adrEditState().current, caesar);
    EXPECT_EQ(text(115), QStringLiteral("Cäsar"));
    EXPECT_EQ(partnerFollows, n + 2);  // one search per typed character
    WindowRegistry::clear("hpartner");
    delete partner;

    // The remembered search text comes back with the window, the caret behind it.
    sendMessage(win(), WM_COMMAND, MSG_CLOSE_NOW);
    pump();
    ASSERT_TRUE(TTKAEN(false));
    auto* search = controlAs<QLineEdit>(win(), 125);
    EXPECT_EQ(search->text(), QStringLiteral("Cä"));
    EXPECT_EQ(search->cursorPosition(), 2);
    EXPECT_EQ(win()->focusWidget(), search);
    EXPECT_EQ(text(115), QStringLiteral("Cäsar"));
}

TEST_F(AdrEditWindowTest, DeleteThroughTheConfirmation) {
    saveCore("Anton");
    uint32_t berta = saveCore("Berta");
    saveCore("Cäsar");
    G().KUN2 = "690002";
    ASSERT_TRUE(TTKAEN(true));
    ASSERT_EQ(text(115), QStringLiteral("Berta"));

    click(114);
    QPointer<QWidget> confirm = trivWnd();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("690002 Berta"));
    EXPECT_EQ(text(101, confirm), QStringLiteral("Adresse wirklich löschen?"));
    click(113, confirm);  // "&Nein"
    EXPECT_FALSE(confirm);
    EXPECT_EQ(number(berta), 690002);
    EXPECT_EQ(win()->focusWidget(), control(win(), 113));

    // Berta has a contact person: the open contact-person window is told of the deletion.
    auto& t = data_->kundenst();
    t.goTo(berta);
    ASSERT_TRUE(t.lockRecord(berta));
    t.putNumber("ANZANSPR", 1);
    t.commit();
    t.unlockRecord(berta);
    std::vector<int> partnerCommands;
    auto partner = std::make_unique<QWidget>();
    subclassWindow(partner.get(), [&](QWidget*, int msg, qintptr wp, qintptr) -> std::optional<qintptr> {
        if (msg == WM_COMMAND) partnerCommands.push_back(loWord(wp));
        return 1;
    });
    WindowRegistry::set("hpartner", partner.get());

    click(114);
    confirm = trivWnd();
    ASSERT_TRUE(confirm);
    click(112, confirm);  // "&Ja"
    EXPECT_FALSE(confirm);
    EXPECT_EQ(number(berta), 999999);
    ASSERT_FALSE(partnerCommands.empty());
    EXPECT_EQ(partnerCommands.front(), 1089);
    WindowRegistry::clear("hpartner");
    // The predecessor Anton is shown, then the posted "&<<" goes one further back: the last.
    EXPECT_EQ(text(115), QStringLiteral("Cäsar"));
    EXPECT_EQ(G().KUN2, "690003");

    // The only address gone: the empty new-address form.
    for (int i = 0; i < 2; ++i) {
        click(114);
        ASSERT_TRUE(trivWnd());
        click(112, trivWnd());
    }
    EXPECT_EQ(adrEditState().current, 0u);
    EXPECT_EQ(win()->windowTitle(), QStringLiteral("Neue Adresse anlegen"));
    EXPECT_EQ(text(115), QString());
}

TEST_F(AdrEditWindowTest, TimeoutKeepsTheStateBeendenResetsIt) {
    saveCore("Anton");
    uint32_t berta = saveCore("Berta");
    G().KUN2 = "690001";
    ASSERT_TRUE(TTKAEN(true));
    RESETTIMEOUT("hadredit", 5);
    click(105);  // a command sets the time-out back
    EXPECT_EQ(timeouts().ticksOf("hadredit"), 900);
    ASSERT_EQ(adrEditState().current, berta);
    QPointer<QWidget> w = win();
    w->move(140, 90);
    const QPoint where = w->pos();

    // The time-out (1084): closed, state kept, so the window returns to Berta.
    timeouts().setAll(1);
    timeouts().handle([](const std::string& name) {
        return TimeoutWindow{WindowRegistry::get(name) != nullptr, false};
    });
    pump();
    EXPECT_FALSE(w);
    EXPECT_EQ(win(), nullptr);
    G().KUN2 = "690001";  // another window moved the current address meanwhile
    ASSERT_TRUE(TTKAEN(false));
    EXPECT_EQ(text(115), QStringLiteral("Berta"));
    EXPECT_EQ(win()->pos(), where);

    G().KUN2 = "690001";
    sendMessage(win(), WM_ACTIVATE, 1);  // activation gives the number back to KUN2
    EXPECT_EQ(G().KUN2, "690002");

    // "&Beenden" forgets the record: the next opening starts at KUN2.
    click(113);
    EXPECT_EQ(win(), nullptr);
    G().KUN2 = "690001";
    ASSERT_TRUE(TTKAEN(false));
    EXPECT_EQ(text(115), QStringLiteral("Anton"));

    // The menu while the window is open starts again at KUN2; typing of the old address is not
    // carried into the other one.
    type(122, QStringLiteral("nur bei Anton"));
    G().KUN2 = "690002";
    QPointer<QWidget> old = win();
    ASSERT_TRUE(TTKAEN(true));
    pump();
    EXPECT_FALSE(old);
    EXPECT_EQ(text(115), QStringLiteral("Berta"));
    EXPECT_EQ(text(122), QString());
}

TEST_F(AdrEditWindowTest, NoteAndAdditionalFieldButtons) {
    uint32_t anton = saveCore("Anton");
    std::vector<uint32_t> notes, extras;
    addressNoteHook() = [&](uint32_t r) { notes.push_back(r); };
    additionalFieldsHook() = [&](uint32_t r) { extras.push_back(r); };
    ASSERT_TRUE(TTKAEN(true));  // KUN2 "0": the first address
    ASSERT_EQ(adrEditState().current, anton);
    click(107);
    EXPECT_EQ(notes, std::vector<uint32_t>{anton});

    click(106);
    EXPECT_FALSE(control(win(), 107)->isEnabled());
    control(win(), 107)->setEnabled(true);  // even when pressed: no note without an address
    click(107);
    EXPECT_EQ(message(), QStringLiteral("Adresse muß zuerst vorhanden sein!"));
    EXPECT_EQ(notes.size(), 1u);
    closeMessage();

    click(136);  // "L&etzte": the last address's fields, to be saved as a new one
    EXPECT_EQ(text(115), QStringLiteral("Anton"));
    EXPECT_EQ(win()->windowTitle(), QStringLiteral("Neue Adresse anlegen"));
    EXPECT_EQ(adrEditState().current, 0u);
    EXPECT_TRUE(control(win(), 136)->isEnabled());
    EXPECT_FALSE(control(win(), 114)->isEnabled());

    click(104);
    click(190);
    EXPECT_EQ(extras, std::vector<uint32_t>{anton});
    const std::string defs = db::findFileNoCase(data_->dir(), "ZUSATZDE.DBF");
    ASSERT_FALSE(defs.empty());
    std::filesystem::rename(defs, defs + ".weg");
    click(190);
    EXPECT_EQ(message(), QStringLiteral("Es wurden keine Zusatzfelder definiert\n->General, Generelle Einstellungen"));
    EXPECT_EQ(extras.size(), 1u);

    // A saved note (command 1087) shows in the indicator.
    EXPECT_EQ(text(126), QString());
    auto& t = data_->kundenst();
    t.goTo(anton);
    ASSERT_TRUE(t.lockRecord(anton));
    t.putString("NOTIZ", "Rückruf");
    t.commit();
    t.unlockRecord(anton);
    sendMessage(win(), WM_COMMAND, MSG_NOTE_SAVED);
    EXPECT_EQ(text(126), QStringLiteral("Notiz vorhanden"));
    EXPECT_EQ(text(107), QStringLiteral("Noti&z !"));
}

}  // namespace

// Typing past a field's width stops at the limit and says so at the field; what is saved is
// what the field shows, never a silently shorter text.
TEST_F(AdrEditWindowTest, TypingPastTheWidthIsStoppedVisibly) {
    ASSERT_TRUE(TTKAEN(true));
    click(106);
    struct Case { int id; int limit; } cases[] = {{115, 35}, {116, 35}, {119, 35}, {108, 25}, {122, 50}};
    auto hideTip = [] {
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    };
    for (const auto& c : cases) {
        hideTip();
        const QString typed = QStringLiteral("Unternehmensberatung Kaiser und Partner GmbH & Co. KG Süd");
        type(c.id, typed);
        EXPECT_EQ(text(c.id), typed.left(c.limit)) << c.id;
        EXPECT_TRUE(QToolTip::isVisible()) << c.id;
        EXPECT_EQ(QToolTip::text(), QStringLiteral("Höchstens %1 Zeichen").arg(c.limit)) << c.id;
    }
    // Within the limit no tip appears.
    hideTip();
    type(117, QStringLiteral("Zweigstelle"));
    EXPECT_FALSE(QToolTip::isVisible());
    type(123, QStringLiteral("69234"));
    click(112);
    ASSERT_EQ(records(), 1u);
    EXPECT_EQ(QString::fromStdString(field(1, "FIRMA")), text(115));
    EXPECT_EQ(QString::fromStdString(field(1, "STRASSE")), text(119));
}

// Navigation and closing with typed input ask "Änderungen speichern?"; Ja saves and goes on,
// Nein drops the input and goes on, Abbrechen stays with the input. The time-out never closes
// the window while input is unsaved.
TEST_F(AdrEditWindowTest, UnsavedInputIsAskedForBeforeItIsDropped) {
    const uint32_t anton = saveCore("Anton");
    saveCore("Berta");
    struct Case {
        const char* what;
        int command;  // 0 = the close box
    } triggers[] = {{"<<", 104}, {">>", 105}, {"Beenden", 113}, {"Schließfeld", 0}, {"Letzte", 136}};
    for (const auto& t : triggers) {
        for (SaveAnswer answer : {SaveAnswer::Yes, SaveAnswer::No, SaveAnswer::Cancel}) {
            SCOPED_TRACE(std::string(t.what) + " answer " + std::to_string(int(answer)));
            G().KUN2 = "690001";
            ASSERT_TRUE(TTKAEN(true));
            if (t.command == 136) {  // "L&etzte" is offered while a new address is typed
                click(106);
                type(115, QStringLiteral("Neu"));
                type(116, QStringLiteral("Neu"));
            } else {
                type(122, QStringLiteral("wichtig"));
            }
            saveAnswer_ = answer;
            saveQuestions_.clear();
            const uint32_t count = records();
            if (t.command) click(t.command);
            else win()->close();
            pump();
            ASSERT_EQ(saveQuestions_.size(), 1u);
            if (t.command == 136) {
                EXPECT_EQ(saveQuestions_[0], QStringLiteral("Neue Adresse anlegen"));
                EXPECT_EQ(records(), count + (answer == SaveAnswer::Yes ? 1 : 0));
            } else {
                EXPECT_EQ(saveQuestions_[0], QStringLiteral("Adresse ändern,  Adressnummer: 690001"));
                EXPECT_EQ(field(anton, "BEMERKUNG"), answer == SaveAnswer::Yes ? "wichtig" : "");
            }
            if (answer == SaveAnswer::Cancel) {
                ASSERT_TRUE(win());
                EXPECT_EQ(text(t.command == 136 ? 115 : 122), t.command == 136 ? QStringLiteral("Neu") : QStringLiteral("wichtig"));
                EXPECT_TRUE(adrEditState().changed);
            } else if (t.command == 113 || t.command == 0) {
                EXPECT_EQ(win(), nullptr);
            } else if (t.command == 136) {
                ASSERT_TRUE(win());  // the last address shown (after "Ja": the one just saved)
                EXPECT_FALSE(adrEditState().changed);
            } else {
                ASSERT_TRUE(win());
                EXPECT_NE(adrEditState().current, anton);
                EXPECT_EQ(text(122), QString());
            }
            closeMessage();
            if (win()) {
                saveAnswer_ = SaveAnswer::No;
                click(113);
            }
            ASSERT_EQ(win(), nullptr);
            // The stored remark back to empty for the next case.
            if (field(anton, "BEMERKUNG") != "") {
                G().KUN2 = "690001";
                ASSERT_TRUE(TTKAEN(true));
                type(122, QString());
                click(112);
                closeMessage();
                click(113);
            }
        }
    }

    // The time-out waits while input is unsaved, and asks nothing.
    G().KUN2 = "690001";
    ASSERT_TRUE(TTKAEN(true));
    QPointer<QWidget> w = win();
    type(122, QStringLiteral("wichtig"));
    saveQuestions_.clear();
    timeouts().setAll(1);
    timeouts().handle([](const std::string& name) { return TimeoutWindow{WindowRegistry::get(name) != nullptr, false}; });
    pump();
    ASSERT_TRUE(w);
    EXPECT_TRUE(saveQuestions_.empty());
    EXPECT_EQ(timeouts().ticksOf("hadredit"), 900);
    EXPECT_EQ(text(122), QStringLiteral("wichtig"));
    // Saved, the next time-out closes it.
    click(112);
    closeMessage();
    timeouts().setAll(1);
    timeouts().handle([](const std::string& name) { return TimeoutWindow{WindowRegistry::get(name) != nullptr, false}; });
    pump();
    EXPECT_FALSE(w);
    EXPECT_TRUE(saveQuestions_.empty());
}

// Every input of the form counts, not only the typed name fields: the salutation, the town, the
// country and category combos, the autofill of the postcode. Beenden asks; "Ja" writes it.
TEST_F(AdrEditWindowTest, EveryInputCountsAsAChange) {
    const uint32_t anton = saveCore("Anton");
    saveCore("Bauhof Wiesloch", "69234", "06222/1234");
    struct Case {
        const char* what;
        std::function<void()> input;
        const char* field;  // stored after "Ja"
        std::string stored;
    } cases[] = {
        {"Anrede", [] { type(103, QStringLiteral("Herrn")); }, "ANREDE", "Herrn"},
        {"Ort", [] { type(108, QStringLiteral("Walldorf")); }, "ORT", "Walldorf"},
        {"Branche", [] { controlAs<QComboBox>(win(), 102)->setCurrentIndex(3); }, "BRANCHE", "D"},
        {"Plz-Autofill", [] {
             // Anton's postcode left again: the area code of the other address comes in.
             leave(123);
             EXPECT_EQ(text(120), QStringLiteral("06222/"));
         }, "TELEFON", "06222/"},
        {"Land", [] { chooseCountry(QStringLiteral("Schweiz")); }, "LAND", "Schweiz"},
    };
    for (const auto& c : cases) {
        for (SaveAnswer answer : {SaveAnswer::Cancel, SaveAnswer::No, SaveAnswer::Yes}) {
            SCOPED_TRACE(std::string(c.what) + " answer " + std::to_string(int(answer)));
            G().KUN2 = "690001";
            ASSERT_TRUE(TTKAEN(true));
            const std::string before = field(anton, c.field);
            c.input();
            saveAnswer_ = answer;
            saveQuestions_.clear();
            click(113);
            ASSERT_EQ(saveQuestions_.size(), 1u) << "Beenden asks";
            EXPECT_EQ(bool(win()), answer == SaveAnswer::Cancel);
            EXPECT_EQ(field(anton, c.field), answer == SaveAnswer::Yes ? c.stored : before);
            closeMessage();
            if (win()) {
                saveAnswer_ = SaveAnswer::No;
                click(113);
            }
            ASSERT_FALSE(win());
        }
    }
    // Nothing changed: Beenden closes without a question.
    G().KUN2 = "690001";
    ASSERT_TRUE(TTKAEN(true));
    saveQuestions_.clear();
    click(113);
    EXPECT_TRUE(saveQuestions_.empty());
    EXPECT_FALSE(win());
}

// The fax field prefilled with the area code (by the postcode autofill, or with the phone when
// the fax is entered empty) and saved as it is: no fax number is stored. A number typed on is.
TEST_F(AdrEditWindowTest, FaxHoldingOnlyThePrefillIsStoredEmpty) {
    saveCore("Bauhof Wiesloch", "69234", "06222/1234");
    struct Case {
        const char* fax;  // what the fax field holds at saving; nullptr = as the autofill left it
        const char* stored;
    } cases[] = {{nullptr, ""}, {"06222/", ""}, {" +49 6222/ ", ""}, {"06222/555", "06222/555"}, {"555/12", "555/12"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fax ? c.fax : "autofill");
        ASSERT_TRUE(TTKAEN(true));
        click(106);
        const QString name = QStringLiteral("Kunde ") + QString(QChar('A' + n)) + QStringLiteral("berg");
        ++n;
        type(115, name);
        type(116, name);
        type(123, QStringLiteral("69234"));
        leave(123);
        ASSERT_EQ(text(121), QStringLiteral("06222/"));
        type(120, QStringLiteral("0711/47%1").arg(n));  // another area: no duplicate of the Bauhof
        if (c.fax) type(121, QString::fromUtf8(c.fax));
        click(112);
        ASSERT_EQ(message(), QStringLiteral("Adresse wurde gespeichert!"));
        EXPECT_EQ(field(records(), "TELEFAX"), c.stored);
        EXPECT_EQ(QString::fromStdString(field(records(), "TELEFON")), QStringLiteral("0711/47%1").arg(n));
        closeMessage();
        saveAnswer_ = SaveAnswer::No;
        click(113);
    }
}

// "&Aufrufen" in the duplicate warning asks before the typed input gives way to the candidate.
TEST_F(AdrEditWindowTest, CallUpAsksBeforeDroppingTheInput) {
    saveCore("Anton Bau", "69234", "06222/555-0");
    for (SaveAnswer answer : {SaveAnswer::Cancel, SaveAnswer::Yes, SaveAnswer::No}) {
        SCOPED_TRACE(int(answer));
        ASSERT_TRUE(TTKAEN(true));
        click(106);
        type(115, QStringLiteral("Anders"));
        type(116, QStringLiteral("Anders"));
        type(123, QStringLiteral("69234"));
        type(120, QStringLiteral("06222/555-0"));
        click(112);
        ASSERT_TRUE(warning());
        saveAnswer_ = answer;
        saveQuestions_.clear();
        click(114, warning());
        EXPECT_EQ(saveQuestions_.size(), 1u);
        EXPECT_EQ(records(), 1u);  // "Ja" saves, and the duplicate check stops it again
        EXPECT_EQ(bool(warning()), answer == SaveAnswer::Yes);
        EXPECT_EQ(text(115), answer == SaveAnswer::No ? QStringLiteral("Anton Bau") : QStringLiteral("Anders"));
        if (QWidget* d = warning()) destroyWindow(d);
        saveAnswer_ = SaveAnswer::No;
        destroyWindow(win());
        pump();
    }
}
