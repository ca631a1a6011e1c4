// The export and import windows: commands 703 and 704 open them, the controls drive the runs,
// the file name follows the target, the progress window cancels.
#include <gtest/gtest.h>

#include <QDir>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "app/commands.h"
#include "exchange/exchange_fixture.h"
#include "exchange/export.h"
#include "exchange/gui/commands.h"
#include "exchange/gui/exchangewin.h"
#include "platform/folders.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/dialog.h"
#include "ui/gui/windows.h"

using namespace vd;
using namespace vd::ui;

namespace {

// A user's choice in a combo box (the dialog hears the activation, not the index change).
void choose(QComboBox* c, int index) {
    // The index is set before the signal goes out, so a handler that reads the box finds the new
    // choice.
    c->setCurrentIndex(index);
    emit c->activated(index);
}

// processEvents alone can leave objects marked with deleteLater alive, so their deletion is sent
// explicitly. Several rounds are made because handling one event can post the next.
void pump() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Each test works on a stock of its own: the globals point at a scratch directory, which
// fillStock() then fills. Tests open a window through its command function, set its controls,
// click OK and call pump() before they look at files or at the report window, whose text is
// control 101.
class ExchangeWindows : public ::testing::Test {
protected:
    void SetUp() override {
        G().DEFPFAD = dir.dir();
        G().INIDATEI = dir.dir() + "vd.ini";
        xtest::fillStock();
        // Takes message boxes without showing them; a real one would wait for a click that nobody
        // gives.
        setMessageBoxHook([](const QString&, const QString&, MsgIcon) {});
    }
    void TearDown() override {
        // Windows are looked up by their registered names, so those left open by a test that
        // stopped at an ASSERT are closed too.
        for (const char* h : {"hadrexport", "hadrimport", "trivwnd", "hntxwnd"})
            if (QWidget* w = WindowRegistry::get(h)) destroyWindow(w);
        pump();
        // The hooks hold lambdas that refer to local variables of the test body, so none may reach
        // the next test.
        exchangeWindowHooks() = {};
        setMessageBoxHook(nullptr);
    }
    addrtest::DataDir dir;
};

TEST_F(ExchangeWindows, CommandsAreRegistered) {
    CommandTable t;
    registerExchangeCommands(t);
    EXPECT_TRUE(t.isFilled(CMD_EXPORT));
    EXPECT_TRUE(t.isFilled(CMD_IMPORT));
}

TEST_F(ExchangeWindows, ExportForWordWithCriteria) {
    // The argument is the index of the target to start with. The second call, without one, must
    // return the window already open.
    QWidget* w = NBRADR(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(NBRADR(), w);  // one instance
    auto* target = controlAs<QComboBox>(w, exportctl::Target);
    EXPECT_EQ(target->currentText(), QStringLiteral("MS Word und WinWord"));
    auto* file = controlAs<QLineEdit>(w, exportctl::File);
    // Suggested in the user's documents, never in the shared data directory.
    EXPECT_EQ(file->text(), QDir(vd::documentsFolder()).filePath(QStringLiteral("ADRADR01.TXT")));
    EXPECT_FALSE(file->text().startsWith(QString::fromStdString(dir.dir())));
    // The suffix follows the target; the name keeps its case.
    file->setText(QString::fromStdString(dir.dir() + "Meine.Adressen.txt"));
    choose(target, 7);
    pump();
    // Only the last suffix is exchanged: Meine.Adressen.txt becomes Meine.Adressen.DBF, and the
    // dot inside the name stays.
    EXPECT_EQ(file->text().toStdString(), dir.dir() + "Meine.Adressen.DBF");
    EXPECT_TRUE(control(w, exportctl::Note)->isEnabled());
    // This target takes no file, so the field is locked, but its text is kept: going back to
    // target 1 gives Meine.Adressen.TXT again.
    choose(target, 8);
    pump();
    EXPECT_FALSE(file->isEnabled());
    EXPECT_FALSE(control(w, exportctl::Note)->isEnabled());
    choose(target, 1);
    pump();
    EXPECT_EQ(file->text().toStdString(), dir.dir() + "Meine.Adressen.TXT");

    // Two postcodes, one to a line; the exported file lists them on a single line as 69 10.
    controlAs<QPlainTextEdit>(w, exportctl::Postcodes)->setPlainText(QStringLiteral("69\n10"));
    controlAs<QLineEdit>(w, exportctl::Function1)->setText(QStringLiteral("leitung"));
    QTest::mouseClick(controlAs<QPushButton>(w, exportctl::OkButton), Qt::LeftButton);
    pump();
    std::string f = xtest::readFile(dir.dir() + "Meine.Adressen.TXT");
    EXPECT_NE(f.find("Postleitzahl       69 10\r\n"), std::string::npos);
    // The umlaut is the single byte 84 of the DOS character set. The literal is split because f is
    // a hex digit and would otherwise be read as part of the escape.
    EXPECT_NE(f.find("Sch\x84" "fer"), std::string::npos);
    EXPECT_EQ(f.find("Vogel"), std::string::npos);
    ASSERT_NE(trivWnd(), nullptr);
    // The summary: Müller's contact Schäfer and Weiß without one.
    EXPECT_TRUE(dlgItemText(trivWnd(), 101).contains(QStringLiteral("Adressen:     2"))) << dlgItemText(trivWnd(), 101).toStdString();

    // The file exists now: overwritten only after the question.
    int asked = 0;
    exchangeWindowHooks().askYesNo = [&](const QString&) {
        ++asked;
        return false;
    };
    // A marker in place of the real export: after the answer no it must still be there, after yes
    // it must be gone.
    xtest::writeFile(dir.dir() + "Meine.Adressen.TXT", "alt");
    QTest::mouseClick(controlAs<QPushButton>(w, exportctl::OkButton), Qt::LeftButton);
    pump();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(xtest::readFile(dir.dir() + "Meine.Adressen.TXT"), "alt");
    exchangeWindowHooks().askYesNo = [&](const QString&) { return true; };
    QTest::mouseClick(controlAs<QPushButton>(w, exportctl::OkButton), Qt::LeftButton);
    pump();
    EXPECT_NE(xtest::readFile(dir.dir() + "Meine.Adressen.TXT"), "alt");
}

TEST_F(ExchangeWindows, ExportForTheWordProcessorIntoAFolder) {
    // The documents folder and the user's settings of this test alone.
    const std::string docs = dir.dir() + "Dokumente", config = dir.dir() + "config";
    std::filesystem::create_directories(docs);
    const char* oldDocs = std::getenv("XDG_DOCUMENTS_DIR");
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied into strings because setenv may invalidate the pointers that getenv returned.
    const std::string keepDocs = oldDocs ? oldDocs : "", keepConfig = oldConfig ? oldConfig : "";
    // Set before the window opens, because the suggested folder is taken from it at that point.
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const int writer = xch::targetIndex(xch::Target::Writer);
    QWidget* w = NBRADR(writer);
    ASSERT_NE(w, nullptr);
    auto* target = controlAs<QComboBox>(w, exportctl::Target);
    auto* file = controlAs<QLineEdit>(w, exportctl::File);
    EXPECT_EQ(target->currentText(), QStringLiteral("LibreOffice Writer (Serienbrief)"));
    EXPECT_EQ(file->text().toStdString(), docs + "/Vardeno Serienbrief");
    // Finds the label through its buddy, the file field, since its own text changes with the
    // target. The & in the expected texts marks the shortcut key.
    auto label = [&] {
        for (auto* l : w->findChildren<QLabel*>())
            if (l->buddy() == file) return l->text();
        return QString();
    };
    EXPECT_EQ(label(), QStringLiteral("Zielo&rdner"));
    // A folder never becomes a file name by a suffix, and back.
    choose(target, 1);
    pump();
    EXPECT_EQ(file->text().toStdString(), dir.dir() + "ADRADR01.TXT");
    EXPECT_EQ(label(), QStringLiteral("Z&ieldatei"));
    choose(target, writer);
    pump();
    EXPECT_EQ(file->text().toStdString(), docs + "/Vardeno Serienbrief");

    // The field now names a folder that does not exist yet; the export has to create it and put
    // its files inside.
    file->setText(QString::fromStdString(dir.dir() + "Briefe"));
    QTest::mouseClick(controlAs<QPushButton>(w, exportctl::OkButton), Qt::LeftButton);
    pump();
    const std::string csv = xtest::readFile(dir.dir() + "Briefe/Adressen.csv");
    // rfind with position 0 looks only at the start, so this tests what the file begins with.
    EXPECT_EQ(csv.rfind("\"Adressnr\";\"Firma\";", 0), 0u);
    EXPECT_NE(csv.find("Sch\xC3\xA4" "fer"), std::string::npos);  // UTF-8
    EXPECT_TRUE(std::filesystem::exists(dir.dir() + "Briefe/Vardeno Adressen.odb"));
    EXPECT_NE(xtest::readFile(dir.dir() + "Briefe/Auswahl.ini").find("Datenverzeichnis=" + dir.dir()), std::string::npos);
    // The chosen folder is also noted in the user's settings, outside the shared data directory's
    // own files.
    EXPECT_EQ(xtest::readFile(config + "/Vardeno/serienbrief.ini"), "[Serienbrief]\nOrdner=" + dir.dir() + "Briefe\n");

    // Again into the same folder: only after the question.
    int asked = 0;
    exchangeWindowHooks().askYesNo = [&](const QString&) {
        ++asked;
        return false;
    };
    // The question must come although the field names a folder and not a file. The marker shows
    // that no leaves the old list untouched.
    xtest::writeFile(dir.dir() + "Briefe/Adressen.csv", "alt");
    QTest::mouseClick(controlAs<QPushButton>(w, exportctl::OkButton), Qt::LeftButton);
    pump();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(xtest::readFile(dir.dir() + "Briefe/Adressen.csv"), "alt");
    // The pointer tells whether the variable was set at all. The copy is empty both for an unset
    // and for an empty variable, so it could not decide between setting and removing.
    if (oldDocs) setenv("XDG_DOCUMENTS_DIR", keepDocs.c_str(), 1); else unsetenv("XDG_DOCUMENTS_DIR");
    if (oldConfig) setenv("XDG_CONFIG_HOME", keepConfig.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ExchangeWindows, ExportRefusesALiveTable) {
    QWidget* w = NBRADR(7);
    ASSERT_NE(w, nullptr);
    // Typed in small letters although the table is KONTAKT.DBF: the refusal must not depend on
    // case, even where the file system tells the two names apart.
    controlAs<QLineEdit>(w, exportctl::File)->setText(QString::fromStdString(dir.dir() + "kontakt.dbf"));
    QTest::mouseClick(controlAs<QPushButton>(w, exportctl::OkButton), Qt::LeftButton);
    pump();
    ASSERT_NE(trivWnd(), nullptr);
    EXPECT_TRUE(dlgItemText(trivWnd(), 101).contains(QStringLiteral("gehört zum Datenbestand")));
    // The refusal has to come before the file is opened for writing, or the table would already
    // have been cut short.
    EXPECT_GT(std::filesystem::file_size(dir.dir() + "KONTAKT.DBF"), 500u);
}

TEST_F(ExchangeWindows, ImportCsvFromTheWindow) {
    const std::string csv = dir.dir() + "neu.csv";
    // Converted to ANSI, so the umlaut in the town is one byte in the file. The single row fills
    // both firm and contact columns and therefore counts as one address and one contact.
    xtest::writeFile(csv, vd::utf8ToAnsi("Firma;PLZ;Ort;Ansprechpartner Name\r\nNeue Firma;50667;Köln;Meier\r\n"));
    QWidget* w = ADRIMPORT();
    ASSERT_NE(w, nullptr);
    choose(controlAs<QComboBox>(w, importctl::Source), 2);
    pump();
    EXPECT_TRUE(control(w, importctl::File)->isEnabled());
    // Stands in for the file dialog. Its result must reach the file field through the button, as
    // the next check shows.
    exchangeWindowHooks().chooseFile = [&](bool save, const QString&, const QString&, const QString&) {
        EXPECT_FALSE(save);
        return QString::fromStdString(csv);
    };
    QTest::mouseClick(controlAs<QPushButton>(w, importctl::FileButton), Qt::LeftButton);
    EXPECT_EQ(dlgItemText(w, importctl::File).toStdString(), csv);
    QTest::mouseClick(controlAs<QPushButton>(w, importctl::OkButton), Qt::LeftButton);
    pump();
    ASSERT_NE(trivWnd(), nullptr);
    EXPECT_TRUE(dlgItemText(trivWnd(), 101).startsWith(QStringLiteral("1 Adressen  + 1 Ansprechpartner")));
    auto& t = OAPP()->kundenst()->table();
    t.setOrder("FIRMAX");
    // The index holds the name in capitals and without the space: Neue Firma is found as
    // NEUEFIRMA.
    EXPECT_TRUE(t.seek(db::Value::str("NEUEFIRMA")));
    // The stored source without the tables: the German message, nothing else.
    choose(controlAs<QComboBox>(w, importctl::Source), 0);
    QTest::mouseClick(controlAs<QPushButton>(w, importctl::OkButton), Qt::LeftButton);
    pump();
    ASSERT_NE(trivWnd(), nullptr);
    EXPECT_TRUE(dlgItemText(trivWnd(), 101).startsWith(QStringLiteral("Importdatenbank ADRIM1.DBF")));
}

TEST_F(ExchangeWindows, ClosingTheProgressWindowCancels) {
    RunProgress p(QStringLiteral("Adressexportmodul"));
    QWidget* win = WindowRegistry::get("hntxwnd");
    ASSERT_NE(win, nullptr);
    QTest::qWait(30);
    // The return value tells the running job whether to go on: true while the window is open.
    EXPECT_TRUE(p(std::string("eins")));
    destroyWindow(win);
    QTest::qWait(30);
    // The object outlives its window, so a call after the closing must cope with the window being
    // gone and answer false.
    EXPECT_FALSE(p(std::string("zwei")));
    EXPECT_TRUE(p.cancelled());
}

}  // namespace
