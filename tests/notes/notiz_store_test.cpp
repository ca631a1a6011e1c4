// Note storage and the lock rules of edit mode on a temporary data directory: round trips up to
// the longest note, read-only windows never writing the text, edit mode holding the address
// lock, another workstation refused, and the note-window table.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "../address/addr_test_fixture.h"
#include "app/notiztable.h"
#include "notes/notiz.h"

using namespace vd;
using namespace vd::notes;

namespace {

class NoteStore : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = std::make_unique<addrtest::DataDir>();
        auto r = addr::saveAddress(addrtest::input("Notizfirma GmbH"), 0);
        ASSERT_EQ(r.kind, addr::SaveResult::Kind::Saved);
        record_ = r.record;
    }
    void TearDown() override { data_.reset(); }

    std::string memo(const char* field) {
        auto& t = data_->kundenst();
        t.goTo(record_);
        return t.getMemo(field);
    }
    void putMemo(const char* field, const std::string& v) {
        auto& t = data_->kundenst();
        t.goTo(record_);
        ASSERT_TRUE(t.lockRecord(record_));
        t.putString(field, v);
        t.commit();
        t.unlockRecord(record_);
    }
    // Runs f in a child process with its own table handles ("another workstation");
    // returns its exit code.
    template <class F>
    int inOtherProcess(F f) {
        pid_t pid = fork();
        if (pid == 0) {
            int rc = 99;
            try {
                data_->stop();
                data_->start();
                rc = f();
            } catch (...) {
            }
            _exit(rc);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::unique_ptr<addrtest::DataDir> data_;
    uint32_t record_ = 0;
};

// A note of exactly `size` memo bytes: lines of 98 characters with umlauts and the euro sign.
std::string longMemo(size_t size) {
    std::string line = "Zeile mit \x84\x94\x81\xE1 und \x80 ";
    std::string m;
    m.reserve(size);
    while (m.size() < size) {
        std::string l = line + std::to_string(m.size());
        while (l.size() < 96) l += 'x';
        m += l + "\r\n";
    }
    m.resize(size);
    if (m.back() == '\r') m.back() = 'y';
    return m;
}

}  // namespace

TEST_F(NoteStore, RoundTripsByteIdentical) {
    for (size_t size : {size_t(0), size_t(40), kNoteLimit}) {
        const std::string m = longMemo(size);
        NoteSession s(record_);
        auto c = s.load();
        ASSERT_TRUE(c.found);
        ASSERT_TRUE(s.enterEdit());
        // What the window shows is what it saves.
        const std::string window = memoToWindow(m);
        EXPECT_TRUE(s.save(window, {120, 300}, 500, 400).ok());
        s.release();
        EXPECT_EQ(memo("NOTIZ"), m) << size;
        NoteSession again(record_);
        auto back = again.load();
        EXPECT_EQ(back.text, window);
        EXPECT_EQ(windowToMemo(back.text), m);
        if (size == 0) {
            EXPECT_EQ(memo("NOTIZTAB"), "");
            EXPECT_FALSE(back.layout);
        } else {
            ASSERT_TRUE(back.layout);
            EXPECT_EQ(back.layout->stops, (std::vector<int>{120, 300}));
            EXPECT_EQ(back.layout->width, 500);
            EXPECT_EQ(back.layout->height, 400);
        }
    }
    NoteSession s(record_);
    EXPECT_EQ(s.load().title(), "Adressnotiz " + addr::numberText(record_) + " Notizfirma GmbH");
}

TEST_F(NoteStore, ReadOnlyNeverWritesTheText) {
    putMemo("NOTIZ", "alt\r\n");
    NoteSession s(record_);
    auto c = s.load();
    EXPECT_FALSE(s.editing());
    // Someone else changes the note meanwhile; the read-only window's layout write leaves it.
    putMemo("NOTIZ", "neu von anderswo");
    EXPECT_TRUE(s.saveLayout({50}, 640, 480).ok());
    EXPECT_EQ(memo("NOTIZ"), "neu von anderswo");
    auto l = parseLayout(memo("NOTIZTAB"));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->width, 640);
    // A note emptied meanwhile gets no layout.
    putMemo("NOTIZ", "");
    putMemo("NOTIZTAB", "");
    EXPECT_TRUE(s.saveLayout({50}, 700, 480).ok());
    EXPECT_EQ(memo("NOTIZTAB"), "");
    // Nothing stays locked after a read-only window.
    EXPECT_TRUE(data_->kundenst().lockRecord(record_));
    data_->kundenst().unlockRecord(record_);
}

TEST_F(NoteStore, LayoutIsNotWrittenForAnotherAddressInTheRecord) {
    putMemo("NOTIZ", "Notiz");
    NoteSession s(record_);
    s.load();
    auto del = addr::deleteAddress(record_, {});
    ASSERT_EQ(del.kind, addr::DeleteResult::Kind::Deleted);
    auto r = s.saveLayout({50}, 640, 480);
    EXPECT_EQ(r.status, SaveStatus::Gone);
    EXPECT_EQ(memo("NOTIZTAB"), "");
    EXPECT_EQ(s.save("Text", {}, 10, 10).status, SaveStatus::Gone);
    EXPECT_FALSE(s.enterEdit());
}

TEST_F(NoteStore, EditModeHoldsTheLockAndAnotherWorkstationIsRefused) {
    NoteSession s(record_);
    s.load();
    ASSERT_TRUE(s.enterEdit());
    // The address window of this program unlocking its own handle does not drop the note's lock.
    auto& shared = data_->kundenst();
    shared.goTo(record_);
    shared.unlockRecord(record_);
    const uint32_t rec = record_;
    EXPECT_EQ(inOtherProcess([rec] {
                  NoteSession other(rec);
                  other.load();
                  if (other.enterEdit()) return 1;
                  if (other.save("fremd", {}, 10, 10).status != SaveStatus::LockFailed) return 2;
                  return 0;
              }),
              0);
    EXPECT_TRUE(s.save("eigener Text", {100}, 300, 200).ok());
    s.release();
    EXPECT_EQ(memo("NOTIZ"), "eigener Text");
    // Released: the other workstation may edit now.
    EXPECT_EQ(inOtherProcess([rec] {
                  NoteSession other(rec);
                  other.load();
                  return other.enterEdit() ? 0 : 1;
              }),
              0);
    // While the other workstation holds it, this one stays read-only.
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    if (pid == 0) {
        data_->stop();
        data_->start();
        NoteSession other(rec);
        other.load();
        char c = other.enterEdit() ? 'y' : 'n';
        if (write(pipefd[1], &c, 1) != 1) _exit(3);
        sleep(2);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(pipefd[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    NoteSession mine(record_);
    mine.load();
    EXPECT_FALSE(mine.enterEdit());
    EXPECT_EQ(mine.save("x", {}, 1, 1).status, SaveStatus::LockFailed);
    EXPECT_EQ(memo("NOTIZ"), "eigener Text");
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipefd[0]);
    close(pipefd[1]);
}

TEST_F(NoteStore, NoteWindowTable) {
    HNOTIZ().clear();
    EXPECT_EQ(servingRow(record_, false), 0);
    auto name = HNOTIZ().registerWindow(0x1000, record_, "Notiz");
    ASSERT_TRUE(name);
    const int row = HNOTIZ().rowOf(0x1000);
    // Kind 0 is an address window until the note marks its row.
    EXPECT_EQ(servingRow(record_, true), row);
    EXPECT_EQ(servingRow(record_, false), 0);
    HNOTIZ().row(row).n5 = -5;
    EXPECT_EQ(servingRow(record_, false), row);
    EXPECT_EQ(servingRow(record_ + 1, false), 0);
    EXPECT_EQ(servingRow(0, false), 0);
    for (uintptr_t w = 1; w < 20; ++w) ASSERT_TRUE(HNOTIZ().registerWindow(0x2000 + w, 0, "x"));
    EXPECT_FALSE(prepareFreeRow());
    HNOTIZ().release(0x2001);
    EXPECT_TRUE(prepareFreeRow());
    HNOTIZ().clear();
}
