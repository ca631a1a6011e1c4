// Places in an order (fraction, key number, positioning) against a plain walk of the order,
// for both index formats and for trees built bottom-up and by single inserts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "data/cdx.h"
#include "data/ntx.h"
#include "data/table.h"
#include "data/table_testutil.h"

using namespace vd::db;
using vdtest::TableDir;

namespace {

struct Shape {
    const char* name;
    Driver driver;
    int rows;
    bool bulk;        // order built after the rows (bottom-up) or kept up by every append
    int distinct;     // distinct names (small = many duplicates)
    int deleteEvery;  // every n-th record flagged deleted (0 = none)
};

const Shape kShapes[] = {
    {"CdxOnePage", Driver::CDX, 12, true, 12, 0},
    {"NtxOnePage", Driver::NTX, 12, true, 12, 0},
    {"CdxBulk", Driver::CDX, 4000, true, 4000, 0},
    {"NtxBulk", Driver::NTX, 4000, true, 4000, 0},
    {"CdxInserts", Driver::CDX, 3000, false, 3000, 7},
    {"NtxInserts", Driver::NTX, 3000, false, 3000, 7},
    {"CdxDuplicates", Driver::CDX, 3000, false, 20, 0},
    {"NtxDuplicates", Driver::NTX, 3000, true, 20, 5},
};

std::string nameOf(int i, int distinct) {
    static const char* kStems[] = {"Adam", "Bauer", "Becker", "Fischer", "Hoffmann", "Klein", "Koch", "Meier",
                                   "Schmidt", "Schulz", "Wagner", "Weber", "Wolf", "Zimmer"};
    int v = i % distinct;
    return std::string(kStems[v % 14]) + std::to_string(v * 7919 % 100003);
}

class OrderPlace : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        const Shape& s = GetParam();
        path_ = dir_.file("ADR.DBF");
        Table::create(path_, {{"NR", 'N', 6, 0}, {"NAME", 'C', 20, 0}}, s.driver);
        t_ = Table::open(path_, {false, false, s.driver});
        auto makeOrders = [&] {
            ASSERT_TRUE(t_->createOrder("NAMEU", "UPPER(NAME)"));
            ASSERT_TRUE(t_->createOrder("NAMED", "UPPER(NAME)", "", false, true));
            ASSERT_TRUE(t_->createOrder("GERADE", "STR(NR,6)", "NR > 3"));
        };
        if (!s.bulk) makeOrders();
        std::mt19937 rng(42);
        std::vector<int> ids(size_t(s.rows));
        for (int i = 0; i < s.rows; ++i) ids[size_t(i)] = i;
        std::shuffle(ids.begin(), ids.end(), rng);
        for (int i = 0; i < s.rows; ++i) {
            t_->appendBlank();
            t_->putNumber("NR", ids[size_t(i)]);
            t_->putString("NAME", nameOf(ids[size_t(i)], s.distinct));
            if (s.deleteEvery && i % s.deleteEvery == 3) t_->deleteRecord();
        }
        t_->commit();
        if (s.bulk) makeOrders();
    }

    std::vector<uint32_t> walk() {
        std::vector<uint32_t> r;
        for (t_->goTop(); !t_->eof(); t_->skip(1)) r.push_back(t_->recno());
        return r;
    }

    TableDir dir_;
    std::string path_;
    std::unique_ptr<Table> t_;
};

TEST_P(OrderPlace, KeyNumbersFollowTheWalk) {
    const Shape& s = GetParam();
    for (const char* order : {"NAMEU", "NAMED", "GERADE"}) {
        for (bool showDeleted : {true, false}) {
            SCOPED_TRACE(std::string(order) + (showDeleted ? " with deleted" : " without deleted"));
            ASSERT_TRUE(t_->setOrder(order));
            t_->setShowDeleted(showDeleted);
            std::vector<uint32_t> recs = walk();
            ASSERT_FALSE(recs.empty());
            // Deleted records stay in the index: key numbers count index entries.
            t_->setShowDeleted(true);
            const size_t entries = walk().size();
            t_->setShowDeleted(showDeleted);
            const uint64_t count = t_->keyCount();
            const bool onePage = s.rows <= 12;
            if (onePage) EXPECT_EQ(count, entries);
            else EXPECT_NEAR(double(count), double(entries), entries * 0.15 + 2);

            uint64_t prev = 0;
            size_t worst = 0;
            for (size_t i = 0; i < recs.size(); ++i) {
                t_->goTo(recs[i]);
                const uint64_t k = t_->keyNo();
                ASSERT_GE(k, prev) << "key numbers must not fall along the order, record " << recs[i];
                ASSERT_GE(k, 1u);
                ASSERT_LE(k, count);
                prev = k;
                // The place of a record leads back to that record.
                const double f = t_->orderFraction();
                ASSERT_TRUE(t_->goFraction(f));
                ASSERT_EQ(t_->recno(), recs[i]) << "fraction " << f;
                if (showDeleted) {
                    size_t truth = i + 1;
                    worst = std::max(worst, size_t(std::llabs(int64_t(k) - int64_t(truth))));
                    if (onePage) EXPECT_EQ(k, truth);
                }
            }
            // Evenly filled trees (built bottom-up) come close; trees grown by single inserts have
            // pages half to fully used, and the estimate may be a fifth off.
            if (showDeleted) EXPECT_LE(worst, s.bulk ? entries / 20 + 2 : entries / 5 + 2) << "estimate too far from the walk";

            // Ends: the first and last visible record of the walk.
            ASSERT_TRUE(t_->goFraction(0.0));
            EXPECT_EQ(t_->recno(), recs.front());
            ASSERT_TRUE(t_->goFraction(1.0));
            EXPECT_EQ(t_->recno(), recs.back());
            ASSERT_TRUE(t_->goKeyNo(1));
            EXPECT_EQ(t_->recno(), recs.front());
            ASSERT_TRUE(t_->goKeyNo(count));
            EXPECT_EQ(t_->recno(), recs.back());
            t_->goTo(recs.front());
            if (showDeleted) EXPECT_EQ(t_->keyNo(), 1u);

            // The middle lands in the middle, and stepping on from there continues the walk.
            ASSERT_TRUE(t_->goFraction(0.5));
            auto at = std::find(recs.begin(), recs.end(), t_->recno());
            ASSERT_NE(at, recs.end());
            const double mid = double(at - recs.begin()) / double(recs.size());
            EXPECT_NEAR(mid, 0.5, onePage ? 0.1 : 0.2);
            t_->skip(1);
            if (at + 1 != recs.end()) EXPECT_EQ(t_->recno(), *(at + 1));
            // Round trip through key numbers.
            t_->goTo(recs[recs.size() / 3]);
            const uint64_t k = t_->keyNo();
            ASSERT_TRUE(t_->goKeyNo(k));
            EXPECT_EQ(t_->keyNo(), k);
        }
    }
}

TEST_P(OrderPlace, EmptyOrderAndEof) {
    ASSERT_TRUE(t_->setOrder("NAMEU"));
    t_->goBottom();
    t_->skip(1);
    ASSERT_TRUE(t_->eof());
    EXPECT_EQ(t_->keyNo(), 0u);
    EXPECT_DOUBLE_EQ(t_->orderFraction(), 1.0);
    // A FOR condition no record meets.
    ASSERT_TRUE(t_->createOrder("KEINER", "NAME", "NR < 0"));
    EXPECT_EQ(t_->keyCount(), 0u);
    EXPECT_FALSE(t_->goFraction(0.5));
    EXPECT_TRUE(t_->eof());
    EXPECT_FALSE(t_->goKeyNo(3));
}

TEST_P(OrderPlace, NaturalOrderIsExact) {
    t_->setOrder(0);
    const uint32_t n = t_->recCount();
    EXPECT_EQ(t_->keyCount(), n);
    for (uint32_t r : {1u, 2u, n / 2, n}) {
        t_->goTo(r);
        EXPECT_EQ(t_->keyNo(), r);
        ASSERT_TRUE(t_->goKeyNo(r));
        EXPECT_EQ(t_->recno(), r);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, OrderPlace, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// A jump reads only the pages of its path: open the table cold and jump into the middle.
TEST(OrderPlaceCost, JumpReadsOnlyThePath) {
    for (Driver d : {Driver::CDX, Driver::NTX}) {
        TableDir dir;
        const std::string path = dir.file("ADR.DBF");
        Table::create(path, {{"NR", 'N', 6, 0}, {"NAME", 'C', 20, 0}}, d);
        {
            auto t = Table::open(path, {false, false, d});
            for (int i = 0; i < 20000; ++i) {
                t->appendBlank();
                t->putNumber("NR", i);
                t->putString("NAME", nameOf(i, 20000));
            }
            t->commit();
            ASSERT_TRUE(t->createOrder("NAMEU", "UPPER(NAME)"));
        }
        auto t = Table::open(path, {true, true, d});
        if (d == Driver::NTX) t->openIndex(NtxFile::pathFor(dir.path(), "NAMEU"));
        ASSERT_TRUE(t->setOrder("NAMEU"));
        IndexFile* f = t->indexFiles().front();
        auto cached = [&]() -> size_t {
            if (auto* c = dynamic_cast<CdxFile*>(f)) return c->cachedPages();
            return dynamic_cast<NtxFile*>(f)->cachedPages();
        };
        const size_t before = cached();
        ASSERT_TRUE(t->goFraction(0.5));
        const uint64_t k = t->keyNo();
        ASSERT_TRUE(t->goKeyNo(k / 2));
        // Leftmost path, rightmost path and two target paths of a tree of depth 3 or 4.
        EXPECT_LE(cached() - before, 20u) << (d == Driver::CDX ? "CDX" : "NTX");
    }
}

}  // namespace
