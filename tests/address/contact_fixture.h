/*
 * Builds a small database from two lists of rows and opens the application object on it, so that a
 * test can work with known addresses and contact persons. The constructor creates the tables,
 * fills them, builds the indexes and then installs the global application object; the destructor
 * takes that object down again. The lookup helpers work on the application's own open tables, so
 * they move the record pointer that the code under test uses too. As the application object is
 * global, one DataDir should be alive at a time.
 */
#pragma once
// A data directory with every permanent table, the countries, some categories, a few addresses
// and contact persons, the indexes built, and OAPP opened on it. User settings live in a
// temporary folder; everything is removed at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "base/settings.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "data/table.h"
#include "util/codepage.h"
#include "util/strutil.h"

namespace vdtest {

// Number and name are required, the rest may be left out. The phone number is stored without
// conversion, so it should be plain ASCII; the other texts are converted from UTF-8.
struct AddressRow {
    int number;
    std::string firma;  // UTF-8
    // Stored as given: the constructor does not count the contact rows, so a test that needs a
    // matching count must set it.
    int anzanspr = 0;
    std::string telefon = {};
    std::string ort = {};
    std::string land = {};
    std::string anrede = {};
    std::string sp2 = {};
};

// `owner` is the number of the address, not its record number, and is not checked against the
// address rows. Sex and both phone numbers are stored unconverted.
struct ContactRow {
    int owner;
    std::string name;
    std::string vorname = {};
    std::string sex = {};
    std::string telefon1 = {};
    std::string telgesch = {};
};

class DataDir {
public:
    DataDir(const std::vector<AddressRow>& addresses, const std::vector<ContactRow>& contacts,
            int categories = 26)
        : data_(root_.path() + "/daten/"), config_(root_.path() + "/config/"),
          xdg_("XDG_CONFIG_HOME", root_.path() + "/config") {
        namespace db = vd::db;
        std::filesystem::create_directories(data_);
        std::filesystem::create_directories(config_);
        db::createPermanentTables(data_);
        db::writeIndexCatalog(data_);
        db::fillCountries(data_);
        db::fillFieldDefinitions(data_);
        {
            auto t = db::Table::open(db::tablePath(data_, "BRANCHE"), db::OpenOptions(false));
            const auto& names = db::categoryNames();
            // Stops at the shorter of the two limits: 3 writes the first three names, 0 leaves the
            // table empty, and a count above the list's size writes the whole list.
            for (int i = 0; i < categories && i < int(names.size()); ++i) {
                t->appendBlank();
                t->putString("TEXT", vd::utf8ToOem(names[size_t(i)]));
            }
            t->commit();
            t->close();
        }
        {
            auto t = db::Table::open(db::tablePath(data_, "KUNDENST"), db::OpenOptions(false));
            for (const auto& a : addresses) {
                t->appendBlank();
                t->putNumber("KUNDEN_NR", a.number);
                t->putString("FIRMA", vd::utf8ToOem(a.firma));
                // The sort key is made from the converted name, and at most 10 bytes of it are
                // stored; a shorter key goes in whole.
                t->putString("FSORT", vd::FSORT(vd::utf8ToOem(a.firma)).substr(0, 10));
                t->putNumber("ANZANSPR", a.anzanspr);
                t->putString("TELEFON", a.telefon);
                t->putString("ORT", vd::utf8ToOem(a.ort));
                t->putString("LAND", vd::utf8ToOem(a.land));
                t->putString("ANREDE", vd::utf8ToOem(a.anrede));
                t->putString("SP2", vd::utf8ToOem(a.sp2));
            }
            t->commit();
            t->close();
        }
        {
            auto t = db::Table::open(db::tablePath(data_, "KONTAKT"), db::OpenOptions(false));
            for (const auto& c : contacts) {
                t->appendBlank();
                t->putNumber("KUNDNR1", c.owner);
                t->putString("NAME1", vd::utf8ToOem(c.name));
                t->putString("VORNAME1", vd::utf8ToOem(c.vorname));
                t->putString("SEX", c.sex);
                t->putString("TELEFON1", c.telefon1);
                t->putString("TELGESCH", c.telgesch);
            }
            t->commit();
            t->close();
        }
        // Needs all rows in place: they were appended before any index existed, and the seeks
        // below depend on the indexes.
        db::buildCatalogIndexes(data_);
        auto app = std::make_unique<vd::VD_DDE>();
        app->INIT(data_);
        vd::setOAPP(std::move(app));
        vd::G().DEFPFAD = data_;
        vd::G().INIDATEI = config_ + "vd.ini";
        // These globals live outside the fixture, so they are reset here to keep a current address
        // or contact person from an earlier test out of this one.
        vd::G().KUN2 = "0";
        vd::G().PART2 = 0;
        vd::G().FIRMAI.clear();
        vd::G().KUND_NOT = true;
    }
    // Runs before the members are destroyed, so the tables are closed while the temporary folder
    // still exists.
    ~DataDir() {
        if (vd::OAPP()) vd::OAPP()->closeTables();
        vd::setOAPP(nullptr);
        vd::db::NETTABLECLOSEALLDBFS();
    }
    DataDir(const DataDir&) = delete;
    DataDir& operator=(const DataDir&) = delete;

    const std::string& data() const { return data_; }
    std::string userIni() const { return config_ + "vd.ini"; }

    vd::db::Table& addresses() const { return vd::OAPP()->kundenst()->table(); }
    vd::db::Table& contacts() const { return vd::OAPP()->kontakt()->table(); }

    // Record number of an address by its number (0 when missing).
    uint32_t addressRecno(int number) const {
        auto& t = addresses();
        t.setOrder("KUNDX");
        // The index key is the number in six characters, so 42 is sought as "    42". The order
        // stays on KUNDX afterwards.
        return t.seek(vd::db::Value::str(vd::STR(number, 6))) ? t.recno() : 0;
    }
    // Record number of a contact person by owner and name (0 when missing).
    uint32_t contactRecno(int owner, const std::string& name) const {
        auto& t = contacts();
        t.setOrder("PARTX");
        // The key is the six-character owner followed by the name in the code page, for example "
        // 42Berger"; an unconverted umlaut would not match.
        return t.seek(vd::db::Value::str(vd::STR(owner, 6) + vd::utf8ToOem(name))) ? t.recno() : 0;
    }
    std::string contactName(uint32_t recno) const {
        if (!recno) return "<none>";
        auto& t = contacts();
        t.goTo(recno);
        std::string s = vd::oemToUtf8(t.getString("NAME1"));
        // Cuts the padding: in "Adler   " the last non-blank is at 4, so 5 characters stay. For a
        // blank field npos + 1 wraps to 0 and the result is empty.
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    double addressNumberField(uint32_t recno, const char* field) const {
        auto& t = addresses();
        t.goTo(recno);
        return t.getNumber(field);
    }

private:
    // Must stay the first member: the paths and the environment variable below are initialised
    // from it in declaration order.
    TempDir root_;
    std::string data_;
    std::string config_;
    EnvVar xdg_;
};

}  // namespace vdtest
