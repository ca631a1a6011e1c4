#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/texts.h"
#include "util/codepage.h"

using namespace vd;

namespace {

std::string prog(int id) {
    const char* t = programText(id);
    return t ? std::string(t) : std::string("<missing>");
}

// Strict UTF-8 check: no stray Latin-1 bytes, no overlong forms, no surrogates.
bool validUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        unsigned cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const unsigned minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
    return n;
}

constexpr int kLastProbedId = 9999;

}  // namespace

// Texts quoted word for word: wording, umlauts, line breaks, repeated and trailing blanks and the
// old misspellings all matter to the windows and printouts that show them.
TEST(ProgramTexts, QuotedTextsAreVerbatim) {
    struct Case {
        int id;
        const char* expected;
    };
    const Case cases[] = {
        {12, "Bitte warten"},
        {13, "Fehler:"},
        {61, "Bemerkung"},
        {121, "Reorganisation beendet"},
        {122, "Reorganisation abgebrochen!"},
        {337, "DDE - Verknüpfungsinformation in der Zwischenablage ablegen."},
        {339, "DDE-Verknüpfung wurde von Vardeno eingefügt!"},
        {357, "Die DDE - Verknüpfungsinformation wurde in der Zwischenablage abgelegt.\r\n"
              "Sie können nun diese Information in die DDE-Client-Applikation einfügen."},
        {481, "Postfach"},
        {585, "Frau"},
        {587, "Herr"},
        {588, "Mr."},
        {589, "Mrs."},
        {593, "M."},
        {594, "Mme"},
        {659, "Firmenname"},
        {660, "Sraße"},
        {662, "Telefon oder Telefax"},
        {665, "Abteilung"},
        {795, "Abt.:"},
        {798, "Fr/Hr"},
        {799, "Mme/M."},
        {801, "Mrs./Mr."},
        {1047, "Rechner - Ladefehler"},
        {1051, "Vor dem Start der Rearganisation müssen"},
        {1052, "müssen alle Dialoge beendet werden !"},
        {1065, ""},
        {1880, "Es wurden keine Zusatzfelder definiert\n->General, Generelle Einstellungen"},
        {2166, "Reorganisationsmodul"},
        {2315, "Rechner des Desktops (Taste F8)"},
        {2318, "alphabetische Adressliste aufrufen (Taste Alt/F5)"},
        {2319, "Adressverwaltung beenden (und alle offenen Dialoge schließen)"},
        {2322, "Adresse neu anlegen oder ändern"},
        {2946, "Keine Adressen vorhanden"},
        {3040, "Broelemann 12-teilig  AB CD EF GH IJK LM NO PQ RS StT UV WXYZ "},
        {3047, "SUCCES 24-teilig   A B CD E F G H IJ K L M N O PQ R S Sch St T U V W XY Z"},
        {3055, "zeit&plan management 12-teilig  AB CD EF GH IJK LM NO PQR S TU VW XYZ"},
        {3067, "Kein Register (Seiten immer füllen)"},
        {3080, "Keine Ressourcen mehr!"},
        {3126, "Fehler beim Erzeugen der Druckerschrift !"},
        {3151, "Drucken wurde abgebrochen"},
        {3640, "Etikettendatei nicht gefunden!"},
        {3641, "Anzahl der Adressaufkleber muß größer 0 sein!"},
        {3642, "Drucken wurde abgebrochen."},
        {3654, "Etikettenformat ist größer als das Ausdruckformat!"},
    };
    for (const auto& c : cases) EXPECT_EQ(prog(c.id), c.expected) << "text " << c.id;
}

// The numbered lists are read by base id + list index; a shifted or missing entry would put the
// wrong format, place or register behind a selection.
TEST(ProgramTexts, ListsResolveByIndex) {
    struct Case {
        int base;
        int index;
        const char* expected;
    };
    const Case cases[] = {
        {1081, 0, "Hawaii"},
        {1081, 11, "Berlin"},
        {1081, 13, "Moskau"},
        {1081, 23, "Nome"},
        {1500, 0, "1-bahnig    88,9 x 35,7 endlos"},
        {1500, 31, "5-bahnig   63,5 x 35,7 endlos"},
        {1500, 32, "3-bahnig  64,6  x 33,8 Laser"},
        {1500, 46, "2-bahnig  105  x  33,8 Laser "},
        {1500, 55, "2- bahnig 105  x 148 Laser "},
        {1500, 57, "1-bahnig  200  x 297 Laser"},
        {1500, 58, "1-bahnig   89 x 28 LabelWriter"},
        {1500, 71, "1-bahnig   89 x 41 LabelWriter"},
        {1969, 0, "DIN A4"},
        {1969, 7, "DIN A7 (cgd)"},
        {1969, 10, "Löhn Methode"},
        {1969, 11, "Pocket (Filofax)"},
        {2927, 0, "Ami Pro für Windows"},
        {2927, 6, "ASCII Textdatei"},
        {2927, 8, "Adressaufkleber"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prog(c.base + c.index), c.expected) << "base " << c.base << " index " << c.index;

    // Each list is complete and ends where it should.
    struct Range {
        int first;
        int last;
    };
    for (Range r : {Range{1081, 1104}, Range{1500, 1571}, Range{1969, 1980}, Range{2927, 2935},
                    Range{3040, 3055}}) {
        for (int id = r.first; id <= r.last; ++id) {
            const char* t = programText(id);
            ASSERT_NE(t, nullptr) << "text " << id;
            EXPECT_NE(std::string(t), "") << "text " << id;
        }
    }
    for (int id : {1080, 1105, 1499, 1572, 1968, 1981, 2926, 2936, 3056, 3066, 3068})
        EXPECT_EQ(programText(id), nullptr) << "text " << id << " lies outside its list";
}

// The label printer derives the kind from the text: continuous forms first, then laser sheets,
// then roll labels; every entry names a count across and a size "w x h".
TEST(ProgramTexts, LabelFormatsCarryTheirKindInOrder) {
    for (int index = 0; index < 72; ++index) {
        const std::string t = prog(1500 + index);
        SCOPED_TRACE("label format " + std::to_string(index) + ": " + t);
        ASSERT_FALSE(t.empty());
        EXPECT_TRUE(t[0] >= '1' && t[0] <= '5');
        EXPECT_NE(t.find("bahnig"), std::string::npos);
        EXPECT_NE(t.find('x'), std::string::npos);
        const bool laser = t.find("Laser") != std::string::npos;
        const bool roll = t.find("LabelWriter") != std::string::npos;
        const bool endless = t.find("endlos") != std::string::npos;
        EXPECT_EQ(laser, index >= 32 && index <= 57);
        EXPECT_EQ(roll, index >= 58);
        EXPECT_EQ(endless, index <= 31);
    }
}

// Ids the program never had give nothing, and the helpers then give the empty text.
TEST(ProgramTexts, MissingIdsGiveNothing) {
    for (int id : {-1, 0, 1, 11, 14, 586, 2316, 7200, 7201, 7202, 7203, 7204, 100000}) {
        EXPECT_EQ(programText(id), nullptr) << "text " << id;
        EXPECT_EQ(T2(id), "") << "text " << id;
        EXPECT_EQ(T2(id, 4), "") << "text " << id;
        EXPECT_EQ(T3(id, 4), "") << "text " << id;
    }
    // Present but empty is not missing.
    ASSERT_NE(programText(1065), nullptr);
    EXPECT_STREQ(programText(1065), "");
}

TEST(ProgramTexts, T2AppendsBlanks) {
    struct Case {
        int id;
        int n;
        const char* expected;
    };
    const Case cases[] = {
        {13, 0, "Fehler:"},
        {13, 2, "Fehler:  "},
        {121, 1, "Reorganisation beendet "},
        {660, 3, "Sraße   "},  // UTF-8 stays as it is
        {1065, 2, "  "},       // an empty text still gets its blanks
        {13, -5, "Fehler:"},   // a negative count adds nothing
    };
    for (const auto& c : cases) EXPECT_EQ(T2(c.id, c.n), c.expected) << "T2(" << c.id << ", " << c.n << ")";
}

// T3 gives the code page 850 bytes the tables store, with the blanks appended and leading
// blanks removed.
TEST(ProgramTexts, T3GivesCodePage850) {
    struct Case {
        int id;
        int n;
        std::string expected;
    };
    const Case cases[] = {
        {13, 0, "Fehler:"},
        {12, 2, "Bitte warten  "},
        {660, 0, "Sra\xE1" "e"},
        {1052, 0, "m\x81ssen alle Dialoge beendet werden !"},
        {3641, 1, "Anzahl der Adressaufkleber mu\xE1 gr\x94\xE1" "er 0 sein! "},
        {1969 + 10, 0, "L\x94hn Methode"},
        {2322, 0, "Adresse neu anlegen oder \x84ndern"},
        {357, 0, "Die DDE - Verkn\x81pfungsinformation wurde in der Zwischenablage abgelegt.\r\n"
                 "Sie k\x94nnen nun diese Information in die DDE-Client-Applikation einf\x81gen."},
        {1065, 3, ""},  // only blanks: all of them are leading blanks
    };
    for (const auto& c : cases) EXPECT_EQ(T3(c.id, c.n), c.expected) << "T3(" << c.id << ", " << c.n << ")";

    // No table text holds a euro sign today; T3 relies on the conversion keeping it as 0x80.
    EXPECT_EQ(utf8ToOem("5 \xE2\x82\xAC"), "5 \x80");
}

// Every text of both tables: proper UTF-8, representable in code page 850 (so nothing turns into
// '?' on its way into a table), and "%" only as the single placeholder of the texts that take a
// file name.
TEST(AllTexts, WellFormed) {
    const std::set<int> withFileName = {213, 214, 216, 217, 218};
    int programCount = 0;
    int toolkitCount = 0;
    for (int id = 0; id <= kLastProbedId; ++id) {
        for (int table = 0; table < 2; ++table) {
            const char* raw = table == 0 ? programText(id) : toolkitText(id);
            if (!raw) continue;
            (table == 0 ? programCount : toolkitCount)++;
            const std::string t(raw);
            SCOPED_TRACE((table == 0 ? "program text " : "toolkit text ") + std::to_string(id));
            EXPECT_TRUE(validUtf8(t));
            EXPECT_EQ(count(utf8ToOem(t), "?"), count(t, "?")) << t;
            if (table == 1 && withFileName.count(id)) {
                EXPECT_EQ(count(t, "%"), 1u) << t;
                EXPECT_EQ(count(t, "%s"), 1u) << t;
            } else {
                EXPECT_EQ(t.find('%'), std::string::npos) << t;
            }
        }
    }
    // A broken lookup that finds nothing would pass the loop above: the program table holds at
    // least its five numbered lists (24 + 72 + 12 + 9 + 17) and more, the toolkit table at least
    // its 13 own and 28 DDE texts.
    EXPECT_GT(programCount, 134);
    EXPECT_GE(toolkitCount, 41);
}

// The toolkit ids the table class, dialog class, browse list and wait windows read; an empty
// text would itself be an error-log entry.
TEST(ToolkitTexts, RequiredIdsPresent) {
    for (int id : {105, 106, 108, 207, 208, 209, 212, 213, 214, 216, 217, 218, 222}) {
        const char* t = toolkitText(id);
        ASSERT_NE(t, nullptr) << "toolkit text " << id;
        EXPECT_NE(std::string(t), "") << "toolkit text " << id;
        EXPECT_EQ(_T2(id), t) << "toolkit text " << id;
    }
    for (int id : {0, 104, 107, 215, 219, 7200}) {
        EXPECT_EQ(toolkitText(id), nullptr) << "toolkit text " << id;
        EXPECT_EQ(_T2(id), "") << "toolkit text " << id;
    }
}

// The open-failure messages name the file: filled in with snprintf, the name shows up and the
// rest of the text stays.
TEST(ToolkitTexts, FileNameMessagesTakeTheName) {
    struct Case {
        int id;
        const char* mustContain;
    };
    const Case cases[] = {
        {213, "existiert nicht"},
        {214, "nicht geöffnet werden"},
        {216, "keine dBase Indexdatei"},
        {217, "läßt sich nicht öffnen"},
        {218, "paßt nicht zur Datenbank"},
    };
    for (const auto& c : cases) {
        const std::string pattern = _T2(c.id);
        char buf[512];
        const int len = std::snprintf(buf, sizeof buf, pattern.c_str(), "KUNDENST.DBF");
        ASSERT_GT(len, 0);
        ASSERT_LT(len, static_cast<int>(sizeof buf));
        const std::string filled(buf);
        EXPECT_NE(filled.find("KUNDENST.DBF"), std::string::npos) << c.id << ": " << filled;
        EXPECT_NE(filled.find(c.mustContain), std::string::npos) << c.id << ": " << filled;
        EXPECT_EQ(filled.find("%s"), std::string::npos) << c.id << ": " << filled;
    }
    // 214 is a Yes/No question.
    EXPECT_NE(_T2(214).find('?'), std::string::npos);
}

// The DDE server shows one text per failure point and one per error code 0x4000..0x4011; two
// codes with the same text would hide which error happened.
TEST(ToolkitTexts, DdeTextsOnePerCase) {
    std::vector<int> ids = {771, 772, 773, 781, 782, 783, 791, 792, 794, 795};
    for (int id = 1024; id <= 1041; ++id) ids.push_back(id);
    std::set<std::string> seen;
    for (int id : ids) {
        const std::string t = _T2(id);
        EXPECT_NE(t, "") << "toolkit text " << id;
        EXPECT_TRUE(seen.insert(t).second) << "toolkit text " << id << " repeats: " << t;
    }
    EXPECT_EQ(toolkitText(1042), nullptr);
    EXPECT_EQ(toolkitText(1023), nullptr);
}
