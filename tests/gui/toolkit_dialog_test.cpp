/*
 * Drives dialogs built from registered templates with real messages, key events and hand-made
 * timer ticks, then checks controls, stored profile entries, recorded message boxes and
 * notifications. The fixture registers the templates before a test body runs, and make() builds a
 * "tk_basic" dialog, optionally with a message handler that can watch or answer messages. Closing
 * has two stages: destroyDialog() or destroyWindow() takes the dialog out of use at once, while
 * the object lives on until a flush deletes it. Tests therefore hold dialogs in QPointer and flush
 * before checking that one is gone. Shared state such as appContext().mainWindow and the seek
 * clock points at locals here and has to be reset before they go out of scope.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "base/texts.h"
#include "toolkit_util.h"
#include "ui/gui/dialog.h"
#include "ui/gui/windows.h"
#include "ui/seek.h"
#include "ui/winpos.h"

using namespace vd;
using namespace vd::ui;
using vd::ui::test::ToolkitTest;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A small dialog placed by position: edit 101, list 102, combo 103, OK 1, Cancel 2.
void registerTestTemplates() {
    // SetUp calls this before every test, so the static flag lets the first call register the
    // templates and turns the later ones into no-ops.
    static bool done = false;
    if (done) return;
    done = true;
    registerTemplate("tk_basic", [](Dialog& d) {
        d.setWindowTitle("Test");
        makeControl<QLineEdit>(&d, 101)->setGeometry(10, 10, 380, 24);
        auto* l = makeControl<QListWidget>(&d, 102);
        l->setGeometry(10, 40, 200, 150);
        l->addItems({"Adler", "Maier", "Meyer", "Müller", "Schulz"});
        auto* c = makeControl<QComboBox>(&d, 103);
        c->setGeometry(220, 40, 170, 24);
        c->addItems({"Berlin", "Bonn", "Köln"});
        makeControl<QPushButton>(&d, 1, QString("OK"))->setGeometry(10, 260, 80, 26);
        makeControl<QPushButton>(&d, 2, QString("Abbrechen"))->setGeometry(300, 260, 90, 26);
        // The resize test counts from this size: the edit ends at x 390 of 400 and the buttons at
        // y 286 of 300, so both lie near the edge they are expected to follow.
        d.resize(400, 300);
    });
    // Two kinds of id clash in one template: 105 is given twice, and two labels come with -1 and
    // so bring no id of their own. DuplicateIdMessage expects one message box for each kind.
    registerTemplate("tk_dup", [](Dialog& d) {
        makeControl<QLabel>(&d, 105, QString("a"));
        makeControl<QLabel>(&d, 106, QString("b"));
        makeControl<QLabel>(&d, 105, QString("c"));
        makeControl<QLabel>(&d, -1, QString("d"));
        makeControl<QLabel>(&d, -1, QString("e"));
    });
}

class DialogTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        registerTestTemplates();
    }
    // ASSERT_ macros need a void function, so a failed creation is recorded with EXPECT_NE and
    // null is still returned. Tests that want to stop there assert on the result themselves.
    Dialog* make(MessageHandler h = {}) {
        Dialog* d = Dialog::create("tk_basic", nullptr, std::move(h), false);
        EXPECT_NE(d, nullptr);
        return d;
    }
};

TEST_F(DialogTest, CreatedByTemplateNameWithIds) {
    QPointer<Dialog> d = make();
    ASSERT_TRUE(d);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(control(d, 101)));
    EXPECT_TRUE(qobject_cast<QListWidget*>(control(d, 102)));
    EXPECT_TRUE(qobject_cast<QComboBox*>(control(d, 103)));
    EXPECT_EQ(control(d, 999), nullptr);
    EXPECT_EQ(d->Get_cDlgName(), "tk_basic");
    EXPECT_EQ(d->iniEntry(), "tk_basic");
    EXPECT_TRUE(boxes_.empty());
    // Clicking a control sends its command with the id.
    std::vector<int> cmds;
    // The low word of w carries the control id. Returning nullopt gives no answer to the message,
    // so this handler merely records.
    d->setHandler([&](QWidget*, int msg, qintptr w, qintptr) -> std::optional<qintptr> {
        if (msg == WM_COMMAND) cmds.push_back(loWord(w));
        return std::nullopt;
    });
    d->Show();
    QTest::mouseClick(controlAs<QPushButton>(d, 1), Qt::LeftButton);
    EXPECT_EQ(cmds, std::vector<int>{1});
    d->destroyDialog();
}

TEST_F(DialogTest, MissingTemplateMessage) {
    // A template name that is not registered gives null plus one message box whose text ends in
    // the requested name.
    Dialog* d = Dialog::create("tk_gibt_es_nicht", nullptr);
    EXPECT_EQ(d, nullptr);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, qs(_T2(208)));
    EXPECT_EQ(boxes_[0].text, qs(_T2(212)) + "tk_gibt_es_nicht");
    EXPECT_FALSE(boxes_[0].text.isEmpty());
}

TEST_F(DialogTest, DuplicateIdMessage) {
    QPointer<Dialog> d = Dialog::create("tk_dup", nullptr, {}, false);
    ASSERT_TRUE(d);
    // Fatal on purpose: the checks below index both boxes.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text, qs(_T2(209)) + "105");
    EXPECT_EQ(boxes_[0].icon, MsgIcon::Warning);
    // 105 and 106 are in use when the number for a -1 label is looked for, so the message names
    // 107, the next free one.
    EXPECT_EQ(boxes_[1].text, qs(_T2(207)) + "107");  // 106 is taken
    EXPECT_EQ(boxes_[1].icon, MsgIcon::Critical);
    d->destroyDialog();
}

TEST_F(DialogTest, CloseCommandsAndNoCancel) {
    // Each row closes a fresh dialog in one way and says whether it should be gone afterwards.
    // With noCancel set, the same three ways (command 2, Esc, close box) must leave it open.
    struct Case { const char* name; bool noCancel; std::function<void(Dialog*)> act; bool closed; };
    const Case cases[] = {
        {"command 2", false, [](Dialog* d) { sendMessage(d, WM_COMMAND, IDCANCEL); }, true},
        {"command 3", false, [](Dialog* d) { sendMessage(d, WM_COMMAND, IDABORT); }, true},
        {"command 1 stays", false, [](Dialog* d) { sendMessage(d, WM_COMMAND, IDOK); }, false},
        {"Esc", false, [](Dialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, true},
        {"close box", false, [](Dialog* d) { d->close(); }, true},
        {"command 2 with lNoCancel", true, [](Dialog* d) { sendMessage(d, WM_COMMAND, IDCANCEL); }, false},
        {"Esc with lNoCancel", true, [](Dialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"close box with lNoCancel", true, [](Dialog* d) { d->close(); }, false},
    };
    for (const auto& c : cases) {
        QPointer<Dialog> d = make();
        d->_Set_lNoCancel(c.noCancel);
        d->Show();
        // The registered name is a second witness: it has to vanish together with the dialog and
        // stay when the dialog stays.
        WindowRegistry::set("htktest", d);
        c.act(d);
        // Closing defers the deletion, so without this flush the QPointer would still be set for
        // the cases that did close.
        flushDeletes();
        EXPECT_EQ(d.isNull(), c.closed) << c.name;
        EXPECT_EQ(WindowRegistry::get("htktest") == nullptr, c.closed) << c.name;
        // A dialog that refused to close is released here, with the cancel lock taken off first,
        // so that the next row starts with the name "htktest" free again.
        if (d) {
            d->_Set_lNoCancel(false);
            d->destroyDialog();
            flushDeletes();
        }
        EXPECT_EQ(WindowRegistry::get("htktest"), nullptr) << c.name;
    }
}

TEST_F(DialogTest, PositionStoredAndRestored) {
    QWidget owner;
    owner.setGeometry(40, 50, 600, 500);
    owner.show();
    // The context now holds the address of a local widget; it is set back to nullptr at the end of
    // the test, before owner is destroyed.
    appContext().mainWindow = &owner;
    // Taken after show() and from the frame, not the client area, because dialogs without a usable
    // stored position are expected at the outer corner.
    const QPoint corner = owner.frameGeometry().topLeft();
    struct Case { const char* name; long long stored; QPoint expect; };
    // A stored position counts as a whole: one bad coordinate discards both, so (0, 90) and (120,
    // -4) both end at the owner's corner, not at a mix of the two.
    const Case cases[] = {
        {"stored position applied", packXY(120, 90), {120, 90}},
        {"nothing stored: owner's corner", -1, corner},
        {"x zero not applied", packXY(0, 90), corner},
        {"y negative not applied", packXY(120, -4), corner},
    };
    for (const auto& c : cases) {
        // A negative number in the table stands for "no entry": the writer then gets an empty
        // optional in place of a text.
        WRITEPVPROFSTRING("Fenster", "tk_basic",
                          c.stored < 0 ? std::optional<std::string_view>()
                                       : std::optional<std::string_view>(std::to_string(c.stored)),
                          iniFile_);
        // The profile entry must be written before this call, since the position is already
        // expected on the dialog when make() returns.
        QPointer<Dialog> d = make();
        EXPECT_EQ(d->pos(), c.expect) << c.name;
        d->setSaveWnd(false);
        d->destroyDialog();
        flushDeletes();
    }
    // Destroying saves the position once.
    QPointer<Dialog> d = make();
    d->move(210, 130);
    d->destroyDialog();
    // Read before the flush, which shows that destroyDialog() itself writes the entry and not the
    // later deletion of the object.
    EXPECT_EQ(stored("tk_basic"), std::to_string(packXY(210, 130)));
    flushDeletes();
    appContext().mainWindow = nullptr;
}

TEST_F(DialogTest, SizeStoredOnlyForResizableDialogs) {
    QPointer<Dialog> d = make();
    // The size entry depends on this flag at the time of destruction: set, it stores 450 x 320;
    // not set, as for the second dialog below, it writes 0.
    d->setResizable(true);
    d->move(100, 100);
    d->resize(450, 320);
    d->destroyDialog();
    flushDeletes();
    EXPECT_EQ(stored("tk_basic_SIZE"), std::to_string(packXY(450, 320)));
    // The second dialog is never made resizable, yet it takes the stored size on creation. Its own
    // destruction then clears the entry, so a third one would not find 450 x 320.
    d = make();
    EXPECT_EQ(d->size(), QSize(450, 320)) << "stored size applied";
    d->destroyDialog();  // not resizable: the stored size is reset to 0
    flushDeletes();
    EXPECT_EQ(stored("tk_basic_SIZE"), "0");
}

TEST_F(DialogTest, ResizableChildrenFollow) {
    QPointer<Dialog> d = make();
    d->setResizable(true);
    d->Show();
    QWidget* edit = control(d, 101);
    QWidget* ok = control(d, 1);
    QWidget* list = control(d, 102);
    // Copies taken before the resize; they are the base for the expected shifts.
    const QRect e0 = edit->geometry(), o0 = ok->geometry(), l0 = list->geometry();
    // From 400 x 300 to 500 x 380 is 100 wider and 80 higher. The edit grows from 380 to 480 wide,
    // the OK button moves from y 260 to y 340, and the list keeps its 200 x 150.
    d->resize(500, 380);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->geometry(), e0.adjusted(0, 0, 100, 0)) << "right edge near the width grows";
    EXPECT_EQ(ok->geometry(), o0.translated(0, 80)) << "low button moves down";
    EXPECT_EQ(list->geometry(), l0) << "list boxes stay";
    d->destroyDialog();
}

TEST_F(DialogTest, HiddenControlsHideAndShowAgain) {
    QPointer<Dialog> d = make();
    // Children of a hidden window report isVisible() as false whatever their own state, so the
    // dialog has to be on screen for the checks to mean anything.
    d->Show();
    d->_Set_aHiddenCtrls({101, 102});
    EXPECT_FALSE(control(d, 101)->isVisible());
    EXPECT_FALSE(control(d, 102)->isVisible());
    // The new list replaces the old one: 101 is missing from it and comes back, 102 stays hidden.
    // 999 has no control; it remains in the list that the getter returns and leaves an entry in
    // the error log.
    d->_Set_aHiddenCtrls({102, 999});
    EXPECT_TRUE(control(d, 101)->isVisible()) << "no longer listed: shown again";
    EXPECT_FALSE(control(d, 102)->isVisible());
    EXPECT_EQ(d->Get_aHiddenCtrls(), (std::vector<int>{102, 999}));
    const std::string log = errorLog();
    EXPECT_NE(log.find(_T2(222)), std::string::npos) << log;
    EXPECT_NE(log.find("tk_basic 999"), std::string::npos) << log;
    d->destroyDialog();
}

TEST_F(DialogTest, ActivationSetsActiveDialogAndHelpId) {
    QPointer<Dialog> a = make();
    QPointer<Dialog> b = make();
    a->_Set_nKontextID(17);
    // Pairs of tab id and help id. The current tab picks the pair: 1250 gives 31, and before a tab
    // is chosen the first pair supplies 30.
    b->_Set_aKontextID({{1150, 30}, {1250, 31}});
    EXPECT_EQ(b->nKontextID(), 30) << "no tab yet: first pair";
    b->setCurrentTab(1250);
    EXPECT_EQ(b->nKontextID(), 31);
    // Activation publishes the dialog and its help id in the application context. Setting a help
    // id on the active dialog changes the published one too.
    sendMessage(a, WM_ACTIVATE, 1);
    EXPECT_EQ(appContext().activeDialog, a.data());
    EXPECT_EQ(appContext().helpId, 17);
    a->_Set_nKontextID(18);  // active: takes effect at once
    EXPECT_EQ(appContext().helpId, 18);
    sendMessage(a, WM_ACTIVATE, 0);
    // Dialog b becomes active with tab 1250 current, so the context receives 31 and not the 30 of
    // its first pair.
    sendMessage(b, WM_ACTIVATE, 1);
    EXPECT_EQ(appContext().activeDialog, b.data());
    EXPECT_EQ(appContext().helpId, 31);
    // Destroying the active dialog clears both context fields straight away; no flush is needed
    // before the checks.
    b->destroyDialog();
    EXPECT_EQ(appContext().activeDialog, nullptr);
    EXPECT_EQ(appContext().helpId, 0);
    a->destroyDialog();
}

TEST_F(DialogTest, ListSeekFirstLetterRuleWithDrivenClock) {
    double now = 100;
    // The clock belongs to the class, not to this dialog, and the lambda refers to the local
    // variable now. It has to be removed before the test returns.
    Dialog::setSeekClock([&] { return now; });
    std::vector<int> notes;
    QPointer<Dialog> d = make([&](QWidget*, int msg, qintptr w, qintptr) -> std::optional<qintptr> {
        // For list notifications the low word of w is the control id and the high word the
        // notification code.
        if (msg == WM_COMMAND && loWord(w) == 102) notes.push_back(hiWord(w));
        return std::nullopt;
    });
    ASSERT_TRUE(d->ListSeek(102));
    auto* list = controlAs<QListWidget>(d, 102);
    // Lets the pause after the last key run out by ticks, so the next key starts a new search and
    // does not extend the typed text.
    auto runOut = [&] { for (int i = 0; i < 100; ++i) d->seekTick(102); };
    struct Step { char key; double gap; bool reset; QString expect; };
    // Traced with the clock: m at 100 finds Maier, e at 100.2 extends the search to "me" and finds
    // Meyer. After a run-out, m at 104.2 goes on below Meyer to Müller, and m at 108.2 finds
    // nothing further down and wraps to Maier. Gaps of 1.0 count as quick, so s at 109.2 and m at
    // 110.2 search from the top.
    const Step steps[] = {
        {'m', 0, false, "Maier"},
        {'e', 0.2, false, "Meyer"},    // quick: narrows from the top
        {'m', 4.0, true, "Müller"},    // slow: continues after the current entry
        {'m', 4.0, true, "Maier"},     // wraps to the top
        {'s', 1.0, true, "Schulz"},
        {'m', 1.0, true, "Maier"},     // quick new start: from the top
    };
    for (const auto& s : steps) {
        if (s.reset) runOut();
        now += s.gap;
        QTest::keyClick(list, s.key);
        ASSERT_TRUE(list->currentItem());
        EXPECT_EQ(list->currentItem()->text(), s.expect) << s.key << " +" << s.gap;
    }
    // Every step lands on another entry than the one before, so six steps must give exactly six
    // selection notifications.
    EXPECT_EQ(notes.size(), std::size(steps));
    for (int n : notes) EXPECT_EQ(n, LBN_SELCHANGE);
    Dialog::setSeekClock(nullptr);
    d->destroyDialog();
}

TEST_F(DialogTest, SeekSetupErrors) {
    QPointer<Dialog> d = make();
    // Each wrong setup must return false and show exactly one box. The combo 103 is not editable
    // and so has no edit child; the last row uses a valid edit with an empty block, leaving the
    // block as the sole reason to refuse.
    struct Case { std::function<bool()> call; QString text; };
    const Case cases[] = {
        {[&] { return d->ListSeek(999); }, "Listseek-Element 999 not found!"},
        {[&] { return d->ListSeek(101); }, "Seek-Element 101 must be Combobox or Listbox! (QLineEdit)"},
        {[&] { return d->SeekControl(102, [](const QString&, int, int) {}); },
         "Seek-Element 102 is not an Editelement! (QListWidget)"},
        {[&] { return d->SeekControl(103, [](const QString&, int, int) {}); },
         "Seek-Combobox 103 has not an Edit-Child!"},
        {[&] { return d->SeekControl(101, SeekBlock()); }, "Seek-Block for Id101 missing!"},
    };
    for (const auto& c : cases) {
        // Emptied per row, otherwise boxes of earlier rows would count towards the expected one.
        boxes_.clear();
        EXPECT_FALSE(c.call());
        ASSERT_EQ(boxes_.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(boxes_[0].text, c.text);
        EXPECT_EQ(boxes_[0].title, "Error");
    }
    d->destroyDialog();
}

TEST_F(DialogTest, EditSeekCallsBlockAfterWaitTime) {
    SETSEEKWAITTIME(0.3);
    QPointer<Dialog> d = make();
    struct Call { QString text; int id; int key; };
    std::vector<Call> calls;
    ASSERT_TRUE(d->SeekControl(101, [&](const QString& t, int id, int key) {
        calls.push_back({t, id, key});
    }));
    auto* edit = controlAs<QLineEdit>(d, 101);
    d->Show();
    edit->setFocus();
    // Umlauts one key event at a time.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_M, QString("M"), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_Udiaeresis, QString("ü"), Qt::NoModifier);
    EXPECT_EQ(edit->text(), "Mü");
    // With a wait time of 0.3, four ticks are still too short and the fifth runs the block. Both
    // keys were typed before the first tick, so they share a single call with the full text.
    for (int i = 0; i < 4; ++i) d->seekTick(101);
    EXPECT_TRUE(calls.empty()) << "not before the wait time";
    d->seekTick(101);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Mü");
    EXPECT_EQ(calls[0].id, 101);
    // The countdown is not rearmed by its own call; further ticks stay silent until another key
    // arrives.
    for (int i = 0; i < 10; ++i) d->seekTick(101);
    EXPECT_EQ(calls.size(), 1u) << "once per pause";
    // A function key is swallowed and starts nothing.
    QTest::keyClick(edit, Qt::Key_F5);
    for (int i = 0; i < 10; ++i) d->seekTick(101);
    EXPECT_EQ(calls.size(), 1u);
    // 4088 runs it at once with key 0; ValidateSeek with -1.
    sendMessage(edit, MSG_EDIT_SEEK_NOW);
    // Both direct ways skip the waiting, so calls grows from one to three without a tick, and the
    // key value tells them apart.
    d->ValidateSeek({101});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].key, 0);
    EXPECT_EQ(calls[2].key, -1);
    // A read-only edit is not handled.
    edit->setReadOnly(true);
    QTest::keyClick(edit, Qt::Key_A);
    for (int i = 0; i < 10; ++i) d->seekTick(101);
    EXPECT_EQ(calls.size(), 3u);
    d->destroyDialog();
}

TEST_F(DialogTest, ListAndComboHelpers) {
    QPointer<Dialog> d = make();
    auto* list = controlAs<QListWidget>(d, 102);
    // Without an index the helpers work on the selection. With none, reading gives an empty text
    // and removing gives -1 and leaves the list alone.
    EXPECT_EQ(GETLBTEXT(d, 102), "") << "nothing selected";
    EXPECT_EQ(REMOVELBTEXT(d, 102), -1);
    EXPECT_EQ(list->count(), 5);
    struct Case { int index; QString text; };
    // Five entries have the indexes 0 to 4, so 5 is the first one past the end and yields an empty
    // text.
    const Case cases[] = {{0, "Adler"}, {3, "Müller"}, {5, ""}, {-7, ""}};
    for (const auto& c : cases)
        if (c.index >= 0) EXPECT_EQ(GETLBTEXT(d, 102, c.index), c.text) << c.index;
    list->setCurrentRow(2);
    EXPECT_EQ(GETLBTEXT(d, 102), "Meyer");
    // The result is the number of entries left: Meyer goes, 5 becomes 4, and Müller moves up from
    // index 3 to 2.
    EXPECT_EQ(REMOVELBTEXT(d, 102), 4);
    EXPECT_EQ(GETLBTEXT(d, 102, 2), "Müller");
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    // Drops what the single selection left behind, so that the result holds just the two rows
    // selected next.
    list->clearSelection();
    list->item(0)->setSelected(true);
    list->item(3)->setSelected(true);
    EXPECT_EQ(LBGETSELITEMS(d, 102), (std::vector<int>{0, 3}));
    // The comparison ignores case and accepts the beginning of an entry: "mü" meets Müller. Meyer
    // was removed above and is no longer found.
    EXPECT_TRUE(LBCHECKIFDOUBLE("mü", list));
    EXPECT_FALSE(LBCHECKIFDOUBLE("Meyer", list));
    EXPECT_EQ(GETCBTEXT(d, 103), "Berlin");
    EXPECT_EQ(GETCBTEXT(d, 103, 2), "Köln");
    // Removing Berlin leaves 2 entries, and the selection passes to Bonn, as the next line shows.
    EXPECT_EQ(REMOVECBTEXT(d, 103, 0), 2);
    EXPECT_EQ(GETCBTEXT(d, 103), "Bonn");
    CLEARLB(list);
    EXPECT_EQ(list->count(), 0);
    // Both kinds of slash end the path part, and blanks around the remaining name are cut off.
    EXPECT_EQ(GETFILENAME("C:\\daten\\adr\\ kunden.dbf "), "kunden.dbf");
    EXPECT_EQ(GETFILENAME("/home/x/notiz.txt"), "notiz.txt");
    d->destroyDialog();
}

TEST_F(DialogTest, SendIsImmediatePostIsQueued) {
    std::vector<int> got;
    QPointer<Dialog> d = make([&](QWidget*, int msg, qintptr w, qintptr l) -> std::optional<qintptr> {
        if (msg == MSG_1088) {
            // The sum shows which message arrived: 1 + 2 gives 3 for the sent one, 10 + 20 gives
            // 30 for the posted one.
            got.push_back(int(w + l));
            // A returned value answers the message and becomes the result of sendMessage.
            return 42;
        }
        return std::nullopt;
    });
    EXPECT_EQ(sendMessage(d, MSG_1088, 1, 2), 42);
    EXPECT_EQ(got, std::vector<int>{3});
    EXPECT_TRUE(postMessage(d, MSG_1088, 10, 20));
    EXPECT_EQ(got.size(), 1u) << "not yet";
    QCoreApplication::processEvents();
    EXPECT_EQ(got, (std::vector<int>{3, 30}));
    // A post to a window destroyed before delivery is dropped.
    postMessage(d, MSG_1088, 100, 0);
    // The post is still queued here. Had it been delivered, got would have a third element, 100.
    d->destroyDialog();
    flushDeletes();
    EXPECT_EQ(got.size(), 2u);
    // A null window is allowed in both calls: sending gives 0, posting reports false.
    EXPECT_EQ(sendMessage(nullptr, MSG_1088), 0);
    EXPECT_FALSE(postMessage(nullptr, MSG_1088));
}

TEST_F(DialogTest, WindowRegistryByName) {
    QPointer<Dialog> d = make();
    WindowRegistry::set("HVDINFO", d);
    // Names are compared without regard to case, and nameOf returns the lower-case form.
    EXPECT_EQ(WindowRegistry::get("hvdinfo"), d.data());
    EXPECT_EQ(WindowRegistry::nameOf(d), "hvdinfo");
    auto* w = new QWidget;
    WindowRegistry::set("hplain", w);
    delete w;
    EXPECT_EQ(WindowRegistry::get("hplain"), nullptr) << "destruction clears";
    // Unlike the plain widget above, this dialog still awaits its deletion when the name is looked
    // up, so destroyWindow itself must remove the name.
    destroyWindow(d);
    EXPECT_EQ(WindowRegistry::get("hvdinfo"), nullptr) << "cleared at once";
}


TEST_F(DialogTest, FlushDeletesDestroyedDialogsButNotOneStillInItsHandler) {
    // Closed from outside: gone at the next flush, without the event loop.
    QPointer<Dialog> outside = make();
    auto* plain = new QWidget;
    QPointer<QWidget> plainGuard(plain);
    destroyWindow(outside);
    destroyWindow(plain);
    // Still there after destroyWindow: the deletion is only scheduled, for dialogs and plain
    // widgets alike.
    ASSERT_TRUE(outside);
    flushDestroyedWindows();
    EXPECT_FALSE(outside);
    EXPECT_FALSE(plainGuard);

    // A dialog that closes itself and then pumps keeps existing until its handler is done.
    QPointer<Dialog> self;
    QPointer<Dialog> other = make();
    bool aliveAfterPump = false;
    bool otherGoneInPump = false;
    // The handler captures self by reference because the pointer is assigned only after make()
    // returns. Messages other than MSG_1088 leave before self is touched.
    self = make([&](QWidget* w, int msg, qintptr, qintptr) -> std::optional<qintptr> {
        if (msg != MSG_1088) return std::nullopt;
        destroyWindow(other);
        static_cast<Dialog*>(w)->destroyDialog();
        // The flush runs inside the handler of self. Deleting self now would destroy the function
        // being executed, so it is passed over, while other has no handler running and goes.
        flushDestroyedWindows();
        aliveAfterPump = !self.isNull() && !self->isVisible();
        otherGoneInPump = other.isNull();
        return 1;
    });
    sendMessage(self, MSG_1088);
    EXPECT_TRUE(aliveAfterPump);
    EXPECT_TRUE(otherGoneInPump) << "another dialog closed by the handler goes at once";
    ASSERT_TRUE(self);
    // The handler has returned by now, so the same flush that skipped the dialog before may delete
    // it.
    flushDestroyedWindows();
    EXPECT_FALSE(self);
}

}  // namespace
