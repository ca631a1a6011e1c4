#pragma once
// Saving a record that another workstation may have changed since it was loaded. An edit window
// keeps the image it loaded; at save time, under the record lock, the stored record is compared
// with that image: fields only this user changed are written, fields only the other workstation
// changed stay as stored, a field both changed differently is a conflict for the user to decide,
// and a record deleted or reused meanwhile is never written. Record locks stay short (lock,
// compare, write, commit, unlock); the question is asked outside the lock and the save repeated.
//
// Values are texts: character fields right-trimmed, memo texts as they are, numbers as the DBF
// stores them (trimmed), dates "yyyymmdd", logicals "T"/"F". All in the table's code page.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vd::db {

class Table;

using FieldTexts = std::map<std::string, std::string>;  // field name (upper case) -> value text

// The fields of one record as a window loaded them.
struct RecordImage {
    uint32_t recno = 0;  // 0: no record loaded (a new one is typed)
    FieldTexts fields;
    bool loaded() const { return recno != 0; }
};

// The value text of a field on the current record.
std::string imageText(const Table& t, const std::string& name);
// Puts a value text into a field of the current record (by the field's type).
void putImageText(Table& t, const std::string& name, const std::string& text);
// The named fields of the current record.
RecordImage readImage(const Table& t, const std::vector<std::string>& names);

struct FieldConflict {
    std::string field;
    uint32_t recno = 0;  // the record it was met in (answers apply to that record only)
    std::string base;    // as loaded
    std::string mine;    // as this user typed it
    std::string theirs;  // as another workstation stored it meanwhile
};

struct MergePlan {
    enum class Kind { Write, Conflict, Gone };
    Kind kind = Kind::Write;
    std::vector<std::string> write;        // Write: fields whose new value goes to the record
    std::vector<std::string> keptTheirs;   // fields another workstation changed, left as stored
    std::vector<FieldConflict> conflicts;  // Conflict: nothing is written
};

// The three-way comparison. mine: the values the window would store (any subset of fields; a
// field missing from the base image counts as changed by this user). identity: fields whose
// stored value must still be the loaded one (the record's number, its owner); when one differs
// the record was reused and the plan is Gone.
MergePlan planMerge(const RecordImage& base, const FieldTexts& mine, const FieldTexts& stored,
                    const std::vector<std::string>& identity = {});

// The user's answer to a conflict: after it the same comparison passes for that field as long
// as the stored value is still the one shown. keepMine writes this user's value over theirs;
// otherwise theirs stays and this user's value is dropped.
void resolveConflict(RecordImage& base, FieldTexts& mine, const FieldConflict& c, bool keepMine);

// A conflict as a window asks it: caption and values in UTF-8, the conflict for the answer.
struct FieldQuestion {
    std::string label;
    std::string mine, theirs;
    FieldConflict conflict;
};

// The user's answers so far: each conflict with keep mine (true) or take theirs (false).
struct Resolutions {
    std::vector<std::pair<FieldConflict, bool>> answers;
    bool empty() const { return answers.empty(); }
};
void applyResolutions(RecordImage& base, FieldTexts& mine, const Resolutions* r);

// The questions of a plan's conflicts; label(field) gives the German caption, toUtf8 converts
// the stored texts.
std::vector<FieldQuestion> questionsOf(const MergePlan& plan, const std::function<std::string(const std::string&)>& label,
                                       const std::function<std::string(const std::string&)>& toUtf8);

struct GuardedSave {
    enum class Kind { Saved, Conflict, Gone, LockFailed };
    Kind kind = Kind::LockFailed;
    MergePlan plan;
    RecordImage after;  // Saved: the base's fields as now stored (the next save's base)
};

// Locks base.recno, compares the stored record with base (gone(t) true: the record was deleted
// meanwhile, e.g. its number set to the deletion marker), puts the planned fields and then
// calls also(t, plan) for the derived and bookkeeping fields, commits and unlocks. Nothing is
// written unless the plan is Write. The lock is tried `tries` times, 20 ms apart.
GuardedSave saveGuarded(Table& t, const RecordImage& base, const FieldTexts& mine,
                        const std::vector<std::string>& identity, const std::function<bool(const Table&)>& gone,
                        const std::function<void(Table&, const MergePlan&)>& also = {}, int tries = 1);

// The stored record against the image a window shows: as loaded, changed in one of the image's
// fields, or gone (past the end, flagged deleted, or gone(t) true). What a window checks to offer
// a reload. AsLoaded for an image without a record. The table's position is kept.
enum class StoredState { AsLoaded, Changed, Gone };
StoredState storedState(Table& t, const RecordImage& image, const std::function<bool(const Table&)>& gone = {});
bool changedElsewhere(Table& t, const RecordImage& image);

}  // namespace vd::db
