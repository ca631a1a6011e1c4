// vdadm check compares the contact count of every address with its live contact persons and
// --reparieren sets wrong counts again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "data/catalog.h"
#include "data/table.h"
#include "data/table_testutil.h"

using namespace vd::db;

namespace {

const std::string kVdadm = VD_TEST_BINARY_DIR "/../vdadm";

struct Outcome {
    int code = -1;
    std::string out;
};

// Runs the tool through the shell with both output streams in one file. args goes in unquoted, so
// callers put quotes around paths themselves.
Outcome vdadm(const std::string& args) {
    vdtest::TableDir tmp;
    const int st = std::system(("'" + kVdadm + "' " + args + " >" + tmp.file("o") + " 2>&1").c_str());
    // An end by signal gives -1, which matches no expected exit code.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, vdtest::readAll(tmp.file("o"))};
}

// Sets ANZANSPR of the address with that record to n, as a writer that died half-way leaves it.
void setCount(const std::string& dir, uint32_t recno, int n) {
    auto k = Table::open(tablePath(dir, tables::KUNDENST));
    k->goTo(recno);
    // A failed ASSERT leaves only this helper; the caller goes on and then fails on the unchanged
    // count.
    ASSERT_TRUE(k->lockRecord());
    k->putNumber("ANZANSPR", n);
    k->commit();
    k->unlockRecord(recno);
}

TEST(VdadmContactCount, CheckNamesWrongCountsAndRepairSetsThem) {
    vdtest::TableDir d;
    ASSERT_EQ(vdadm("init '" + d.path() + "' --demo 60").code, 0);
    // The fresh demo must be free of findings, or the count of 2 below would not come from this
    // test's changes alone.
    ASSERT_EQ(vdadm("check '" + d.path() + "'").code, 0);
    // One address that has contact persons and one that has none.
    uint32_t with = 0, without = 0;
    int withCount = 0, withNumber = 0, withoutNumber = 0;
    {
        auto k = Table::open(tablePath(d.path(), tables::KUNDENST), OpenOptions(true, true));
        // Record numbers start at 1, so 0 in with or without means still searching. The block
        // closes the table before setCount opens it again.
        for (uint32_t r = 1; r <= k->recCount() && (!with || !without); ++r) {
            k->goTo(r);
            const int n = int(k->getNumber("ANZANSPR"));
            if (n > 0 && !with) with = r, withCount = n, withNumber = int(k->getNumber("KUNDEN_NR"));
            if (n == 0 && !without) without = r, withoutNumber = int(k->getNumber("KUNDEN_NR"));
        }
    }
    ASSERT_TRUE(with && without);
    // One count is off by one and the other claims persons where there are none, so both a nonzero
    // and a zero count have to be restored.
    setCount(d.path(), with, withCount + 1);
    setCount(d.path(), without, 2);

    Outcome c = vdadm("check '" + d.path() + "'");
    EXPECT_EQ(c.code, 1) << c.out;
    EXPECT_NE(c.out.find("2 Adressen mit falscher Anzahl"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("Adresse " + std::to_string(withNumber) + ": ANZANSPR " + std::to_string(withCount + 1) +
                         ", Ansprechpartner " + std::to_string(withCount)),
              std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("Adresse " + std::to_string(withoutNumber) + ": ANZANSPR 2, Ansprechpartner 0"),
              std::string::npos)
        << c.out;

    Outcome r = vdadm("check '" + d.path() + "' --reparieren");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("repariert: 2 von 2"), std::string::npos) << r.out;
    Outcome again = vdadm("check '" + d.path() + "'");
    EXPECT_EQ(again.code, 0) << again.out;
    // Reads the table itself, so the repair is not judged by the tool's own report alone.
    auto k = Table::open(tablePath(d.path(), tables::KUNDENST), OpenOptions(true, true));
    k->goTo(with);
    EXPECT_EQ(int(k->getNumber("ANZANSPR")), withCount);
    k->goTo(without);
    EXPECT_EQ(int(k->getNumber("ANZANSPR")), 0);
}

}  // namespace
