// The import's readers alone, without the save path: every address of a file read through its
// source, as the import reads it. Run under /usr/bin/time (or bench/cpu_alternate.sh) for the
// processor time and peak memory of the two passes; prints the addresses and contact persons.
// Usage: bench_import_read FILE [csv|vcard|adrim]
#include <cstdio>
#include <exception>
#include <string>

#include "exchange/import.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Aufruf: bench_import_read DATEI [csv|vcard|adrim]\n");
        return 2;
    }
    const std::string format = argc > 2 ? argv[2] : "csv";
    const auto f = format == "vcard" ? vd::xch::ImportFormat::VCard
                   : format == "adrim" ? vd::xch::ImportFormat::Adrim
                                       : vd::xch::ImportFormat::Csv;
    try {
        auto src = vd::xch::openImportSource(argv[1], f);
        long addresses = 0, contacts = 0;
        for (vd::xch::ImportAddress a; src->next(a);) {
            ++addresses;
            contacts += static_cast<long>(a.contacts.size());
        }
        std::printf("%ld Adressen, %ld Ansprechpartner\n", addresses, contacts);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
