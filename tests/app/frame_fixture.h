#pragma once
// A data directory for start tests: the permanent tables made by the catalogue functions, a
// few addresses and contact persons, the indexes built; the user's settings folder and the
// installation INI in temporary folders. Shared by the core and the window tests of the frame.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/app_test_util.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "base/settings.h"
#include "app/startup.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "data/table.h"
#include "util/codepage.h"

namespace vdtest {

struct FrameData {
    TempDir root;
    std::string data;    // data directory with '/'
    std::string config;  // XDG_CONFIG_HOME
    EnvVar xdg;
    EnvVar home;
    EnvVar homeshare;

    // addresses: numbers; contacts: (owner number, name); categories: how many of the 26.
    explicit FrameData(const std::vector<int>& addresses = {101, 205, 310},
                       const std::vector<std::pair<int, std::string>>& contacts = {{205, "Berg"},
                                                                                   {310, "Adler"}},
                       int categories = 26)
        : data(root.path() + "/daten/"),
          config(root.path() + "/config"),
          xdg("XDG_CONFIG_HOME", root.path() + "/config"),
          home("HOME", root.path()),
          homeshare("HOMESHARE", std::nullopt) {
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(config);
        namespace db = vd::db;
        db::createPermanentTables(data);
        db::writeIndexCatalog(data);
        db::fillCountries(data);
        db::fillFieldDefinitions(data);
        {
            auto t = db::Table::open(db::tablePath(data, "BRANCHE"), db::OpenOptions(false));
            const auto& names = db::categoryNames();
            for (int i = 0; i < categories && i < int(names.size()); ++i) {
                t->appendBlank();
                t->putString("TEXT", vd::utf8ToOem(names[size_t(i)]));
            }
            t->commit();
            t->close();
        }
        {
            auto t = db::Table::open(db::tablePath(data, "KUNDENST"), db::OpenOptions(false));
            for (int n : addresses) {
                t->appendBlank();
                t->putNumber("KUNDEN_NR", n);
            }
            t->commit();
            t->close();
        }
        {
            auto t = db::Table::open(db::tablePath(data, "KONTAKT"), db::OpenOptions(false));
            for (const auto& [owner, name] : contacts) {
                t->appendBlank();
                t->putNumber("KUNDNR1", owner);
                t->putString("NAME1", name);
            }
            t->commit();
            t->close();
        }
        db::buildCatalogIndexes(data);
    }
    ~FrameData() {
        vd::NBR_ENDE();
        vd::db::NETTABLECLOSEALLDBFS();
    }

    std::string userIni() const { return config + "/Vardeno/vd.ini"; }
    std::string vdxIni() const { return data + "Vdx.ini"; }
    void setUser(const std::string& key, const std::string& value) const {
        std::filesystem::create_directories(config + "/Vardeno");
        vd::WRITEPVPROFSTRING("Vardeno", key, value, userIni());
    }
    std::string user(const std::string& key) const {
        return vd::GETPVPROFSTRING("Vardeno", key, "<none>", userIni());
    }
};

}  // namespace vdtest
