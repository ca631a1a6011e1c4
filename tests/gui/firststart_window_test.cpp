// The first-start dialog and the data directory in the General settings, offscreen: a new stock
// (with demo addresses) where none was, a wrong folder refused with what it lacks, a choice
// stored for the next start.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>

#include "address/gui/zusatz.h"
#include "app/datadir.h"
#include "app/globals.h"
#include "app/gui/firststart.h"
#include "app/timeouts.h"
#include "base/settings.h"
#include "data/catalog.h"
#include "data/table.h"
#include "toolkit_util.h"

using namespace vd;
using namespace vd::ui;
namespace fs = std::filesystem;

namespace {

// Sends the settings and data folders of the user to a scratch directory, so that a test can
// follow a choice from the dialog to the stored setting and on to startDataDirectory(), which the
// next start would use. The message boxes of the program are collected in boxes_, and the tests
// check their number to see that a step gave one message or none.
class FirstStartTest : public test::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        root_ = dir_.path().toStdString();
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ + "/share").c_str(), 1);
        // A value from outside would win over the stored directory and change what the tests see.
        unsetenv("VARDENO_DIR");
        userIni_ = root_ + "/config/Vardeno/vd.ini";
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        // The choosers refer to local variables of the test that set them, so they are dropped
        // before the next one.
        dataFolderChooser() = nullptr;
        dataDirChooser() = nullptr;
        ToolkitTest::TearDown();
    }
    // click() runs the dialog's handler before it returns, so result() and the message boxes can
    // be read on the next line. The dialog is never run modally.
    static void ok(QDialog& d) { controlAs<QPushButton>(&d, IDOK)->click(); }
    // Counts in the table on disk and so does not rely on what the dialog reports.
    uint32_t addresses(const std::string& dir) {
        auto t = db::Table::open(db::tablePath(dir, "KUNDENST"), db::OpenOptions(true, true));
        return t->recCount();
    }
    // An empty string means that no directory has been stored yet.
    std::string stored() { return GETPVPROFSTRING(kDataDirSection, kDataDirKey, "", userIni_); }

    std::string root_;
    std::string userIni_;
};

}  // namespace

TEST_F(FirstStartTest, NewStockWithDemoAddressesUnderTheDataFolder) {
    // No reason and no folder, as on a first start: the dialog then offers a new stock under
    // XDG_DATA_HOME.
    FirstStartDialog d{QString(), QString()};
    EXPECT_FALSE(control(&d, kFsReason)->isVisible());
    const std::string where = root_ + "/share/Vardeno/Daten/";
    EXPECT_EQ(dlgItemText(&d, kFsNewPath).toStdString(), where);
    EXPECT_TRUE(controlAs<QRadioButton>(&d, kFsNew)->isChecked());
    controlAs<QCheckBox>(&d, kFsDemo)->setChecked(true);
    ok(d);
    ASSERT_EQ(d.result(), QDialog::Accepted) << (boxes_.empty() ? "" : boxes_.back().text.toStdString());
    EXPECT_EQ(d.chosen().toStdString(), where);
    EXPECT_TRUE(checkDataDir(where, installFolder()).ok);
    EXPECT_EQ(addresses(where), uint32_t(kFirstStartDemoCount));
    EXPECT_EQ(stored(), where);
    EXPECT_TRUE(boxes_.empty());
    // The next start takes it without asking.
    EXPECT_EQ(startDataDirectory().toStdString(), where);
}

TEST_F(FirstStartTest, WrongFoldersAreRefusedWithWhatTheyLack) {
    const std::string foreign = root_ + "/Büro/briefe.2026/";
    fs::create_directories(foreign);
    std::ofstream(foreign + "brief.odt") << "x";
    // With a folder given, the choice of an existing stock is preselected, and OK tests that
    // folder.
    FirstStartDialog d(QStringLiteral("Das eingestellte Datenverzeichnis ist nicht nutzbar"),
                       QString::fromStdString(foreign));
    EXPECT_TRUE(controlAs<QRadioButton>(&d, kFsExisting)->isChecked());
    ok(d);
    EXPECT_NE(d.result(), QDialog::Accepted);
    // From here on the boxes are counted through the whole test: each refusal adds one, and the
    // dialog stays open for the next try.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("KUNDENST.DBF"))) << boxes_[0].text.toStdString();
    EXPECT_EQ(stored(), "");

    // A new stock is never made beside files of another kind.
    controlAs<QRadioButton>(&d, kFsNew)->setChecked(true);
    setDlgItemText(&d, kFsNewPath, QString::fromStdString(foreign));
    ok(d);
    EXPECT_NE(d.result(), QDialog::Accepted);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(boxes_[1].text.contains(QStringLiteral("nicht leer"))) << boxes_[1].text.toStdString();
    EXPECT_FALSE(fs::exists(foreign + "KUNDENST.DBF"));

    // Nor in the program's own folder.
    setDlgItemText(&d, kFsNewPath, QString::fromStdString(installFolder() + "Daten"));
    ok(d);
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_TRUE(boxes_[2].text.contains(QStringLiteral("Programm- oder Systemordner"))) << boxes_[2].text.toStdString();
    // The folder itself must be missing too: the place is refused before anything is created.
    EXPECT_FALSE(fs::exists(installFolder() + "Daten"));

    // An existing stock, chosen with the folder dialog, is taken; a path other systems may not
    // open only gets a note.
    const std::string office = root_ + "/gemeinsam:büro/";
    ASSERT_TRUE(createDataStock(office));
    dataFolderChooser() = [&](QWidget*, const QString&) { return QString::fromStdString(office); };
    // The dialog still stands on a new stock; picking a folder here has to switch it to the
    // existing one.
    controlAs<QPushButton>(&d, kFsExistingBrowse)->click();
    EXPECT_TRUE(controlAs<QRadioButton>(&d, kFsExisting)->isChecked());
    EXPECT_TRUE(dlgItemText(&d, kFsNote).contains(QStringLiteral("problematische Zeichen")));
    ok(d);
    ASSERT_EQ(d.result(), QDialog::Accepted);
    // Still three: the awkward characters in the path, a colon and an umlaut, give a note in the
    // dialog but no message box.
    EXPECT_EQ(boxes_.size(), 3u);
    EXPECT_EQ(stored(), office);

    // VARDENO_DIR naming a wrong folder ends the start with its reason; nothing is made there.
    setenv("VARDENO_DIR", foreign.c_str(), 1);
    EXPECT_EQ(startDataDirectory(), QString());
    // Removed before the ASSERT that follows, which could leave the test early with the variable
    // still set.
    unsetenv("VARDENO_DIR");
    ASSERT_EQ(boxes_.size(), 4u);
    EXPECT_TRUE(boxes_[3].text.contains(QStringLiteral("VARDENO_DIR")));
    EXPECT_TRUE(boxes_[3].text.contains(QStringLiteral("KUNDENST.DBF")));
    EXPECT_FALSE(fs::exists(foreign + "KUNDENST.DBF"));
}

TEST_F(FirstStartTest, GeneralSettingsShowAndChangeTheDataDirectoryForTheNextStart) {
    const std::string now = root_ + "/jetzt/";
    const std::string next = root_ + "/naechster.start/";
    ASSERT_TRUE(createDataStock(now));
    ASSERT_TRUE(createDataStock(next));
    G().DEFPFAD = now;
    G().INIDATEI = userIni_;
    timeouts().clear();
    QWidget* s = EINSTELLUNGEN();
    ASSERT_TRUE(s);
    EXPECT_EQ(dlgItemText(s, 1140).toStdString(), now);

    // The folder exists but holds no tables itself, only the two stocks below it. It must be
    // refused with the name of what it lacks, and nothing may be stored.
    dataDirChooser() = [&](QWidget*, const QString&) { return QString::fromStdString(root_); };
    sendMessage(s, WM_COMMAND, 1141);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("INDEXSYS.DBF"))) << boxes_[0].text.toStdString();
    EXPECT_EQ(stored(), "");

    dataDirChooser() = [&](QWidget*, const QString&) { return QString::fromStdString(next); };
    sendMessage(s, WM_COMMAND, 1141);
    // Still the one box from the refusal before: a good folder is stored without a message.
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(stored(), next);
    EXPECT_EQ(dlgItemText(s, 1140).toStdString(), now);  // this run keeps its tables
    EXPECT_TRUE(dlgItemText(s, 1142).contains(QString::fromStdString(next)));

    // VARDENO_DIR still wins, and the window says so.
    setenv("VARDENO_DIR", now.c_str(), 1);
    // The window is closed and its deletion carried out, so that the call below builds a new one
    // with the variable already set.
    sendMessage(s, WM_COMMAND, IDCANCEL);
    QCoreApplication::processEvents();
    flushDestroyedWindows();
    s = EINSTELLUNGEN();
    ASSERT_TRUE(s);
    EXPECT_TRUE(dlgItemText(s, 1142).contains(QStringLiteral("VARDENO_DIR")));
    // The stored directory is still the other one, so this answer can come only from the variable.
    EXPECT_EQ(startDataDirectory().toStdString(), now);
    unsetenv("VARDENO_DIR");
    sendMessage(s, WM_COMMAND, IDCANCEL);
    QCoreApplication::processEvents();
    flushDestroyedWindows();
    timeouts().clear();
}
