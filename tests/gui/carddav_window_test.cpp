// "Adressen veröffentlichen" offscreen: the settings go to the installation INI and never the
// password; a wrong address is refused; a run publishes through the admin program in its own
// process while the window stays usable, and says so in its log and the status line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "address/addr_test_fixture.h"
#include "app/globals.h"
#include "app/startup.h"
#include "app/timeouts.h"
#include "base/settings.h"
#include "carddav/radicale.h"
#include "exchange/gui/carddavwin.h"
#include "toolkit_util.h"
#include "ui/gui/services.h"

using namespace vd;
using namespace vd::ui;

namespace {

std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CardDavWindowTest : public test::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        data_ = std::make_unique<addrtest::DataDir>();
        G().DEFPFAD = data_->dir();
        G().INIDATEI = dir_.filePath("vd.ini").toStdString();
        timeouts().clear();
        for (const char* name : {"Bäckerei Überall", "Zweite Adresse AG"})
            ASSERT_EQ(addr::saveAddress(addrtest::input(name), 0).kind, addr::SaveResult::Kind::Saved);
        carddavProgram() = [] { return QStringLiteral(VD_TEST_BINARY_DIR "/../vdadm"); };
        // A secret store of the test's own: never the desktop's keyring.
        savedSecrets_ = carddavSecrets();
        carddavSecrets().store = [this](const std::string& u, const std::string& n, const std::string& pw) {
            if (!storeWorks_) return std::string("Der Schlüsselbund des Desktops ist nicht erreichbar.");
            secrets_[u + "|" + n] = pw;
            return std::string();
        };
        carddavSecrets().lookup = [this](const std::string& u, const std::string& n, std::string*) -> std::optional<std::string> {
            auto it = secrets_.find(u + "|" + n);
            if (it == secrets_.end()) return std::nullopt;
            return it->second;
        };
        statusLines_.clear();
        installWindowServices({[this](const QString& t, int) { statusLines_.push_back(t); }, []() -> QWidget* { return nullptr; }});
    }
    void TearDown() override {
        for (const char* n : {"trivwnd", "hcarddav"})
            if (QWidget* w = WindowRegistry::get(n)) destroyWindow(w);
        stopCardDavAutoPublish();
        carddavProgram() = nullptr;
        carddavSecrets() = savedSecrets_;
        installWindowServices({});
        flushDeletes();
        timeouts().clear();
        data_.reset();
        ToolkitTest::TearDown();
    }
    void type(QWidget* w, int id, const QString& text) { controlAs<QLineEdit>(w, id)->setText(text); }
    void press(QWidget* w, int id) { controlAs<QPushButton>(w, id)->click(); }
    QString log(QWidget* w) { return controlAs<QPlainTextEdit>(w, carddavctl::Log)->toPlainText(); }

    std::unique_ptr<addrtest::DataDir> data_;
    std::vector<QString> statusLines_;
    CardDavSecrets savedSecrets_;
    std::map<std::string, std::string> secrets_;
    bool storeWorks_ = true;
};

TEST_F(CardDavWindowTest, SettingsWithoutPasswordAndWrongAddressRefused) {
    QWidget* w = CARDDAVDLG();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(CARDDAVDLG(), w);  // one window
    type(w, carddavctl::Url, QStringLiteral("ftp://server/"));
    press(w, carddavctl::Save);
    const std::string ini = installIni(G().DEFPFAD);
    EXPECT_EQ(GETPVPROFSTRING("CardDAV", "URL", "", ini), "");
    EXPECT_NE(WindowRegistry::get("trivwnd"), nullptr);  // the German note

    type(w, carddavctl::Url, QStringLiteral("https://dav.example/anna/"));
    type(w, carddavctl::User, QStringLiteral("anna"));
    type(w, carddavctl::Password, QStringLiteral("Geheimwort-4711"));
    controlAs<QCheckBox>(w, carddavctl::Auto)->setChecked(true);
    press(w, carddavctl::Save);
    EXPECT_EQ(GETPVPROFSTRING("CardDAV", "URL", "", ini), "https://dav.example/anna/");
    EXPECT_EQ(GETPVPROFSTRING("CardDAV", "Benutzer", "", ini), "anna");
    EXPECT_EQ(GETPVPROFSTRING("CardDAV", "Automatisch", "", ini), "1");
    EXPECT_TRUE(cardDavAutoPublishRunning());
    // The password went to the secret store, and the field shows it is kept there.
    EXPECT_EQ(secrets_["https://dav.example/anna/|anna"], "Geheimwort-4711");
    EXPECT_TRUE(controlAs<QLineEdit>(w, carddavctl::Password)->text().isEmpty());
    // No settings file and no log holds the password.
    for (const std::string& f : {ini, G().INIDATEI, iniFile_, dir_.filePath("error.log").toStdString()})
        EXPECT_EQ(readFile(f).find("Geheimwort"), std::string::npos) << f;
    controlAs<QCheckBox>(w, carddavctl::Auto)->setChecked(false);
    press(w, carddavctl::Save);
    EXPECT_FALSE(cardDavAutoPublishRunning());
}

TEST_F(CardDavWindowTest, PublishRunsBesideTheWindow) {
    davtest::Radicale server;
    ASSERT_TRUE(server.up()) << "radicale antwortet nicht";
    const std::string book = server.makeBook("fenster");
    ASSERT_FALSE(book.empty());
    QWidget* w = CARDDAVDLG();
    ASSERT_NE(w, nullptr);
    type(w, carddavctl::Url, QString::fromStdString(server.base()));
    type(w, carddavctl::User, QStringLiteral("anna"));
    type(w, carddavctl::Password, QStringLiteral("geheim"));
    press(w, carddavctl::Publish);
    // Running: the window answers, the buttons wait for the run.
    EXPECT_FALSE(control(w, carddavctl::Publish)->isEnabled());
    QElapsedTimer t;
    t.start();
    while (!control(w, carddavctl::Publish)->isEnabled() && t.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(control(w, carddavctl::Publish)->isEnabled()) << log(w).toStdString();
    EXPECT_TRUE(log(w).contains(QStringLiteral("Veröffentlicht: 2 neu"))) << log(w).toStdString();
    ASSERT_FALSE(statusLines_.empty());
    EXPECT_TRUE(statusLines_.back().startsWith(QStringLiteral("Veröffentlicht:"))) << statusLines_.back().toStdString();
    auto cards = server.cards(book);
    ASSERT_EQ(cards.size(), 2u);
    bool found = false;
    for (const auto& [uid, text] : cards) found = found || text.find("FN:Bäckerei Überall") != std::string::npos;
    EXPECT_TRUE(found);

    // The password came from the store: the next run needs no typing.
    EXPECT_EQ(secrets_[server.base() + "|anna"], "geheim");
    // A wrong password (the store unreachable, so it lives for this session only): the server's refusal in the log, the status line and the error log.
    // (A new address, so that the run has something to send.)
    ASSERT_EQ(addr::saveAddress(addrtest::input("Dritte Adresse KG"), 0).kind, addr::SaveResult::Kind::Saved);
    storeWorks_ = false;
    type(w, carddavctl::Password, QStringLiteral("falsch"));
    press(w, carddavctl::Publish);
    t.restart();
    while (!control(w, carddavctl::Publish)->isEnabled() && t.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(statusLines_.back().contains(QStringLiteral("401"))) << statusLines_.back().toStdString() << "\n" << log(w).toStdString();
    EXPECT_NE(errorLog().find("401"), std::string::npos);
    EXPECT_EQ(errorLog().find("falsch"), std::string::npos);
}

}  // namespace
