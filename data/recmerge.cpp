/*
 * Lets a record be saved without overwriting what another workstation stored meanwhile. readImage
 * takes the field texts at load time; saveGuarded later locks the same record, reads it again, has
 * planMerge compare loaded, typed and stored text field by field, and writes the fields the plan
 * names. On a conflict it returns with the lock released; questionsOf turns the plan into
 * questions, and applyResolutions adjusts base and typed values so that a repeated saveGuarded can
 * pass. Values are compared as plain strings, so all three sides must follow the form textAt
 * produces.
 */
#include "data/recmerge.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "data/table.h"
#include "util/date.h"

namespace vd::db {

namespace {

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
std::string trimBoth(std::string s) {
    s = rtrim(std::move(s));
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return s.substr(b);
}

// nullptr means the field is absent, which planMerge must tell apart from a field that is present
// but empty.
const std::string* find(const FieldTexts& m, const std::string& k) {
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
}

}  // namespace

namespace {

// An unknown field (i < 0) reads as empty text. Numbers carry the field's decimals: 12.5 with two
// decimals becomes "12.50", so a typed "12.5" would count as a change.
std::string textAt(const Table& t, int i) {
    if (i < 0) return {};
    Value v = t.get(i);
    switch (v.type) {
    case Value::Type::Char: return rtrim(std::move(v.s));
    case Value::Type::Memo: return v.s;
    case Value::Type::Num: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", v.dec, v.n);
        return buf;
    }
    case Value::Type::Date: return rtrim(DTOS(v.d));
    case Value::Type::Logical: return v.b ? "T" : "F";
    default: return {};
    }
}

}  // namespace

std::string imageText(const Table& t, const std::string& name) { return textAt(t, t.fieldIndex(name)); }

// The reverse of textAt. A name the table lacks is ignored, and a blank text puts 0 into a numeric
// field.
void putImageText(Table& t, const std::string& name, const std::string& text) {
    const int i = t.fieldIndex(name);
    if (i < 0) return;
    switch (t.fieldType(i)) {
    case Value::Type::Num: {
        std::string s = trimBoth(text);
        t.putNumber(name, s.empty() ? 0.0 : std::strtod(s.c_str(), nullptr));
        break;
    }
    case Value::Type::Date: t.putDate(name, STOD(text)); break;
    case Value::Type::Logical: t.putBool(name, !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'J')); break;
    default: t.putString(name, text); break;
    }
}

RecordImage readImage(const Table& t, const std::vector<std::string>& names) {
    RecordImage im;
    // Off a record the image keeps recno 0, which saveGuarded later answers with Gone.
    if (t.eof() || t.bof()) return im;
    im.recno = t.recno();
    for (const auto& n : names) im.fields[n] = imageText(t, n);
    return im;
}

// Example with base "A": typed "B", stored "A" is written; typed "A", stored "C" keeps "C"; typed
// "B", stored "C" is a conflict; typed and stored both "B" needs nothing.
MergePlan planMerge(const RecordImage& base, const FieldTexts& mine, const FieldTexts& stored,
                    const std::vector<std::string>& identity) {
    MergePlan p;
    for (const auto& f : identity) {
        const std::string* b = find(base.fields, f);
        const std::string* s = find(stored, f);
        // An identity field missing from the base is not checked; one missing from the stored
        // texts counts as different.
        if (b && (!s || *s != *b)) {
            p.kind = MergePlan::Kind::Gone;
            return p;
        }
    }
    for (const auto& [field, value] : mine) {
        const std::string* b = find(base.fields, field);
        const std::string* s = find(stored, field);
        const std::string theirs = s ? *s : std::string();
        if (!b) {
            // Not loaded: this user's value is what the window stands for.
            if (theirs != value) p.write.push_back(field);
            continue;
        }
        const bool mineChanged = value != *b;
        const bool theirsChanged = theirs != *b;
        if (!mineChanged) {
            if (theirsChanged) p.keptTheirs.push_back(field);
        } else if (!theirsChanged) {
            p.write.push_back(field);
        } else if (theirs != value) {
            p.conflicts.push_back({field, base.recno, *b, value, theirs});
        }
        // Both made the same change: nothing to write.
    }
    if (!p.conflicts.empty()) {
        p.kind = MergePlan::Kind::Conflict;
        // One conflict holds back the whole record, so a half-merged state is never stored.
        p.write.clear();
    }
    return p;
}

// Makes the stored value the new base. With base "A", mine "B", theirs "C", the base becomes "C":
// keeping mine leaves "B" as this user's sole change, so it is written; otherwise mine becomes "C"
// and nothing differs. If the record holds "D" by then, a kept "B" is a conflict again.
void resolveConflict(RecordImage& base, FieldTexts& mine, const FieldConflict& c, bool keepMine) {
    if (c.recno != 0 && c.recno != base.recno) return;
    base.fields[c.field] = c.theirs;
    if (!keepMine) mine[c.field] = c.theirs;
}

void applyResolutions(RecordImage& base, FieldTexts& mine, const Resolutions* r) {
    if (!r) return;
    for (const auto& [c, keepMine] : r->answers) resolveConflict(base, mine, c, keepMine);
}

std::vector<FieldQuestion> questionsOf(const MergePlan& plan, const std::function<std::string(const std::string&)>& label,
                                       const std::function<std::string(const std::string&)>& toUtf8) {
    std::vector<FieldQuestion> out;
    // The texts are converted for display, but c travels along unconverted, because
    // resolveConflict puts its value back into base and mine.
    for (const auto& c : plan.conflicts) out.push_back({label(c.field), toUtf8(c.mine), toUtf8(c.theirs), c});
    return out;
}

GuardedSave saveGuarded(Table& t, const RecordImage& base, const FieldTexts& mineIn,
                        const std::vector<std::string>& identity, const std::function<bool(const Table&)>& gone,
                        const std::function<void(Table&, const MergePlan&)>& also, int tries) {
    GuardedSave r;
    if (!base.loaded()) {
        r.kind = GuardedSave::Kind::Gone;
        r.plan.kind = MergePlan::Kind::Gone;
        return r;
    }
    t.goTo(base.recno);
    if (t.eof()) {
        r.kind = GuardedSave::Kind::Gone;
        r.plan.kind = MergePlan::Kind::Gone;
        return r;
    }
    bool locked = false;
    // At least one try, with the pause only between tries: three failed tries sleep 40 ms in all.
    for (int i = 0; i < (tries < 1 ? 1 : tries); ++i) {
        if (i > 0) ::usleep(20000);
        if ((locked = t.lockRecord(base.recno))) break;
    }
    // r.kind still has its initial LockFailed here.
    if (!locked) return r;
    // Each field is looked up once (by name, case-insensitive, in the field list).
    std::vector<int> at;
    at.reserve(mineIn.size());
    // Indexes stand in the key order of mineIn; the loops below walk the same map and count k
    // along, so the order must stay the same.
    for (const auto& [f, _] : mineIn) at.push_back(t.fieldIndex(f));
    // Compared as the field will hold it: a text cut at the field's width (copied only then).
    FieldTexts cut;
    const FieldTexts* minePtr = &mineIn;
    {
        size_t k = 0;
        for (const auto& [f, v] : mineIn) {
            const int i = at[k++];
            if (i >= 0 && t.fieldType(i) == Value::Type::Char && v.size() > static_cast<size_t>(t.fieldLen(i))) {
                if (minePtr == &mineIn) {
                    cut = mineIn;
                    minePtr = &cut;
                }
                // Trimmed after the cut because textAt reads stored text trimmed; otherwise a cut
                // ending in a space would look like a change.
                cut[f] = rtrim(v.substr(0, static_cast<size_t>(t.fieldLen(i))));
            }
        }
    }
    const FieldTexts& mine = *minePtr;
    // Releases the lock on each return below, including Gone and Conflict.
    struct Unlock {
        Table& t;
        uint32_t rec;
        ~Unlock() { t.unlockRecord(rec); }
    } unlock{t, base.recno};
    if (t.deleted() || (gone && gone(t))) {
        r.kind = GuardedSave::Kind::Gone;
        r.plan.kind = MergePlan::Kind::Gone;
        return r;
    }
    FieldTexts stored;
    {
        size_t k = 0;
        for (const auto& [f, _] : mineIn) stored.emplace_hint(stored.end(), f, textAt(t, at[k++]));
    }
    for (const auto& f : identity) stored.emplace(f, imageText(t, f));
    r.plan = planMerge(base, mine, stored, identity);
    switch (r.plan.kind) {
    case MergePlan::Kind::Gone: r.kind = GuardedSave::Kind::Gone; return r;
    case MergePlan::Kind::Conflict: r.kind = GuardedSave::Kind::Conflict; return r;
    case MergePlan::Kind::Write: break;
    }
    for (const auto& f : r.plan.write) putImageText(t, f, mine.at(f));
    // Runs before the commit and under the lock, so derived fields are stored along with the
    // merged ones.
    if (also) also(t, r.plan);
    t.commit();
    // The next base: what was read under the lock, with the written fields as now stored.
    r.after.recno = base.recno;
    for (const auto& [f, _] : base.fields) {
        auto it = stored.find(f);
        r.after.fields.emplace(f, it != stored.end() ? std::move(it->second) : imageText(t, f));
    }
    // Read back instead of copied from mine: "12.5" typed into a two-decimal field is stored as
    // "12.50", and the next save would take the difference for a foreign change.
    for (const auto& f : r.plan.write)
        if (auto it = r.after.fields.find(f); it != r.after.fields.end()) it->second = imageText(t, f);
    r.kind = GuardedSave::Kind::Saved;
    return r;
}

// Takes no lock, so the answer can be outdated at once; saveGuarded compares again for itself.
StoredState storedState(Table& t, const RecordImage& image, const std::function<bool(const Table&)>& gone) {
    if (!image.loaded()) return StoredState::AsLoaded;
    const bool wasOn = !t.eof() && !t.bof();
    const uint32_t was = t.recno();
    t.goTo(image.recno);
    StoredState st = StoredState::AsLoaded;
    if (t.eof() || t.deleted() || (gone && gone(t))) {
        st = StoredState::Gone;
    } else {
        for (const auto& [f, v] : image.fields)
            if (imageText(t, f) != v) {
                st = StoredState::Changed;
                break;
            }
    }
    // Back where the table stood: other users of the shared handle expect their position.
    if (wasOn && was != image.recno) t.goTo(was);
    else if (!wasOn) t.goTo(t.recCount() + 1);
    return st;
}

bool changedElsewhere(Table& t, const RecordImage& image) { return storedState(t, image) != StoredState::AsLoaded; }

}  // namespace vd::db
