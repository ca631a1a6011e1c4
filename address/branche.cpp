/*
 * Reads and writes the names of the fixed industry categories, where the record number alone
 * decides the code, and builds from them the captions in G().BRANCH_A that captionOf searches. One
 * form of saving writes each name it can lock. The other compares with the names loaded earlier,
 * first for all records without writing, then record by record under guard. Both rebuild the
 * captions after writing. Names are UTF-8 outside and code page 850 in the table.
 */
#include "address/branche.h"

#include "app/appobject.h"
#include "app/globals.h"
#include "data/nettable.h"
#include "util/codepage.h"

namespace vd {

namespace {

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Null when the program or the table is not open. Reading then gives empty names, and saving
// reports all codes as kept.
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
        // Bytes of the form 10xxxxxx continue a character and are not counted. With limit 2, "aäb"
        // (four bytes) is cut at the third counted character, after byte 3, giving "aä"; an umlaut
        // is never split.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == limit) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

}  // namespace

// Record 1 gives 'A', record 25 gives 'Y', and from 26 on the answer is '?'.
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
        // A list shorter than the category count stands for empty names, so the remaining records
        // are blanked, not skipped.
        const std::string name = size_t(n - 1) < names.size() ? names[size_t(n - 1)] : std::string();
        t->putString("TEXT", utf8ToOem(cutChars(name, kCategoryNameLimit)));
    }
    t->commit();
    // The locks are collected and held until the commit, so no other workstation can take one of
    // these records while its new name is still unwritten.
    for (uint32_t r : locked) t->unlockRecord(r);
    buildBranchA();
    return kept;
}

CategorySave saveCategoryNames(const std::vector<std::string>& loaded, const std::vector<std::string>& names,
                               const db::Resolutions* answers) {
    CategorySave out;
    out.loaded = loaded;
    // Padded to full length, because the loops below index it by record number.
    out.loaded.resize(kCategoryCount);
    db::Table* t = categoryTable();
    if (!t) {
        for (int n = 1; n <= kCategoryCount; ++n) out.kept += categoryCode(n);
        return out;
    }
    t->setOrder(0);
    const uint32_t count = t->recCount();
    auto label = [](uint32_t n) { return "Branche " + std::string(1, categoryCode(int(n))); };
    // Trailing blanks go, so the padding of the stored field does not look like a change of the
    // name.
    auto oem = [](const std::string& s) {
        std::string o = utf8ToOem(s);
        while (!o.empty() && o.back() == ' ') o.pop_back();
        return o;
    };
    struct Rec {
        db::RecordImage base;
        db::FieldTexts mine;
    };
    std::vector<Rec> recs;
    // First every name is compared without writing, so that a question leaves all unwritten.
    for (uint32_t n = 1; n <= uint32_t(kCategoryCount); ++n) {
        if (n > count) {
            out.kept += categoryCode(int(n));  // the table never grows
            continue;
        }
        Rec r;
        r.base.recno = n;
        r.base.fields["TEXT"] = oem(out.loaded[n - 1]);
        r.mine["TEXT"] = oem(cutChars(n - 1 < names.size() ? names[n - 1] : std::string(), kCategoryNameLimit));
        // Answers from an earlier round are worked into base and new value before the comparison,
        // so a question already answered need not come up again.
        db::applyResolutions(r.base, r.mine, answers);
        t->goTo(n);
        const db::MergePlan p = db::planMerge(r.base, r.mine, {{"TEXT", db::imageText(*t, "TEXT")}});
        for (auto& q : db::questionsOf(p, [&](const std::string&) { return label(n); }, oemToUtf8))
            out.questions.push_back(std::move(q));
        recs.push_back(std::move(r));
    }
    // Leaves before any write: the stored names, the captions and the caller's base stay as they
    // were.
    if (!out.questions.empty()) return out;
    for (const Rec& r : recs) {
        const db::GuardedSave g = db::saveGuarded(*t, r.base, r.mine, {}, {});
        const uint32_t n = r.base.recno;
        switch (g.kind) {
        // Read back from the table, so the next save compares with what is really stored,
        // including a name another workstation changed.
        case db::GuardedSave::Kind::Saved: out.loaded[n - 1] = nameOf(*t, n); break;
        case db::GuardedSave::Kind::Conflict:  // changed elsewhere in the meantime
            for (auto& q : db::questionsOf(g.plan, [&](const std::string&) { return label(n); }, oemToUtf8))
                out.questions.push_back(std::move(q));
            break;
        // Any other outcome, such as a record locked elsewhere, is reported by its code and its
        // old base is left alone.
        default: out.kept += categoryCode(int(n)); break;
        }
    }
    buildBranchA();
    return out;
}

void buildBranchA() {
    std::vector<std::string> names = readCategoryNames();
    auto& a = G().BRANCH_A;
    a.clear();
    // readCategoryNames returns the full count even without a table, so the index is valid and a
    // missing name still gets its caption.
    for (int n = 1; n <= kCategoryCount; ++n)
        a.push_back(std::string(1, categoryCode(n)) + " - " + names[size_t(n - 1)]);
}

// Stored "C  " is trimmed to "C" and finds the caption starting "C - ". A whole stored caption
// matches too, as long as the category has not been renamed.
std::string captionOf(const std::string& stored) {
    const std::string v = trimmed(stored);
    for (const auto& c : G().BRANCH_A)
        if (c.compare(0, v.size(), v) == 0) return c;
    return {};
}

}  // namespace vd
