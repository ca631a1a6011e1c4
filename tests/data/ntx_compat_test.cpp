// Our .NTX files as an independent reader (index_dump of libdbd-xbase-perl) sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "data/ntx.h"
#include "ntx_testutil.h"

using namespace vd::db;
using namespace ntxtest;

namespace {

// Asks the shell to look the tool up and goes by the exit status, 0 meaning found. Both tests skip
// themselves otherwise, as they would have nothing to compare with.
bool haveIndexDump() { return std::system("command -v index_dump >/dev/null 2>&1") == 0; }

// Lines "key recno" as the tool prints them. The tool lists tag names instead of keys unless
// a tag argument is given, so a dummy one goes along (ignored for NTX). Its warnings on
// stderr (numeric reading of the right-most pointer slot) are dropped.
std::vector<std::pair<std::string, uint32_t>> dump(const std::string& path, const char* type) {
    // The single quotes keep a path with spaces together as one shell argument.
    std::string cmd = std::string("index_dump --type=") + type + " '" + path + "' X 2>/dev/null";
    std::vector<std::pair<std::string, uint32_t>> r;
    FILE* p = ::popen(cmd.c_str(), "r");
    // A failed start gives an empty list, which the size checks in the tests then report.
    if (!p) return r;
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
    ::pclose(p);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        // A last line without a newline runs to the end of the output; pos then lands past the end
        // and the loop stops.
        if (nl == std::string::npos) nl = all.size();
        std::string line = all.substr(pos, nl - pos);
        pos = nl + 1;
        // Splits at the last space because a key may contain spaces itself: "Meier12    7" gives
        // the key "Meier12", once its padding is trimmed, and record 7.
        size_t sp = line.find_last_of(' ');
        if (sp == std::string::npos) {
            r.emplace_back(line, 0);  // unexpected: keeps the comparison failing visibly
            continue;
        }
        std::string key = line.substr(0, sp);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        r.emplace_back(key, static_cast<uint32_t>(std::strtoul(line.c_str() + sp + 1, nullptr, 10)));
    }
    return r;
}

// Our keys are padded to the full key length while dump() strips trailing blanks, so ours must
// lose them too before the two are compared.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

TEST(CompatNtx, IndexDumpListsTextKeysInOurOrder) {
    if (!haveIndexDump()) GTEST_SKIP() << "index_dump not installed";
    struct Case {
        const char* what;
        int keyLen;
        size_t count;
        bool churn;  // inserts and removes after the build (splits, merges, free pages)
    } cases[] = {
        {"eine Seite", 10, 20, false},
        {"drei Ebenen", 10, 4000, false},
        {"lange Schlüssel nach Änderungen", 90, 600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.file("NAME.NTX");
        // The seed depends on nothing but the case, so a failure comes back with the same data on
        // the next run.
        std::mt19937 rng(c.keyLen + c.count);
        const char* names[] = {"Meier", "M\x81ller", "Mueller", "Schulz", "Stra\xE1", "Anton", "Zander", "\x8E" "rger"};
        std::vector<KeyEntry> e;
        // 8 names times 50 numbers give at most 400 different keys. The 4000-entry case therefore
        // must hold duplicates, and the order of their record numbers is compared as well.
        for (uint32_t r = 1; r <= c.count; ++r)
            e.push_back({pad(std::string(names[rng() % 8]) + std::to_string(rng() % 50), c.keyLen), r});
        TagSpec s;
        s.name = "NAME";
        s.keyExpr = "NAME";
        s.valueLen = c.keyLen;
        auto f = NtxFile::create(path, s, e);
        Tag* t = f->tags().at(0);
        if (c.churn) {
            f->lockWrite();
            // Takes out the odd records, 300 of 600; e[r - 1] because record numbers start at 1.
            for (uint32_t r = 1; r <= c.count; r += 2) ASSERT_TRUE(t->remove(e[r - 1]));
            // Numbers from 10001 up cannot collide with the surviving records, and as part of the
            // key they make each new key unique. 300 + 400 = 700 entries remain.
            for (uint32_t r = 10001; r <= 10400; ++r)
                ASSERT_TRUE(t->insert({pad(std::string(names[rng() % 8]) + std::to_string(r), c.keyLen), r}));
            f->unlockWrite();
            ASSERT_TRUE(f->checkStructure().empty());
        }
        auto ours = forward(*t);
        // A separate process reads the file while f is still open, so the changes must have
        // reached the file by now, not just f's cache.
        auto theirs = dump(path, "char");
        ASSERT_EQ(theirs.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_EQ(theirs[i].first, rtrim(ours[i].key)) << "position " << i;
            ASSERT_EQ(theirs[i].second, ours[i].recno) << "position " << i;
        }
    }
}

TEST(CompatNtx, IndexDumpReadsNegativeAndPositiveNumbers) {
    if (!haveIndexDump()) GTEST_SKIP() << "index_dump not installed";
    TempDir dir;
    std::string path = dir.file("BETRAG.NTX");
    std::mt19937 rng(4);
    std::vector<KeyEntry> e;
    std::vector<double> vals;
    for (uint32_t r = 1; r <= 1500; ++r) {
        // Whole hundredths from -10000.00 to 10000.00. The cast comes before the subtraction,
        // which would otherwise be unsigned and never go negative.
        double v = (int(rng() % 2000001) - 1000000) / 100.0;
        vals.push_back(v);
        e.push_back({ntxNumberKey(v, 10, 2), r});
    }
    TagSpec s;
    s.name = "BETRAG";
    s.keyExpr = "BETRAG";
    s.keyType = Value::Type::Num;
    s.valueLen = 10;
    s.valueDec = 2;
    NtxFile::create(path, s, e);
    auto theirs = dump(path, "num");
    ASSERT_EQ(theirs.size(), vals.size());
    double prev = -1e300;
    for (const auto& [key, rec] : theirs) {
        // Both range checks must come before vals[rec - 1], and they must be ASSERTs so that a bad
        // record number ends the test instead of indexing outside the vector.
        ASSERT_GE(rec, 1u);
        ASSERT_LE(rec, vals.size());
        double v = std::strtod(key.c_str(), nullptr);
        // The tolerance is well below the 0.01 step between values, so a neighbouring value cannot
        // pass. Equal neighbours are allowed in the order check, as values may repeat.
        EXPECT_NEAR(v, vals[rec - 1], 0.001) << key;
        EXPECT_GE(v, prev);
        prev = v;
    }
}
