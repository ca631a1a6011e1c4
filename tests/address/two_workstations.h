#pragma once
// Two workstations on one data directory: two processes, each with its own open tables. The
// first loads a record, then the second acts on it (saves, deletes), then the first saves.
// Each step returns 0 when its checks passed, else a code that names the failed check.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "addr_test_fixture.h"

namespace addrtest {

inline void signalPipe(int fd) {
    char c = 1;
    if (::write(fd, &c, 1) != 1) ::_exit(90);
}
inline void awaitPipe(int fd) {
    char c;
    if (::read(fd, &c, 1) != 1) ::_exit(91);
}

inline void twoWorkstations(DataDir& d, const std::function<int()>& firstLoads, const std::function<int()>& firstSaves,
                            const std::function<int()>& secondActs) {
    d.stop();  // nothing open here may be shared across fork: each process opens its own
    int loaded[2], acted[2];
    ASSERT_EQ(::pipe(loaded), 0);
    ASSERT_EQ(::pipe(acted), 0);
    pid_t a = ::fork();
    ASSERT_GE(a, 0);
    if (a == 0) {
        int rc = 10;
        try {
            d.start();
            rc = firstLoads();
            signalPipe(loaded[1]);
            awaitPipe(acted[0]);
            if (rc == 0) rc = firstSaves();
            d.stop();
        } catch (...) {
            rc = 11;
        }
        ::_exit(rc);
    }
    pid_t b = ::fork();
    ASSERT_GE(b, 0);
    if (b == 0) {
        int rc = 20;
        try {
            d.start();
            awaitPipe(loaded[0]);
            rc = secondActs();
            d.stop();
        } catch (...) {
            rc = 21;
        }
        signalPipe(acted[1]);
        ::_exit(rc);
    }
    for (pid_t p : {a, b}) {
        int status = 0;
        ASSERT_EQ(::waitpid(p, &status, 0), p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (p == a ? "first" : "second") << " workstation: status " << WEXITSTATUS(status);
    }
    for (int fd : {loaded[0], loaded[1], acted[0], acted[1]}) ::close(fd);
    d.start();
}

}  // namespace addrtest
