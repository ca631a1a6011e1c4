// Two workstations edit the additional fields of one address at once.
#include <gtest/gtest.h>

#include "address/zusatz.h"
#include "two_workstations.h"

using namespace vd::addr;

namespace {

// Checks what happens when two processes load the same additional fields or definitions and both
// save. The setup stores one address with two values before the processes split, so both start
// from the same state. Each step runs in a child process and reports through its exit code, a
// different number for each failed check; the parent sees none of the children's variables and
// reads the tables again afterwards.
struct ZusatzTwoWorkstations : ::testing::Test {
    addrtest::DataDir d;
    uint32_t address = 0;
    std::string number;
    Definitions defs;

    void SetUp() override {
        SaveResult a = saveAddress(addrtest::input("Müller Bau"), 0);
        ASSERT_EQ(a.kind, SaveResult::Kind::Saved);
        address = a.record;
        // The values are looked up by the address number as six-character text, not by the record
        // number.
        number = vd::STR(a.number, 6);
        defs = loadDefinitions();
        ZusatzValues v{};
        v[0] = "eins";
        v[1] = "zwei";
        ASSERT_EQ(saveValues(address, v, defs).kind, ZusatzSave::Kind::Saved);
    }

    // The first loads, the second changes and saves its values, then the first saves.
    void run(const std::function<int(ZusatzBase&, ZusatzValues&)>& firstSaves,
             const std::function<int(ZusatzBase&, ZusatzValues&)>& second) {
        // Filled by the first step and read by the second, which run in the same child process.
        // The parent's copy stays empty. Capturing by reference works because twoWorkstations
        // returns after both children have ended.
        ZusatzBase base;
        addrtest::twoWorkstations(
            d,
            [&] {
                // Loaded values serve both as what was stored and as what was shown, so nothing
                // counts as edited yet. A code other than 0 makes twoWorkstations skip the save
                // step.
                base = {number, loadValues(number), loadValues(number)};
                return base.stored[0] == "eins" ? 0 : 12;
            },
            [&] {
                // The edits go into a copy, so a field the test does not touch still equals the
                // loaded value. That is how a save can tell its own changes from those of the
                // other workstation.
                ZusatzValues typed = base.shown;
                return firstSaves(base, typed);
            },
            [&] {
                // Loaded after the first workstation has read and before either has written, so
                // both bases hold "eins" and "zwei".
                ZusatzBase other{number, loadValues(number), loadValues(number)};
                ZusatzValues typed = other.shown;
                return second(other, typed);
            });
    }
};

}  // namespace

TEST_F(ZusatzTwoWorkstations, DifferentFieldsAreBothKept) {
    run(
        [this](ZusatzBase& b, ZusatzValues& v) {
            v[0] = "eins hier";
            ZusatzSave r = saveValues(address, v, defs, &b);
            // Field 2 is still empty in v, as it was when loaded, so the stored "drei dort" must
            // survive this save; othersKept reports that.
            return r.kind == ZusatzSave::Kind::Saved && r.othersKept ? 0 : 40;
        },
        [this](ZusatzBase& b, ZusatzValues& v) {
            v[2] = "drei dort";
            return saveValues(address, v, defs, &b).kind == ZusatzSave::Kind::Saved ? 0 : 41;
        });
    ZusatzValues now = loadValues(number);
    EXPECT_EQ(now[0], "eins hier");
    EXPECT_EQ(now[1], "zwei");
    EXPECT_EQ(now[2], "drei dort");
}

TEST_F(ZusatzTwoWorkstations, SameFieldAsksAndTheAnswerDecides) {
    run(
        [this](ZusatzBase& b, ZusatzValues& v) {
            v[1] = "zwei hier";
            v[3] = "vier hier";
            ZusatzSave r = saveValues(address, v, defs, &b);
            // Field 1 went from "zwei" to two different texts and needs a question. Field 3
            // changed here alone and raises none, but it has to wait for the answer too.
            if (r.kind != ZusatzSave::Kind::Conflict || r.questions.size() != 1) return 50;
            if (r.questions[0].mine != "zwei hier" || r.questions[0].theirs != "zwei dort") return 51;
            // Nothing was written with the question.
            if (!loadValues(number)[3].empty()) return 52;
            vd::db::Resolutions answers;
            // The answer false keeps the stored text, so field 1 ends as "zwei dort", while "vier
            // hier" is written with the same save.
            answers.answers.emplace_back(r.questions[0].conflict, false);
            return saveValues(address, v, defs, &b, &answers).kind == ZusatzSave::Kind::Saved ? 0 : 53;
        },
        [this](ZusatzBase& b, ZusatzValues& v) {
            v[1] = "zwei dort";
            return saveValues(address, v, defs, &b).kind == ZusatzSave::Kind::Saved ? 0 : 54;
        });
    ZusatzValues now = loadValues(number);
    EXPECT_EQ(now[1], "zwei dort");
    EXPECT_EQ(now[3], "vier hier");
}

TEST_F(ZusatzTwoWorkstations, AddressDeletedMeanwhileGetsNothing) {
    run(
        [this](ZusatzBase& b, ZusatzValues& v) {
            v[0] = "eins hier";
            // The record holds a live address again, but under a new number, while the base
            // carries the old one. The values must not reach the newcomer.
            return saveValues(address, v, defs, &b).kind == ZusatzSave::Kind::NoAddress ? 0 : 60;
        },
        [this](ZusatzBase&, ZusatzValues&) {
            if (deleteAddress(address, {}).kind != DeleteResult::Kind::Deleted) return 61;
            // A new address takes the freed record.
            SaveResult n = saveAddress(addrtest::input("Neue Firma", "10115"), 0);
            // The case depends on the freed record being used again; if the new address landed
            // elsewhere, code 62 would say so.
            return n.kind == SaveResult::Kind::Saved && n.record == address ? 0 : 62;
        });
    auto& k = d.kundenst();
    k.goTo(address);
    // Neither the new address in the record nor the old number may own values now.
    EXPECT_TRUE(loadValues(vd::STR(k.getNumber("KUNDEN_NR"), 6))[0].empty());
    EXPECT_TRUE(loadValues(number)[0].empty());
}

TEST_F(ZusatzTwoWorkstations, DefinitionsChangedOnBothSides) {
    DefinitionBase base;
    std::vector<FieldDefinition> typed;
    addrtest::twoWorkstations(
        d,
        [&] {
            const Definitions loaded = loadDefinitions();
            base = {loaded.fields, loaded.fields};
            // The steps below index the rows directly, so the full set has to be there.
            return loaded.fields.size() == size_t(kZusatzFields) ? 0 : 12;
        },
        [&] {
            typed = base.shown;
            typed[0].caption = "Kundengruppe";  // only here
            typed[1].length = 20;               // also there, differently
            DefinitionMerge m = saveDefinitions(typed, base);
            // Labels count from 1, so index 1 is "Feld 2". Both sides changed its length, to 20
            // here and to 10 there; the two captions were each changed on one side and raise no
            // question.
            if (m.questions.size() != 1 || m.questions[0].label != "Feld 2: Länge" || m.questions[0].mine != "20" ||
                m.questions[0].theirs != "10")
                return 80;
            // The question wrote nothing, not even the caption only changed here.
            if (loadDefinitions().fields[0].caption == "Kundengruppe") return 81;
            vd::db::Resolutions answers;
            // The answer true takes the value typed here, so the length ends as 20 and replaces
            // the stored 10.
            answers.answers.emplace_back(m.questions[0].conflict, true);
            m = saveDefinitions(typed, base, &answers);
            return m.questions.empty() && m.save.skipped.empty() ? 0 : 82;
        },
        [&] {
            const Definitions loaded = loadDefinitions();
            DefinitionBase other{loaded.fields, loaded.fields};
            std::vector<FieldDefinition> rows = loaded.fields;
            rows[1].length = 10;
            rows[2].caption = "Region";  // only there
            return saveDefinitions(rows, other).questions.empty() ? 0 : 83;
        });
    const Definitions now = loadDefinitions();
    EXPECT_EQ(now.fields[0].caption, "Kundengruppe");
    EXPECT_EQ(now.fields[1].length, 20);
    // The first workstation saved its whole list with the old caption in this row, and the merge
    // still kept the other side's text.
    EXPECT_EQ(now.fields[2].caption, "Region");
}
