#pragma once
// notes/: the note of an address, its storage, edit rules, export and import.
// Uses search and below, never exchange or dde; the note window is in notes/gui.
//
// The note of an address: its storage in the address record (NOTIZ in code page 850 with CR LF
// line ends, NOTIZTAB with the window layout), the rules of edit mode and its record lock, and
// the text functions of the note window (sorting "*" entries, blanks to tabs, links, search,
// import). The window works in Unicode with '\n' line ends; conversion happens only here.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/recmerge.h"

namespace vd::db {
class Table;
}

namespace vd::notes {

// The longest note in characters.
inline constexpr std::size_t kNoteLimit = 6112600;
// Tab stops a note window keeps (controls 1001-1010).
inline constexpr int kStopCount = 10;

// ---- text at the boundary --------------------------------------------------------------

// Memo bytes (code page 850, CR LF) -> window text (UTF-8, '\n').
std::string memoToWindow(std::string_view memo);
// Window text (UTF-8, '\n' or CR LF) -> memo bytes (code page 850, CR LF).
std::string windowToMemo(std::string_view text);

// The two forms a note is exported in: UTF-8 with LF line ends (what text files on this
// system are) or code page 850 with CR LF, the memo's own form that older programs read.
enum class NoteFileForm { Utf8, Cp850 };
struct NoteFile {
    std::string bytes;
    std::size_t chars = 0;  // characters written
    std::string lost;       // characters the form cannot hold, each once ("– ş"); "" for none
};
NoteFile noteFileBytes(std::string_view windowText, NoteFileForm form);
// The German message after writing a note file: "Es wurden n Zeichen exportiert", and for a
// form that lost characters the line naming them.
std::string noteExportMessage(const NoteFile& f);

// A text file's bytes as window text: UTF-8 when the bytes are valid UTF-8, else code page 850
// (the memo's own page); line ends become '\n'.
std::string decodeTextFile(std::string_view bytes);
// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::string& path);

// ---- layout (NOTIZTAB) ---------------------------------------------------------------

struct NoteLayout {
    std::vector<int> stops;  // pixels, as stored (1..n)
    int width = 0, height = 0;
};
// Each stop, then width + height x 65536, every value followed by one tab.
std::string layoutText(const std::vector<int>& stops, int width, int height);
// nullopt for an empty or unreadable text.
std::optional<NoteLayout> parseLayout(std::string_view text);
// Ten stops: the stored ones, the missing ones repeating the last (none stored: empty).
std::vector<int> fillStops(const std::vector<int>& stored);
// Stops of a window without stored ones: 1/11 ... 10/11 of the edit width with text, all at
// three times the width for an empty note.
std::vector<int> defaultStops(int editWidth, bool hasText);

// ---- edit functions (memo bytes: code page 850 with CR LF) -----------------------------

// "S&ortieren": entries end with "*"; nullopt when the text has no "*".
std::optional<std::string> sortEntries(std::string_view text);
// "&Formatieren": every run of n blanks becomes one tab, for n = 100 down to 2. Unchanged
// without two consecutive blanks.
std::string blanksToTabs(std::string_view text);
// The most tab characters on one line (at most 10).
int maxTabsPerLine(std::string_view text);
// Stops for an imported text that needs `needed` tabs within a visible width: the stops below
// width - 5 are kept, the missing ones spread evenly between the last of them and the width;
// returns the ten stops (unchanged when enough are visible).
std::vector<int> spreadStops(const std::vector<int>& stops, int width, int needed);

// Link under a double-click: from the selection start to 200 characters beyond its end,
// trimmed, cut at the first CR/LF and blank. Returns the range to select (start, length) and
// the address to open ("mailto:" or "http://" added), or nullopt when it is no link.
struct LinkHit {
    std::size_t start = 0, length = 0;
    std::string url;  // empty: select only, open nothing
};
std::optional<LinkHit> linkAt(const std::u16string& text, std::size_t selStart, std::size_t selEnd);

// Search in the note. Down: first occurrence at or after `start`; up: last one ending at or
// before `start`. wholeWord: the trimmed needle as a whole token.
std::optional<std::size_t> findInNote(const std::u16string& text, const std::u16string& needle,
                                      std::size_t start, bool down, bool wholeWord, bool matchCase);

// ---- storage and locking --------------------------------------------------------------

struct NoteContent {
    bool found = false;     // the record exists and is a live address
    std::string number;     // 6-character number text
    std::string name;       // trimmed FIRMA, UTF-8
    std::string text;       // window text
    std::optional<NoteLayout> layout;
    // "Adressnotiz" + blank + number + blank + name.
    std::string title() const;
};

enum class SaveStatus { Saved, LockFailed, Gone, Failed, Conflict };
struct SaveOutcome {
    SaveStatus status = SaveStatus::Failed;
    std::string message;  // German, for every status but Saved and Conflict
    bool ok() const { return status == SaveStatus::Saved; }
    // Conflict: the note was changed here and at another workstation; nothing was written.
    std::vector<db::FieldQuestion> questions;
    // Saved: this user had not changed the text, another workstation had: its text stays and
    // is what the window shows now (text).
    bool othersKept = false;
    std::string text;
};

// One open note: its own handle on the address table, so that its record lock is independent
// of other windows of this program (an unlock elsewhere never drops it).
class NoteSession {
public:
    explicit NoteSession(uint32_t record);
    ~NoteSession();
    NoteSession(const NoteSession&) = delete;
    NoteSession& operator=(const NoteSession&) = delete;

    uint32_t record() const { return record_; }
    NoteContent load();
    // Edit mode: takes the record lock. False (read-only stays) when another holds it.
    bool enterEdit();
    bool editing() const { return locked_; }
    // Writes the note and its layout (layout emptied for an empty note). In edit mode under
    // the held lock; otherwise the lock is taken for the write only. The stored note is first
    // compared with the one load() read: a text this user left as loaded is not written (a
    // change made elsewhere stays); one changed here and elsewhere is a Conflict, decided by
    // the answers of the next call.
    SaveOutcome save(const std::string& windowText, const std::vector<int>& stops, int width,
                     int height, const db::Resolutions* answers = nullptr);
    // Another workstation changed the note (or the address went) since it was loaded.
    bool changedElsewhere();
    db::StoredState storedState();
    // The window's text right after showing the loaded note (an editor may normalise it): a
    // text equal to it is one this user did not change.
    void shown(const std::string& windowText) { loadedText_ = windowText; }
    // Read-only windows: writes NOTIZTAB only, and only for an address with a note that still
    // carries the number it was opened with. The note text is never touched.
    SaveOutcome saveLayout(const std::vector<int>& stops, int width, int height);
    // Leaves edit mode: commit and unlock.
    void release();

private:
    db::Table& table();
    bool sameAddress();
    uint32_t record_;
    std::string number_;
    std::unique_ptr<db::Table> own_;
    bool locked_ = false;
    // The note as loaded: the memo bytes and the window text made of them.
    bool loaded_ = false;
    std::string loadedMemo_, loadedText_;
};

// ---- the note-window table ----------------------------------------------------------

// CHECKNOTIZ without the window part: the row (1-20) of an open window serving the request
// (a note of kind -5/-9 for that record, or an address window of kind 0), 0 when none.
int servingRow(uint32_t record, bool forAddressWindow);
// True when a row is free (its columns 4-6 are cleared then).
bool prepareFreeRow();
inline constexpr const char* kTooManyNotes = "Zu viele Notizfenster offen !";

}  // namespace vd::notes
