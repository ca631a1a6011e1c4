/*
 * Reads, saves and captions the category names, which sit in the TEXT field of table records 1 to
 * 26. Text is in the OEM code page in the table and UTF-8 outside, so reads and writes convert on
 * the way. A save locks the records it can, commits once, and then rereads the table to rebuild
 * BRANCH_A, which captionOf searches. Without the table, names read as empty and a save reports
 * all codes as kept.
 */
#include "address/branche.h"

#include "app/appobject.h"
#include "app/globals.h"
#include "data/nettable.h"
#include "tools/codepage.h"

namespace vd {

namespace {

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

db::Table* categoryTable() {
    VD_DDE* app = OAPP();
    if (!app) return nullptr;
    auto& t = app->branche();
    return t ? &t->table() : nullptr;
}

// Name of record n, or "" past the end of the table.
std::string nameOf(db::Table& t, uint32_t n) {
    if (n > t.recCount()) return {};
    t.goTo(n);
    return t.eof() ? std::string() : oemToUtf8(trimmed(t.getString("TEXT")));
}

// At most `limit` characters of a UTF-8 text.
std::string cutChars(const std::string& s, size_t limit) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Bytes 0x80 to 0xBF continue a character, so only lead bytes count. The cut falls just
        // before the lead byte of character limit + 1 and so never splits a character: "Käse" with
        // limit 2 gives "Kä", three bytes.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == limit) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

}  // namespace

char categoryCode(int record) { return record >= kCategoryCount ? '?' : char('A' + record - 1); }

std::vector<std::string> readCategoryNames() {
    std::vector<std::string> names(kCategoryCount);
    db::Table* t = categoryTable();
    if (!t) return names;
    t->setOrder(0);
    for (int n = 1; n <= kCategoryCount; ++n) names[size_t(n - 1)] = nameOf(*t, uint32_t(n));
    return names;
}

std::string saveCategoryNames(const std::vector<std::string>& names) {
    std::string kept;
    db::Table* t = categoryTable();
    if (!t) {
        for (int n = 1; n <= kCategoryCount; ++n) kept += categoryCode(n);
        return kept;
    }
    t->setOrder(0);
    const uint32_t count = t->recCount();
    std::vector<uint32_t> locked;
    for (int n = 1; n <= kCategoryCount; ++n) {
        // The table never grows: a missing record cannot take a name.
        if (uint32_t(n) > count) {
            kept += categoryCode(n);
            continue;
        }
        t->goTo(uint32_t(n));
        if (!t->lockRecord()) {
            kept += categoryCode(n);
            continue;
        }
        locked.push_back(uint32_t(n));
        // A list shorter than 26 blanks the names of the records it does not reach.
        const std::string name = size_t(n - 1) < names.size() ? names[size_t(n - 1)] : std::string();
        t->putString("TEXT", utf8ToOem(cutChars(name, kCategoryNameLimit)));
    }
    t->commit();
    // The locks last until the one commit is through, so that no other user can take a record
    // before its new name is written.
    for (uint32_t r : locked) t->unlockRecord(r);
    buildBranchA();
    return kept;
}

void buildBranchA() {
    std::vector<std::string> names = readCategoryNames();
    auto& a = G().BRANCH_A;
    a.clear();
    for (int n = 1; n <= kCategoryCount; ++n)
        a.push_back(std::string(1, categoryCode(n)) + " - " + names[size_t(n - 1)]);
}

std::string captionOf(const std::string& stored) {
    // A stored " C " is trimmed to "C" and finds "C - name"; a value longer than a caption cannot
    // match it.
    const std::string v = trimmed(stored);
    for (const auto& c : G().BRANCH_A)
        if (c.compare(0, v.size(), v) == 0) return c;
    return {};
}

}  // namespace vd
