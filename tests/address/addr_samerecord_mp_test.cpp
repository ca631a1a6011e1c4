// Two workstations (two processes, each with its own tables) edit the same address: both load
// it, the second saves first, then the first saves. Different fields are both kept, the same
// field is a question, and a record deleted or reused meanwhile is never written.
#include <gtest/gtest.h>
#include <functional>

#include "addr_test_fixture.h"
#include "two_workstations.h"
#include "address/addredit.h"
#include "address/branche.h"

using namespace vd::addr;

namespace {


// Runs on the address `record`: the first workstation loads it into its form, the second
// acts, then the first saves what firstSaves does with the form it loaded.
void twoWorkstations(addrtest::DataDir& d, uint32_t record,
                     const std::function<int(AddressEditState&, const FormData&)>& firstSaves,
                     const std::function<int()>& second) {
    AddressEditState s;
    FormData form;
    addrtest::twoWorkstations(
        d,
        [&] {
            s.current = record;
            s.open();
            form = s.fill(false);
            return 0;
        },
        [&] { return firstSaves(s, form); }, second);
}

// The second workstation: loads record 1 in its own form, changes it, saves.
int secondSaves(const std::function<void(AddressInput&)>& change) {
    AddressEditState s;
    s.current = 1;
    s.open();
    AddressInput in = inputOf(s.fill(false));
    change(in);
    return s.save(in).kind == SaveResult::Kind::Saved ? 0 : 30;
}

std::string stored(addrtest::DataDir& d, const char* field) {
    auto& t = d.kundenst();
    t.goTo(1);
    return vd::oemToUtf8(trim(t.getString(field)));
}

struct AddrTwoWorkstations : ::testing::Test {
    addrtest::DataDir d;
    void SetUp() override {
        AddressInput in = addrtest::input("Müller Bau");
        in.fax = "06222/100";
        in.remark = "alt";
        ASSERT_EQ(saveAddress(in, 0).kind, SaveResult::Kind::Saved);
    }
};

}  // namespace

TEST_F(AddrTwoWorkstations, DifferentFieldsChangedOnBothSidesAreBothKept) {
    twoWorkstations(
        d, 1,
        [](AddressEditState& s, const FormData& form) {
            AddressInput in = inputOf(form);
            // The form still shows the old image: only the fax is this user's change.
            if (in.remark != "alt") return 40;
            in.fax = "06222/999";
            SaveResult r = s.save(in);
            if (r.kind != SaveResult::Kind::Saved) return 41;
            return r.othersKept ? 0 : 42;
        },
        [] { return secondSaves([](AddressInput& in) { in.remark = "Bemerkung von B"; }); });
    EXPECT_EQ(stored(d, "TELEFAX"), "06222/999");
    EXPECT_EQ(stored(d, "BEMERKUNG"), "Bemerkung von B");
    EXPECT_EQ(d.kundenst().checkIntegrity(), std::vector<std::string>{});
}

TEST_F(AddrTwoWorkstations, SameFieldChangedOnBothSidesAsksAndTheAnswerDecides) {
    struct Case {
        bool keepMine;
        const char* expectFax;
    } cases[] = {{true, "06222/111"}, {false, "06222/222"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepMine ? "keep mine" : "take theirs");
        twoWorkstations(
            d, 1,
            [&c](AddressEditState& s, const FormData& form) {
                AddressInput in = inputOf(form);
                in.fax = "06222/111";
                in.name2 = "nur hier";
                SaveResult r = s.save(in);
                if (r.kind != SaveResult::Kind::Conflict) return 50;
                if (r.questions.size() != 1) return 51;
                const FieldQuestion& q = r.questions[0];
                if (q.label != "Telefax" || q.mine != "06222/111" || q.theirs != "06222/222") return 52;
                Resolutions answers;
                answers.answers.emplace_back(q.conflict, c.keepMine);
                r = s.save(in, 0, &answers);
                return r.kind == SaveResult::Kind::Saved ? 0 : 53;
            },
            [] {
                return secondSaves([](AddressInput& in) {
                    in.fax = "06222/222";
                    in.remark = "von B";
                });
            });
        EXPECT_EQ(stored(d, "TELEFAX"), c.expectFax);
        EXPECT_EQ(stored(d, "SP2"), "nur hier");
        EXPECT_EQ(stored(d, "BEMERKUNG"), "von B");
        // Back to the start for the next case.
        AddressEditState s;
        s.current = 1;
        s.open();
        AddressInput in = inputOf(s.fill(false));
        in.fax = "06222/100";
        in.name2.clear();
        in.remark = "alt";
        ASSERT_EQ(s.save(in).kind, SaveResult::Kind::Saved);
    }
}

TEST_F(AddrTwoWorkstations, ConflictWithoutAnAnswerWritesNothing) {
    twoWorkstations(
        d, 1,
        [](AddressEditState& s, const FormData& form) {
            AddressInput in = inputOf(form);
            in.fax = "06222/111";
            in.remark = "von A";
            SaveResult r = s.save(in);
            // Cancelled: no field of this save may have been written, not even the remark.
            return r.kind == SaveResult::Kind::Conflict ? 0 : 60;
        },
        [] { return secondSaves([](AddressInput& in) { in.fax = "06222/222"; }); });
    EXPECT_EQ(stored(d, "TELEFAX"), "06222/222");
    EXPECT_EQ(stored(d, "BEMERKUNG"), "alt");
}

TEST_F(AddrTwoWorkstations, DeletedOrReusedMeanwhileIsRefusedAndNeverOverwritten) {
    struct Case {
        const char* what;
        bool reuse;
        const char* message;
    } cases[] = {
        // The reuse case first: a new address takes the lowest deleted record.
        {"reused", true,
         "Die Adresse wurde inzwischen gelöscht und ihr Satz für eine andere Adresse verwendet. "
         "Es wurde nichts gespeichert."},
        {"deleted", false, "Die Adresse wurde inzwischen gelöscht. Es wurde nichts gespeichert."},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t rec = 1;
        if (round++ > 0) {
            SaveResult made = saveAddress(addrtest::input("Zweite Firma", "80331"), 0);
            ASSERT_EQ(made.kind, SaveResult::Kind::Saved);
            rec = made.record;
        }
        twoWorkstations(
            d, rec,
            [&c](AddressEditState& s, const FormData& form) {
                AddressInput in = inputOf(form);
                in.fax = "06222/333";
                SaveResult r = s.save(in);
                if (r.kind != SaveResult::Kind::Refused) return 70;
                return r.message.text == c.message ? 0 : 71;
            },
            [&c, rec] {
                if (deleteAddress(rec, {}).kind != DeleteResult::Kind::Deleted) return 72;
                if (!c.reuse) return 0;
                SaveResult r = saveAddress(addrtest::input("Neue Firma", "10115"), 0);
                return r.kind == SaveResult::Kind::Saved && r.record == rec ? 0 : 73;
            });
        auto& t = d.kundenst();
        t.goTo(rec);
        EXPECT_NE(vd::oemToUtf8(trim(t.getString("TELEFAX"))), "06222/333");
        if (c.reuse) EXPECT_EQ(vd::oemToUtf8(trim(t.getString("FIRMA"))), "Neue Firma");
        else EXPECT_EQ(t.getNumber("KUNDEN_NR"), vd::db::kDeletedNumber);
    }
}

TEST_F(AddrTwoWorkstations, FieldsTheFormShapesCountAsUntouched) {
    // Stored as an import leaves them: no town (the form would save "unbekannt"), a P.O. box
    // with letters (the form keeps its digits).
    {
        auto& t = d.kundenst();
        t.goTo(1);
        ASSERT_TRUE(t.lockRecord(1));
        t.putString("ORT", "");
        t.putString("POSTFACH", "Fach 12");
        t.commit();
        t.unlockRecord(1);
    }
    twoWorkstations(
        d, 1,
        [](AddressEditState& s, const FormData& form) {
            AddressInput in = inputOf(form);
            in.fax = "06222/999";
            SaveResult r = s.save(in);
            return r.kind == SaveResult::Kind::Saved ? 0 : 90;
        },
        [] {
            return secondSaves([](AddressInput& in) {
                in.town = "Walldorf";
                in.poBox = "99";
            });
        });
    EXPECT_EQ(stored(d, "TELEFAX"), "06222/999");
    EXPECT_EQ(stored(d, "ORT"), "Walldorf");
    EXPECT_EQ(stored(d, "POSTFACH"), "99");
}
