#pragma once
// CSV after RFC 4180 for spreadsheets: a header row, ";" between fields as German spreadsheets
// expect, UTF-8 with byte-order mark, CR LF between rows. One row per exported record: the
// address's columns, then its contact person's (empty for an address without one). Reading takes
// UTF-8 or Windows-1252 and "," or ";" (or tab), whichever the file uses.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/fileread.h"
#include "exchange/records.h"
#include "search/select.h"

namespace vd::xch {

// The header row's column names in order.
const std::vector<std::string>& csvColumns();

class CsvSink : public sel::SelectionSink {
public:
    CsvSink();
    void entry(const sel::Entry& e) override;
    const std::string& text() const { return out_; }
    void clearText() { out_.clear(); }  // after the text was written out; the buffer stays

private:
    std::string out_;
};

// One field, quoted when it holds the separator, a quote or a line break.
std::string csvQuote(std::string_view s, char sep = ';');

// The rows of a CSV text (fields already unquoted), after detecting the encoding (the text is
// UTF-8 afterwards) and the separator.
struct CsvTable {
    char separator = ';';
    bool wasUtf8 = true;
    std::vector<std::vector<std::string>> rows;
};
CsvTable readCsv(std::string_view bytes);

// Addresses with their contact persons: rows with the same "Adressnr" (or, without one, the same
// address columns) form one address. Throws std::runtime_error (German) when the header lacks a
// name column.
std::vector<ImportAddress> parseCsvAddresses(std::string_view bytes);
// The same addresses one at a time, memory bounded by the number of rows, not by their text:
// a first pass decides the encoding and the separator and notes where the rows of each
// address stand; each address is then read from its rows. Throws as parseCsvAddresses; next()
// throws when the file was changed between the passes.
std::unique_ptr<ImportSource> csvAddressSource(InputBytes in);

}  // namespace vd::xch
