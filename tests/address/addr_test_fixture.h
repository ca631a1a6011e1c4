#pragma once
// A data directory for the address tests: every permanent table with its indexes, the country
// and category data, optional address numbers written before the indexes are built, and the
// application object set up on it. Removed again at the end.
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "address/address.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "data/table.h"
#include "util/codepage.h"
#include "util/strutil.h"

namespace addrtest {

class DataDir {
public:
    // preload: KUNDEN_NR values of records written before the indexes are built (999999 makes a
    // deleted record with the marker fields).
    explicit DataDir(const std::vector<int>& preload = {}) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vd-addr-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        root_ = buf.data();
        dir_ = root_ + "/";
        namespace db = vd::db;
        db::createPermanentTables(dir_);
        db::writeIndexCatalog(dir_);
        db::fillCountries(dir_);
        db::fillCategories(dir_);
        db::fillFieldDefinitions(dir_);
        if (!preload.empty()) {
            auto t = db::Table::open(db::tablePath(dir_, "KUNDENST"), db::OpenOptions(false));
            const std::string mark(1, db::kDeletedMark);
            for (int n : preload) {
                t->appendBlank();
                t->putNumber("KUNDEN_NR", n);
                if (n == db::kDeletedNumber) {
                    for (const char* f : {"FIRMA", "SP1", "PLZ", "FSORT", "SP3", "SP4"}) t->putString(f, mark);
                } else {
                    std::string name = "Vorgabe " + std::to_string(n);
                    t->putString("FIRMA", name);
                    t->putString("FSORT", vd::FSORT(name).substr(0, 10));
                }
            }
            t->commit();
            t->close();
        }
        db::buildCatalogIndexes(dir_);
        start();
    }
    ~DataDir() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    DataDir(const DataDir&) = delete;
    DataDir& operator=(const DataDir&) = delete;

    // The application object on this directory (tables opened on first use).
    void start() {
        auto a = std::make_unique<vd::VD_DDE>();
        a->INIT(dir_);
        vd::setOAPP(std::move(a));
        vd::G().KUN2 = "0";
    }
    void stop() {
        if (vd::OAPP()) vd::OAPP()->closeTables();
        vd::db::NETTABLECLOSEALLDBFS();
        vd::setOAPP(nullptr);
    }

    const std::string& dir() const { return dir_; }
    vd::db::Table& kundenst() const { return vd::OAPP()->kundenst()->table(); }

private:
    std::string root_, dir_;
};

inline vd::addr::AddressInput input(const std::string& name, const std::string& plz = "69234",
                                    const std::string& country = "Deutschland") {
    vd::addr::AddressInput in;
    in.name = name;
    in.sortKey = name;
    in.plz = plz;
    in.country = country;
    in.town = "Wiesloch";
    in.category = "A";
    return in;
}

}  // namespace addrtest
