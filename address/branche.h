#pragma once
// The 26 industry categories: codes "A".."Y" (records 1..25) and "?" (record 26). Only their
// names change; BRANCH_A holds the captions "A - name" ... "? - name" for every list.
#include <string>
#include <vector>

#include "data/recmerge.h"

namespace vd {

constexpr int kCategoryCount = 26;
constexpr int kCategoryNameLimit = 16;

// Code of record n (1..26): 'A' + n - 1, '?' for 26.
char categoryCode(int record);

// The 26 names (trimmed, UTF-8) in code order; a missing record gives an empty name.
std::vector<std::string> readCategoryNames();

// Writes names[n-1] into record n (cut to 16 characters) for every record that can be locked;
// a record another user holds keeps its old name. Rebuilds BRANCH_A afterwards.
// Returns the codes of the records that kept their old name ("" = all saved).
std::string saveCategoryNames(const std::vector<std::string>& names);

// Saving against the names the window loaded: only names this user changed are written, one
// another workstation changed meanwhile stays, one changed on both sides is a question (then
// nothing is written; call again with the answers).
struct CategorySave {
    std::string kept;                          // codes locked elsewhere that kept their old name
    std::vector<db::FieldQuestion> questions;  // names changed here and elsewhere
    std::vector<std::string> loaded;           // the names as now stored, the next save's base
};
CategorySave saveCategoryNames(const std::vector<std::string>& loaded, const std::vector<std::string>& names,
                               const db::Resolutions* answers = nullptr);

// Rebuilds G().BRANCH_A from the category table: always 26 captions.
void buildBranchA();

// Caption for a stored category value: the first caption that begins with the trimmed value
// ("" when none does; an empty value matches the first caption).
std::string captionOf(const std::string& stored);

}  // namespace vd
