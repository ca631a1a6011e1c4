// Masked edit field: key sequences in, text / caret / value out, for every picture kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/date.h"
#include "util/datefunc.h"
#include "ui/maskedit.h"

using namespace vd;
using namespace vd::ui;

namespace {

// A step: either typed text, or a key (text empty).
struct Step {
    std::string type;
    // run() reads this only when isKey is set, so the default has no effect on a typed step.
    MaskKey key = MaskKey::Insert;
    bool isKey = false;
};
// A typed step goes to the field as one typeText() call, however long the string is, so its
// outcome covers the whole string and not a single character.
Step T(std::string s) { return {std::move(s), MaskKey::Insert, false}; }
Step K(MaskKey k) { return {"", k, true}; }

// Feeds the steps in order to one field, so each starts from the text and caret the step before
// left behind. Only the outcome of the last step is returned; a refusal in an earlier step is
// lost, which is why the tables compare text and caret instead. An empty list gives a default
// outcome.
MaskOutcome run(MaskEdit& m, const std::vector<Step>& steps) {
    MaskOutcome last;
    for (const Step& s : steps) last = s.isKey ? m.key(s.key) : m.typeText(s.type);
    return last;
}

// Cuts the two day digits off today's date, so "15.12.2026" leaves ".12.2026". This relies on
// DTOC() writing the day first with two digits.
std::string todayMonthYear() {
    std::string s = DTOC(Date::today());
    return s.substr(2);  // ".mm.yyyy"
}

}  // namespace

// ---- picture preparation ---------------------------------------------------------------------

TEST(MaskPicture, Preparation) {
    // The columns after the input are the picture that remains, then the flags email,
    // removedFunctions and thousandsComma. A dropped function does not take its neighbours with
    // it: "@KS10! XXX" loses K and S10 but keeps "!", giving "@! XXX". When no function is left,
    // as in "@R 999-99", the "@" and the blank go as well. Only the "@E" row turns thousandsComma
    // off.
    struct Case {
        const char* in;
        const char* out;
        bool email, removed, comma;
    } cases[] = {
        {"email", "", true, false, true},
        {"URL", "", true, false, true},
        {"@!", "@!", false, false, true},
        {"@R 999-99", "999-99", false, true, true},
        {"@KS10! XXX", "@! XXX", false, true, true},
        {"@E 999,999.99", "@E 999,999.99", false, false, false},
        {"99", "99", false, false, true},
    };
    for (const Case& c : cases) {
        PreparedPicture p = preparePicture(c.in);
        EXPECT_EQ(p.picture, c.out) << c.in;
        EXPECT_EQ(p.email, c.email) << c.in;
        EXPECT_EQ(p.removedFunctions, c.removed) << c.in;
        EXPECT_EQ(p.thousandsComma, c.comma) << c.in;
    }
}

// One field is initialised again and again with different kinds, so each init call must replace
// the width and kind of the one before.
TEST(MaskPicture, WidthByKind) {
    MaskEdit m;
    // The blanks of the value set the width: 120 blanks make a field for 120 characters, even
    // though text() does not show trailing blanks.
    m.initText(std::string(120, ' '), "email");
    EXPECT_EQ(m.width(), 120);
    EXPECT_TRUE(m.isEmail());
    // An empty value has no length to take over, so a free text field falls back to 5000
    // characters. With a template such as "99" below, the picture gives the width instead.
    m.initText("", "email");
    EXPECT_EQ(m.width(), 5000);
    m.initText("", "99");
    EXPECT_EQ(m.width(), 2);
    // Even an empty date has the full width of dd.mm.yyyy.
    m.initDate(Date{});
    EXPECT_EQ(m.width(), 10);
    // The width counts only the template "999,999.99", ten characters, and not the "@E " in front
    // of it.
    m.initNumber(0, "@E 999,999.99");
    EXPECT_EQ(m.width(), 10);
    m.initLogical();
    EXPECT_EQ(m.width(), 1);
    // A numeric value with a non-numeric picture is an empty text.
    m.initNumber(5, "@E XX");
    EXPECT_EQ(m.kind(), MaskKind::Text);
    EXPECT_EQ(m.text(), "");
}

// ---- text fields -----------------------------------------------------------------------------

TEST(MaskText, KeySequences) {
    // The blanks in value only give the field its width. The caret counts characters and not
    // bytes, so "Müßig" ends at 5. With "99-99" the literal is filled in by the field: "1234"
    // becomes "12-34", and two Backspaces after "123" take the 3, then the 2 together with the
    // literal, leaving "1". In a time, 10 hours and 75 minutes end as "11:00". The letters after
    // "#" are the ones allowed, so "abcab" loses its c and the rest is still typed.
    struct Case {
        const char* name;
        std::string value, picture;
        std::vector<Step> steps;
        std::string text;
        int caret;
    } cases[] = {
        {"email free text", std::string(120, ' '), "email", {T("a.b@x.de")}, "a.b@x.de", 8},
        {"umlauts count as one", std::string(10, ' '), "email", {T("Müßig")}, "Müßig", 5},
        {"insert in the middle", std::string(10, ' '), "email",
         {T("ac"), K(MaskKey::Left), T("b")}, "abc", 2},
        {"backspace", std::string(10, ' '), "email", {T("abc"), K(MaskKey::Backspace)}, "ab", 2},
        {"delete at caret", std::string(10, ' '), "email",
         {T("abc"), K(MaskKey::Home), K(MaskKey::Delete)}, "bc", 0},
        {"home then type inserts", std::string(10, ' '), "email",
         {T("bc"), K(MaskKey::Home), T("a")}, "abc", 1},
        {"end", std::string(10, ' '), "email",
         {T("abc"), K(MaskKey::Home), K(MaskKey::End)}, "abc", 3},
        {"full field refuses", std::string(3, ' '), "email", {T("abcd")}, "abc", 3},
        {"insert in full field drops last", std::string(3, ' '), "email",
         {T("abc"), K(MaskKey::Home), T("x")}, "xab", 1},
        {"digits only", "  ", "99", {T("1a2")}, "12", 2},
        {"upper-case template", "   ", "!!!", {T("aäb")}, "AÄB", 3},
        {"upper function", "   ", "@! XXX", {T("xyz")}, "XYZ", 3},
        {"literal skipped", "", "99-99", {T("1234")}, "12-34", 5},
        {"backspace over literal", "", "99-99", {T("123"), K(MaskKey::Backspace),
                                                K(MaskKey::Backspace)}, "1", 1},
        {"insert key is no overwrite toggle", std::string(5, ' '), "email",
         {T("ab"), K(MaskKey::Insert), K(MaskKey::Home), T("x")}, "xab", 1},
        {"time: first digit above 2", "", "99:99", {T("3")}, "2", 1},
        {"time: minutes above 59 roll over", "", "99:99", {T("1075")}, "11:00", 5},
        {"time: 24 gives 24:00", "", "99:99", {T("2430")}, "24:00", 5},
        {"allowed characters", std::string(4, ' '), "XXXX#ab", {T("abcab")}, "abab", 4},
    };
    for (const Case& c : cases) {
        // A fresh field per row, so neither caret nor text carries over from the row before.
        MaskEdit m;
        m.initText(c.value, c.picture);
        run(m, c.steps);
        EXPECT_EQ(m.text(), c.text) << c.name;
        EXPECT_EQ(m.caret(), c.caret) << c.name;
    }
}

// Here the characters are laid over the picture position by position, unlike typing, where a
// literal is skipped. In "12345" the 3 falls on the "-" and is lost, giving "12-45", while typing
// "1234" into "99-99" keeps all four digits. Trailing blanks stay, and an empty picture returns
// the value unchanged.
TEST(MaskText, Xtransform) {
    struct Case { const char* value; const char* picture; const char* out; } cases[] = {
        {"12345", "99-999", "12-45"},  // a literal position shows the literal; width of the value
        {"abc  ", "@! XXXXX", "ABC  "},
        {"ja", "!!", "JA"},
        {"xyz", "", "xyz"},
    };
    for (const Case& c : cases) EXPECT_EQ(XTRANSFORM(c.value, c.picture), c.out) << c.value;
}

TEST(MaskText, SelectionAndPaste) {
    MaskEdit m;
    m.initText(std::string(10, ' '), "email");
    m.typeText("abcdef");
    // The second number is the end of the selection and is not included: 1 to 3 covers "bc", so
    // typing X over it gives "aXdef". Read as a length it would take the d as well.
    m.setSelection(1, 3);
    m.typeChar(U'X');
    EXPECT_EQ(m.text(), "aXdef");
    // The end may lie behind the text; only five characters are there, and all of them are
    // deleted.
    m.setSelection(0, 10);
    m.key(MaskKey::Delete);
    EXPECT_EQ(m.text(), "");
    m.typeText("12");
    // With the caret between 1 and 2, nine of the twelve pasted characters fit behind the 1. The 2
    // is pushed out at the end, as with typing in the middle of a full field.
    m.setCaret(1);
    m.paste("abcdefghijkl");  // cut to the width
    EXPECT_EQ(m.text(), "1abcdefghi");
    EXPECT_EQ(m.value().size(), 10u);
    EXPECT_EQ(m.caret(), 10);
}

TEST(MaskText, ReadOnlyAndLogical) {
    MaskEdit m;
    m.initText(std::string(5, ' '), "email");
    // Read-only blocks more than changes: Enter is not reported either, although the same key sets
    // the flag in a writable field.
    m.setReadOnly(true);
    EXPECT_TRUE(m.typeChar(U'a').refused);
    EXPECT_FALSE(m.key(MaskKey::Enter).enter);
    EXPECT_EQ(m.text(), "");

    // Five letters are accepted and shown as capitals. Everything else in the table is refused and
    // leaves the field empty.
    struct Case { char32_t c; std::string text; bool refused; } cases[] = {
        {U'j', "J", false}, {U'N', "N", false}, {U't', "T", false}, {U'f', "F", false},
        {U'y', "Y", false}, {U'x', "", true}, {U'1', "", true},
    };
    for (const Case& c : cases) {
        MaskEdit l;
        l.initLogical();
        // The code is cast to int because a char32_t cannot be streamed into a narrow stream from
        // C++20 on.
        EXPECT_EQ(l.typeChar(c.c).refused, c.refused) << static_cast<int>(c.c);
        EXPECT_EQ(l.text(), c.text) << static_cast<int>(c.c);
    }
}

// Undo swaps the current text with the one before the last input, so a second undo brings the
// change back and does not go one step further. After "ab" and then c, the texts are "ab", then
// "abc" again, and never the empty field.
TEST(MaskText, UndoTwiceRedoes) {
    MaskEdit m;
    m.initText(std::string(10, ' '), "email");
    m.typeText("ab");
    m.typeChar(U'c');
    m.undo();
    EXPECT_EQ(m.text(), "ab");
    m.undo();
    EXPECT_EQ(m.text(), "abc");
}

TEST(MaskText, EnterAndEscape) {
    // Both keys come back as flags in the outcome. Enter does not end the editing, as the same
    // field still reports Escape afterwards.
    MaskEdit m;
    m.initText(std::string(5, ' '), "email");
    EXPECT_TRUE(m.key(MaskKey::Enter).enter);
    EXPECT_TRUE(m.key(MaskKey::Escape).cancel);
}

// ---- date fields -----------------------------------------------------------------------------

TEST(MaskDate, TypingSequences) {
    // The first digits typed into an empty field are completed from the clock, so these expected
    // texts have to be built at run time.
    const std::string my = todayMonthYear();
    // The text is complete from the first digit on: 1 shows as day 10 and 0 as day 01, with the
    // caret on the second digit. A digit that cannot start a two-digit part fills the part alone:
    // day 7 becomes 07 and month 3 becomes 03, and the caret moves behind the point. After the
    // last digit of a part the caret also skips the point, so "15" ends at 3. Backspace behind a
    // point leaves a blank in place of the day digit, "1 .12.2026", so the month does not move and
    // the next digit fills the gap.
    struct Case {
        const char* name;
        std::string start;  // "" = empty date
        int caret;
        std::vector<Step> steps;
        std::string text;
        int caretAfter;
    } cases[] = {
        {"first digit completes with today", "", 0, {T("1")}, "10" + my, 1},
        {"second digit overwrites", "", 0, {T("15")}, "15" + my, 3},
        {"zero day digit", "", 0, {T("0")}, "01" + my, 1},
        {"full date typed", "", 0, {T("15041985")}, "15.04.1985", 10},
        {"first year digit clears the rest", "", 0, {T("15041")}, "15.04.10", 7},
        {"then the year is typed", "", 0, {T("15041985")}, "15.04.1985", 10},
        {"month digit 3 is the whole month", "15.12.2026", 3, {T("3")}, "15.03.2026", 6},
        {"day digit 7 is the whole day", "15.12.2026", 0, {T("7")}, "07.12.2026", 3},
        // What is typed stays as typed, impossible or not: the check reports it, nothing mends it.
        {"month 13 stays", "15.01.2026", 3, {T("13")}, "15.13.2026", 6},
        {"day above 31 stays", "15.12.2026", 0, {T("3"), T("5")}, "35.12.2026", 3},
        {"day 31 typed into month 04 stays", "31.12.2026", 3, {T("04")}, "31.04.2026", 6},
        {"day 31 in a short month stays", "30.04.2026", 1, {T("1")}, "31.04.2026", 3},
        {"point jumps to the month", "15.12.2026", 0, {T(".")}, "15.12.2026", 3},
        {"overwrite in the year", "15.12.2026", 8, {T("3")}, "15.12.2036", 9},
        {"letters refused", "15.12.2026", 0, {T("x")}, "15.12.2026", 0},
        {"blank at start empties", "15.12.2026", 0, {T(" ")}, "", 0},
        {"blank elsewhere refused", "15.12.2026", 4, {T(" ")}, "15.12.2026", 4},
        {"full field refuses", "15.12.2026", 10, {T("1")}, "15.12.2026", 10},
        {"backspace deletes before the caret", "15.12.2026", 10,
         {K(MaskKey::Backspace), K(MaskKey::Backspace)}, "15.12.20", 8},
        {"backspace over the point", "15.12.2026", 3, {K(MaskKey::Backspace)}, "1 .12.2026", 1},
        {"backspace then retype", "15.12.2026", 3, {K(MaskKey::Backspace), T("6")}, "16.12.2026", 3},
        {"backspace at the start refused", "15.12.2026", 0, {K(MaskKey::Backspace)}, "15.12.2026", 0},
        {"delete without selection refused", "15.12.2026", 0, {K(MaskKey::Delete)},
         "15.12.2026", 0},
        {"home", "15.12.2026", 5, {K(MaskKey::Home)}, "15.12.2026", 0},
    };
    for (const Case& c : cases) {
        MaskEdit m;
        // An empty start stands for the empty date, which is built directly and not parsed. The
        // caret is set afterwards, as initDate() starts the field anew.
        m.initDate(c.start.empty() ? Date{} : CTOD(c.start));
        m.setCaret(c.caret);
        run(m, c.steps);
        EXPECT_EQ(m.text(), c.text) << c.name;
        EXPECT_EQ(m.caret(), c.caretAfter) << c.name;
    }
}

// Dates typed as people type them, key by key into an empty field. An impossible date is
// refused when its last digit is typed and again when the field is left: the message names the
// date and what is wrong, and the text stays as typed for the correction. Leaving the field with
// a valid date writes it in full.
TEST(MaskDate, NaturalTypings) {
    // "1.3.80" shows how the point works: 1 first shows as day 10, the point turns it into 01 and
    // goes on to the month. In "4.7.80" the 4 is already the whole day and the caret stands in the
    // month, so the point that follows must not jump on to the year.
    struct Case {
        const char* typed;
        std::string shown;  // after the last key
        std::string left;   // after leaving the field
        std::string error;  // what the message names after the date, "" = none
    } cases[] = {
        {"15.03.1980", "15.03.1980", "15.03.1980", ""},
        {"15031980", "15.03.1980", "15.03.1980", ""},
        {"01.03.80", "01.03.80", "01.03.1980", ""},
        {"1.3.80", "01.03.80", "01.03.1980", ""},
        {"1.3.1980", "01.03.1980", "01.03.1980", ""},
        {"4.7.80", "04.07.80", "04.07.1980", ""},
        {"04.7.2001", "04.07.2001", "04.07.2001", ""},
        {"12.11.19", "12.11.19", "12.11.2019", ""},
        {"9.10.2024", "09.10.2024", "09.10.2024", ""},
        {"29.02.2024", "29.02.2024", "29.02.2024", ""},
        {"30.04.1990", "30.04.1990", "30.04.1990", ""},
        {"31.12.1999", "31.12.1999", "31.12.1999", ""},
        {"15.13.1980", "15.13.1980", "15.13.1980", "einen Monat 13 gibt es nicht"},
        {"15.00.1980", "15.00.1980", "15.00.1980", "einen Monat 00 gibt es nicht"},
        {"32.01.1980", "32.01.1980", "32.01.1980", "einen Tag 32 gibt es nicht"},
        {"00.01.1980", "00.01.1980", "00.01.1980", "einen Tag 00 gibt es nicht"},
        {"31.04.1990", "31.04.1990", "31.04.1990", "der April hat nur 30 Tage"},
        {"31.4.2021", "31.04.2021", "31.04.2021", "der April hat nur 30 Tage"},
        {"31.11.2020", "31.11.2020", "31.11.2020", "der November hat nur 30 Tage"},
        {"31.02.2020", "31.02.2020", "31.02.2020", "der Februar hat höchstens 29 Tage"},
        {"30.2.2020", "30.02.2020", "30.02.2020", "der Februar hat höchstens 29 Tage"},
        {"29.02.1981", "29.02.1981", "29.02.1981", "1981 ist kein Schaltjahr"},
        {"29.02.1900", "29.02.1900", "29.02.1900", "1900 ist kein Schaltjahr"},
        {"29.02.81", "29.02.81", "29.02.81", "1981 ist kein Schaltjahr"},  // judged on leaving
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        MaskEdit m;
        m.initDate(Date{});
        // Collects the message of any key and is not cleared by later keys. A valid row therefore
        // also fails if some half-typed state on the way was reported as an error.
        std::string typingError;
        for (const char* p = c.typed; *p; ++p) {
            const std::string e = m.typeChar(char32_t(*p)).errorText;
            if (!e.empty()) typingError = e;
        }
        // This has to be compared before focusOut(), which writes a two-digit year in full:
        // "01.03.80" becomes "01.03.1980".
        EXPECT_EQ(m.text(), c.shown);
        const std::string leaving = m.focusOut().errorText;
        EXPECT_EQ(m.text(), c.left);
        // A valid row must be silent both while typing and on leaving, and must also give the
        // right date value, not only the right text.
        if (c.error.empty()) {
            EXPECT_EQ(typingError, "");
            EXPECT_EQ(leaving, "");
            EXPECT_EQ(m.date(), CTOD(c.left));
        } else {
            // The message quotes the date as it is shown, so "29.02.81" keeps its short year
            // there, while the reason behind the dash names 1981.
            const std::string want = "Fehler: " + c.shown + " \u2013 " + c.error + "\n\nGeben Sie ein\ngültiges Datum ein!";
            EXPECT_EQ(leaving, want);
            // A complete four-digit year is judged as its last digit is typed, too.
            if (c.shown.size() == 10) EXPECT_EQ(typingError, want);
            // The impossible text stays visible, but as a value the field gives the empty date, so
            // a caller never gets a date nobody typed.
            EXPECT_TRUE(m.date().empty());
        }
    }
}

TEST(MaskDate, LeapYearWhileTypingAndCheck) {
    MaskEdit m;
    m.initDate(CTOD("29.03.2026"));
    // Position 4 is the second digit of the month. Typing 2 there makes 02 and takes the caret
    // over the point to the year at 6.
    m.setCaret(4);
    m.typeText("2");  // 29.02.2026: the year is not moved behind the user's back
    EXPECT_EQ(m.text(), "29.02.2026");
    EXPECT_EQ(m.caret(), 6);
    m.typeText("198");
    // Only the first nine characters are compared: three year digits are typed, and what stands in
    // the fourth place is left open here.
    EXPECT_EQ(m.text().substr(0, 9), "29.02.198");
    MaskOutcome o = m.typeText("5");  // 1985 is complete and not a leap year
    EXPECT_EQ(o.errorText,
              "Fehler: 29.02.1985 \u2013 1985 ist kein Schaltjahr\n\nGeben Sie ein\ngültiges Datum ein!");
    EXPECT_EQ(m.text(), "29.02.1985");  // kept for the correction
    // Corrected in the day: valid, nothing to report.
    m.setCaret(0);
    EXPECT_EQ(m.typeText("28").errorText, "");
    EXPECT_EQ(m.focusOut().errorText, "");
    EXPECT_EQ(m.date(), CTOD("28.02.1985"));
}

TEST(MaskDate, ProgramSetTextIsCorrected) {
    // A text written by the program is put in its picture, never mended into another date.
    struct Case { std::string in, out; bool differs; } cases[] = {
        {"15.12.2026", "15.12.2026", false},
        {"15.13.2026", "15.13.2026", false},
        {"35.12.2026", "35.12.2026", false},
        {"31.04.2026", "31.04.2026", false},
        {"00.05.2026", "00.05.2026", false},
        {"1503", "15.03.", true},
        {"  .  .", "", true},
    };
    for (const Case& c : cases) {
        MaskEdit m;
        m.initDate(Date{});
        EXPECT_EQ(m.setText(c.in), c.differs) << c.in;
        EXPECT_EQ(m.text(), c.out) << c.in;
    }
}

TEST(MaskDate, SelectionDeleteAndFocusOut) {
    MaskEdit m;
    m.initDate(CTOD("15.12.2026"));
    // With a selection Backspace clears all of it at once, points included, and leaves an empty
    // text and not an empty mask.
    m.setSelection(0, 10);
    EXPECT_TRUE(m.key(MaskKey::Backspace).changed);
    EXPECT_EQ(m.text(), "");

    // Leaving the field puts a two-digit year into the hundred years from 1920 to 2019: 20 gives
    // 1920, but 19 gives 2019. An empty field stays empty and is not filled with today.
    struct Case { std::string in, out; } cases[] = {
        {"01.03.24", "01.03.1924"},  // century window 1920
        {"01.03.20", "01.03.1920"},
        {"01.03.19", "01.03.2019"},
        {"", ""},
    };
    for (const Case& c : cases) {
        MaskEdit f;
        f.initDate(Date{});
        f.setText(c.in);
        f.focusOut();
        EXPECT_EQ(f.text(), c.out) << c.in;
    }
}

// ---- number fields ---------------------------------------------------------------------------

TEST(MaskNumber, KeySequences) {
    const std::string pic = "@E 999,999.99";  // six integer digits, two decimals
    // Caret positions count the separators of the shown text: in "1.234,00" position 5 is just
    // before the comma. Deleting at a separator takes the digit beyond it: Backspace at 2 removes
    // the 1, Delete at 1 removes the 2. Decimals keep their number: deleting the 3 of "12,34"
    // moves the 4 up and adds a 0, giving "12,40". At the end of the text a digit replaces the
    // last decimal, so 7 turns "12,00" into "12,07". A minus is refused at "123.456,00", as all
    // ten places are taken.
    struct Case {
        const char* name;
        double start;
        int caret;
        std::vector<Step> steps;
        std::string text;
        int caretAfter;
        double value;
    } cases[] = {
        {"digits with separators", 0, 0, {T("1234")}, "1.234,00", 5, 1234},
        {"comma jumps behind the decimal separator", 0, 0, {T("12,")}, "12,00", 3, 12},
        {"comma again jumps before it", 0, 0, {T("12,,")}, "12,00", 2, 12},
        {"decimals typed", 0, 0, {T("12,5")}, "12,50", 4, 12.5},
        {"at the end replaces the last decimal", 0, 0, {T("12"), K(MaskKey::End), T("7")},
         "12,07", 5, 12.07},
        {"minus makes negative", 0, 0, {T("12-")}, "-12,00", 1, -12},
        {"plus makes positive", -12, 0, {T("+")}, "12,00", 0, 12},
        {"seventh integer digit refused", 0, 0, {T("1234567")}, "123.456,00", 7, 123456},
        {"sign refused when full", 123456, 0, {T("-")}, "123.456,00", 0, 123456},
        {"letters refused", 0, 0, {T("1a")}, "1,00", 1, 1},
        {"zero at the start makes integer part 0", 57, 0, {T("0")}, "0,00", 1, 0},
        {"digit replaces integer 0", 0, 1, {T("7")}, "7,00", 1, 7},
        {"digit behind the sign of a negative", -5, 0, {T("3")}, "-35,00", 2, -35},
        {"backspace at thousands separator", 1234, 2, {K(MaskKey::Backspace)}, "234,00", 0, 234},
        {"delete at thousands separator", 1234, 1, {K(MaskKey::Delete)}, "134,00", 1, 134},
        {"delete at decimal separator", 12.34, 2, {K(MaskKey::Delete)}, "12,40", 2, 12.4},
        {"backspace behind decimal separator", 12.34, 3, {K(MaskKey::Backspace)}, "1,34", 1,
         1.34},
        {"right skips thousands separator", 1234, 1, {K(MaskKey::Right)}, "1.234,00", 3, 1234},
        {"left skips thousands separator", 1234, 2, {K(MaskKey::Left)}, "1.234,00", 0, 1234},
        {"enter does nothing", 12, 2, {K(MaskKey::Enter)}, "12,00", 2, 12},
    };
    for (const Case& c : cases) {
        MaskEdit m;
        m.initNumber(c.start, pic);
        // The start caret refers to the text as initNumber() formatted it, so it can only be set
        // after that call.
        m.setCaret(c.caret);
        run(m, c.steps);
        EXPECT_EQ(m.text(), c.text) << c.name;
        EXPECT_EQ(m.caret(), c.caretAfter) << c.name;
        // The value is compared as well as the text, with the small tolerance of DOUBLE_EQ, as
        // decimals such as 12.07 have no exact binary form.
        EXPECT_DOUBLE_EQ(m.number(), c.value) << c.name;
    }
}

TEST(MaskNumber, SetTextAndPaste) {
    MaskEdit m;
    m.initNumber(0, "@E 999,999.99");
    // Surplus decimals are cut and not rounded: "1.234,567" gives "1.234,56". Blanks around the
    // number are ignored, and an empty text becomes zero and not an empty field.
    struct Case { std::string in, out; } cases[] = {
        {"1234,5", "1.234,50"}, {"1.234,567", "1.234,56"}, {" 7 ", "7,00"}, {"", "0,00"},
        {"-3,1", "-3,10"},
    };
    for (const Case& c : cases) {
        m.setText(c.in);
        EXPECT_EQ(m.text(), c.out) << c.in;
    }
    m.setText("12");
    // The selection covers the 12 before the comma, so the pasted 99 replaces the integer part
    // only. Afterwards the caret stands at 0, whereas a paste into a text field leaves it behind
    // the pasted text.
    m.setSelection(0, 2);
    m.paste("99");
    EXPECT_EQ(m.text(), "99,00");
    EXPECT_EQ(m.caret(), 0);

    MaskEdit plain;  // without "@E": "," thousands, "." decimals; without decimals
    plain.initNumber(1234567, "9,999,999");
    EXPECT_EQ(plain.text(), "1,234,567");
    // With two places and no decimals the third digit is refused; the digits already typed do not
    // move up.
    plain.initNumber(0, "99");
    plain.typeText("123");
    EXPECT_EQ(plain.text(), "12");
}

TEST(MaskNumber, Helpers) {
    EXPECT_DOUBLE_EQ(VAL2("1.234,5"), 1234.5);
    EXPECT_DOUBLE_EQ(VAL2("-0,25"), -0.25);
    EXPECT_DOUBLE_EQ(VAL2(""), 0);
    // The first character is the thousands separator, the second the decimal one. The calls
    // without them read the German form, with "." and ",".
    EXPECT_DOUBLE_EQ(VAL2("1,234.5", ',', '.'), 1234.5);
    // Seven digits do not fit six places, so the whole picture width of seven is filled with stars
    // and no shortened number is shown.
    EXPECT_EQ(formatNumber(1234567, "999,999", '.', ','), "*******");
    MaskEdit m;
    m.initNumber(0, "@E 999,999.99");
    EXPECT_EQ(m.str2(3.5), "3,50");
}

// ---- double click ----------------------------------------------------------------------------

TEST(MaskWord, OpenTargets) {
    struct Case { std::string text; int caret; std::string word, url; } cases[] = {
        {"Mail an info@firma.de bitte", 10, "info@firma.de", "mailto:info@firma.de"},
        {"www.firma.de", 3, "www.firma.de", "http://www.firma.de"},
        {"WwW.firma.de", 0, "WwW.firma.de", "http://WwW.firma.de"},
        {"https://x.de/a", 4, "https://x.de/a", "https://x.de/a"},
        {"a@b.d", 2, "a@b.d", ""},                 // five characters: not opened
        {"info@firma.de.", 2, "info@firma.de.", ""},  // ends with "."
        {"say \"hello@x.de\"", 8, "'hello@x.de'", "mailto:'hello@x.de'"},
        {"plainword", 3, "plainword", ""},
    };
    for (const Case& c : cases) {
        WordTarget w = wordAt(c.text, c.caret);
        EXPECT_EQ(w.word, c.word) << c.text;
        EXPECT_EQ(w.url, c.url) << c.text;
    }
}

TEST(MaskDate, ClickIntoIncompleteDateGoesToStart) {
    struct Case { std::string text; bool readOnly; int click, caret; } cases[] = {
        {"15.12.2026", false, 4, 4},  // complete: where clicked
        {"15.04.10", false, 4, 0},    // incomplete: at the start
        {"15.04.10", true, 4, 4},     // read-only: where clicked
    };
    for (const Case& c : cases) {
        MaskEdit m;
        m.initDate(Date{});
        // setText() leaves the short year as it is; only leaving the field would complete it. That
        // is how the date is still incomplete when the click comes.
        m.setText(c.text);
        m.setReadOnly(c.readOnly);
        m.clicked(c.click);
        EXPECT_EQ(m.caret(), c.caret) << c.text << " ro=" << c.readOnly;
    }
}
