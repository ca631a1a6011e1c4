// Import tables written by another program (python3-dbf), in both table formats it writes; the
// contact table carries a field of its own (python3-dbf writes FoxPro tables only with a memo).
#include <gtest/gtest.h>

#include "exchange/exchange_fixture.h"
#include "exchange/import.h"

namespace xch = vd::xch;

namespace {

// The parameter is the table type. It reaches the script as its second argument and is handed to
// dbf.Table as dbf_type.
class CompatImport : public ::testing::TestWithParam<const char*> {};

TEST_P(CompatImport, TablesOfAnotherProgram) {
    addrtest::DataDir dir;
    vd::G().DEFPFAD = dir.dir();
    // Present already: the second contact person of it is new.
    seltest::putAddress(691150, {{"FIRMA", "Müller GmbH"}, {"PLZ", "69115"}, {"ORT", "Heidelberg"}});
    seltest::putContact(691150, {{"NAME1", "Alt"}, {"VORNAME1", "Anna"}});
    // dir.dir() ends in a slash, so the script can append the table names to it directly. The two
    // input names differ in case (ADRIM1.DBF, adrim2.dbf), and the import has to find both.
    const std::string script = dir.dir() + "schreib.py";
    xtest::writeFile(script,
                     "# -*- coding: utf-8 -*-\n"
                     "import sys, dbf\n"
                     "d = sys.argv[1]; typ = sys.argv[2]\n"
                     "a = dbf.Table(d + 'ADRIM1.DBF', 'KUNDEN_NR N(6,0); FIRMA C(35); FSORT C(10); SP1 C(35); PLZ C(10); "
                     "PLZ2 C(10); ORT C(25); STRASSE C(35); TELEFON C(20); LAND C(20); ANREDE C(8); BRANCHE C(1); "
                     "ANLDAT D; NOTIZ M', dbf_type=typ, codepage='cp850')\n"
                     "a.open(dbf.READ_WRITE)\n"
                     "a.append((1, 'Müller GmbH', 'MUELLERGMB', '', '69115', '', 'Heidelberg', '', '', '', '', 'A', "
                     "dbf.Date(1999, 3, 1), ''))\n"
                     "a.append((2, 'Österreich Bau', '', '', 'A-1010', '', 'Wien', 'Ring 1', '01/2', '', 'Firma', 'B', "
                     "None, 'Notiz mit ä\\r\\nund Euro'))\n"
                     "a.append((999999, 'frei', '', '', '', '', '', '', '', '', '', '', None, ''))\n"
                     "a.close()\n"
                     "k = dbf.Table(d + 'adrim2.dbf', 'KUNDNR1 N(6,0); NAME1 C(25); VORNAME1 C(12); SEX C(1); GEBTAG D; MEHR M', "
                     "dbf_type=typ, codepage='cp850')\n"
                     "k.open(dbf.READ_WRITE)\n"
                     "k.append((1, 'Alt', 'Anna', 'W', None, ''))\n"
                     "k.append((1, 'Neu', 'Nina', 'W', dbf.Date(1980, 2, 29), 'ein Feld, das wir nicht lesen'))\n"
                     "k.append((2, 'Huber', 'Sepp', 'M', None, ''))\n"
                     "k.close()\n");
    int st = -1;
    // Standard error is joined to the output so that a Python traceback shows up in the assertion
    // message. st starts at -1 because run() leaves it alone when the command cannot be started.
    std::string out = xtest::run(std::string(xtest::python()) + " " + script + " " + dir.dir() + " " + GetParam() + " 2>&1", &st);
    ASSERT_EQ(st, 0) << out;

    auto s = xch::ADR2IMPORT(dir.dir(), {});
    ASSERT_FALSE(s.failed) << s.message;
    // Of the three input addresses, number 1 is already there, number 2 is new and 999999 marks a
    // free record. The two new contacts are Neu and Huber; Alt is already stored.
    EXPECT_EQ(s.addresses, 1) << s.message;
    EXPECT_EQ(s.contacts, 2) << s.message;
    EXPECT_EQ(s.existing, 1);
    auto& t = vd::OAPP()->kundenst()->table();
    t.setOrder("FIRMAX");
    // The input left FSORT empty for this address, so the sort key had to be formed during the
    // import: Ö becomes OE, and ten characters are sought.
    ASSERT_TRUE(t.seek(vd::db::Value::str("OESTERREIC")));
    EXPECT_EQ(t.getString("PLZ").substr(0, 5), "1010 ");
    // The input has no country here; it follows from the prefix of A-1010. The comparison takes 11
    // bytes for ten letters because Ö is two bytes long in UTF-8.
    EXPECT_EQ(vd::oemToUtf8(t.getString("LAND")).substr(0, 11), "Österreich");
    EXPECT_EQ(vd::oemToUtf8(t.getMemo("NOTIZ")), "Notiz mit ä\r\nund Euro");
    EXPECT_EQ(int(t.getNumber("ANZANSPR")), 1);

    // The input files are still in place, so a second run meets the same records and must
    // recognise them.
    auto again = xch::ADR2IMPORT(dir.dir(), {});
    EXPECT_EQ(again.addresses, 0);
    EXPECT_EQ(again.contacts, 0);
}

INSTANTIATE_TEST_SUITE_P(CompatTables, CompatImport, ::testing::Values("db3", "fp"));

}  // namespace
