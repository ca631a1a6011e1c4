// DBF header layout, field codecs and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "data/dberror.h"
#include "data/dbf.h"
#include "data/table.h"
#include "data/table_testutil.h"

using namespace vd::db;
using vdtest::TableDir;

namespace {

// Checks table files at byte level against offsets worked out by hand, in both directions: Table
// writes and the raw bytes are compared, or bytes are patched or built and Table must decode or
// refuse them. The offsets rest on one layout: 32 header bytes, 32 per field, one terminator, then
// records that each begin with a deletion flag. The little-endian helpers serve both to read and
// to build such bytes. A table is closed before its file is read raw or patched, and each test
// works in its own TableDir.
uint16_t le16At(const std::string& d, size_t off) {
    return static_cast<uint16_t>(static_cast<unsigned char>(d[off]) | (static_cast<unsigned char>(d[off + 1]) << 8));
}
// The low half comes first: bytes 01 02 03 04 give 0x04030201. The cast matters because a uint16_t
// would be promoted to int, and shifting a large value by 16 would overflow it. The caller must
// make sure that off + 4 bytes exist.
uint32_t le32At(const std::string& d, size_t off) {
    return le16At(d, off) | (uint32_t(le16At(d, off + 2)) << 16);
}
// The string is built from a list of characters, so zero bytes survive: le16(20) is 14 00, two
// bytes long.
std::string le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// The widths add up to 70, which makes a record of 71 bytes with the deletion flag. The memo field
// must stay last, because the header test drops it with pop_back() to get a table without memo.
std::vector<FieldDef> addressFields() {
    return {{"KUNDEN_NR", 'N', 6, 0}, {"FIRMA", 'C', 35, 0}, {"BETRAG", 'N', 10, 2},
            {"ANLDAT", 'D', 8, 0},    {"AKTIV", 'L', 1, 0},  {"NOTIZ", 'M', 10, 0}};
}

}  // namespace

TEST(DbfHeader, VersionByteCodePageAndLengthsPerDriver) {
    struct Case {
        Driver driver;
        bool memo;
        uint8_t version;
        const char* memoExt;
    };
    const Case cases[] = {
        {Driver::CDX, true, 0xF5, "FPT"},
        {Driver::CDX, false, 0x03, nullptr},
        {Driver::NTX, true, 0x83, "DBT"},
        {Driver::NTX, false, 0x03, nullptr},
    };
    for (const auto& c : cases) {
        TableDir dir;
        auto fields = addressFields();
        if (!c.memo) fields.pop_back();
        std::string path = dir.file("KUNDEN.DBF");
        Table::create(path, fields, c.driver);
        std::string d = vdtest::readAll(path);
        SCOPED_TRACE(int(c.version));
        // Guards the fixed offsets below, which are read without a bounds check.
        ASSERT_GE(d.size(), 32u);
        EXPECT_EQ(uint8_t(d[0]), c.version);
        EXPECT_EQ(uint8_t(d[29]), 0x02);  // code page 850
        EXPECT_EQ(le32At(d, 4), 0u);
        const uint16_t headerLen = le16At(d, 8);
        // Six fields give 32 + 192 + 1 = 225, and the five without memo give 193.
        EXPECT_EQ(headerLen, 32 + 32 * fields.size() + 1);
        // Starts at 1 for the deletion flag in front of the fields.
        uint16_t recLen = 1;
        for (auto& f : fields) recLen += uint16_t(f.len);
        EXPECT_EQ(le16At(d, 10), recLen);
        EXPECT_EQ(d[headerLen - 1], '\x0D');
        // With no records the file is just the header and the end byte 0x1A.
        EXPECT_EQ(d.size(), headerLen + 1u);
        EXPECT_EQ(d.back(), '\x1A');
        EXPECT_EQ(d.substr(32, 9), std::string("KUNDEN_NR"));
        EXPECT_EQ(d[32 + 11], 'N');
        if (c.memoExt) {
            EXPECT_TRUE(std::filesystem::exists(dir.file(std::string("KUNDEN.") + c.memoExt)));
        }
        auto t = Table::open(path, {true, false, c.driver});
        EXPECT_EQ(t->recCount(), 0u);
        // An empty table stands at both ends at once.
        EXPECT_TRUE(t->eof());
        EXPECT_TRUE(t->bof());
    }
}

TEST(DbfHeader, AppendWritesCountEndByteAndDate) {
    TableDir dir;
    std::string path = dir.file("T.DBF");
    Table::create(path, {{"NAME", 'C', 10, 0}}, Driver::CDX);
    {
        auto t = Table::open(path, {false});
        for (int i = 0; i < 3; ++i) {
            t->appendBlank();
            t->putString("NAME", "N" + std::to_string(i));
        }
    }
    std::string d = vdtest::readAll(path);
    EXPECT_EQ(le32At(d, 4), 3u);
    // Header 65, three records of 11 bytes and the end byte make 99.
    EXPECT_EQ(d.size(), 32 + 32 + 1 + 3 * 11 + 1u);
    EXPECT_EQ(d.back(), '\x1A');
    // The first record begins right behind the 65-byte header. Its leading blank is the deletion
    // flag of a live record, followed by the name padded to 10.
    EXPECT_EQ(d.substr(65, 11), std::string(" N0        "));
    EXPECT_GE(uint8_t(d[1]), 100);  // years since 1900
    EXPECT_GE(uint8_t(d[2]), 1);
    EXPECT_LE(uint8_t(d[2]), 12);
}

TEST(DbfCreate, RejectsBadFieldLists) {
    // Each list breaks one rule: no fields, an empty name, 11 characters where 10 are allowed, a
    // digit first, a hyphen, widths 0 and 255, a number wider than 20, an unknown type, and two
    // names differing only in case. N(4,3) fails because 0.123 already needs 5 characters.
    const std::vector<std::vector<FieldDef>> bad = {
        {},
        {{"", 'C', 5, 0}},
        {{"ELEVENCHARS", 'C', 5, 0}},
        {{"1ABC", 'C', 5, 0}},
        {{"A-B", 'C', 5, 0}},
        {{"NAME", 'C', 0, 0}},
        {{"NAME", 'C', 255, 0}},
        {{"BETRAG", 'N', 21, 0}},
        {{"BETRAG", 'N', 4, 3}},
        {{"X", 'Q', 4, 0}},
        {{"NAME", 'C', 5, 0}, {"name", 'C', 5, 0}},
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        TableDir dir;
        SCOPED_TRACE(i);
        try {
            Table::create(dir.file("X.DBF"), bad[i], Driver::CDX);
            // Records the failure without throwing, so the remaining lists are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), DbErrc::Invalid);
            EXPECT_FALSE(e.reason().empty());
        }
    }
}

// Number fields are written and read without printf/strtod on the usual values; the text and
// the value must be exactly those of the library routines.
TEST(DbfCodec, NumberTextAndValueMatchTheLibraryRoutines) {
    // What the field holds: halves away from zero, then printf; no "-0" (so a negative value
    // that rounds to zero fits where "0.00" fits).
    auto reference = [](double v, int len, int dec) -> std::string {
        const double scale = std::pow(10.0, dec);
        // Rounding the scaled value takes halves away from zero: 0.125 with two decimals becomes
        // 12.5, then 13, then 0.13, where printf alone would give 0.12. From 1e15 on the value
        // goes to printf unrounded.
        if (std::fabs(v) * scale < 1e15) v = std::round(v * scale) / scale;
        char buf[128];
        int n = std::snprintf(buf, sizeof buf, "%*.*f", len, dec, v);
        std::string s(buf, size_t(n));
        // A minus sign with no digit other than zero means the value rounded away. The text is
        // made again from 0.0, and n is set again so that the width check below sees the shorter
        // text: -0.001 in N(4,2) becomes 0.00 and fits.
        if (s.find('-') != std::string::npos && s.find_first_of("123456789") == std::string::npos)
            s.assign(buf, size_t(n = std::snprintf(buf, sizeof buf, "%*.*f", len, dec, 0.0)));
        // An empty text stands for a number that does not fit, and formatNumber must report it the
        // same way.
        if (n < 0 || n > len) return {};
        return s;
    };
    // The fixed seed gives the same numbers in every run, so a failure can be repeated.
    std::mt19937_64 rng(5);
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, 2.675, 1e14, -1e14, 999999.995, 0.045, 1e15, 123456789012.34};
    for (int i = 0; i < 4000; ++i) {
        // Magnitudes run from 10^-4 to 10^11.
        double mag = std::pow(10.0, double(rng() % 16) - 4);
        // Dropping 11 of 64 bits leaves 53, as many as a double holds exactly, and scaling by
        // 2^-53 makes a fraction from 0 up to but not including 1.
        double v = std::ldexp(double(rng() >> 11), -53) * mag * ((rng() & 1) ? -1 : 1);
        values.push_back(v);
        values.push_back(std::round(v * 100) / 100 + ((rng() & 1) ? 0.005 : 0));  // halves of a cent
    }
    for (double v : values)
        for (int dec : {0, 1, 2, 3, 6})
            for (int len : {4, 8, 12, 20}) {
                // Leaves out shapes that table creation refuses, such as N(4,3): there must be
                // room for a digit and the point before the decimals.
                if (dec > 0 && dec >= len - 1) continue;
                ASSERT_EQ(formatNumber(v, len, dec), reference(v, len, dec)) << v << " N(" << len << "," << dec << ")";
            }

    // Reading: every text a field can hold comes back as strtod reads it (comma as point).
    TableDir dir;
    Table::create(dir.file("Z.DBF"), {{"ZAHL", 'N', 12, 3}}, Driver::CDX);
    Dbf dbf = Dbf::open(dir.file("Z.DBF"), true);
    std::vector<std::string> texts = {"", "-", ".", "-.", "+7", "  -.5", "1.", "  12  ", "1,5", "****", "1e5",
                                      "12 34", "0x1F", "-0", "999999999999", "1234567890123456", "--1", "1.2.3"};
    // Values too wide for N(12,3) come back as empty text and so test a blank field.
    for (double v : values) texts.push_back(formatNumber(v, 12, 3));
    for (std::string t : texts) {
        // Pads short texts and also cuts long ones: the 16-digit number is tested as 123456789012.
        t.resize(12, ' ');
        // decode takes a whole record image, so the deletion flag has to precede the field.
        std::string img = " " + t;
        std::string c = t;
        for (char& ch : c)
            if (ch == ',') ch = '.';
        char* end = nullptr;
        // strtod takes the longest numeric start: 12 34 gives 12, 1.2.3 gives 1.2, 1e5 gives
        // 100000 and 0x1F gives 31. decode must agree on these odd texts too.
        double want = std::strtod(c.c_str(), &end);
        // Nothing numeric at the start, as in **** or a lone minus sign, counts as 0.
        if (end == c.c_str() || !std::isfinite(want)) want = 0;
        Value got = dbf.decode(0, img);
        ASSERT_EQ(got.type, Value::Type::Num);
        // Compared separately because -0.0 == 0.0 is true. The text -0 must keep its sign when
        // read, although formatNumber does not write it.
        ASSERT_EQ(std::signbit(got.n), std::signbit(want)) << "\"" << t << "\"";
        ASSERT_EQ(got.n, want) << "\"" << t << "\"";
    }
}

TEST(DbfCodec, NumbersAreRightAlignedAndRefusedWhenTooWide) {
    struct Case {
        int len, dec;
        double v;
        const char* stored;  // nullptr: refused
    };
    // The limits are tested from both sides: 999999 fills N(6,0) and 1000000 is refused. The minus
    // sign takes a place, so -100000 is refused as well, and -10.00 needs 6 characters where
    // N(5,2) has 5.
    const Case cases[] = {
        {6, 0, 42, "    42"},      {6, 0, -42, "   -42"},    {6, 0, 999999, "999999"}, {6, 0, 1000000, nullptr},
        {6, 0, -99999, "-99999"},  {6, 0, -100000, nullptr}, {6, 2, 3.14159, "  3.14"}, {6, 2, -0.001, "  0.00"},
        {5, 2, -9.99, "-9.99"},    {5, 2, -10.0, nullptr},   {4, 1, 2.25, " 2.3"},      {4, 1, -2.25, "-2.3"},
        {10, 2, 0.125, "      0.13"}, {6, 0, 2.5, "     3"},     {4, 2, -0.001, "0.00"},    {4, 2, -0.0, "0.00"},
    };
    for (const auto& c : cases) {
        TableDir dir;
        std::string path = dir.file("N.DBF");
        Table::create(path, {{"ZAHL", 'N', c.len, c.dec}}, Driver::CDX);
        auto t = Table::open(path, {false});
        t->appendBlank();
        SCOPED_TRACE(std::to_string(c.v) + " in N(" + std::to_string(c.len) + "," + std::to_string(c.dec) + ")");
        if (!c.stored) {
            try {
                t->putNumber("ZAHL", c.v);
                ADD_FAILURE() << "stored a number that does not fit";
            } catch (const DbError& e) {
                EXPECT_EQ(e.code(), DbErrc::Invalid);
                // The message must name the field.
                EXPECT_NE(e.reason().find("ZAHL"), std::string::npos);
            }
            t->close();
            // Nothing was written: the field stays blank.
            EXPECT_EQ(vdtest::readAll(path).substr(32 + 32 + 1 + 1, size_t(c.len)), std::string(size_t(c.len), ' '));
            continue;
        }
        t->putNumber("ZAHL", c.v);
        t->close();
        // 32 + 32 + 1 is the header and the last 1 skips the deletion flag, so the comparison
        // starts at byte 66.
        EXPECT_EQ(vdtest::readAll(path).substr(32 + 32 + 1 + 1, size_t(c.len)), std::string(c.stored));
    }
}

TEST(DbfCodec, ReadsStoredFieldBytes) {
    // Raw field bytes written behind the table's back, read through the typed getters.
    struct Case {
        const char* field;
        std::string bytes;
        Value expect;
    };
    // Each text has exactly the width of its field, so the patch does not touch the neighbours.
    // Asterisks and blanks read as 0, and a logical that is neither true nor false reads as false.
    const Case cases[] = {
        {"ZAHL", "  12.50", Value::num(12.5)},  {"ZAHL", "       ", Value::num(0)},
        {"ZAHL", "*******", Value::num(0)},     {"ZAHL", "  -3.25", Value::num(-3.25)},
        {"DATUM", "20240229", Value::date(vd::Date::fromYMD(2024, 2, 29))},
        {"DATUM", "        ", Value::date(vd::Date{})},
        {"FLAG", "T", Value::logical(true)},  {"FLAG", "y", Value::logical(true)},
        {"FLAG", "F", Value::logical(false)}, {"FLAG", "?", Value::logical(false)},
        {"FLAG", " ", Value::logical(false)},
        {"TEXT", "M\x81ller", Value::str("M\x81ller")},
    };
    for (const auto& c : cases) {
        TableDir dir;
        std::string path = dir.file("R.DBF");
        Table::create(path, {{"ZAHL", 'N', 7, 2}, {"DATUM", 'D', 8, 0}, {"FLAG", 'L', 1, 0}, {"TEXT", 'C', 6, 0}}, Driver::NTX);
        {
            auto t = Table::open(path, {false});
            t->appendBlank();
        }
        // ZAHL starts at 162. The additions below are the widths of the fields before the wanted
        // one: 7 for DATUM, 7 + 8 for FLAG and 7 + 8 + 1 for TEXT.
        size_t off = 32 + 4 * 32 + 1 + 1;
        if (std::string(c.field) == "DATUM") off += 7;
        if (std::string(c.field) == "FLAG") off += 15;
        if (std::string(c.field) == "TEXT") off += 16;
        vdtest::patch(path, off, c.bytes);
        auto t = Table::open(path, {true, true});
        SCOPED_TRACE(std::string(c.field) + " <" + c.bytes + ">");
        Value v = t->get(c.field);
        ASSERT_EQ(v.type, c.expect.type);
        // All four members are compared whatever the type, so a decoded value must also match in
        // the members its type does not use.
        EXPECT_EQ(v.n, c.expect.n);
        EXPECT_EQ(v.d, c.expect.d);
        EXPECT_EQ(v.b, c.expect.b);
        EXPECT_EQ(v.s, c.expect.s);
    }
}

TEST(DbfCodec, TypedPutsRoundTripAndWrongTypesAreRefused) {
    TableDir dir;
    std::string path = dir.file("K.DBF");
    Table::create(path, addressFields(), Driver::CDX);
    auto t = Table::open(path, {false});
    t->appendBlank();
    t->putNumber("KUNDEN_NR", 4711);
    t->putString("FIRMA", "M\x81ller & S\x94hne GmbH, eine sehr lange Firmenbezeichnung");  // cut at 35
    t->putNumber("BETRAG", -1234.5);
    t->putDate("ANLDAT", vd::Date::fromYMD(1999, 12, 31));
    t->putBool("AKTIV", true);
    t->putString("NOTIZ", "Zeile 1\r\nZeile 2");
    // Nothing is converted: the text 12 is refused for a number field. The valid values were put
    // before, and the reads after reopening show that the refused puts left them unchanged.
    const std::pair<const char*, Value> wrong[] = {
        {"FIRMA", Value::num(1)},          {"KUNDEN_NR", Value::str("12")}, {"ANLDAT", Value::str("20240101")},
        {"AKTIV", Value::str("T")},        {"NOTIZ", Value::num(3)},        {"GIBTESNICHT", Value::str("x")},
    };
    for (auto& [name, v] : wrong) {
        SCOPED_TRACE(name);
        EXPECT_THROW(t->put(name, v), DbError);
    }
    t->commit();
    t->close();
    auto r = Table::open(path, {true, true});
    EXPECT_EQ(r->getNumber("KUNDEN_NR"), 4711);
    EXPECT_EQ(r->getString("FIRMA"), std::string("M\x81ller & S\x94hne GmbH, eine sehr lang"));
    EXPECT_EQ(r->getNumber("BETRAG"), -1234.5);
    EXPECT_EQ(r->getDate("ANLDAT"), vd::Date::fromYMD(1999, 12, 31));
    EXPECT_TRUE(r->getBool("AKTIV"));
    EXPECT_EQ(r->getMemo("NOTIZ"), "Zeile 1\r\nZeile 2");
    EXPECT_EQ(r->get("kunden_nr").len, 6);  // names are case-insensitive; width travels with the value
}

namespace {

// A Visual FoxPro table built byte by byte: C, I and a 4-byte binary memo pointer, the 263-byte
// backlink area after the field list, and an .FPT beside it.
void writeVfpTable(const std::string& dbf, const std::string& fpt) {
    std::string fields;
    // Adds one 32-byte descriptor: name at 0, type at 11, offset within the record at 12, width at
    // 16. Offsets count from the deletion flag, so the first field is at 1 and the next ones at 1
    // + 8 = 9 and 9 + 4 = 13.
    auto field = [&](const char* name, char type, uint32_t offset, uint8_t len) {
        std::string f(32, '\0');
        std::memcpy(f.data(), name, std::strlen(name));
        f[11] = type;
        f.replace(12, 4, le32(offset));
        f[16] = char(len);
        fields += f;
    };
    field("NAME", 'C', 1, 8);
    field("MENGE", 'I', 9, 4);
    field("TEXT", 'M', 13, 4);
    // 32 + 96 + 1 + 263 = 392 bytes; the first record starts there.
    const uint16_t headerLen = uint16_t(32 + fields.size() + 1 + 263);
    const uint16_t recLen = 1 + 8 + 4 + 4;
    std::string h(32, '\0');
    h[0] = '\x30';
    h[1] = 124;
    h[2] = 1;
    h[3] = 2;
    h.replace(4, 4, le32(2));
    h.replace(8, 2, le16(headerLen));
    h.replace(10, 2, le16(recLen));
    h[28] = 0x02;  // has memo
    h[29] = 0x02;
    std::string d = h + fields + "\x0D" + std::string(263, '\0');
    // -17 is stored as two's complement, EF FF FF FF. Memo pointer 8 counts blocks of 64 bytes, so
    // it leads to byte 512, right behind the memo header.
    d += " Anna    " + le32(uint32_t(-17)) + le32(8);
    // The asterisk marks the record deleted, and pointer 0 means that it has no memo.
    d += "*Bert    " + le32(123456) + le32(0);
    d += "\x1A";
    vdtest::writeAll(dbf, d);
    std::string m(512, '\0');
    // Numbers in the memo file are big-endian, unlike those in the table. The explicit length 4
    // keeps the leading zero bytes, which would otherwise end the literal.
    m.replace(0, 4, std::string("\0\0\0\x09", 4));  // next free block 9
    m[6] = 0;
    m[7] = 64;  // block size 64
    // The block begins with type 1 for text and the length 5. Padded to 64 bytes it ends the file
    // at 576 = 9 * 64, which agrees with the next free block 9.
    std::string block = std::string("\0\0\0\x01", 4) + std::string("\0\0\0\x05", 4) + "Hallo";
    block.resize(64, '\0');
    vdtest::writeAll(fpt, m + block);
}

}  // namespace

TEST(DbfRead, VisualFoxProLayoutWithIntegerAndBinaryMemoPointer) {
    TableDir dir;
    writeVfpTable(dir.file("VFP.DBF"), dir.file("VFP.FPT"));
    auto t = Table::open(dir.file("VFP.DBF"), {true, true});
    ASSERT_EQ(t->fieldCount(), 3);
    EXPECT_EQ(t->field(1).type, 'I');
    EXPECT_EQ(t->recCount(), 2u);
    EXPECT_EQ(t->getString("NAME"), "Anna    ");
    EXPECT_EQ(t->getNumber("MENGE"), -17);
    EXPECT_EQ(t->getMemo("TEXT"), "Hallo");
    // The deleted record is still visited, since hiding has not been switched on, and its fields
    // decode as usual.
    t->skip();
    EXPECT_TRUE(t->deleted());
    EXPECT_EQ(t->getNumber("MENGE"), 123456);
    EXPECT_EQ(t->getMemo("TEXT"), "");
}

TEST(DbfDamaged, BrokenHeadersGiveDbErrorNamingTheFile) {
    struct Case {
        const char* what;
        size_t off;  // patch position; npos: truncate to `len`
        std::string bytes;
        size_t len;
        DbErrc code;
    };
    const size_t npos = std::string::npos;
    // The intact file has a 97-byte header and one 19-byte record, 117 bytes with the end byte. So
    // 20 is less than the fixed part, 4000 is past the end and 3 cannot hold the fields. Byte 16
    // of a descriptor is the width. The zero byte is built with a count, because a literal would
    // give an empty string.
    const Case cases[] = {
        {"file shorter than a header", npos, "", 10, DbErrc::Corrupt},
        {"header cut inside the fields", npos, "", 60, DbErrc::Corrupt},
        {"unknown version byte", 0, "\x99", 0, DbErrc::Unsupported},
        {"header length too small", 8, le16(20), 0, DbErrc::Corrupt},
        {"header length beyond the file", 8, le16(4000), 0, DbErrc::Corrupt},
        {"record length below the fields", 10, le16(3), 0, DbErrc::Corrupt},
        {"field of width 0", 32 + 16, std::string(1, '\0'), 0, DbErrc::Corrupt},
        {"date field of width 5", 32 + 32 + 16, "\x05", 0, DbErrc::Corrupt},
    };
    for (const auto& c : cases) {
        TableDir dir;
        std::string path = dir.file("D.DBF");
        Table::create(path, {{"NAME", 'C', 10, 0}, {"DATUM", 'D', 8, 0}}, Driver::NTX);
        {
            auto t = Table::open(path, {false});
            t->appendBlank();
        }
        if (c.off == npos) vdtest::writeAll(path, vdtest::readAll(path).substr(0, c.len));
        else vdtest::patch(path, c.off, c.bytes);
        SCOPED_TRACE(c.what);
        try {
            Table::open(path, {true, true});
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), c.code);
            // The error must carry the path exactly as it was passed to open.
            EXPECT_EQ(e.file(), path);
            EXPECT_FALSE(e.reason().empty());
        }
    }
}

TEST(DbfDamaged, CountBeyondTheFileIsRefusedInEveryOpenAndAShortCountIsReported) {
    TableDir dir;
    std::string path = dir.file("C.DBF");
    Table::create(path, {{"NAME", 'C', 10, 0}}, Driver::CDX);
    {
        auto t = Table::open(path, {false});
        t->appendBlank();
        t->appendBlank();
    }
    // Fifty records would need 65 + 550 bytes, but the file has 88.
    vdtest::patch(path, 4, le32(50));
    EXPECT_THROW(Table::open(path, {false}), DbError);
    // A shared open would otherwise show a cut table as a shorter one.
    try {
        Table::open(path, {true, true});
        ADD_FAILURE() << "shared open accepted a count beyond the file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbErrc::Corrupt);
    }
    // A count below the file: shared opens take the file size, the check reports it.
    vdtest::patch(path, 4, le32(1));
    auto t = Table::open(path, {true, true});
    // The two records come from the file size: (88 - 65) / 11, with the end byte left over.
    EXPECT_EQ(t->recCount(), 2u);
    auto problems = t->checkIntegrity();
    ASSERT_EQ(problems.size(), 1u);
    // Depends on the German wording of the message, so changing that text means changing this
    // line.
    EXPECT_NE(problems[0].find("Satzanzahl"), std::string::npos);
}
