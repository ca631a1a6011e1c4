#pragma once
// Files linked to an address (the link table VERDBF, order VERDBF1 on the owner's key): the
// links of one key, linking a file once per key, and removing a link. Paths are native and kept
// exactly as chosen; texts in and out are UTF-8, the table holds code page 850.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/date.h"

namespace vd::addr {

struct Attachment {
    uint32_t record = 0;  // in VERDBF
    std::string file;     // full path, UTF-8
    std::string program;  // EXENAME
    vd::Date date;
    // The file name part of the path (after the last '/').
    std::string fileName() const;
};

// The links of a key (the 6-character address number text), in the link order: only that
// key's range is read.
std::vector<Attachment> attachmentsOf(std::string_view key);
bool hasAttachments(std::string_view key);

struct LinkOutcome {
    enum class Kind { Linked, Duplicate, Missing, Unstorable, Failed };
    Kind kind = Kind::Failed;
    uint32_t record = 0;  // Linked, Duplicate: the link
    std::string message;  // German, for Missing, Unstorable and Failed
};
// ADDFILETOPROJECT without the window: links an existing file to the key once. program: the
// program the desktop names for it ("" = chosen by the file name's extension).
LinkOutcome linkFile(std::string_view key, const std::string& path, const std::string& program = {});
// "&Entfernen": empties TERMKEY and flags the link deleted. False when it is locked.
bool unlinkAttachment(uint32_t record);

// "&Entfernen" of a link the window showed for the key (and file, when given): under the lock
// the record must still be that link, else nothing is changed (removed elsewhere, or the
// record now holds another link).
enum class UnlinkResult { Removed, Locked, Gone };
UnlinkResult unlinkAttachment(uint32_t record, std::string_view key, const std::string& file = {});
inline constexpr const char* kLinkGoneText =
    "Die Verknüpfung wurde inzwischen an einem anderen Arbeitsplatz entfernt oder geändert. "
    "Es wurde nichts entfernt.";

}  // namespace vd::addr
