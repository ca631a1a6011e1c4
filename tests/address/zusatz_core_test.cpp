// Additional fields: masks and emptiness per kind, the definitions' corrections, saving values
// (freeing, reusing free records, refusing without an address, a lock held elsewhere) and two
// processes saving at the same time.
#include <gtest/gtest.h>

#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "address/addr_test_fixture.h"
#include "address/zusatz.h"

using namespace vd;
using namespace vd::addr;

// Checks the rules for masks and empty values by table, then saves, frees and reloads the values
// of three addresses in a fresh data directory. Saving goes by the address's record number,
// loading by its number as text. Freed value records stay in the table for the next save, so
// several checks compare record numbers and count deleted records too. Other workstations are
// played by forked processes, which open the tables anew and report through a pipe or their exit
// code.
TEST(ZusatzMask, PicturesAndEmptiness) {
    // The length counts the whole picture, with commas, decimal point and decimals. Length 10 with
    // 2 decimals leaves 7 places, "999,999"; length 8 without decimals gives the same 7, because
    // an eighth place would be a leading comma.
    struct Case {
        int len, dec;
        const char* picture;
    } cases[] = {
        {10, 2, "@E 999,999.99"},
        {5, 0, "@E 9,999"},
        {3, 0, "@E 999"},
        {8, 0, "@E 999,999"},
        {35, 4, "@E 99,999,999,999,999,999,999,999.9999"},
        // Decimals leaving no integer place keep one.
        {2, 5, "@E 9.99999"},
        {0, 0, "@E 9"},
    };
    for (const auto& c : cases) EXPECT_EQ(numericPicture(c.len, c.dec), c.picture) << c.len << "/" << c.dec;

    FieldDefinition text{"Text", 'Z', 0, 0}, num{"Zahl", 'N', 10, 2}, date{"Datum", 'D', 8, 0};
    // The definition has length 0, yet the input limit is 35 characters.
    EXPECT_EQ(inputMaskFor(&text).limit, 35);
    EXPECT_EQ(inputMaskFor(&num).kind, InputMask::Kind::Number);
    EXPECT_EQ(inputMaskFor(&date).picture, "@D");
    EXPECT_EQ(inputMaskFor(nullptr).kind, InputMask::Kind::Text);

    // A number equal to zero and a date that does not exist, such as 31.02.2024, count as empty.
    // Without a definition the value is plain text, so "0" is present.
    struct Present {
        const FieldDefinition* def;
        const char* text;
        bool present;
    } values[] = {
        {&text, "  ", false},     {&text, " x ", true},       {&num, "0,00", false},
        {&num, "1.234,50", true}, {&num, "   ", false},       {&num, "0,01", true},
        {&date, "  .  .    ", false}, {&date, "31.02.2024", false}, {&date, "01.03.2024", true},
        {nullptr, "0", true},
    };
    for (const auto& v : values) EXPECT_EQ(valuePresent(v.def, v.text), v.present) << v.text;
}

namespace {

class ZusatzStore : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = std::make_unique<addrtest::DataDir>();
        for (const char* name : {"Erste AG", "Zweite KG", "Dritte OHG"}) {
            auto r = saveAddress(addrtest::input(name), 0);
            ASSERT_EQ(r.kind, SaveResult::Kind::Saved);
            records_.push_back(r.record);
        }
    }
    void TearDown() override { data_.reset(); }
    db::Table& zusatz() { return OAPP()->zusatz()->table(); }
    // Counts in record order with deleted records shown, so a freed record that still carried the
    // key would be found. The call leaves the table in order 0, at its end and with deleted
    // records hidden.
    int recordsOf(const std::string& key) {
        auto& z = zusatz();
        z.setOrder(0);
        z.setShowDeleted(true);
        int n = 0;
        for (z.goTop(); !z.eof(); z.skip()) n += z.getString("ADRNR") == key;
        z.setShowDeleted(false);
        return n;
    }
    static ZusatzValues values(const std::string& first) {
        ZusatzValues v;
        v[0] = first;
        return v;
    }
    std::unique_ptr<addrtest::DataDir> data_;
    std::vector<uint32_t> records_;
};

}  // namespace

TEST_F(ZusatzStore, DefinitionsAreCorrectedOnSaving) {
    Definitions d = loadDefinitions();
    ASSERT_TRUE(d.exists);
    ASSERT_EQ(d.fields.size(), 9u);
    EXPECT_EQ(d.fields[0].caption, "Feld1");
    std::vector<FieldDefinition> rows(d.fields);
    // Decimals are cut to 24 even though the length is only 10. The row below exceeds two other
    // limits: length 50 becomes 35, and the caption keeps its first 13 characters, "Sehr langer
    // F".
    rows[0] = {"Umsatz \xE2\x82\xAC", 'N', 10, 30};
    rows[1] = {"Sehr langer Feldname", 'D', 50, 0};
    auto saved = saveDefinitions(rows);
    EXPECT_TRUE(saved.skipped.empty());
    EXPECT_EQ(saved.stored[0].decimals, 24);
    EXPECT_EQ(saved.stored[1].length, 35);
    EXPECT_EQ(saved.stored[1].caption, "Sehr langer F");
    // Reading again shows that the corrected values reached the table and not just the returned
    // result. The euro sign must survive the trip as UTF-8.
    d = loadDefinitions();
    EXPECT_EQ(d.fields[0].caption, "Umsatz \xE2\x82\xAC");
    EXPECT_EQ(d.fields[0].kind, 'N');
    EXPECT_EQ(d.fields[0].decimals, 24);
    EXPECT_EQ(d.fields[1].kind, 'D');
}

TEST_F(ZusatzStore, SaveFreeAndReuse) {
    const Definitions d = loadDefinitions();
    const std::string n0 = numberText(records_[0]), n1 = numberText(records_[1]);
    auto r = saveValues(records_[0], values("Wert \xC3\xA4"), d);
    ASSERT_EQ(r.kind, ZusatzSave::Kind::Saved) << r.message;
    EXPECT_EQ(r.message, "Zusatzdaten wurden gespeichert");
    EXPECT_EQ(loadValues(n0)[0], "Wert \xC3\xA4");
    const uint32_t first = r.zusatzRecord;
    // Saving again changes the same record.
    EXPECT_EQ(saveValues(records_[0], values("neu"), d).zusatzRecord, first);
    // All empty frees it (flagged deleted, key 999999) ...
    r = saveValues(records_[0], ZusatzValues{}, d);
    EXPECT_EQ(r.kind, ZusatzSave::Kind::SavedEmpty);
    EXPECT_EQ(r.message, "Zusatzdaten wurden gespeichert (leer).");
    // Deleted records are counted as well, so zero means that the key itself was replaced and not
    // merely the record flagged.
    EXPECT_EQ(recordsOf(n0), 0);
    EXPECT_EQ(loadValues(n0)[0], "");
    // ... and the next address reuses it.
    r = saveValues(records_[1], values("zweite"), d);
    EXPECT_EQ(r.zusatzRecord, first);
    EXPECT_EQ(loadValues(n1)[0], "zweite");
    auto& z = zusatz();
    z.goTo(first);
    // Reuse has to clear the deleted flag, or the new values would sit in a record that still
    // counts as free.
    EXPECT_FALSE(z.deleted());
}

TEST_F(ZusatzStore, RefusesWithoutAnAddressAndWhenLocked) {
    const Definitions d = loadDefinitions();
    EXPECT_EQ(saveValues(0, values("x"), d).kind, ZusatzSave::Kind::NoAddress);
    ASSERT_EQ(deleteAddress(records_[2], {}).kind, DeleteResult::Kind::Deleted);
    auto r = saveValues(records_[2], values("x"), d);
    EXPECT_EQ(r.kind, ZusatzSave::Kind::NoAddress);
    EXPECT_EQ(r.message, "Adresse muß zuerst vorhanden sein!");
    // A refused save must not leave a blank record behind. The table being empty here is also why
    // the next save gets record 1, the one locked below.
    EXPECT_EQ(zusatz().recCount(), 0u);

    ASSERT_EQ(saveValues(records_[0], values("a"), d).kind, ZusatzSave::Kind::Saved);
    // Another workstation holds the value record: no "gespeichert".
    const uint32_t rec = 1;
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The answer stays 'e' if opening the tables throws; 'y' and 'n' tell whether the lock was
        // obtained.
        char c = 'e';
        try {
            // After fork the child shares the open files and their positions with the parent. It
            // closes them and opens its own, as a separate workstation would.
            data_->stop();
            data_->start();
            auto& z = OAPP()->zusatz()->table();
            c = z.lockRecord(rec) ? 'y' : 'n';
        } catch (const std::exception& e) {
            fprintf(stderr, "second workstation: %s\n", e.what());
        }
        if (write(pipefd[1], &c, 1) != 1) _exit(3);
        // Keeps the lock while the parent tries to save; the parent's attempt has to fall within
        // these two seconds.
        sleep(2);
        // _exit skips the destructors and exit handlers inherited from the parent, which would
        // otherwise run in both processes.
        _exit(0);
    }
    // Only the other workstation writes: its end means an answer or a closed pipe, never a wait.
    close(pipefd[1]);
    pipefd[1] = -1;
    char c = 0;
    // Waits until the child has tried the lock, so the save below cannot run too early. If the
    // child dies first, read returns 0 and the test stops here.
    ASSERT_EQ(read(pipefd[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    r = saveValues(records_[0], values("b"), d);
    EXPECT_EQ(r.kind, ZusatzSave::Kind::LockFailed);
    // "gespeichert." has 12 characters, so its first occurrence must be the end of the message.
    EXPECT_EQ(r.message.find("gespeichert."), r.message.size() - 12);
    EXPECT_EQ(r.message.find("nicht"), r.message.find("nicht gespeichert"));
    EXPECT_EQ(loadValues(numberText(records_[0]))[0], "a");
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipefd[0]);
}

TEST_F(ZusatzStore, TwoProcessesNeverShareARecord) {
    // Free records to fight over: save and free the values of all three addresses.
    const Definitions d = loadDefinitions();
    for (uint32_t rec : records_) ASSERT_EQ(saveValues(rec, values("x"), d).kind, ZusatzSave::Kind::Saved);
    // Freeing starts only after all three saves. Freed one by one, the first record would be
    // reused each time and the workers would find one free record instead of three.
    for (uint32_t rec : records_) ASSERT_EQ(saveValues(rec, {}, d).kind, ZusatzSave::Kind::SavedEmpty);
    std::vector<std::string> numbers;
    for (uint32_t rec : records_) numbers.push_back(numberText(rec));
    const uint32_t a = records_[0], b = records_[1];
    auto worker = [&](uint32_t rec, const char* tag) {
        pid_t pid = fork();
        if (pid == 0) {
            int bad = 0;
            try {
                data_->stop();
                data_->start();
                setZusatzLockWait(2000, 2);
                const Definitions dd = loadDefinitions();
                // Each round takes a record and gives it back, so the two processes compete for
                // the free ones 40 times.
                for (int i = 0; i < 40; ++i) {
                    ZusatzValues v;
                    v[0] = std::string(tag) + std::to_string(i);
                    bad += saveValues(rec, v, dd).kind != ZusatzSave::Kind::Saved;
                    bad += saveValues(rec, ZusatzValues{}, dd).kind != ZusatzSave::Kind::SavedEmpty;
                }
                ZusatzValues v;
                v[0] = tag;
                bad += saveValues(rec, v, dd).kind != ZusatzSave::Kind::Saved;
            } catch (...) {
                bad = 100;
            }
            // At most 81 saves can fail, 40 times 2 plus the last one, so 100 stands apart as the
            // sign of an exception. An exit code keeps only its low 8 bits, hence the cap.
            _exit(bad > 100 ? 100 : bad);
        }
        return pid;
    };
    // Both workers are started before the first wait, otherwise they would run one after the
    // other.
    pid_t p1 = worker(a, "A"), p2 = worker(b, "B");
    int s1 = 0, s2 = 0;
    waitpid(p1, &s1, 0);
    waitpid(p2, &s2, 0);
    EXPECT_EQ(WEXITSTATUS(s1), 0);
    EXPECT_EQ(WEXITSTATUS(s2), 0);
    // Had both processes been given the same record, the later save would have overwritten the
    // other number and one count would be 0.
    EXPECT_EQ(recordsOf(numbers[0]), 1);
    EXPECT_EQ(recordsOf(numbers[1]), 1);
    EXPECT_EQ(loadValues(numbers[0])[0], "A");
    EXPECT_EQ(loadValues(numbers[1])[0], "B");
}
