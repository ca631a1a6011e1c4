// Random inserts and removes checked against a std::multiset model, with the tree checked
// after every batch. Fixed seeds: the same operations on every run.
#include <map>
#include <random>
#include <set>

#include "cdx_testutil.h"

using namespace cdxtest;

namespace {

using Model = std::set<std::pair<std::string, uint32_t>>;  // (key, record number); a record is in a tag once

std::vector<KeyEntry> modelEntries(const Model& m, bool descending) {
    std::vector<KeyEntry> r;
    for (auto& [k, rec] : m) r.push_back({k, rec});
    if (descending) std::reverse(r.begin(), r.end());
    return r;
}

struct ModelCase {
    const char* label;
    Value::Type type;
    int keyLen;          // text keys only
    bool descending;
    bool unique;
    uint32_t maxRecno;   // large numbers widen the record-number fields of the leaves
    int ops;
    size_t cacheLimit;
    size_t soleBytes = 0;  // > 0: sole use with this memory bound (pages stay until it is reached)
};

std::string randomKey(std::mt19937& rng, const ModelCase& c) {
    if (c.type == Value::Type::Num) {
        std::uniform_int_distribution<int> d(-500, 500);
        return numKey(d(rng) / 4.0);
    }
    // Few letters and varying lengths: many duplicates, shared prefixes and trailing blanks.
    static const char alphabet[] = {'A', 'B', 'M', '\x81', ' '};
    std::uniform_int_distribution<int> len(0, c.keyLen), ch(0, 4);
    std::string k;
    int n = len(rng);
    for (int i = 0; i < n; ++i) k += alphabet[ch(rng)];
    return padC(k, size_t(c.keyLen));
}

}  // namespace

TEST(CdxModel, RandomInsertsAndRemovesMatchModel) {
    const std::vector<ModelCase> cases{
        {"Text kurz", Value::Type::Char, 12, false, false, 5000, 6000, 256},
        {"Text lang, tiefer Baum, kleiner Cache", Value::Type::Char, 100, false, false, 200000, 4000, 16},
        {"Text absteigend", Value::Type::Char, 20, true, false, 70000, 4000, 64},
        {"Text eindeutig", Value::Type::Char, 6, false, true, 3000, 4000, 256},
        {"Zahl", Value::Type::Num, 8, false, false, 100000, 5000, 32},
        {"Zahl absteigend", Value::Type::Num, 8, true, false, 1000, 3000, 256},
        // Sole use: the page count no longer bounds the cache, its memory does.
        {"Text lang, allein, knapper Speicher", Value::Type::Char, 100, false, false, 200000, 4000, 16, 24 << 10},
        {"Text eindeutig, allein, reichlich Speicher", Value::Type::Char, 6, false, true, 3000, 4000, 16, 64 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir td;
        const std::string path = td.file("M.CDX");
        auto f = CdxFile::create(path, c.cacheLimit);
        if (c.soleBytes) {
            f->setSoleUse(true);
            f->setSoleUseLimit(c.soleBytes);
        }
        TagSpec tagSpec = c.type == Value::Type::Num ? numSpec("M", c.descending) : charSpec("M", c.keyLen, c.unique, c.descending);
        std::mt19937 rng(4711);
        std::uniform_int_distribution<uint32_t> recDist(1, c.maxRecno);
        std::uniform_int_distribution<int> coin(0, 99);

        // Start from a bulk build of a few hundred entries, then change it piece by piece.
        Model model;
        std::vector<KeyEntry> initial;
        for (int i = 0; i < 300; ++i) {
            KeyEntry e{randomKey(rng, c), recDist(rng)};
            initial.push_back(e);
        }
        if (c.unique) {  // the build keeps the smallest record number of each key
            std::map<std::string, uint32_t> first;
            for (auto& e : initial) {
                auto it = first.find(e.key);
                if (it == first.end() || e.recno < it->second) first[e.key] = e.recno;
            }
            for (auto& [k, r] : first) model.insert({k, r});
        } else {
            for (auto& e : initial) model.insert({e.key, e.recno});
        }
        Tag* t = f->createTag(tagSpec, initial);
        ASSERT_EQ(walkForEach(*t), modelEntries(model, c.descending));

        std::vector<std::pair<std::string, uint32_t>> present(model.begin(), model.end());
        for (int op = 0; op < c.ops; ++op) {
            bool doRemove = !present.empty() && coin(rng) < 40;
            if (doRemove) {
                std::uniform_int_distribution<size_t> pick(0, present.size() - 1);
                size_t i = pick(rng);
                auto victim = present[i];
                present[i] = present.back();
                present.pop_back();
                ASSERT_TRUE(t->remove({victim.first, victim.second})) << "op " << op;
                model.erase(victim);
                // Removing twice is refused.
                ASSERT_FALSE(t->remove({victim.first, victim.second}));
            } else {
                KeyEntry e{randomKey(rng, c), recDist(rng)};
                bool exists = model.count({e.key, e.recno}) > 0;
                bool keyTaken = false;
                if (c.unique) {
                    auto it = model.lower_bound({e.key, 0});
                    keyTaken = it != model.end() && it->first == e.key;
                }
                bool want = !exists && !keyTaken;
                ASSERT_EQ(t->insert(e), want) << "op " << op;
                if (want) {
                    model.insert({e.key, e.recno});
                    present.push_back({e.key, e.recno});
                }
            }
            if (op % 500 == 499 || op + 1 == c.ops) {
                auto problems = f->checkStructure();
                ASSERT_TRUE(problems.empty()) << "op " << op << ": " << problems.front();
                // One decoded page of this size stays below 16 KiB: the bound holds within one page.
                if (c.soleBytes) ASSERT_LE(f->cachedBytes(), c.soleBytes + (16u << 10)) << "op " << op;
                ASSERT_EQ(walkForEach(*t), modelEntries(model, c.descending)) << "op " << op;
                // Seeks agree with the model (logical order: descending reverses storage order).
                for (int s = 0; s < 20; ++s) {
                    std::string probe = randomKey(rng, c);
                    if (c.type == Value::Type::Char) probe.resize(size_t(coin(rng) % c.keyLen));
                    KeyEntry out;
                    bool got = t->seek(probe, out);
                    bool want;
                    std::pair<std::string, uint32_t> expect;
                    auto pre = [&](const std::string& k) { return k.substr(0, probe.size()); };
                    if (!c.descending) {
                        auto it = model.lower_bound({probe, 0});
                        want = it != model.end();
                        if (want) expect = *it;
                    } else {
                        want = false;
                        for (auto it = model.rbegin(); it != model.rend(); ++it)
                            if (pre(it->first) <= probe) {
                                want = true;
                                expect = *it;
                                break;
                            }
                    }
                    ASSERT_EQ(got, want) << "seek at op " << op;
                    if (got) {
                        ASSERT_EQ(out, (KeyEntry{expect.first, expect.second}));
                    }
                }
            }
        }
        // Remove everything: the tag ends empty and sound, and the file can be reopened.
        for (auto& [k, r] : present) ASSERT_TRUE(t->remove({k, r}));
        KeyEntry e;
        EXPECT_FALSE(t->first(e));
        EXPECT_TRUE(f->checkStructure().empty());
        f.reset();
        auto g = CdxFile::open(path);
        EXPECT_TRUE(walkForEach(*g->tag("M")).empty());
        EXPECT_TRUE(g->checkStructure().empty());
    }
}

// Navigation keeps working while the tag changes under it (the cursor is re-found).
TEST(CdxModel, NextAfterInsertsBetweenSteps) {
    TempDir td;
    auto f = CdxFile::create(td.file("N.CDX"), 16);
    std::vector<KeyEntry> initial;
    for (uint32_t r = 1; r <= 2000; r += 2) initial.push_back({numKey(r), r});
    Tag* t = f->createTag(numSpec("N"), initial);
    KeyEntry e;
    std::vector<uint32_t> seen;
    for (bool ok = t->first(e); ok; ok = t->next(e)) {
        seen.push_back(e.recno);
        if (e.recno % 2 == 1 && e.recno < 2000) t->insert({numKey(e.recno + 1), e.recno + 1});
    }
    ASSERT_EQ(seen.size(), 2000u);
    for (uint32_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i + 1);
    EXPECT_TRUE(f->checkStructure().empty());
}

// Pages emptied by removes go to the free list and are taken again: churn does not grow the file.
TEST(CdxModel, FreedPagesAreReused) {
    TempDir td;
    const std::string path = td.file("F.CDX");
    auto f = CdxFile::create(path);
    Tag* t = f->createTag(charSpec("F", 30), {});
    auto fill = [&](uint32_t from) {
        for (uint32_t r = from; r < from + 3000; ++r) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "SCHL%08u", (r * 7919u) % 100000);
            ASSERT_TRUE(t->insert({padC(buf, 30), r}));
        }
    };
    auto drain = [&]() {
        for (auto& e : walkForEach(*t)) ASSERT_TRUE(t->remove(e));
    };
    fill(1);
    const auto grown = fs::file_size(path);
    drain();
    EXPECT_EQ(fs::file_size(path), grown);  // removing never grows the file
    for (int round = 0; round < 3; ++round) {
        fill(1);  // the same tree again: it fits in the pages freed before
        drain();
    }
    EXPECT_LE(fs::file_size(path), grown + 4 * 512);
    EXPECT_TRUE(f->checkStructure().empty());
    KeyEntry e;
    EXPECT_FALSE(t->first(e));
}
