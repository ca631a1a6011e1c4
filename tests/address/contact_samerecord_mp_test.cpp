// Two workstations edit the same contact person: different fields are both kept, the same
// field is a question, one deleted meanwhile is refused.
#include <gtest/gtest.h>

#include "address/contact.h"
#include "two_workstations.h"

namespace {

// Each test starts with one stored contact person, and `view` points to it. `run` gives both
// workstations their own copy of that view, so neither sees the other's loaded state.
struct ContactTwoWorkstations : ::testing::Test {
    addrtest::DataDir d;
    vd::ContactView view;
    void SetUp() override {
        auto a = vd::addr::saveAddress(addrtest::input("Müller Bau"), 0);
        ASSERT_EQ(a.kind, vd::addr::SaveResult::Kind::Saved);
        view.addressRecno = a.record;
        view.addressNumber = vd::STR(a.number, 6);
        // The view has no contact record yet, so this is the form for a new one; the save below
        // creates it and puts its record number into the view.
        vd::ContactFields c = vd::fillContactForm(view).fields;
        c.name = "Schmidt";
        c.vorname = "Eva";
        c.telGesch = "06222/1";
        c.remark = "alt";
        ASSERT_EQ(vd::saveContact(view, c).kind, vd::ContactResult::Saved);
        ASSERT_NE(view.contactRecno, 0u);
    }

    // The first loads, the second changes and saves, then the first saves its change.
    void run(const std::function<int(vd::ContactView&, vd::ContactFields&)>& firstSaves,
             const std::function<int(vd::ContactView&, vd::ContactFields&)>& second) {
        // A copy, because loading and saving change the view, and `view` has to keep pointing at
        // the contact for the next run and for `stored`.
        vd::ContactView mine = view;
        vd::ContactFields form;
        addrtest::twoWorkstations(
            d,
            [&] {
                vd::ContactForm f = vd::fillContactForm(mine);
                // The save gets just the view and the edited fields, so the record as it was
                // loaded has to travel in the view. Without it there would be nothing to compare
                // the other user's change with.
                mine.image = f.image;
                form = f.fields;
                return mine.image.loaded() ? 0 : 12;
            },
            [&] { return firstSaves(mine, form); },
            [&] {
                // Loaded inside this step, so the second user starts from the record as stored and
                // its save meets no foreign change.
                vd::ContactView other = view;
                vd::ContactForm f = vd::fillContactForm(other);
                other.image = f.image;
                return second(other, f.fields);
            });
    }

    // Reads by record number, not through an index, so it also works for a contact that was
    // deleted and no longer has its owner's number.
    std::string stored(const char* field) {
        auto& p = vd::OAPP()->kontakt()->table();
        p.goTo(view.contactRecno);
        return vd::oemToUtf8(vd::addr::trim(p.getString(field)));
    }
};

}  // namespace

TEST_F(ContactTwoWorkstations, DifferentFieldsAreBothKept) {
    run(
        [](vd::ContactView& v, vd::ContactFields& c) {
            c.fax = "06222/9";
            vd::ContactResult r = vd::saveContact(v, c);
            // othersKept reports that the save found the second user's change in the record and
            // left it there.
            return r.kind == vd::ContactResult::Saved && r.othersKept ? 0 : 40;
        },
        [](vd::ContactView& v, vd::ContactFields& c) {
            c.funktion = "Einkauf";
            return vd::saveContact(v, c).kind == vd::ContactResult::Saved ? 0 : 41;
        });
    EXPECT_EQ(stored("TELEFAX1"), "06222/9");
    EXPECT_EQ(stored("FUNKTION1"), "Einkauf");
    // Neither side touched this field, so the merge must leave the value from SetUp.
    EXPECT_EQ(stored("TELGESCH"), "06222/1");
}

TEST_F(ContactTwoWorkstations, SameFieldAsksAndTheAnswerDecides) {
    struct Case {
        bool keepMine;
        std::string mine, theirs, digits;
    } cases[] = {{true, "06222/333 11", "06222/444 22", "0622233311"},
                 {false, "06222/555 33", "06222/666 44", "0622266644"}};
    // Both cases use the same contact, so the second starts from the 06222/333 11 kept by the
    // first. Its two numbers differ from that one and from each other, which makes it a true
    // conflict again.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.keepMine ? "keep mine" : "take theirs");
        run(
            [&k](vd::ContactView& v, vd::ContactFields& c) {
                c.telGesch = k.mine;
                vd::ContactResult r = vd::saveContact(v, c);
                // Without an answer the save has to stop with exactly one question.
                if (r.kind != vd::ContactResult::Conflict || r.questions.size() != 1) return 50;
                const auto& q = r.questions[0];
                if (q.label != "Telefon geschäftlich" || q.mine != k.mine || q.theirs != k.theirs) return 51;
                vd::db::Resolutions answers;
                // With false the save still ends as Saved, but the other user's number stays in
                // the record.
                answers.answers.emplace_back(q.conflict, k.keepMine);
                return vd::saveContact(v, c, &answers).kind == vd::ContactResult::Saved ? 0 : 52;
            },
            [&k](vd::ContactView& v, vd::ContactFields& c) {
                c.telGesch = k.theirs;
                return vd::saveContact(v, c).kind == vd::ContactResult::Saved ? 0 : 53;
            });
        EXPECT_EQ(stored("TELGESCH"), k.keepMine ? k.mine : k.theirs);
        // The digits index field follows the number that was kept.
        EXPECT_EQ(stored("GESCHTEL_I"), k.digits);
        // Compared with an empty list rather than tested for emptiness, so a failure prints the
        // messages.
        EXPECT_EQ(vd::OAPP()->kontakt()->table().checkIntegrity(), std::vector<std::string>{});
    }
}

TEST_F(ContactTwoWorkstations, DeletedMeanwhileIsRefused) {
    run(
        [](vd::ContactView& v, vd::ContactFields& c) {
            c.fax = "06222/9";
            vd::ContactResult r = vd::saveContact(v, c);
            // The full text is compared, so a refusal for another reason does not pass.
            return r.kind == vd::ContactResult::Refused &&
                           r.message == "Der Ansprechpartner wurde inzwischen an einem anderen Arbeitsplatz "
                                        "gelöscht. Es wurde nichts gespeichert."
                       ? 0
                       : 60;
        },
        [](vd::ContactView& v, vd::ContactFields&) {
            return vd::deleteContact(v).kind == vd::ContactResult::Saved ? 0 : 61;
        });
    EXPECT_NE(stored("TELEFAX1"), "06222/9");
    // Deleting leaves the record in place and marks it with this number as owner; the refused save
    // must not have put the old owner back.
    EXPECT_EQ(vd::OAPP()->kontakt()->table().getNumber("KUNDNR1"), vd::db::kDeletedNumber);
}
