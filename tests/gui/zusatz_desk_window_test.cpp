// The additional-field windows, the settings window and the desk tools offscreen: values saved
// through their masks, a refused save without an address, definitions corrected, settings keys
// written, sounds off or falling back, attachments dropped on a list for its own address and
// opened only through the desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QUrl>

#include <fstream>
#include <memory>

#include "address/addr_test_fixture.h"
#include "address/anhang.h"
#include "address/gui/zusatz.h"
#include "address/zusatz.h"
#include "app/globals.h"
#include "app/timeouts.h"
#include "base/settings.h"
#include "ui/gui/desktop.h"
#include "ui/gui/trivmsg.h"
#include "toolkit_util.h"
#include "ui/gui/maskedit.h"

using namespace vd;
using namespace vd::ui;
using addrtest::DataDir;

namespace {

// dir_ and boxes_ are not declared here and come from ToolkitTest. Each test starts with two saved
// addresses, whose record numbers stand in records_ in the order of the names, so records_[0] is
// "Erste Zusatz GmbH".
class ZusatzWindowTest : public test::ToolkitTest {
protected:
    void SetUp() override {
        // The base runs first because the ini path below is built from dir_. DEFPFAD and INIDATEI
        // have to be set before the first save or window, as both work on these globals.
        ToolkitTest::SetUp();
        data_ = std::make_unique<DataDir>();
        G().DEFPFAD = data_->dir();
        G().INIDATEI = dir_.filePath("vd.ini").toStdString();
        timeouts().clear();
        for (const char* name : {"Erste Zusatz GmbH", "Zweite Zusatz AG"}) {
            auto r = addr::saveAddress(addrtest::input(name), 0);
            ASSERT_EQ(r.kind, addr::SaveResult::Kind::Saved);
            records_.push_back(r.record);
        }
    }
    // The order matters: windows go first, while their tables still exist, then the data
    // directory, and the base last. The timeouts are cleared here as well as in SetUp so that no
    // entry reaches the next test.
    void TearDown() override {
        for (const char* n : {"trivwnd", "hadrzusatz", "hadr_zusatz", "heinstell"})
            if (QWidget* w = WindowRegistry::get(n)) destroyWindow(w);
        pump();
        urlOpener() = savedOpener_;
        timeouts().clear();
        data_.reset();
        ToolkitTest::TearDown();
    }
    // Taken when the fixture is constructed, before a test body can replace the opener. TearDown
    // must put it back, because the attachment test installs a lambda that refers to a local
    // vector of that test.
    std::function<bool(const QUrl&)> savedOpener_ = urlOpener();
    // Events are processed on both sides of the flush: the first pass lets pending closes happen,
    // the second handles what the flush itself posts.
    static void pump() {
        QCoreApplication::processEvents();
        flushDestroyedWindows();
        QCoreApplication::processEvents();
    }
    static void command(QWidget* w, int id) { sendMessage(w, WM_COMMAND, id); }
    static QString message() { return trivWnd() ? dlgItemText(trivWnd(), 101) : QString(); }
    std::string ini(const char* section, const char* key) { return GETPVPROFSTRING(section, key, "<none>", G().INIDATEI); }

    std::unique_ptr<DataDir> data_;
    std::vector<uint32_t> records_;
};

}  // namespace

// Input controls are 1200 + n and their labels 1210 + n for field n, while definitions and loaded
// values count from 0. Control 1203 is therefore v[2], and label 1211 belongs to d.fields[0].
TEST_F(ZusatzWindowTest, ValuesThroughTheirMasks) {
    // Field 1 numeric 10/2, field 2 a date.
    auto d = addr::loadDefinitions();
    d.fields[0] = {"Umsatz", 'N', 10, 2};
    d.fields[1] = {"Termin", 'D', 10, 0};
    addr::saveDefinitions(d.fields);
    QWidget* w = ADRZUSATZ(records_[0]);
    ASSERT_TRUE(w);
    EXPECT_EQ(dlgItemText(w, 1211), QStringLiteral("Umsatz"));
    // The width of 10 counts every character of the picture: two decimals and the point take 3,
    // the remaining 7 hold six digits and one group separator.
    EXPECT_EQ(controlAs<MaskedEdit>(w, 1201)->core().picture(), "@E 999,999.99");
    controlAs<MaskedEdit>(w, 1201)->setFieldText(QStringLiteral("1234,5"));
    controlAs<MaskedEdit>(w, 1202)->setFieldText(QStringLiteral("24.12.2026"));
    setDlgItemText(w, 1203, QStringLiteral("Text"));
    command(w, 112);
    EXPECT_EQ(message(), QStringLiteral("Zusatzdaten wurden gespeichert"));
    auto v = addr::loadValues(addr::numberText(records_[0]));
    EXPECT_EQ(addr::valuePresent(&d.fields[0], v[0]), true);
    EXPECT_EQ(v[1], "24.12.2026");
    EXPECT_EQ(v[2], "Text");
    // Opening for another address switches the open window.
    EXPECT_EQ(ADRZUSATZ(records_[1]), w);
    EXPECT_TRUE(dlgItemText(w, 1101).contains(QStringLiteral("Zweite Zusatz AG")));
    // The third field must be empty, otherwise "Text" of the first address would be saved under
    // the second one.
    EXPECT_EQ(dlgItemText(w, 1203), QString());
    // The address is deleted meanwhile: nothing is saved, and the message says so.
    ASSERT_EQ(addr::deleteAddress(records_[1], {}).kind, addr::DeleteResult::Kind::Deleted);
    setDlgItemText(w, 1203, QStringLiteral("verloren"));
    command(w, 112);
    EXPECT_EQ(message(), QStringLiteral("Adresse muß zuerst vorhanden sein!"));
    // The message alone would not prove the refusal, so the stored value is read back too.
    EXPECT_EQ(addr::loadValues(addr::numberText(records_[1]))[2], "");
    // The pieces the address views use for their tab.
    QWidget view;
    // A bare widget with the same control numbers is enough: INITZUSATZ writes the labels and
    // FILLZUSATZ the values, both finding the controls by id.
    for (int n = 1; n <= 9; ++n) {
        makeControl<QLineEdit>(&view, 1200 + n);
        makeControl<QLineEdit>(&view, 1210 + n);
    }
    INITZUSATZ(&view);
    EXPECT_EQ(dlgItemText(&view, 1212), QStringLiteral("Termin"));
    ASSERT_TRUE(FILLZUSATZ(addr::numberText(records_[0]), &view));
    EXPECT_EQ(dlgItemText(&view, 1203), QStringLiteral("Text"));
    // No window for an unsaved address.
    EXPECT_EQ(ADRZUSATZ(0), nullptr);
}

// Values typed into the additional-field window are not dropped: Beenden, the close box and a
// switch to another address ask "Änderungen speichern?"; "Ja" writes them, "Abbrechen" keeps
// them; an impossible date in a date field is not written at all.
TEST_F(ZusatzWindowTest, TypedValuesAreAskedForBeforeTheyAreDropped) {
    auto d = addr::loadDefinitions();
    d.fields[1] = {"Termin", 'D', 10, 0};
    addr::saveDefinitions(d.fields);
    QWidget* w = ADRZUSATZ(records_[0]);
    ASSERT_TRUE(w);
    setDlgItemText(w, 1203, QStringLiteral("wichtig"));
    saveAnswer_ = SaveAnswer::Cancel;
    saveQuestions_.clear();
    command(w, 113);
    pump();
    ASSERT_EQ(saveQuestions_.size(), 1u);
    ASSERT_EQ(WindowRegistry::get("hadrzusatz"), w) << "Abbrechen keeps the window";
    EXPECT_EQ(dlgItemText(w, 1203), QStringLiteral("wichtig"));
    // Another address asked for: the first one's values are asked about first.
    saveAnswer_ = SaveAnswer::Yes;
    EXPECT_EQ(ADRZUSATZ(records_[1]), w);
    EXPECT_EQ(saveQuestions_.size(), 2u);
    EXPECT_EQ(addr::loadValues(addr::numberText(records_[0]))[2], "wichtig");
    EXPECT_TRUE(dlgItemText(w, 1101).contains(QStringLiteral("Zweite Zusatz AG")));
    // Nothing typed for this one: closing asks nothing.
    saveQuestions_.clear();
    command(w, 113);
    pump();
    EXPECT_TRUE(saveQuestions_.empty());
    EXPECT_EQ(WindowRegistry::get("hadrzusatz"), nullptr);
    // An impossible date: "Ja" cannot write it, the window stays with the text.
    w = ADRZUSATZ(records_[0]);
    ASSERT_TRUE(w);
    auto* date = controlAs<MaskedEdit>(w, 1202);
    date->setFieldText(QStringLiteral("31.04.2026"));
    EXPECT_EQ(date->text(), QStringLiteral("31.04.2026"));
    boxes_.clear();
    saveQuestions_.clear();
    command(w, 113);
    pump();
    EXPECT_EQ(saveQuestions_.size(), 1u);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_TRUE(boxes_.back().text.contains(QStringLiteral("31.04.2026")));
    EXPECT_EQ(WindowRegistry::get("hadrzusatz"), w);
    EXPECT_EQ(addr::loadValues(addr::numberText(records_[0]))[1], "");
    saveAnswer_ = SaveAnswer::No;
    command(w, 113);
    pump();
    EXPECT_EQ(WindowRegistry::get("hadrzusatz"), nullptr);
}

// Settings are written at two different moments. The buttons reach the ini file as soon as they
// change, whereas a chosen sound file waits for command 112.
TEST_F(ZusatzWindowTest, DefinitionsAndSettings) {
    QWidget* s = EINSTELLUNGEN();
    ASSERT_TRUE(s);
    EXPECT_TRUE(control(s, 1100) && control(s, 1200) && control(s, 1300));
    controlAs<QRadioButton>(s, 1203)->setChecked(true);
    EXPECT_EQ(ini("Settings", "ToolbarHelp"), "2");
    EXPECT_EQ(ini("Vardeno", "Bubbles"), "1");
    EXPECT_EQ(appContext().bubbleLook, 5);
    // Switching the bubbles off has to reach both the ini file and the running program's global,
    // or the change would count only after a restart.
    controlAs<QRadioButton>(s, 1201)->setChecked(true);
    EXPECT_EQ(ini("Vardeno", "Bubbles"), "0");
    EXPECT_FALSE(G().LSHOWBUBBLES);
    controlAs<QCheckBox>(s, 1117)->setChecked(false);
    EXPECT_EQ(ini("Vardeno", "Sound"), "0");
    // A fixed answer replaces the file dialog, which would otherwise wait for a user.
    soundFileChooser() = [](QWidget*, const QString&) { return QStringLiteral("/klang/Ding.WAV"); };
    command(s, 1323);
    EXPECT_EQ(dlgItemText(s, 1322), QStringLiteral("/klang/Ding.WAV"));
    // So far the path stands only in the edit control, and leaving without command 112 would keep
    // the old state.
    EXPECT_EQ(ini("WAVES", "Adresse_gefunden"), "<none>");
    command(s, 112);
    pump();
    EXPECT_EQ(ini("WAVES", "Adresse_gefunden"), "/klang/Ding.WAV");
    EXPECT_EQ(ini("Optionen", "Syscolor"), "0");
    // The folder of the chosen file is kept as well: "/klang/Ding.WAV" leaves "/klang".
    EXPECT_EQ(ini("FileDir", "SOUND"), "/klang");

    // The definition window from the settings: decimals cut on saving.
    s = EINSTELLUNGEN();
    // The command returns no pointer to the window it opens, hence the lookup by registry name
    // after the events have run.
    command(s, 1128);
    pump();
    QWidget* d = WindowRegistry::get("hadr_zusatz");
    ASSERT_TRUE(d);
    EXPECT_EQ(dlgItemText(d, 101), QStringLiteral("Feld1"));
    setDlgItemText(d, 101, QStringLiteral("Umsatz"));
    controlAs<QComboBox>(d, 102)->setCurrentIndex(1);
    setDlgItemText(d, 103, QStringLiteral("10"));
    // 30 decimals come back as 24, in the control as well as in the stored definition. The field
    // width of 10 plays no part in this cut.
    setDlgItemText(d, 104, QStringLiteral("30"));
    command(d, 112);
    EXPECT_EQ(dlgItemText(d, 104), QStringLiteral("24"));
    EXPECT_EQ(message(), QStringLiteral("Felddefinitionen wurden gespeichert."));
    auto defs = addr::loadDefinitions();
    EXPECT_EQ(defs.fields[0].kind, 'N');
    EXPECT_EQ(defs.fields[0].decimals, 24);
    // The chooser is global and TearDown does not reset it, so the stub is removed here.
    soundFileChooser() = nullptr;
}

// The same missing path is played twice, so only the ini key can make the difference. With "0" the
// file does not matter, with "1" the missing file leads to tones. The key takes effect without a
// restart.
TEST_F(ZusatzWindowTest, SoundsOffOrFallingBack) {
    WRITEPVPROFSTRING("Vardeno", std::string_view("Sound"), "0", G().INIDATEI);
    DOAUDIO(QStringLiteral("/gibt/es/nicht"));
    EXPECT_EQ(lastAudioAction(), QStringLiteral("off"));
    WRITEPVPROFSTRING("Vardeno", std::string_view("Sound"), "1", G().INIDATEI);
    DOAUDIO(QStringLiteral("/gibt/es/nicht"));
    EXPECT_EQ(lastAudioAction(), QStringLiteral("tones"));
}

TEST_F(ZusatzWindowTest, AttachmentsLinkToTheGivenAddressAndOpenSafely) {
    const std::string a = addr::numberText(records_[0]), b = addr::numberText(records_[1]);
    const QString pdf = dir_.filePath("Angebot.pdf"), script = dir_.filePath("start.desktop");
    std::ofstream(pdf.toStdString()) << "%PDF-1.4\n";
    std::ofstream(script.toStdString()) << "[Desktop Entry]\nType=Application\nExec=touch /tmp/x\n";
    G().KUN2 = b;  // another address is the current one: the link still goes to the one given
    EXPECT_TRUE(ADDFILETOPROJECT(nullptr, pdf, a));
    EXPECT_FALSE(ADDFILETOPROJECT(nullptr, pdf, a)) << "the same file twice is linked once";
    const auto links = addr::attachmentsOf(a);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(addr::attachmentsOf(b).empty());
    EXPECT_FALSE(attachmentIcon(pdf).isNull());

    std::vector<QUrl> opened;
    urlOpener() = [&](const QUrl& u) {
        opened.push_back(u);
        return true;
    };
    EXPECT_TRUE(EXECFILE(QString::fromStdString(links[0].file)));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(pdf));
    // A launcher file is never handed to the desktop.
    EXPECT_FALSE(EXECFILE(script));
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().title, QStringLiteral("Fehler"));
    // A file that is gone: the message, nothing opened.
    EXPECT_FALSE(EXECFILE(dir_.filePath("weg.pdf")));
    EXPECT_TRUE(message().startsWith(QStringLiteral("Datei: weg.pdf")));
    EXPECT_TRUE(message().endsWith(QStringLiteral("ist nicht mehr vorhanden")));
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_TRUE(addr::unlinkAttachment(links[0].record));
    EXPECT_TRUE(addr::attachmentsOf(a).empty());
}
