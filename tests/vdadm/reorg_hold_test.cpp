// While a reorganisation holds the tables (from its question on), another program's import or
// note import is refused with a clear message and changes nothing; afterwards both work.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "data/catalog.h"
#include "data/reorg.h"
#include "data/table_testutil.h"

namespace {

// Holds a demo directory with ReorgHold in the test's own process and starts vdadm as a second
// process against it. Both kinds of import must end with status 1 and the message about exclusive
// use, while the address table and its memo file stay equal, byte for byte, to copies read
// beforehand. Once the inner block has ended the hold, the same address import succeeds and a
// check passes.
const std::string kVdadm = VD_TEST_BINARY_DIR "/../vdadm";

struct Outcome {
    int code = -1;
    std::string out;
};

// The output is read into the return value while the scratch directory is still in scope.
Outcome vdadm(const std::string& args) {
    vdtest::TableDir tmp;
    const int st = std::system(("'" + kVdadm + "' " + args + " >" + tmp.file("o") + " 2>&1 </dev/null").c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, vdtest::readAll(tmp.file("o"))};
}

TEST(ReorgHoldRefuses, ImportAndNoteImportAreRefusedClearlyAndChangeNothing) {
    vdtest::TableDir d, in;
    ASSERT_EQ(vdadm("init '" + d.path() + "' --demo 20").code, 0);
    // The unnamed stream is closed at the end of the statement, so the file is complete before
    // vdadm reads it.
    std::ofstream(in.file("neu.csv")) << "Firma;PLZ;Ort\nHaltetest GmbH;10115;Berlin\n";
    std::ofstream(in.file("notiz.txt")) << "Neue Notiz\n";
    const std::string number = "101150";  // any number: the table is not reachable
    const std::string kundenst = vdtest::readAll(d.file("KUNDENST.DBF"));
    const std::string fpt = vdtest::readAll(d.file("KUNDENST.FPT"));
    {
        // The hold lasts as long as this object; leaving the block is what lets the later import
        // in.
        vd::db::ReorgHold hold;
        std::string why;
        ASSERT_TRUE(hold.acquire(d.path(), why)) << why;
        for (const std::string& cmd : {"import '" + d.path() + "' '" + in.file("neu.csv") + "'",
                                       "notiz-import '" + d.path() + "' " + number + " '" + in.file("notiz.txt") + "'"}) {
            Outcome r = vdadm(cmd);
            EXPECT_EQ(r.code, 1) << cmd << "\n" << r.out;
            EXPECT_NE(r.out.find("exklusiv geöffnet"), std::string::npos) << cmd << "\n" << r.out;
            // A message about a missing address would mean that the number was looked up in spite
            // of the hold.
            EXPECT_EQ(r.out.find("gibt es nicht"), std::string::npos) << cmd << "\n" << r.out;
        }
        EXPECT_EQ(vdtest::readAll(d.file("KUNDENST.DBF")), kundenst);
        EXPECT_EQ(vdtest::readAll(d.file("KUNDENST.FPT")), fpt);
    }
    Outcome r = vdadm("import '" + d.path() + "' '" + in.file("neu.csv") + "'");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(vdadm("check '" + d.path() + "'").code, 0);
}

}  // namespace
