/*
 * These table tests cover a help request that travels as one line of four fields split at
 * semicolons: owner, file name, command and data. They check the way in (arguments joined to a
 * line, the line parsed to a request, text converted to numbers) and the way back, where a built
 * line must parse to the same values. Two more tables fix which file names count as the program's
 * own help file and which page a context id opens. The tests share no state, so they can run in
 * any order.
 */
#include "helplaunch/helplaunch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vd::helplaunch::atoiField;
using vd::helplaunch::buildCommandLine;
using vd::helplaunch::HelpRequest;
using vd::helplaunch::joinArguments;
using vd::helplaunch::parseCommandLine;

namespace {

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores, or GoogleTest rejects it.
struct LineCase {
    const char* name;
    std::string line;
    HelpRequest expected;
};

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, SplitsAndConverts) {
    const LineCase& c = GetParam();
    const HelpRequest got = parseCommandLine(c.line);
    EXPECT_EQ(got.owner, c.expected.owner) << c.line;
    EXPECT_EQ(got.file, c.expected.file) << c.line;
    EXPECT_EQ(got.command, c.expected.command) << c.line;
    EXPECT_EQ(got.data, c.expected.data) << c.line;
}

// Numbers skip leading white space, take one optional sign and stop at the first character that is
// no digit: "3x4" gives 3, "56 7" gives 56, "+-2" gives 0. The file name is not trimmed, so " f "
// keeps its blanks. Missing fields give 0 or an empty name. Command and data are clamped to 32
// bits; the smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int.
const LineCase kLines[] = {
    {"QuitRequest", "1234;Vdadr32.HLP;2;0", {1234, "Vdadr32.HLP", 2, 0}},
    {"FinderRequest", "77;Vdadr32.HLP;11;0", {77, "Vdadr32.HLP", 11, 0}},
    {"BlankBeforeOwner", " 1234;Vdadr32.HLP;2;0", {1234, "Vdadr32.HLP", 2, 0}},
    {"TabsAndBlanksBeforeNumbers", "\t 1234; f ;\t2; 5", {1234, " f ", 2, 5}},
    {"LettersGiveZero", "abc;f;xyz;q", {0, "f", 0, 0}},
    {"DigitsUpToFirstNonDigit", "12ab;f;3x4;56 7", {12, "f", 3, 56}},
    {"BlankInsideNumberStops", "12 34;f;2;0", {12, "f", 2, 0}},
    {"ThreeFieldsGiveDataZero", "1234;Vdadr32.HLP;2", {1234, "Vdadr32.HLP", 2, 0}},
    {"TwoFields", "1234;Vdadr32.HLP", {1234, "Vdadr32.HLP", 0, 0}},
    {"OwnerOnly", "99", {99, "", 0, 0}},
    {"EmptyLine", "", {0, "", 0, 0}},
    {"OnlySeparators", ";;;", {0, "", 0, 0}},
    {"FileNameWithBlanksKept", "5;  Meine Hilfe.HLP ;3;0", {5, "  Meine Hilfe.HLP ", 3, 0}},
    {"EmptyFileName", "5;;2;0", {5, "", 2, 0}},
    {"TextBehindFourthFieldIgnored", "1;f;2;3;4;rest", {1, "f", 2, 3}},
    {"PlusSign", "+12;f;+2;+0", {12, "f", 2, 0}},
    {"MinusSign", "-7;f;-2;-1", {-7, "f", -2, -1}},
    {"SignAfterBlank", "  -7;f; +11;0", {-7, "f", 11, 0}},
    {"SignWithoutDigits", "-;f;+;- 3", {0, "f", 0, 0}},
    {"DoubleSign", "--5;f;+-2;0", {0, "f", 0, 0}},
    {"LeadingZeros", "0001234;f;002;000", {1234, "f", 2, 0}},
    {"LargeOwnerHandle", "4294967296;f;2;0", {4294967296LL, "f", 2, 0}},
    {"CommandOverflowSaturates", "1;f;99999999999;-99999999999",
     {1, "f", 2147483647, -2147483647 - 1}},
};

// Without this generator the cases would only be numbered, and a failure would not show which row
// it came from.
INSTANTIATE_TEST_SUITE_P(Lines, CommandLineTest, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, FieldsLongerThanBufferAreCut) {
    // Of the 300 characters 255 remain, and the rest is dropped up to the next semicolon instead
    // of spilling into the command field.
    const std::string longName(300, 'x');
    const HelpRequest r = parseCommandLine("1;" + longName + ";2;0");
    EXPECT_EQ(r.file, std::string(255, 'x'));
    // The cut affects only the long field; the fields behind it still count.
    EXPECT_EQ(r.command, 2);
    EXPECT_EQ(r.owner, 1);
}

TEST(CommandLine, BuiltLineParsesBack) {
    struct Case { int64_t owner; std::string file; int32_t command; int32_t data; };
    const std::vector<Case> cases = {
        {1234, "Vdadr32.HLP", 2, 0},
        {0, "", 11, 0},
        {-5, "Datei mit Blanks.hlp", 1, 42},
    };
    for (const Case& c : cases) {
        const std::string line = buildCommandLine(c.owner, c.file, c.command, c.data);
        const HelpRequest r = parseCommandLine(line);
        // The parentheses around the braced request are needed: the preprocessor would otherwise
        // split the macro's arguments at the commas inside the braces.
        EXPECT_EQ(r, (HelpRequest{c.owner, c.file, c.command, c.data})) << line;
    }
    // The round trip alone would still pass if builder and parser changed the separator together,
    // so the exact text is checked once as well.
    EXPECT_EQ(buildCommandLine(1234, "Vdadr32.HLP", 2, 0), "1234;Vdadr32.HLP;2;0");
}

TEST(Atoi, EdgeValues) {
    struct Case { const char* text; int64_t value; };
    // Here the full 64-bit range counts: twenty nines are clamped to the largest value, and the
    // same with a minus sign to the smallest. Line ends, vertical tab and form feed count as
    // leading white space too.
    const Case cases[] = {
        {"", 0}, {" ", 0}, {"0", 0}, {"-0", 0}, {"\n\r\v\f 8", 8},
        {"9223372036854775807", 9223372036854775807LL},
        {"99999999999999999999", 9223372036854775807LL},
        {"-9223372036854775808", -9223372036854775807LL - 1},
        {"-99999999999999999999", -9223372036854775807LL - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(atoiField(c.text), c.value) << '"' << c.text << '"';
}

TEST(Arguments, JoinedWithSingleBlanks) {
    // The first element is the program's name and is left out of the line, so a count of 1 gives
    // an empty line.
    const char* none[] = {"zeph32"};
    EXPECT_EQ(joinArguments(1, none), "");
    const char* one[] = {"zeph32", "1234;Vdadr32.HLP;2;0"};
    EXPECT_EQ(joinArguments(2, one), "1234;Vdadr32.HLP;2;0");
    // A caller that split "1;Meine Hilfe.hlp;2;0" at the blank gets the line back.
    const char* split[] = {"zeph32", "1;Meine", "Hilfe.hlp;2;0"};
    EXPECT_EQ(parseCommandLine(joinArguments(3, split)).file, "Meine Hilfe.hlp");
}

}  // namespace

namespace {

TEST(HelpSet, AnswersToItsFileNameInAnyCase) {
    using vd::helplaunch::isOurHelpFile;
    struct Case { const char* name; bool ours; };
    // Only the part behind the last slash or backslash is compared, without regard to case. A
    // trailing slash therefore leaves an empty name, which does not match, and neither does a name
    // with something in front, such as "xVdadr32.HLP".
    const Case cases[] = {
        {"Vdadr32.HLP", true},
        {"vdadr32.hlp", true},
        {"VDADR32.HLP", true},
        {"C:\\Programme\\Vardeno\\Vdadr32.HLP", true},
        {"/usr/share/vardeno/vdadr32.hlp", true},
        {"", false},
        {"Vdadr32", false},
        {"Vdadr32.HLP ", false},   // the name is taken as it stands, blanks included
        {" Vdadr32.HLP", false},
        {"xVdadr32.HLP", false},
        {"Vdadr32.chm", false},
        {"Vdadr32.HLP/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isOurHelpFile(c.name), c.ours) << '"' << c.name << '"';
}

TEST(HelpSet, ContextIdsMapToPages) {
    using vd::helplaunch::pageForContext;
    struct Case { int32_t id; std::string_view page; };
    // Ids of one page need not be neighbours: 239 and 260 open the address page while 255 between
    // them opens another, so the mapping can't be a plain range.
    const Case cases[] = {
        {228, "suche.html"}, {239, "adresse.html"}, {260, "adresse.html"},
        {255, "ansprechpartner.html"}, {5, "info.html"}, {347, "weltzeit.html"},
        {348, "weltzeit.html"}, {380, "dde.html"},
        {vd::helplaunch::HELPID_ADDRESS_LIST, "adressliste.html"},
        {vd::helplaunch::HELPID_NOTE, "notizen.html"},
        {0, ""}, {1, ""}, {-1, ""}, {99999, ""},   // no page of its own: contents
    };
    for (const Case& c : cases) EXPECT_EQ(pageForContext(c.id), c.page) << c.id;
}

}  // namespace
