#pragma once
// The address import: addresses and contact persons from the tables adrim1.dbf / adrim2.dbf of
// another data stock, from vCard files and from CSV files. Every new address goes through the
// program's save path (duplicate check, numbering with its lock); an address that is already
// there (same sort key, name, postcode, phone, town and street) only receives the contact
// persons it lacks, so a second run adds nothing twice.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exchange/records.h"

namespace vd::xch {

enum class ImportFormat { Adrim, VCard, Csv };

struct ImportOptions {
    // A probable duplicate (the save path's check) is imported all the same instead of skipped.
    bool importDuplicates = false;
};

struct ImportSummary {
    int addresses = 0;  // new addresses written
    int contacts = 0;   // contact persons added
    int existing = 0;   // addresses found already present
    std::vector<std::string> skipped;  // German lines: duplicates and records not written
    // German lines: addresses written with characters the tables' code page lacks replaced.
    std::vector<std::string> replaced;
    bool cancelled = false;
    bool failed = false;  // nothing was imported: see message
    bool incomplete = false;  // ended by an error: what came before it is in, the rest is not
    std::string message;  // the summary (or why nothing was imported)
};

// Progress: the text shown for each record; false cancels after the current address.
using ImportProgress = std::function<bool(const std::string& text)>;

// Country from a postcode prefix ("A-1010" -> "1010", "Österreich") when the postcode does not
// start with digits; the country is the input's when it names one. UTF-8.
std::pair<std::string, std::string> applyCountryPrefix(const std::string& plz, const std::string& land);

// "" when adrim1.dbf and adrim2.dbf are in dir, else the German message of the missing one.
std::string adrimMissing(const std::string& dir);
// Reads both tables (any case of the names; their code page honoured). Throws
// std::runtime_error (German) on a missing table or field.
std::vector<ImportAddress> readAdrim(const std::string& dir);
std::vector<ImportAddress> readImportFile(const std::string& path, ImportFormat format);
// The same addresses one at a time (see ImportSource): what the import itself reads. Throws as
// the readers do, for what can be told before the first address.
std::unique_ptr<ImportSource> adrimSource(const std::string& dir);
std::unique_ptr<ImportSource> openImportSource(const std::string& path, ImportFormat format);

// Imports into the open data directory (OAPP). A second import while one runs is refused.
ImportSummary importAddresses(ImportSource& in, const ImportOptions& opt, const ImportProgress& progress = {});
ImportSummary importAddresses(const std::vector<ImportAddress>& in, const ImportOptions& opt,
                              const ImportProgress& progress = {});
// Reads and imports; a reading failure is a failed summary.
ImportSummary ADR2IMPORT(const std::string& dir, const ImportOptions& opt, const ImportProgress& progress = {});
ImportSummary importFile(const std::string& path, ImportFormat format, const ImportOptions& opt,
                         const ImportProgress& progress = {});

// The characters of an address (and its contact persons) that the tables cannot hold, as the
// German detail of the summary; "" when every text is kept.
std::string importLosses(const ImportAddress& a);

// "n Adressen  + m Ansprechpartner", a line per skipped record and per address whose text the
// tables' code page changed.
std::string importSummaryText(const ImportSummary& s);

}  // namespace vd::xch
