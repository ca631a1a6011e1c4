/*
 * Exercises file access on real files in a temp directory named after the process id: how a
 * missing file is reported, how readAt and readExact treat a short read, and who holds a record
 * lock. The lock test depends on its order: b closes before the fork, and a unlocks after the
 * child has been reaped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "data/dberror.h"
#include "data/file.h"

using namespace vd::db;
namespace fs = std::filesystem;

namespace {
std::string tempPath(const char* name) {
    auto dir = fs::temp_directory_path() / ("vdfile_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return (dir / name).string();
}
}  // namespace

TEST(File, MissingFileNamesFileAndReason) {
    try {
        File::open(tempPath("fehlt.dbf"), File::Mode::ReadOnly);
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbErrc::NotFound);
        EXPECT_NE(std::string(e.what()).find("fehlt.dbf"), std::string::npos);
    }
}

TEST(File, ShortReadIsCorruptNotGarbage) {
    auto p = tempPath("kurz.bin");
    File f = File::create(p);
    f.writeAt(0, "abc", 3);
    char buf[8];
    EXPECT_EQ(f.readAt(0, buf, 8), 3u);
    EXPECT_THROW(f.readExact(0, buf, 8), DbError);
}

// A lock taken through one descriptor survives the close of a second descriptor of the same
// file in the same process, and conflicts with it while both are open.
TEST(File, LocksBelongToTheDescriptor) {
    auto p = tempPath("lock.bin");
    File a = File::create(p);
    {
        File b = File::open(p, File::Mode::ReadWrite);
        ASSERT_TRUE(a.tryLock(lockofs::foxRecord(5), 1, true));
        EXPECT_FALSE(b.tryLock(lockofs::foxRecord(5), 1, true));
        EXPECT_TRUE(b.tryLock(lockofs::foxRecord(6), 1, true));
    }
    pid_t pid = ::fork();
    // The child reports through its exit code, 0 when the lock was refused. It leaves with _exit
    // so that no inherited exit handlers or stdio buffers run a second time.
    if (pid == 0) {
        File c = File::open(p, File::Mode::ReadWrite);
        ::_exit(c.tryLock(lockofs::foxRecord(5), 1, true) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another process got the record lock";
    a.unlock(lockofs::foxRecord(5), 1);
    File d = File::open(p, File::Mode::ReadWrite);
    EXPECT_TRUE(d.tryLock(lockofs::foxRecord(5), 1, true));
}
