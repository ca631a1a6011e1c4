/*
 * Checks the INI reader and writer in vd::ini, and REMPRVSECTION, against real files in a
 * temporary folder that each test makes for itself. Most tests are tables: a row holds the bytes a
 * file starts with or the names to look up, and one loop runs the rows and prints the row's
 * description on a mismatch. Reads are compared by value, while writes are compared byte by byte,
 * so comments, spacing and line ends count as part of the result. The last tests cover replacing a
 * file behind a link, several processes writing at once, and the separate rules for cutting a
 * section out.
 */
#include "base/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "app/app_test_util.h"

namespace {

using vdtest::readFile;
using vdtest::TempDir;
using vdtest::writeFile;

// A hand-edited file with most of what real settings files contain.
const std::string kTricky =
    "; Einstellungen\r\n"
    "top=outside\r\n"
    "[Vardeno]\r\n"
    "Adresse=  4711  \r\n"
    "adresse=9999\r\n"
    "Papier=\"A5\"\r\n"
    "Quote1='x'\r\n"
    "Quote2=\"mixed'\r\n"
    "Quote3=\"\r\n"
    "Leer=\r\n"
    "; Telex=auskommentiert\r\n"
    "NoEquals\r\n"
    " Spaced Key = v a l \r\n"
    "\r\n"
    "[vardeno]\r\n"
    "Telex=Zweiter\r\n"
    "Adresse=1\r\n"
    "[  Optionen  ]\r\n"
    "Druckformat=3\r\n"
    "[Umlaut\xC4]\r\n"
    "Name=M\xFCller\r\n"
    "[Last]\r\n"
    "final=end";

// One lookup in kTricky. The default is part of the row because several rows prove that a key was
// not found by getting exactly that default back.
struct ReadCase {
    const char* what;
    const char* section;
    const char* key;
    const char* def;
    std::string expected;
};

// Each row isolates one reading rule. The Telex row covers two at once: the first [Vardeno] has
// Telex behind a semicolon, and the later [vardeno] has Telex=Zweiter, so getting "Handy" shows
// that neither the comment nor the second section of the same name was used.
TEST(IniRead, TrickyFile) {
    TempDir dir;
    const std::string f = dir.file("vd.ini");
    writeFile(f, kTricky);
    const ReadCase cases[] = {
        {"names in any case, value trimmed", "VARDENO", "ADRESSE", "0", "4711"},
        {"enclosing double quotes removed", "Vardeno", "Papier", "", "A5"},
        {"enclosing single quotes removed", "Vardeno", "Quote1", "", "x"},
        {"unmatched quotes kept", "Vardeno", "Quote2", "", "\"mixed'"},
        {"a lone quote is kept", "Vardeno", "Quote3", "", "\""},
        {"empty value is not the default", "Vardeno", "Leer", "d", ""},
        {"comment and duplicate section ignored", "Vardeno", "Telex", "Handy", "Handy"},
        {"line without '=' gives the default", "Vardeno", "NoEquals", "dflt", "dflt"},
        {"blanks around key and value", "vardeno", "spaced key", "", "v a l"},
        {"lines before the first section belong nowhere", "", "top", "none", "none"},
        {"blanks inside the brackets", "optionen", "druckformat", "", "3"},
        {"a line in code page 1252 reads as UTF-8, its letters fold", "umlaut\xE4", "NAME", "",
         "M\u00fcller"},
        {"the same section asked for in UTF-8", "UMLAUT\u00e4", "name", "", "M\u00fcller"},
        {"last line without line end", "Last", "final", "", "end"},
        {"missing key", "Vardeno", "Fehlt", "Vorgabe", "Vorgabe"},
        {"missing section, default loses trailing blanks", "Fehlt", "x", "  def  ", "  def"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vd::ini::getString(f, c.section, c.key, c.def), c.expected) << c.what;
    // A file that does not exist reads like a missing key and gives the default.
    EXPECT_EQ(vd::ini::getString(dir.file("missing.ini"), "Vardeno", "Adresse", "0"), "0");
}

// The three bytes EF BB BF are the UTF-8 byte order mark. If they counted as part of the first
// line, [A] would not be recognised as a header and x could not be found.
TEST(IniRead, EditorMarkBeforeTheFirstSectionIsIgnored) {
    TempDir dir;
    const std::string f = dir.file("bom.ini");
    writeFile(f, "\xEF\xBB\xBF[A]\r\nx=1\r\n");
    EXPECT_EQ(vd::ini::getString(f, "A", "x"), "1");
    ASSERT_TRUE(vd::ini::write(f, "A", "x", "2"));
    // The mark stays at the front after a write, and the value changes in the existing section
    // instead of a second [A] being added.
    EXPECT_EQ(readFile(f), "\xEF\xBB\xBF[A]\r\nx=2\r\n");
}

// getString returns at most 1023 bytes, and the limit holds for the default too.
TEST(IniRead, LongValuesAreCut) {
    TempDir dir;
    const std::string f = dir.file("long.ini");
    // The quoted row fixes the order of steps. The raw value is 1102 bytes: 1100 letters and two
    // quotes. Removing the quotes first and cutting afterwards gives 1023 letters; cutting first
    // would lose the closing quote, and the opening one would stay as unmatched.
    writeFile(f, "[L]\r\nexact=" + std::string(1023, 'a') + "\r\nlonger=" + std::string(1500, 'b') +
                     "\r\nquoted=\"" + std::string(1100, 'c') + "\"\r\n");
    EXPECT_EQ(vd::ini::getString(f, "L", "exact"), std::string(1023, 'a'));
    EXPECT_EQ(vd::ini::getString(f, "L", "longer"), std::string(1023, 'b'));
    EXPECT_EQ(vd::ini::getString(f, "L", "quoted"), std::string(1023, 'c'));
    EXPECT_EQ(vd::ini::getString(f, "L", "none", std::string(2000, 'd')), std::string(1023, 'd'));
    // The raw form used by the registry store keeps everything.
    EXPECT_EQ(vd::ini::getRaw(f, "L", "longer"), std::string(1500, 'b'));
}

// Numbers are read from the leading part of the text, so 42abc gives 42 and abc gives 0. Values
// beyond the range of int stop at INT_MAX or INT_MIN instead of wrapping round.
TEST(IniRead, Integers) {
    TempDir dir;
    const std::string f = dir.file("n.ini");
    writeFile(f, "[N]\r\na=12\r\nb=-7\r\nc=+3\r\nd=42abc\r\ne=abc\r\nf=\r\ng= 5 \r\nh=\"9\"\r\n"
                 "i=99999999999\r\nj=-99999999999\r\nk\r\n");
    // The default 77 separates "no value" from "not a number": an empty value (f), a line without
    // '=' (k) and a missing key give 77, whereas text without digits (e) gives 0.
    const std::pair<const char*, int> cases[] = {
        {"a", 12}, {"b", -7}, {"c", 3}, {"d", 42}, {"e", 0}, {"f", 77}, {"g", 5}, {"h", 9},
        {"i", INT_MAX}, {"j", INT_MIN}, {"k", 77}, {"missing", 77},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(vd::ini::getInt(f, "n", key, 77), expected) << key;
    EXPECT_EQ(vd::ini::getInt(dir.file("none.ini"), "N", "a", -1), -1);
}

// The lists show what lookups can reach. Names keep the spelling of their first appearance,
// trimmed and in UTF-8.
TEST(IniRead, SectionAndKeyNames) {
    TempDir dir;
    const std::string f = dir.file("vd.ini");
    writeFile(f, kTricky);
    // The second [vardeno] is not listed again, since it differs from the first in case alone.
    EXPECT_EQ(vd::ini::sectionNames(f),
              (std::vector<std::string>{"Vardeno", "Optionen", "Umlaut\u00c4", "Last"}));
    // Left out are the repeated adresse, the line without '=' and the keys of the second
    // [vardeno]. Leer is listed although its value is empty.
    EXPECT_EQ(vd::ini::keyNames(f, "vardeno"),
              (std::vector<std::string>{"Adresse", "Papier", "Quote1", "Quote2", "Quote3", "Leer",
                                        "Spaced Key"}));
}

// One write with the whole file before and after it. A key without a value deletes that key;
// neither key nor value deletes the section.
struct WriteCase {
    const char* what;
    std::string before;
    const char* section;
    std::optional<std::string> key;
    std::optional<std::string> value;
    std::string after;
};

// Every row must return true, also the deletions that find nothing to delete: the wanted state is
// already there, and the bytes stay as they were.
TEST(IniWrite, ChangesFilesInPlace) {
    const std::optional<std::string> none;
    // New lines take over the line end the file already uses, and an empty file gets CR LF. A file
    // without a final line end keeps it that way when a key is added to its last section, but a
    // new section is written with complete lines.
    const WriteCase cases[] = {
        {"value changed in place, comments and CR LF kept", "; c\r\n[A]\r\nx=1\r\n; note\r\ny=2\r\n",
         "A", "y", "3", "; c\r\n[A]\r\nx=1\r\n; note\r\ny=3\r\n"},
        {"spacing around '=' kept", "[A]\r\n  x = 1\r\n", "a", "X", "22", "[A]\r\n  x = 22\r\n"},
        {"key differing in case changes the existing line", "[A]\r\nKey=1\r\n", "A", "KEY", "2",
         "[A]\r\nKey=2\r\n"},
        {"new key before the section's trailing blank lines",
         "[A]\r\nx=1\r\n\r\n\r\n[B]\r\ny=2\r\n", "A", "z", "9",
         "[A]\r\nx=1\r\nz=9\r\n\r\n\r\n[B]\r\ny=2\r\n"},
        {"new section at the end", "[A]\r\nx=1\r\n", "B", "y", "2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        {"LF-only file stays LF (new key)", "[A]\nx=1\n", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"LF-only file stays LF (new section)", "[A]\nx=1\n", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
        {"no trailing line end: key appended, still none at the end", "[A]\r\nx=1", "A", "y", "2",
         "[A]\r\nx=1\r\ny=2"},
        {"no trailing line end: new section", "[A]\r\nx=1", "B", "y", "2",
         "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        {"duplicate sections: the first is changed", "[A]\r\nx=1\r\n[a]\r\nx=2\r\n", "A", "x", "3",
         "[A]\r\nx=3\r\n[a]\r\nx=2\r\n"},
        {"duplicate sections: a new key goes into the first", "[A]\r\nx=1\r\n[a]\r\nx=2\r\n", "A",
         "y", "4", "[A]\r\nx=1\r\ny=4\r\n[a]\r\nx=2\r\n"},
        {"duplicate keys: the first is changed", "[A]\r\nx=1\r\nX=2\r\n", "A", "x", "5",
         "[A]\r\nx=5\r\nX=2\r\n"},
        {"null value deletes the key", "[A]\r\nx=1\r\ny=2\r\n", "A", "x", none, "[A]\r\ny=2\r\n"},
        {"null key deletes the section", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n; b\r\n[C]\r\nz=3\r\n", "b",
         none, none, "[A]\r\nx=1\r\n[C]\r\nz=3\r\n"},
        {"deleting a missing key changes nothing", "[A]\r\nx=1\r\n", "A", "q", none, "[A]\r\nx=1\r\n"},
        {"deleting a missing section changes nothing", "[A]\r\nx=1\r\n", "Q", none, none,
         "[A]\r\nx=1\r\n"},
        {"key without '=' gets its value", "[A]\r\nflag\r\n", "A", "flag", "1", "[A]\r\nflag=1\r\n"},
        {"empty section gets its first key", "[A]\r\n[B]\r\n", "A", "x", "1", "[A]\r\nx=1\r\n[B]\r\n"},
        {"empty file", "", "A", "x", "1", "[A]\r\nx=1\r\n"},
        {"empty value", "[A]\r\nx=1\r\n", "A", "x", "", "[A]\r\nx=\r\n"},
        {"an old file in code page 1252 is written back as UTF-8", "[A]\r\nn=\xE4\r\nm=\xFC\r\n", "a",
         "N", "\u00df \u20ac", "[A]\r\nn=\u00df \u20ac\r\nm=\u00fc\r\n"},
        {"a value passed in code page 1252 is stored as UTF-8", "[A]\r\n", "A", "n", "Gr\xFC\xDF" "e \x80",
         "[A]\r\nn=Gr\u00fc\u00dfe \u20ac\r\n"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // All rows share one file name, so the starting bytes are written afresh before each call;
        // otherwise a row would begin with the result of the one before.
        const std::string f = dir.file("w.ini");
        writeFile(f, c.before);
        // These views point into the strings of the table row, which outlives the call. They stay
        // empty where the row has no key or value, and that is what asks for a deletion.
        std::optional<std::string_view> key, value;
        if (c.key) key = *c.key;
        if (c.value) value = *c.value;
        EXPECT_TRUE(vd::ini::write(f, c.section, key, value)) << c.what;
        EXPECT_EQ(readFile(f), c.after) << c.what;
    }
}

// Writing stores the text as given and reading applies the trimming, so a value with outer blanks
// or quotes comes back without them: "  123" reads as 123 and 'quoted' as quoted.
TEST(IniWrite, WrittenValuesReadBack) {
    TempDir dir;
    const std::string f = dir.file("rt.ini");
    writeFile(f, kTricky);
    ASSERT_TRUE(vd::ini::write(f, "vardeno", "adresse", "  123"));
    // kTricky ends in "final=end" without a line end. The new section must start on a line of its
    // own, or its header would become part of that value, which the check on final below would
    // show.
    ASSERT_TRUE(vd::ini::write(f, "Neu", "Wert", "'quoted'"));
    ASSERT_TRUE(vd::ini::writeInt(f, "Neu", "Zahl", -42));
    EXPECT_EQ(vd::ini::getString(f, "Vardeno", "Adresse"), "123");
    EXPECT_EQ(vd::ini::getString(f, "neu", "wert"), "quoted");
    EXPECT_EQ(vd::ini::getInt(f, "NEU", "ZAHL", 0), -42);
    // Everything else still reads as before.
    EXPECT_EQ(vd::ini::getString(f, "Last", "final"), "end");
    EXPECT_EQ(vd::ini::getString(f, "Vardeno", "Papier"), "A5");
}

// A deletion on a missing file succeeds without touching the disk. A real write creates the file
// with CR LF, but not the folders above it: with a missing folder it returns false and leaves
// nothing behind.
TEST(IniWrite, MissingFileIsCreatedOnlyByAWrite) {
    TempDir dir;
    const std::string f = dir.file("new.ini");
    EXPECT_TRUE(vd::ini::write(f, "S", "k", std::nullopt));
    EXPECT_TRUE(vd::ini::write(f, "S", std::nullopt, std::nullopt));
    EXPECT_FALSE(vdtest::exists(f)) << "a deletion must not create the file";
    EXPECT_TRUE(vd::ini::write(f, "S", "k", "v"));
    EXPECT_EQ(readFile(f), "[S]\r\nk=v\r\n");
    EXPECT_FALSE(vd::ini::write(dir.file("no/such/folder/x.ini"), "S", "k", "v"));
    EXPECT_FALSE(vdtest::exists(dir.file("no")));
}

// Names and values are refused when the written line would read back as something else. For
// example, the value "a\r\nb=2" would add a second key b, and the key ";c" would turn into a
// comment.
TEST(IniWrite, RefusesWhatCannotStandOnOneLine) {
    TempDir dir;
    const std::string f = dir.file("r.ini");
    const std::string before = "[A]\r\nx=1\r\n";
    writeFile(f, before);
    struct Bad {
        const char* what;
        const char* section;
        std::string key;
        std::string value;
    } cases[] = {
        {"line break in value", "A", "x", "a\r\nb=2"},
        {"LF in value", "A", "y", "a\nb"},
        {"'=' in key", "A", "a=b", "1"},
        {"empty key", "A", "  ", "1"},
        {"key that reads as a section", "A", "[B]", "1"},
        {"key that reads as a comment", "A", ";c", "1"},
        {"']' in section", "A]x", "k", "1"},
        {"empty section", "", "k", "1"},
        {"line break in section", "A\nB", "k", "1"},
    };
    // The return value alone is not enough; the file must also keep its bytes after each refusal.
    for (const auto& c : cases) {
        EXPECT_FALSE(vd::ini::write(f, c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(readFile(f), before) << c.what;
    }
}

// Writing through a link has to change the file it points to. Replacing the link itself would
// leave real.ini with the old value and turn link.ini into an ordinary file.
TEST(IniWrite, ReplacesTheTargetOfALinkAndKeepsItsMode) {
    TempDir dir;
    const std::string real = dir.file("real.ini");
    const std::string link = dir.file("link.ini");
    writeFile(real, "[A]\r\nx=1\r\n");
    ::chmod(real.c_str(), 0640);
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(vd::ini::write(link, "A", "x", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(real), "[A]\r\nx=2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits for the
    // comparison with 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    int entries = 0;
    // Counts real.ini and link.ini; a link is an entry of its own, so two is the right number.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

// Each write reads, changes and replaces the whole file, so two processes working from the same
// old content would drop each other's keys. Three children add 15 keys each to one section, and
// all 45 must be there at the end.
TEST(IniWrite, WritersInSeveralProcessesLoseNothing) {
    TempDir dir;
    const std::string f = dir.file("shared.ini");
    writeFile(f, "[Vardeno]\r\nHandle=0\r\n");
    constexpr int kProcs = 3, kKeys = 15;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit and so never returns into the loop, which would fork
        // further children, nor runs the destructor of dir, which belongs to the parent.
        if (pid == 0) {
            bool ok = true;
            // The write stands before "&& ok" so that it still runs after an earlier one has
            // failed.
            for (int k = 0; k < kKeys; ++k)
                ok = vd::ini::write(f, "Station", "P" + std::to_string(p) + "K" + std::to_string(k),
                                    std::to_string(k)) && ok;
            ::_exit(ok ? 0 : 1);
        }
        kids.push_back(pid);
    }
    // All children must have ended before the file is checked. An exit code of 0 says that every
    // write of that child returned true.
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcs; ++p)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(vd::ini::getString(f, "Station", "P" + std::to_string(p) + "K" + std::to_string(k)),
                      std::to_string(k));
    EXPECT_EQ(vd::ini::getString(f, "Vardeno", "Handle"), "0");
}

// One removal, with the expected return code: 1 for a section that was cut out, 0 when the file
// has no such section.
struct RemoveCase {
    const char* what;
    std::string before;
    const char* section;
    int result;
    std::string after;
};

// Bytes are cut from the header up to the next header, and the rest is left untouched. A last
// section also takes the line end before it along, so "b=2\r\n[Drei]..." ends as "b=2"; an LF file
// loses one byte there, not two.
TEST(RemPrvSection, RemovesAtByteLevel) {
    // The blank line belongs to Eins: it goes when Eins is removed and stays when Zwei is.
    const std::string three = "[Eins]\r\na=1\r\n\r\n[Zwei]\r\nb=2\r\n[Drei]\r\nc=3\r\n";
    const RemoveCase cases[] = {
        {"first section", three, "Eins", 1, "[Zwei]\r\nb=2\r\n[Drei]\r\nc=3\r\n"},
        {"middle section, any case", three, "zwei", 1, "[Eins]\r\na=1\r\n\r\n[Drei]\r\nc=3\r\n"},
        {"last section: cut with the line end before it", three, "DREI", 1,
         "[Eins]\r\na=1\r\n\r\n[Zwei]\r\nb=2"},
        {"missing section: unchanged", three, "Vier", 0, three},
        {"a prefix of a name is no match", three, "Zwe", 0, three},
        {"last section of an LF file keeps the line before whole", "[A]\na=1\n[B]\nb=2\n", "B", 1,
         "[A]\na=1"},
        {"indented header", "[A]\r\na=1\r\n  [B]\r\nb=2\r\n", "B", 1, "[A]\r\na=1"},
        {"a bracket inside a line is no header", "[A]\r\nx=[B]\r\n[B]\r\nb=2\r\n[C]\r\n", "B", 1,
         "[A]\r\nx=[B]\r\n[C]\r\n"},
        {"only section", "[A]\r\na=1\r\n", "A", 1, ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string f = dir.file("rem.ini");
        writeFile(f, c.before);
        EXPECT_EQ(vd::REMPRVSECTION(c.section, f), c.result) << c.what;
        EXPECT_EQ(readFile(f), c.after) << c.what;
    }
    // A missing file gives -1, distinct from 0 for a missing section, and is not created.
    EXPECT_EQ(vd::REMPRVSECTION("A", dir.file("missing.ini")), -1);
    EXPECT_FALSE(vdtest::exists(dir.file("missing.ini")));
}

}  // namespace
