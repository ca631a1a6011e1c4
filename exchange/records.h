#pragma once
// An address with its contact persons as the importers hand it to the save path. Texts UTF-8.
#include <string>
#include <vector>

#include "util/date.h"

namespace vd::xch {

struct ImportContact {
    std::string name, vorname;
    std::string sex;       // "M", "W", "R" or ""
    std::string language;  // "D", "E", "F" or ""
    std::string funktion, abteilung, bereich;
    std::string telefon1, telgesch, handy, telefax1, email;
    std::string bemerk11, bemerk12;
    vd::Date gebtag;
    // Taken over from another data stock as they are.
    vd::Date anldat, aenddat;
    std::string anwend1, anwend2;
};

struct ImportAddress {
    std::string firma, sp1, sp2, fsort, anrede;
    std::string strasse, postfach, plz, plz2, ort, land;
    std::string telefon, telefax, telex, btx;
    std::string branche, bemerkung, notiz;
    std::vector<ImportContact> contacts;
    // Taken over from another data stock (adrim1): the old number decides the region when the
    // postcode cannot, creation data are kept.
    int oldNumber = 0;
    vd::Date anldat;
    std::string anwend1, anwend2;
    int line = 0;  // where it stood in the input (card or row number), for messages
};

// The addresses of an input one at a time, each with its contact persons, so that an import
// holds one address in memory and not the whole input.
class ImportSource {
public:
    virtual ~ImportSource() = default;
    // The next address into out; false after the last. Throws std::runtime_error (German) when
    // the input turns out unreadable or changed while it is read.
    virtual bool next(ImportAddress& out) = 0;
};

}  // namespace vd::xch
