// Four processes save new addresses of the same prefix at the same time: every number is
// handed out once and every index stays consistent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "addr_test_fixture.h"

using namespace vd::addr;

TEST(AddrNumberingProcesses, FourWritersGetDistinctNumbers) {
    constexpr int kProcs = 4, kEach = 200;
    addrtest::DataDir d;
    d.stop();  // children open their own tables; nothing open here may be shared across fork
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            try {
                d.start();
                for (int i = 0; i < kEach && rc == 0; ++i) {
                    // Distinct postcodes and names keep the duplicate scan quiet.
                    int n = p * kEach + i;
                    std::string name = "Firma ";
                    name += char('A' + p);
                    name += char('A' + i / 26 % 26);
                    name += char('A' + i % 26);
                    AddressInput in = addrtest::input(name, std::to_string(69000 + n));
                    SaveResult r = saveAddress(in, 0);
                    if (r.kind != SaveResult::Kind::Saved) rc = 3;
                }
                d.stop();
            } catch (...) {
                rc = 2;
            }
            ::_exit(rc);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    d.start();
    auto& t = d.kundenst();
    EXPECT_EQ(t.recCount(), uint32_t(kProcs * kEach));
    std::set<int> numbers;
    for (uint32_t r = 1; r <= t.recCount(); ++r) {
        t.goTo(r);
        numbers.insert(int(t.getNumber("KUNDEN_NR")));
    }
    EXPECT_EQ(numbers.size(), size_t(kProcs * kEach));
    EXPECT_EQ(*numbers.begin(), 690001);
    EXPECT_EQ(*numbers.rbegin(), 690000 + kProcs * kEach);
    EXPECT_EQ(t.checkIntegrity(), std::vector<std::string>{});
}
