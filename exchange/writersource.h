#pragma once
// The mail-merge source for the office suite's word processor: a folder with the selection as
// a UTF-8 CSV table ("Adressen.csv", every value quoted so postcodes stay text), a database
// document "Vardeno Adressen.odb" over that folder, and "Auswahl.ini", which records the data
// directory and the criteria so that the same selection can be exported again.
#include <string>
#include <string_view>
#include <vector>

#include "search/select.h"

namespace vd::xch {

inline constexpr const char* kWriterSourceName = "Vardeno Adressen";
inline constexpr const char* kWriterOdb = "Vardeno Adressen.odb";
inline constexpr const char* kWriterCsv = "Adressen.csv";
inline constexpr const char* kWriterSelection = "Auswahl.ini";

// The header row's column names in order (German, as a letter's fields are called).
const std::vector<std::string>& writerColumns();

class WriterSink : public sel::SelectionSink {
public:
    WriterSink();
    void entry(const sel::Entry& e) override;
    const std::string& text() const { return out_; }

private:
    std::string out_;
};

// The values of one row in column order (UTF-8, single lines).
std::vector<std::string> writerRow(const sel::Entry& e);

// The database document (an ODF package) over the folder it lies in.
std::string writerOdbBytes();

// A folder for the export when the user named none: "Vardeno Serienbrief" in the documents
// folder ($XDG_DOCUMENTS_DIR, ~/Dokumente, ~/Documents, else the home folder).
std::string defaultWriterFolder();

// What Auswahl.ini records.
struct WriterSelection {
    std::string dataDir;
    sel::Criteria criteria;
};
std::string selectionText(const WriterSelection& s);
// Throws std::runtime_error (German) when the text names no data directory.
WriterSelection parseSelection(std::string_view text);

// Writes the three files into folder (made when missing; its parent must exist). Returns the
// selection summary; throws std::runtime_error or db::DbError with a German text.
sel::Summary writeWriterSource(const std::string& folder, const WriterSelection& s, const sel::SelectProgress& progress);

// The user's pointer to the last writer export: GETINIPFAD("Vardeno") + "serienbrief.ini",
// one line "Ordner=<folder>". The word-processor extension registers the source from it.
// Writing it never fails the export.
std::string writerPointerPath();
void writeWriterPointer(const std::string& folder);

}  // namespace vd::xch
