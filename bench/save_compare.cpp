// The cost of the save-time comparison on an address save: the same address saved again and
// again with the telephone number changed, once as a plain write of every form field (no image)
// and once against the image the form loaded (lock, compare, write the changed fields, keep the
// new image), interleaved in rounds; plus the comparison alone (reading the image and planning
// the merge, no write). Works on a copy of DIR's tables. Usage: bench_save_compare DIR [saves]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "address/address.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "data/recmerge.h"
#include "data/table.h"
#include "util/codepage.h"
#include "util/strutil.h"

using Clock = std::chrono::steady_clock;
using namespace vd;
namespace fs = std::filesystem;

namespace {

double us(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string text(db::Table& t, const char* f) { return oemToUtf8(addr::trim(t.getString(f))); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Aufruf: %s VERZEICHNIS [Speichervorgänge]\n", argv[0]);
        return 2;
    }
    const int saves = argc > 2 ? std::max(10, std::atoi(argv[2])) : 2000;
    const fs::path work = fs::temp_directory_path() / ("vd-bench-save-" + std::to_string(::getpid()));
    fs::create_directories(work);
    for (const auto& e : fs::directory_iterator(argv[1]))
        if (e.is_regular_file()) fs::copy_file(e.path(), work / e.path().filename());
    int rc = 0;
    {
        auto app = std::make_unique<VD_DDE>();
        app->INIT(work.string() + "/");
        setOAPP(std::move(app));
        G().KUN2 = "0";
        db::Table& t = OAPP()->kundenst()->table();
        t.setOrder(0);
        uint32_t rec = 0;
        for (t.goTop(); !t.eof() && !rec; t.skip(1))
            if (t.getNumber("KUNDEN_NR") != db::kDeletedNumber) rec = t.recno();
        t.goTo(rec);
        addr::AddressInput in;
        in.country = text(t, "LAND");
        in.anrede = text(t, "ANREDE");
        in.name = text(t, "FIRMA");
        in.sortKey = text(t, "SP1");
        in.name2 = text(t, "SP2");
        in.street = text(t, "STRASSE");
        in.poBox = text(t, "POSTFACH");
        in.plz = text(t, "PLZ");
        in.plz2 = text(t, "PLZ2");
        in.town = text(t, "ORT");
        in.phone = text(t, "TELEFON");
        in.fax = text(t, "TELEFAX");
        in.mobile = text(t, "TELEX");
        in.email = text(t, "BTX");
        in.category = text(t, "BRANCHE");
        in.remark = text(t, "BEMERKUNG");

        std::vector<double> plain, compared, compareOnly;
        int n = 0;
        auto next = [&] { in.phone = "030/" + std::to_string(100000 + n++); };
        for (int round = 0; round < saves; ++round) {
            next();
            auto t0 = Clock::now();
            addr::SaveResult a = addr::saveAddress(in, rec, 0);
            auto t1 = Clock::now();
            plain.push_back(us(t0, t1));

            next();
            db::RecordImage image = addr::loadAddressImage(rec);  // the form loaded it earlier
            t0 = Clock::now();
            addr::SaveResult b = addr::saveAddress(in, rec, 0, &image);
            image = b.image;  // the form's next base, as the edit state keeps it
            t1 = Clock::now();
            compared.push_back(us(t0, t1));

            t0 = Clock::now();
            t.goTo(rec);
            const db::RecordImage stored = db::readImage(t, addr::addressImageFields());
            const db::MergePlan plan = db::planMerge(
                image, addr::addressFieldTexts(in, addr::findCountry(in.country)), stored.fields, {"KUNDEN_NR"});
            t1 = Clock::now();
            compareOnly.push_back(us(t0, t1));
            if (a.kind != addr::SaveResult::Kind::Saved || b.kind != addr::SaveResult::Kind::Saved ||
                plan.kind != db::MergePlan::Kind::Write) {
                std::fprintf(stderr, "Speichern fehlgeschlagen (Runde %d)\n", round);
                rc = 1;
                break;
            }
        }
        std::printf("Adresse %u, %d Runden, Median je Speichern:\n", rec, int(plain.size()));
        std::printf("  alle Felder schreiben (ohne Abbild)     %8.1f us\n", median(plain));
        std::printf("  gegen das Abbild (mit Vergleich)        %8.1f us\n", median(compared));
        std::printf("  nur Vergleich (lesen + planen)         %8.1f us\n", median(compareOnly));
        std::printf("  Mehrkosten                             %+8.1f us (%+.1f %%)\n", median(compared) - median(plain),
                    100.0 * (median(compared) - median(plain)) / median(plain));
        OAPP()->closeTables();
        db::NETTABLECLOSEALLDBFS();
        setOAPP(nullptr);
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}
