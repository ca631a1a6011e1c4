#pragma once
// exchange/: export, import, vCard, CSV and the address book publishing.
// Uses search and below, never notes or dde; the windows are in exchange/gui.
//
// The address export: the targets of the export window (mail-merge text files for the word
// processors, ASCII, dBASE tables, the label list) plus vCard and CSV, each written from a
// selection run. Texts in the requests are UTF-8; the files get each target's own encoding.
#include <string>
#include <string_view>
#include <vector>

#include "search/select.h"
#include "util/date.h"

namespace vd::xch {

enum class Target : char {
    AmiPro = '@',
    Word = 'A',
    WordPerfect = 'B',
    Text4 = 'C',
    Textmaker = 'D',
    StarWriter = 'E',
    Ascii = 'F',
    Dbase = 'G',
    Labels = 'H',
    VCard = 'V',
    Csv = 'S',
    Writer = 'W',  // the mail-merge source of the word processor (a folder)
};

struct TargetInfo {
    Target target;
    const char* text;    // the entry of the target list (UTF-8)
    const char* format;  // the name vdadm takes
    const char* ext;     // file-name suffix (upper case), "" for the label list
};
// The nine targets in list order (index = position), then vCard, CSV and the word processor's
// mail-merge source.
const std::vector<TargetInfo>& targets();
const TargetInfo& targetInfo(Target t);
// By vdadm format name (case-insensitive); nullptr when unknown.
const TargetInfo* targetByFormat(std::string_view format);
int targetIndex(Target t);  // position in targets()

bool isTextTarget(Target t);   // the mail-merge and ASCII text files
bool isTableTarget(Target t);  // the dBASE tables

// The file name with its suffix replaced (or added): directory and name keep their case, only
// the part after the last "." of the file name changes.
std::string replaceSuffix(const std::string& path, std::string_view ext);
// The first dir + "ADR" + krz + nn + "." + ext (nn = 01 ... 99) that does not exist; when all
// exist the first free one with three digits.
std::string suggestFileName(const std::string& dir, const std::string& krz, std::string_view ext = "TXT");
// "" when the path may receive an export; else why not (German). Refuses the tables, memos,
// indexes and the catalogue of the data directory, whatever the case of the name, and a path
// without a file name.
std::string refuseTarget(const std::string& path, const std::string& dataDir);

struct ExportRequest {
    Target target = Target::Dbase;
    std::string file;  // not used for the label list; a folder for the word processor
    sel::Criteria criteria;
    bool withNote = false;  // dBASE III target: the address note
    bool overwrite = false; // an existing target file is replaced (after the question)
    vd::Date today;         // empty: today
    std::string krz;        // empty: the program's short name (KRZ)
};

struct ExportResult {
    enum class Kind { Done, Cancelled, Exists, Refused, Failed };
    Kind kind = Kind::Failed;
    std::string message;  // German: the summary, or why nothing (complete) was written
    std::string file;     // the file written (the label table for the label list)
    sel::Summary summary;
};

// Runs the selection into the target. Throws nothing: damage and failures are results.
ExportResult runExport(const ExportRequest& req, const sel::SelectProgress& progress = {});

// Pieces of the text targets (code page 850 bytes), for the writers and their tests.
std::string separatorOf(Target t);
std::string recordEndOf(Target t);
// The nine values of one entry joined for the target, with the record end.
std::string dataLine(const sel::Entry& e, Target t);
// The salutation value of the data line (value 5) and the ending (value 8), UTF-8.
std::string salutationValue(const sel::Entry& e);

// The label list table of the data directory: "LABEL" + KRZ + ".DBF".
std::string labelTablePath(const std::string& dataDir, const std::string& krz);

}  // namespace vd::xch
