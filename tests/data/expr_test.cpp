// The expression compiler against a small in-memory record: catalogue keys, widths on a blank
// record, operators and functions, comparison rules, errors and mangled input.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "data/dberror.h"
#include "data/expr.h"

using vd::Date;
using vd::db::DbErrc;
using vd::db::DbError;
using vd::db::Expr;
using vd::db::RecordSource;
using vd::db::Value;
using T = Value::Type;

namespace {

// One column of the test table. Rec answers the field queries from this and also takes the type,
// length and decimals of its initial values from it.
struct FieldDef {
    std::string name;
    T type;
    int len;
    int dec;
};

// A position in this list is the field index that Rec hands out, so type, length, decimals and
// value of a field all hang on the same order. Changing a width here changes expected results
// below: NAME1 (25) and VORNAME1 (20) make up the 45 blanks in the key tests.
const std::vector<FieldDef> kFields = {
    {"KUNDEN_NR", T::Num, 6, 0},   {"KUNDNR1", T::Num, 6, 0},   {"NAME", T::Char, 30, 0},
    {"NAME1", T::Char, 25, 0},     {"VORNAME1", T::Char, 20, 0}, {"LANDN", T::Char, 20, 0},
    {"DATABASE", T::Char, 20, 0},  {"INDEXORDER", T::Char, 3, 0}, {"ANLDAT", T::Date, 8, 0},
    {"UMSATZ", T::Num, 10, 2},     {"AKTIV", T::Logical, 1, 0},   {"NOTIZ", T::Memo, 10, 0},
};

// A record as the table hands it to expressions: text padded to the field width, memo unpadded.
class Rec : public RecordSource {
public:
    // Builds the blank record. Char fields get blanks at full width, while the other types keep
    // the defaults of Value, which the tests expect to behave as 0, an empty date, .F. and an
    // empty memo.
    Rec() {
        for (const FieldDef& f : kFields) {
            Value v;
            v.type = f.type;
            v.len = f.len;
            v.dec = f.dec;
            if (f.type == T::Char) v.s.assign(size_t(f.len), ' ');
            values_.push_back(v);
        }
    }
    // Sets a Char or Memo field. Char text is padded or cut to the field length; memo text keeps
    // its own length, which is why LEN(NOTIZ) is expected to be 14 although the field is declared
    // with length 10.
    Rec& text(const std::string& name, const std::string& s) {
        Value& v = at(name);
        v.s = s;
        if (v.type == T::Char) v.s.resize(size_t(v.len), ' ');
        return *this;
    }
    // The setters return the record so that filledRecord can chain them. They write the one member
    // that belongs to the type and do not check that the field has this type.
    Rec& num(const std::string& name, double n) { at(name).n = n; return *this; }
    Rec& date(const std::string& name, Date d) { at(name).d = d; return *this; }
    Rec& logical(const std::string& name, bool b) { at(name).b = b; return *this; }

    // Searches without regard to case, which lets upper(name1) find NAME1. The result is the
    // position in kFields, or -1 for an unknown name.
    int fieldIndex(std::string_view name) const override {
        for (size_t i = 0; i < kFields.size(); ++i)
            if (equalNoCase(kFields[i].name, name)) return int(i);
        return -1;
    }
    // The index must come from a successful fieldIndex call; a -1 would turn into a huge size_t
    // and read outside the list.
    T fieldType(int i) const override { return kFields[size_t(i)].type; }
    // Length and decimals matter when STR gets a field without an explicit width: UMSATZ (10, 2)
    // gives "  -1234.50", ten characters with two decimals.
    int fieldLen(int i) const override { return kFields[size_t(i)].len; }
    int fieldDec(int i) const override { return kFields[size_t(i)].dec; }
    Value fieldValue(int i) const override { return values_[size_t(i)]; }
    // The only table name accepted in front of ->, apart from FIELD. KUNDENST->NAME1 compiles,
    // ANDERE->NAME is refused with this name in the message.
    std::string_view alias() const override { return "KUNDENST"; }
    bool deleted() const override { return deleted_; }
    uint32_t recno() const override { return recno_; }

    // Public, so that a test can set the deletion mark and the record number directly; they are
    // not fields and have no setter.
    bool deleted_ = false;
    uint32_t recno_ = 1;

private:
    static bool equalNoCase(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // and code page 850 bytes such as 0x81 are negative where char is signed.
        for (size_t i = 0; i < a.size(); ++i)
            if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
        return true;
    }
    // The name must exist in kFields; the -1 of fieldIndex is not checked here.
    Value& at(const std::string& name) { return values_[size_t(fieldIndex(name))]; }
    // One value per entry of kFields, in the same order.
    std::vector<Value> values_;
};

// NAME holds "Müller & Söhne" in code page 850 (ü 0x81, ö 0x94).
Rec filledRecord() {
    Rec r;
    // The values are picked for their edge cases: a leap day, a negative amount with decimals, and
    // a memo with a line break. The name has 14 bytes in code page 850, one per letter, which is
    // the result expected for LEN(TRIM(NAME)).
    r.num("KUNDEN_NR", 4711)
        .num("KUNDNR1", 42)
        .text("NAME", "M\x81ller & S\x94hne")
        .text("NAME1", "Meier")
        .text("VORNAME1", "Hans")
        .text("LANDN", "Deutschland")
        .text("DATABASE", "KUNDENST.DBF")
        .text("INDEXORDER", "1")
        .date("ANLDAT", Date::fromYMD(2024, 2, 29))
        .num("UMSATZ", -1234.5)
        .logical("AKTIV", true)
        .text("NOTIZ", "Notiz\r\nZeile 2");
    return r;
}

// Also cuts when the text is longer than n, since resize works in both directions.
std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

Value C(std::string s) { return Value::str(std::move(s)); }
Value N(double n) { return Value::num(n); }
Value D(int y, int m, int d) { return Value::date(Date::fromYMD(y, m, d)); }
// A default-constructed Date stands for the empty date; expectValue compares it by its jd like any
// other date.
Value BlankDate() { return Value::date(Date{}); }
Value L(bool b) { return Value::logical(b); }

// Only feeds failure messages. The switch lists each type without a default and leaves Nil to the
// return at the end.
std::string describe(const Value& v) {
    switch (v.type) {
    case T::Char:
    case T::Memo: return "C \"" + v.s + "\"";
    case T::Num: return "N " + std::to_string(v.n);
    case T::Date: return "D " + std::to_string(v.d.jd);
    case T::Logical: return v.b ? "L .T." : "L .F.";
    case T::Nil: break;
    }
    return "Nil";
}

// Compares type first, then only the member that belongs to the type. A wanted Memo or Nil is
// checked for its type alone, because both fall into the default branch.
void expectValue(const Value& got, const Value& want, const std::string& what) {
    // ASSERT leaves only this function, not the test, so the caller goes on with its next check.
    // It has to come first: with differing types the comparison of the members below would mean
    // nothing.
    ASSERT_EQ(got.type, want.type) << what << ": got " << describe(got) << ", want " << describe(want);
    switch (want.type) {
    case T::Char:
        EXPECT_EQ(got.s, want.s) << what;
        // For text, the len of the result must agree with the actual number of bytes. It is
        // compared with the size of the wanted text, so the len of the wanted value plays no part.
        EXPECT_EQ(got.len, int(want.s.size())) << what << ": width";
        break;
    // Numbers are doubles, so results such as ROUND(2.345, 2) are compared with a tolerance.
    case T::Num: EXPECT_NEAR(got.n, want.n, 1e-9) << what; break;
    case T::Date: EXPECT_EQ(got.d.jd, want.d.jd) << what; break;
    case T::Logical: EXPECT_EQ(got.b, want.b) << what; break;
    default: break;
    }
}

// One row of a table for runCases: the expression, the record it is evaluated on and the wanted
// result.
struct Case {
    const char* expr;
    bool blank;  // evaluate on the record of blanks instead of the filled one
    Value want;
};

// Checks each row twice, through eval and through evalInto, and also holds the result type known
// after compilation against the wanted type.
void runCases(const std::vector<Case>& cases) {
    const Rec filled = filledRecord();
    const Rec blank;
    Value reused;  // one value through all cases: evalInto must not leak state between them
    for (const Case& c : cases) {
        const Rec& rec = c.blank ? blank : filled;
        std::string what = std::string(c.expr) + (c.blank ? " (blank record)" : "");
        try {
            // Compiled against the filled record even when the row is evaluated on the blank one.
            // The compiled form may therefore depend on the field layout, but not on the values
            // seen while compiling.
            Expr e = Expr::compile(c.expr, filled);
            expectValue(e.eval(rec), c.want, what);
            e.evalInto(rec, reused);
            expectValue(reused, c.want, what + " via evalInto");
            // Nil means that the type could not be settled at compile time, as with an IIF whose
            // branches differ, so there is nothing to compare.
            if (e.resultType() != T::Nil) {
                EXPECT_EQ(e.resultType(), c.want.type) << what << ": result type";
            }
        } catch (const DbError& err) {
            // Caught per row, so one refused expression is reported with its text and the
            // remaining rows still run.
            ADD_FAILURE() << what << ": " << err.what();
        }
    }
}

// Keys keep a constant width on filled and blank records where fields are joined untrimmed: 6 + 25
// + 20 = 51 for the name key, 20 + 3 = 23 for DATABASE + INDEXORDER. TRIM breaks this, as
// UPPER(TRIM(LANDN)) shrinks from 11 characters to none, while PADR(TRIM(NAME),10) restores a
// fixed width of 10.
TEST(ExprKeys, CatalogueKeysGiveTheStoredKeyAndItsWidth) {
    // 45 is the width of NAME1 (25) plus VORNAME1 (20).
    const std::string blankNames(45, ' ');
    runCases({
        {"STR(KUNDEN_NR,6)", false, C("  4711")},
        {"STR(KUNDEN_NR,6)", true, C("     0")},
        {"STR(KUNDNR1,6)+NAME1+VORNAME1", false, C("    42" + pad("Meier", 25) + pad("Hans", 20))},
        {"STR(KUNDNR1,6)+NAME1+VORNAME1", true, C("     0" + blankNames)},
        {"DATABASE + INDEXORDER", false, C(pad("KUNDENST.DBF", 20) + "1  ")},
        {"DATABASE + INDEXORDER", true, C(std::string(23, ' '))},
        {"UPPER(NAME)", false, C(pad("M\x9aLLER & S\x99HNE", 30))},
        {"UPPER(NAME)", true, C(std::string(30, ' '))},
        {"UPPER(TRIM(LANDN))", false, C("DEUTSCHLAND")},
        {"UPPER(TRIM(LANDN))", true, C("")},
        {"DTOS(ANLDAT)", false, C("20240229")},
        {"DTOS(ANLDAT)", true, C("        ")},
        {"NAME1+VORNAME1", true, C(blankNames)},
        {"SUBSTR(NAME,1,3)", true, C("   ")},
        {"PADR(TRIM(NAME),10)", true, C(std::string(10, ' '))},
        {"STR(UMSATZ)", true, C("      0.00")},
    });
}

// The strings are code page 850 bytes, so a case mapping limited to ASCII would fail here. The
// last row works without the rest of the name because = accepts a prefix on the right side.
TEST(ExprKeys, UpperAndLowerFollowCodePage850) {
    runCases({
        // ä ö ü -> Ä Ö Ü, ß stays, ASCII as usual
        {"UPPER('\x84\x94\x81\xE1x')", false, C("\x8E\x99\x9A\xE1X")},
        {"LOWER('\x8E\x99\x9A\xE1X')", false, C("\x84\x94\x81\xE1x")},
        {"UPPER(NAME) = 'M\x9aLLER'", false, L(true)},
    });
}

// Without a width STR takes that of the field, or 10 for a computed number. A number that does not
// fit gives asterisks over the full width: -1234.50 needs 8 characters, so a width of 6 yields six
// of them. STRZERO puts the sign before the zeros, and ROUND with negative digits rounds left of
// the point, 1250 to 1300.
TEST(ExprFunctions, NumbersToText) {
    runCases({
        {"STR(KUNDEN_NR)", false, C("  4711")},         // field width
        {"STR(UMSATZ)", false, C("  -1234.50")},        // field width and decimals
        {"STR(3.14159, 8, 2)", false, C("    3.14")},
        {"STR(42)", false, C("        42")},            // computed: width 10
        {"STR(7/2)", false, C("      3.50")},
        {"STR(1.005, 6, 2)", false, C("  1.01")},       // rounds half away despite binary 1.00499..
        {"STR(-2.5, 4)", false, C("  -3")},
        {"STR(2.5, 4)", false, C("   3")},
        {"STR(-0.4, 3)", false, C("  0")},              // no "-0"
        {"STR(123456, 5)", false, C("*****")},
        {"STR(-1234.5, 6, 2)", false, C("******")},
        {"STRZERO(-5, 4)", false, C("-005")},
        {"STRZERO(42, 6)", false, C("000042")},
        {"STRZERO(KUNDEN_NR, 8)", false, C("00004711")},
        {"STRZERO(123456, 3)", false, C("***")},
        {"STRZERO(KUNDEN_NR)", true, C("000000")},
        {"VAL('  12.50abc')", false, N(12.5)},
        {"VAL('-3')", false, N(-3)},
        {"VAL('abc')", false, N(0)},
        {"STR(VAL('12.50'))", false, C("     12.50")},
        {"INT(-7.8)", false, N(-7)},
        {"ABS(UMSATZ)", false, N(1234.5)},
        {"ROUND(2.345, 2)", false, N(2.35)},
        {"ROUND(1250, -2)", false, N(1300)},
        {"LEN(NAME)", false, N(30)},
        {"LEN(TRIM(NAME))", false, N(14)},
        {"LEN(NOTIZ)", false, N(14)},
        {"MAX(3, KUNDNR1)", false, N(42)},
        {"MIN(ANLDAT, {^2024-01-01})", false, D(2024, 1, 1)},
    });
}

// Positions count from 1 and 0 means not found; a negative start counts from the end. CHR takes
// its code modulo 256, so 321 gives 65, an A. PADC puts the odd blank on the right: three spare
// places become one left and two right. For NAME1 - VORNAME1 the total stays 25 + 20 = 45, of
// which 9 are letters and 36 are blanks at the end.
TEST(ExprFunctions, Text) {
    runCases({
        {"SUBSTR('abcdef', 2, 3)", false, C("bcd")},
        {"SUBSTR('abcdef', 4)", false, C("def")},
        {"SUBSTR('abcdef', -2)", false, C("ef")},
        {"SUBSTR('abc', 5)", false, C("")},
        {"SUBSTR('abc', 2, 0)", false, C("")},
        {"LEFT('abc', 2)", false, C("ab")},
        {"LEFT('abc', 9)", false, C("abc")},
        {"RIGHT('abc', 2)", false, C("bc")},
        {"RIGHT('abc', -1)", false, C("")},
        {"TRIM('  a  ')", false, C("  a")},
        {"RTRIM('a ')", false, C("a")},
        {"LTRIM('  a ')", false, C("a ")},
        {"ALLTRIM('  a ')", false, C("a")},
        {"SPACE(3)", false, C("   ")},
        {"SPACE(-1)", false, C("")},
        {"REPLICATE('ab', 3)", false, C("ababab")},
        {"AT('c', 'abcabc')", false, N(3)},
        {"AT('x', 'abc')", false, N(0)},
        {"AT('', 'abc')", false, N(0)},
        {"CHR(65) + CHR(321)", false, C("AA")},
        {"ASC('A')", false, N(65)},
        {"ASC('\x81')", false, N(0x81)},
        {"PADR('ab', 4)", false, C("ab  ")},
        {"PADL('ab', 4, '*')", false, C("**ab")},
        {"PADC('ab', 5)", false, C(" ab  ")},
        {"PADR('abcdef', 3)", false, C("abc")},
        {"'ab  ' - 'cd'", false, C("abcd  ")},         // blanks of the left part move to the end
        {"NAME1 - VORNAME1", false, C("MeierHans" + std::string(36, ' '))},
        {"'ab' + 'cd'", false, C("abcd")},
        {"[x'y] + \"'\"", false, C("x'y'")},
        {"SUBS('abc', 2)", false, C("bc")},           // four-letter abbreviations
        {"ALLT(' a ')", false, C("a")},
        {"REPL('x', 2)", false, C("xx")},
        {"upper(name1)", false, C(pad("MEIER", 25))},   // names in any case
    });
}

// Adding to a date counts days, and the difference of two dates is a number: 30 days to 31 January
// plus 29 make 59. An empty date stays empty under addition. Two-digit years up to 19 fall in the
// 2000s and from 20 on in the 1900s, as the rows for 19 and 20 show. CTOD turns an impossible date
// into the empty one, whereas a date literal such as {^2024-02-30} is a compile error.
TEST(ExprFunctions, Dates) {
    runCases({
        {"ANLDAT + 1", false, D(2024, 3, 1)},
        {"1 + ANLDAT", false, D(2024, 3, 1)},
        {"ANLDAT - 29", false, D(2024, 1, 31)},
        {"ANLDAT - {^2024-01-01}", false, N(59)},
        {"ANLDAT + 1", true, BlankDate()},
        {"DTOC(ANLDAT)", false, C("29.02.2024")},
        {"DTOC(ANLDAT)", true, C("  .  .    ")},
        {"YEAR(ANLDAT) * 10000 + MONTH(ANLDAT) * 100 + DAY(ANLDAT)", false, N(20240229)},
        {"YEAR(ANLDAT)", true, N(0)},
        {"DOW({^2024-02-29})", false, N(5)},          // a Thursday; 1 = Sunday
        {"CTOD('01.02.03')", false, D(2003, 2, 1)},
        {"CTOD('1.2.20')", false, D(1920, 2, 1)},
        {"CTOD('19.12.19')", false, D(2019, 12, 19)},
        {"CTOD('31.12.1999')", false, D(1999, 12, 31)},
        {"CTOD('31.02.2024')", false, BlankDate()},
        {"CTOD('')", false, BlankDate()},
        {"CTOD('  .  .    ')", false, BlankDate()},
        {"CTOD('xx')", false, BlankDate()},
        {"CTOD(DTOC(ANLDAT)) = ANLDAT", false, L(true)},
        {"{} = CTOD('')", false, L(true)},
    });
}

TEST(ExprFunctions, LogicalRecordAndIif) {
    // A separate copy, since runCases builds its own records and never sees the mark and number
    // set here.
    Rec deletedRec = filledRecord();
    deletedRec.deleted_ = true;
    deletedRec.recno_ = 17;
    Expr del = Expr::compile("DELETED()", deletedRec);
    Expr rec = Expr::compile("STR(RECNO())", deletedRec);
    EXPECT_TRUE(del.eval(deletedRec).b);
    // The same compiled expression gives a different answer on another record, so the deletion
    // mark is read at evaluation and not fixed at compile time.
    EXPECT_FALSE(del.eval(filledRecord()).b);
    // RECNO() is not a field and has no width of its own, so STR falls back to 10 characters.
    EXPECT_EQ(rec.eval(deletedRec).s, "        17");

    // The REPLICATE rows prove short-circuiting, because evaluating the skipped part would throw.
    // In KUNDEN_NR=4711.AND.AKTIV the point after 4711 belongs to the operator, so the number must
    // end before it.
    runCases({
        {"IIF(AKTIV, 'ja', 'nein')", false, C("ja")},
        {"IIF(AKTIV, 'ja', 'nein')", true, C("nein")},
        // the branch not taken is not evaluated (it would fail: text too long)
        {"IIF(.F., LEN(REPLICATE('x', 100000)), 2)", false, N(2)},
        {"IF(KUNDEN_NR > 4000, 1, 2)", false, N(1)},
        {".F. .AND. LEN(REPLICATE('x', 100000)) > 0", false, L(false)},
        {"AKTIV .OR. LEN(REPLICATE('x', 100000)) > 0", false, L(true)},
        {"EMPTY(NAME)", true, L(true)},
        {"EMPTY(NAME)", false, L(false)},
        {"EMPTY(KUNDEN_NR)", true, L(true)},
        {"EMPTY(ANLDAT)", true, L(true)},
        {"EMPTY(AKTIV)", true, L(true)},
        {"EMPTY(AKTIV)", false, L(false)},
        {"EMPTY(NOTIZ)", true, L(true)},
        {"'Zeile' $ NOTIZ", false, L(true)},
        {".Y. .AND. .n.", false, L(false)},
        {"KUNDENST->NAME1 = 'Meier'", false, L(true)},
        {"kundenst->name1 = 'Meier'", false, L(true)},
        {"FIELD->KUNDEN_NR = 4711", false, L(true)},
        {"KUNDEN_NR=4711.AND.AKTIV", false, L(true)},
        {"!AKTIV", true, L(true)},
    });
}

// Powers group from the left, (2 ** 3) ** 2 = 64 and not 512, and a sign binds tighter than a
// power, so -2 ** 2 is 4. Comparison comes before .NOT., .NOT. before .AND., and .AND. before
// .OR.; each of these rows would give another result, or a type error, with a different grouping.
TEST(ExprOperators, Precedence) {
    runCases({
        {"1 + 2 * 3", false, N(7)},
        {"(1 + 2) * 3", false, N(9)},
        {"10 - 4 - 3", false, N(3)},
        {"2 ** 3 ** 2", false, N(64)},
        {"-2 ** 2", false, N(4)},
        {"2 ^ 3 * 2", false, N(16)},
        {"-KUNDEN_NR + 1", false, N(-4710)},
        {"10 % 4 + 1", false, N(3)},
        {"1 + 2 = 3", false, L(true)},
        {"'a' + 'b' $ 'xaby'", false, L(true)},
        {".T. .OR. .T. .AND. .F.", false, L(true)},
        {".NOT. .F. .AND. .F.", false, L(false)},
        {".NOT. 1 = 2", false, L(true)},
        {"! .F. .OR. .F.", false, L(true)},
        {"(.T. .OR. .F.) .AND. .F.", false, L(false)},
        {"KUNDEN_NR > 4000 .AND. UMSATZ < 0 .OR. .F.", false, L(true)},
        // division by zero gives 0 like the program's error handler
        {"5 / 0", false, N(0)},
        {"7 % 0", false, N(0)},
        {"7 / 2", false, N(3.5)},
    });
}

// 'AB' < 'ABC' holds because the padding blank (32) is below C (67), and the same padding makes
// 'AB' and 'AB ' equal for < and <=. 'ABC' <= 'AB' is true only through the prefix rule of =.
// Bytes compare unsigned: 0x81 (129) lies above v (118). The CHR(0) row needs a comparison that
// does not stop at a zero byte.
TEST(ExprOperators, TextComparisons) {
    runCases({
        // = is not exact: the right side may be a prefix; an empty right side matches anything
        {"'ABC' = 'AB'", false, L(true)},
        {"'AB' = 'ABC'", false, L(false)},
        {"'ABC' = ''", false, L(true)},
        {"'' = 'A'", false, L(false)},
        {"'AB ' = 'AB'", false, L(true)},
        {"NAME1 = 'Meier'", false, L(true)},
        {"NAME1 = 'Mei'", false, L(true)},
        {"'ABC' <> 'AB'", false, L(false)},
        {"'ABC' # 'ABD'", false, L(true)},
        {"'ABC' != 'AB'", false, L(false)},
        // == is exact, trailing blanks count
        {"'ABC' == 'AB'", false, L(false)},
        {"'AB ' == 'AB'", false, L(false)},
        {"'AB' == 'AB'", false, L(true)},
        {"NAME1 == 'Meier'", false, L(false)},
        {"TRIM(NAME1) == 'Meier'", false, L(true)},
        // ordering: code page 850 bytes, the shorter text padded with blanks
        {"'AB' < 'ABC'", false, L(true)},
        {"'AB' < 'AB '", false, L(false)},
        {"'AB' <= 'AB '", false, L(true)},
        {"'ABC' > 'AB'", false, L(true)},
        {"'AB' > 'AB'", false, L(false)},
        {"'AB' > 'ABC'", false, L(false)},
        {"'ABC' >= 'AB'", false, L(true)},
        {"'ABC' <= 'AB'", false, L(true)},   // equal in the non-exact sense
        {"'a' > 'B'", false, L(true)},
        {"'\x81' > 'z'", false, L(true)},    // bytes above 127 sort after ASCII
        {"'M\x81' < 'Mv'", false, L(false)},
        {"'AB' + CHR(9) < 'AB'", false, L(true)},     // a tab sorts below the padding blank
        {"'A' + CHR(0) + 'B' < 'A' + CHR(0) + 'C'", false, L(true)},
        // $ is "occurs in"
        {"'ab' $ 'xaby'", false, L(true)},
        {"'abc' $ 'ab'", false, L(false)},
        {"'' $ 'abc'", false, L(false)},
        {"'Hans' $ VORNAME1", false, L(true)},
    });
}

// Numbers, dates and logical values have no prefix rule; = and == agree on the number tested here.
// .F. sorts before .T., and an empty date before a real one.
TEST(ExprOperators, OtherComparisons) {
    runCases({
        {"1 < 2", false, L(true)},
        {"2 <= 2", false, L(true)},
        {"2 >= 3", false, L(false)},
        {"UMSATZ < 0", false, L(true)},
        {"KUNDEN_NR = 4711", false, L(true)},
        {"KUNDEN_NR == 4711", false, L(true)},
        {"KUNDEN_NR <> 4711", false, L(false)},
        {"{^2024-01-01} < ANLDAT", false, L(true)},
        {"ANLDAT = {^2024-02-29}", false, L(true)},
        {"ANLDAT > {^2024-01-01}", true, L(false)},    // the blank date sorts first
        {".F. < .T.", false, L(true)},
        {"AKTIV = .T.", false, L(true)},
    });
}

// An expression that must not compile, with a piece of the message it has to produce.
struct ErrorCase {
    const char* expr;
    const char* part;  // expected part of the message
};

// The first block pins the whole message, the table after it only a distinctive part. Positions in
// the messages count from 1: in "NAME)" the bracket is at 5, in "NAME NAME1" the surplus text
// starts at 6.
TEST(ExprErrors, CompileErrorsNameTheExpressionAndTheProblem) {
    const Rec rec = filledRecord();
    try {
        Expr::compile("STR(X,6)", rec);
        FAIL() << "unknown field accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbErrc::Invalid);
        // The error belongs to an expression and not to a table, so its file stays empty.
        EXPECT_EQ(e.file(), "");
        EXPECT_EQ(e.reason(), "Ausdruck „STR(X,6)“: unbekanntes Feld X");
    }

    // The messages are user-visible German text, so a change of wording in the compiler has to be
    // repeated here. The last entry nests brackets deeply to reach the depth limit, which must
    // answer before any complaint about the brackets.
    const std::vector<ErrorCase> cases = {
        {"FOO(1)", "unbekannte Funktion FOO"},
        {"STRX(1)", "unbekannte Funktion STRX"},
        {"STR()", "STR erwartet 1 bis 3 Argumente, nicht 0"},
        {"UPPER('a', 'b')", "UPPER erwartet 1 Argument, nicht 2"},
        {"DELETED(1)", "DELETED erwartet keine Argumente"},
        {"UPPER(KUNDEN_NR)", "Argument 1 von UPPER muss Zeichen sein, nicht Zahl"},
        {"STR(NAME, 6)", "Argument 1 von STR muss Zahl sein"},
        {"SUBSTR(NAME, '1')", "Argument 2 von SUBSTR"},
        {"IIF(1, 2, 3)", "Argument 1 von IIF muss logischer Wert"},
        {"NAME + KUNDEN_NR", "Typfehler bei +: Zeichen und Zahl"},
        {"DATABASE + 1", "Typfehler bei +"},
        {"ANLDAT + ANLDAT", "Typfehler bei +: Datum und Datum"},
        {"1 - ANLDAT", "Typfehler bei -"},
        {"NAME * 2", "Typfehler bei *"},
        {"NAME = 1", "Typfehler bei ="},
        {"1 $ NAME", "Typfehler bei $"},
        {"AKTIV .AND. 1", "Typfehler bei .AND."},
        {".NOT. 1", "Typfehler: .NOT. vor Zahl"},
        {"-'a'", "Typfehler: Vorzeichen vor Zeichen"},
        {"MAX(1, NAME)", "Typfehler bei MAX"},
        {"(NAME", "Klammer an Stelle 1 nicht geschlossen"},
        {"UPPER(NAME", "nicht geschlossen"},
        {"UPPER(NAME,", "nicht geschlossen"},
        {"NAME)", "„)“ ohne öffnende Klammer an Stelle 5"},
        {"(NAME))", "ohne öffnende Klammer"},
        {"()", "unerwartetes „)“"},
        {"UPPER(NAME NAME1)", "„)“ erwartet"},
        {"NAME NAME1", "unerwarteter Text „NAME1“ an Stelle 6"},
        {"'abc", "Zeichenkette an Stelle 1 nicht abgeschlossen"},
        {"[abc", "nicht abgeschlossen"},
        {"NAME +", "Ausdruck endet unerwartet"},
        {"1 +* 2", "unerwartetes „*“"},
        {".X.", "unbekannter Operator „.X.“"},
        {"NAME @ 1", "unbekanntes Zeichen „@“"},
        {"NAME = 'M\x81ller' @", "unbekanntes Zeichen"},
        {"ANDERE->NAME", "Alias ANDERE gehört nicht zur Tabelle KUNDENST"},
        {"M->X", "Speichervariable X"},
        {"KUNDENST->", "Feldname nach „KUNDENST->“ erwartet"},
        {"KUNDENST->NICHTDA", "unbekanntes Feld NICHTDA"},
        {"{^2024-02-30}", "ungültiges Datum"},
        {"{2024}", "ungültiges Datum"},
        {"{^2024-01-01", "nicht abgeschlossen"},
        {"12abc", "ungültige Zahl"},
        {"(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
         "(((((((1)))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))"
         "))))))))",
         "zu tief verschachtelt"},
    };
    for (const ErrorCase& c : cases) {
        try {
            Expr::compile(c.expr, rec);
            // ADD_FAILURE and not FAIL, since FAIL would return from the test and skip the
            // remaining expressions.
            ADD_FAILURE() << c.expr << ": accepted";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), DbErrc::Invalid) << c.expr;
            std::string msg = e.reason();
            // rfind with position 0 can match only at the start, so this asks whether the message
            // begins with the expression prefix.
            EXPECT_EQ(msg.rfind("Ausdruck „", 0), 0u) << c.expr << ": " << msg;
            EXPECT_NE(msg.find(c.part), std::string::npos) << c.expr << ": " << msg;
        }
    }
}

// The expression holds ü as the single byte 0x81, while the message must contain it as UTF-8. The
// stray @ is there only to provoke an error that quotes the text.
TEST(ExprErrors, MessagesShowCodePage850TextAsUtf8) {
    try {
        Expr::compile("NAME = 'M\x81ller' @", filledRecord());
        FAIL();
    } catch (const DbError& e) {
        EXPECT_NE(e.reason().find("„NAME = 'Müller' @“"), std::string::npos) << e.reason();
    }
}

TEST(ExprErrors, LongChainsAreRefusedInsteadOfOverflowingTheStack) {
    // Two ways to reach great depth without brackets: a long chain of binary operators and a long
    // row of prefix operators. Both must end in a DbError.
    std::string chain = "1";
    for (int i = 0; i < 20000; ++i) chain += "+1";
    EXPECT_THROW(Expr::compile(chain, filledRecord()), DbError);
    std::string nots(5000, '!');
    EXPECT_THROW(Expr::compile(nots + ".T.", filledRecord()), DbError);
    // a long but reasonable expression still works
    std::string sum = "0";
    // The counterpart to the refusals: a limit low enough to reject 300 additions would break this
    // check.
    for (int i = 0; i < 300; ++i) sum += "+1";
    EXPECT_EQ(Expr::compile(sum, filledRecord()).eval(filledRecord()).n, 300);
}

TEST(ExprErrors, TypeErrorsOnlyVisibleOnARecordThrowWhenEvaluated) {
    const Rec filled = filledRecord();
    const Rec blank;
    // the IIF branches differ in type, so + can only be checked per record
    Expr e = Expr::compile("IIF(AKTIV, 'a', 1) + 'b'", filled);
    EXPECT_EQ(e.resultType(), T::Nil);
    EXPECT_EQ(e.eval(filled).s, "ab");
    try {
        // AKTIV is .F. on the blank record, so IIF yields the number 1 and the addition meets a
        // number and a text. On the filled record it yields 'a' and gives "ab".
        e.eval(blank);
        FAIL() << "type error not found";
    } catch (const DbError& err) {
        EXPECT_EQ(err.code(), DbErrc::Invalid);
        EXPECT_EQ(err.reason(), "Ausdruck „IIF(AKTIV, 'a', 1) + 'b'“: Typfehler bei +: Zahl und Zeichen");
    }
    // after an error the evaluator is still usable
    EXPECT_EQ(e.eval(filled).s, "ab");

    // All of these must compile and fail only on evaluation. The first two would build 80000 and
    // 70000 characters, more than a text may hold; in the others the IIF returns a number where
    // text or a logical value is needed.
    const std::vector<const char*> failing = {
        "LEN(REPLICATE('ab', 40000))",
        "PADR('a', 70000)",
        "UPPER(IIF(AKTIV, 1, 'x'))",
        "IIF(AKTIV, 1, 'x') .AND. .T.",
    };
    for (const char* text : failing) {
        // Compiled outside EXPECT_THROW, so an error already raised by compile fails the test
        // instead of satisfying it.
        Expr f = Expr::compile(text, filled);
        EXPECT_THROW(f.eval(filled), DbError) << text;
    }
}

TEST(ExprConditions, TestWantsALogicalResult) {
    const Rec filled = filledRecord();
    const Rec blank;
    Expr cond = Expr::compile("AKTIV .AND. KUNDEN_NR > 100", filled);
    EXPECT_TRUE(cond.test(filled));
    EXPECT_FALSE(cond.test(blank));
    // A text result is not converted to true or false; test refuses it.
    EXPECT_THROW(Expr::compile("NAME", filled).test(filled), DbError);
    // An expression of blanks counts as no condition: test accepts the record, eval gives Nil, and
    // text still returns the blanks as written. A default-constructed Expr is likewise empty and
    // accepts.
    Expr none = Expr::compile("   ", filled);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(none.test(filled));
    EXPECT_TRUE(none.eval(filled).isNil());
    EXPECT_EQ(none.text(), "   ");
    EXPECT_TRUE(Expr().empty());
    EXPECT_TRUE(Expr().test(filled));
}

TEST(ExprConditions, CopiesShareTheCompiledForm) {
    const Rec filled = filledRecord();
    // Declared outside the inner block so that it outlives the original. The compiled form and the
    // text must stay usable after the Expr they were copied from is destroyed.
    Expr copy;
    {
        Expr original = Expr::compile("UPPER(NAME1)", filled);
        copy = original;
    }
    EXPECT_FALSE(copy.empty());
    EXPECT_EQ(copy.text(), "UPPER(NAME1)");
    EXPECT_EQ(copy.eval(filled).s, pad("MEIER", 25));
}

// Mangled input (cut-off and altered expressions) must give a DbError or a value, nothing else.
TEST(ExprErrors, MangledExpressionsOnlyEverThrowDbError) {
    // Starting points for the mutations, chosen to cover string quotes, date literals, aliases,
    // functions and operators between them.
    const std::vector<std::string> valid = {
        "STR(KUNDNR1,6)+NAME1+VORNAME1",
        "DATABASE + INDEXORDER",
        "UPPER(TRIM(LANDN))",
        "DTOS(ANLDAT)",
        "IIF(AKTIV .AND. !DELETED(), STRZERO(KUNDEN_NR, 6), SPACE(6))",
        "SUBSTR(NAME, 2, 3) $ 'abc' .OR. {^2024-02-29} >= ANLDAT - 1.5",
        "KUNDENST->NAME1 == [x] .AND. \"a\" <> 'b' .OR. 'A' # CHR(65)",
        "VAL(LEFT(DTOC(CTOD('01.02.03')), 2)) ** 2 % 7",
        ".NOT. EMPTY(NOTIZ) .AND. PADL(RIGHT(LTRIM(NAME), 3), 5, '*') != 'x'",
    };
    const Rec filled = filledRecord();
    const Rec blank;
    // Mostly characters that carry meaning for the scanner, so that a single replacement opens or
    // closes a string, bracket, date or operator.
    const std::string swaps = "()'\"[]{}.,->=!$^*#@ AZ09";
    // compiled counts successful compilations and refused counts each DbError. An expression that
    // compiles but fails on evaluation raises both, so the two do not add up to the number of
    // attempts.
    int compiled = 0, refused = 0;
    // Compiles and evaluates on both records. The blank record is reached only if the filled one
    // did not throw. Anything other than a DbError is reported together with the text that caused
    // it.
    auto attempt = [&](const std::string& text) {
        try {
            Expr e = Expr::compile(text, filled);
            ++compiled;
            e.eval(filled);
            e.eval(blank);
        } catch (const DbError&) {
            ++refused;
        } catch (const std::exception& ex) {
            ADD_FAILURE() << "\"" << text << "\": " << ex.what();
        } catch (...) {
            ADD_FAILURE() << "\"" << text << "\": unknown exception";
        }
    };
    for (const std::string& text : valid) {
        // The unaltered expression has to work first, otherwise its mutations would start from
        // something already refused.
        ASSERT_NO_THROW(Expr::compile(text, filled).eval(filled)) << text;
        // Cuts the expression at each length from empty to one character short.
        for (size_t n = 0; n < text.size(); ++n) attempt(text.substr(0, n));
        for (size_t i = 0; i < text.size(); ++i) {
            for (char ch : swaps) {
                std::string changed = text;
                changed[i] = ch;
                attempt(changed);
            }
            // Besides the replacements, each character is also left out once.
            attempt(text.substr(0, i) + text.substr(i + 1));
        }
    }
    // Guards against a loop that proves nothing, such as a compiler that refuses everything or
    // accepts everything.
    EXPECT_GT(compiled, 0);
    EXPECT_GT(refused, 0);

    // random strings of expression pieces (fixed seed: the same strings every run)
    const std::vector<std::string> pieces = {
        "NAME", "KUNDEN_NR", "ANLDAT", "AKTIV", "NOTIZ", "STR(", "UPPER(", "SUBSTR(", "IIF(", "CTOD(",
        "REPLICATE(", "PADL(", "VAL(", "DTOS(", "(", ")", ",", "+", "-", "*", "/", "%", "**", "=", "==", "<>",
        "<", ">=", "$", ".AND.", ".OR.", ".NOT.", "!", "'ab'", "[", "\"", "1", "-7.5", "0", "1e", ".T.", "{^2024-02-29}",
        "{", "}", "->", "KUNDENST->", " ", "\x81", "\xff", "\t"};
    // The number sequence of mt19937 is fixed by the standard, and taking plain remainders below
    // instead of a library distribution keeps the strings the same with each standard library.
    std::mt19937 rng(4711);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Between 1 and 12 pieces, joined without separators, so that neighbours can merge into
        // new tokens: NAME followed by 1 reads as NAME1.
        size_t count = 1 + rng() % 12;
        for (size_t k = 0; k < count; ++k) text += pieces[rng() % pieces.size()];
        attempt(text);
    }
}

}  // namespace
