// The import read address by address from its file: the rows of an address wherever they stand,
// the encoding of the whole file however late it shows, quotes and line ends cut by the read
// window, and a file changed while it is imported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "data/table.h"
#include "exchange/csv.h"
#include "exchange/exchange_fixture.h"
#include "exchange/fileread.h"
#include "exchange/import.h"
#include "exchange/vcard.h"
#include "util/codepage.h"

namespace xch = vd::xch;
using vd::db::Table;

namespace {

constexpr size_t kDefaultWindow = 256 * 1024;

// Everything a reader hands on, as one text to compare.
std::string describe(const std::vector<xch::ImportAddress>& in) {
    std::string s;
    for (const auto& a : in) {
        s += std::to_string(a.line) + "|" + a.firma + "|" + a.sp1 + "|" + a.sp2 + "|" + a.anrede + "|" + a.strasse + "|" +
             a.postfach + "|" + a.plz + "|" + a.plz2 + "|" + a.ort + "|" + a.land + "|" + a.telefon + "|" + a.telefax +
             "|" + a.telex + "|" + a.btx + "|" + a.branche + "|" + a.bemerkung + "|" + a.notiz + "|" + a.fsort + "\n";
        for (const auto& c : a.contacts)
            s += "  " + c.name + "|" + c.vorname + "|" + c.sex + "|" + c.language + "|" + c.funktion + "|" + c.abteilung +
                 "|" + c.bereich + "|" + c.telefon1 + "|" + c.telgesch + "|" + c.handy + "|" + c.telefax1 + "|" + c.email +
                 "|" + c.bemerk11 + "|" + c.bemerk12 + "|" + vd::DTOS(c.gebtag) + "\n";
    }
    return s;
}

std::vector<xch::ImportAddress> drain(xch::ImportSource& src) {
    std::vector<xch::ImportAddress> out;
    for (xch::ImportAddress a; src.next(a);) out.push_back(std::move(a));
    return out;
}

class TempDir {
public:
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "vd-stream-XXXXXX").string();
        if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
        dir_ = t + "/";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string file(const std::string& name, const std::string& bytes) const {
        xtest::writeFile(dir_ + name, bytes);
        return dir_ + name;
    }

private:
    std::string dir_;
};

std::vector<xch::ImportAddress> csvFromFile(const std::string& path, size_t window = kDefaultWindow) {
    auto src = xch::csvAddressSource(xch::InputBytes::file(path, window));
    return drain(*src);
}
std::vector<xch::ImportAddress> vcardsFromFile(const std::string& path, size_t window = kDefaultWindow) {
    auto src = xch::vcardSource(xch::InputBytes::file(path, window));
    return drain(*src);
}

std::string fillerRows(int from, int count) {
    std::string s;
    for (int i = from; i < from + count; ++i)
        s += std::to_string(i) + ";Firma " + std::to_string(i) + ";" + std::to_string(10000 + i % 90000) + ";Ort;Person " +
             std::to_string(i) + "\r\n";
    return s;
}

TEST(CsvStream, RowsOfOneAddressFarApartInTheFileAreOneAddress) {
    TempDir t;
    // Alpha by its number, Beta (without number) by its address fields; between their rows
    // more than a read window of other addresses.
    const std::string text = "Adressnr;Firma;PLZ;Ort;Ansprechpartner Name\r\n"
                             "1;Alpha;69115;Heidelberg;Erster\r\n"
                             ";Beta;12345;Ort;B1\r\n" +
                             fillerRows(1000, 12000) +
                             "1;Alpha (anders geschrieben);69115;Heidelberg;Letzter\r\n"
                             ";Beta;12345;Ort;B2\r\n"
                             ";Beta;12346;Ort;Nachbar\r\n";
    ASSERT_GT(text.size(), kDefaultWindow + kDefaultWindow / 2);
    const std::string path = t.file("weit.csv", text);
    const auto a = csvFromFile(path);
    ASSERT_EQ(a.size(), 12003u);
    EXPECT_EQ(a[0].firma, "Alpha");  // the first row gives the address
    EXPECT_EQ(a[0].line, 2);
    ASSERT_EQ(a[0].contacts.size(), 2u);
    EXPECT_EQ(a[0].contacts[0].name, "Erster");
    EXPECT_EQ(a[0].contacts[1].name, "Letzter");
    EXPECT_EQ(a[1].firma, "Beta");
    EXPECT_EQ(a[1].line, 3);
    ASSERT_EQ(a[1].contacts.size(), 2u);
    EXPECT_EQ(a[1].contacts[1].name, "B2");
    EXPECT_EQ(a[2].firma, "Firma 1000");
    EXPECT_EQ(a[12002].plz, "12346");  // another postcode, another address
    EXPECT_EQ(a[12002].line, 12006);
    // A small window makes every address a jump back; the result is the whole-file reading's.
    EXPECT_EQ(describe(csvFromFile(path, 4096)), describe(xch::parseCsvAddresses(text)));
}

TEST(CsvStream, EncodingIsTheWholeFilesHoweverLateItShows) {
    struct Case {
        const char* what;
        std::string early, late;          // the first and the last address's name as written
        std::string wantEarly, wantLate;  // as read
    } cases[] = {
        // "Ã¤" in Windows-1252 is valid UTF-8 ("ä"); the last row's byte makes it ANSI.
        {"ANSI byte in the last row", "B\xC3\xA4" "cker", "M\xFC" "ller", "BÃ¤cker", "Müller"},
        {"UTF-8 sequence in the last row", "B\xC3\xA4" "cker", "M\xC3\xBC" "ller", "Bäcker", "Müller"},
        {"lead byte without its partner at the very end", "Alt", "Ende\xC3", "Alt", "EndeÃ"},
        {"euro sign of 1252 late", "Preis", "5 \x80", "Preis", "5 €"},
    };
    for (const auto& c : cases) {
        // Late beyond the first window, and late within a file read a few bytes at a time,
        // where a sequence is cut at every place in turn.
        for (auto [filler, window] : {std::pair<int, size_t>{9000, kDefaultWindow}, {12, 1}, {12, 2}, {12, 3}, {12, 5}, {12, 64}}) {
            TempDir t;
            const std::string text = "Adressnr;Firma;PLZ;Ort;Ansprechpartner Name\r\n1;" + c.early + ";1;O;\r\n" +
                                     fillerRows(100, filler) + "2;" + c.late;
            const auto a = csvFromFile(t.file("spaet.csv", text), window);
            ASSERT_EQ(a.size(), static_cast<size_t>(filler + 2)) << c.what;
            EXPECT_EQ(a.front().firma, c.wantEarly) << c.what << ", window " << window;
            EXPECT_EQ(a.back().firma, c.wantLate) << c.what << ", window " << window;
        }
    }
}

TEST(CsvStream, QuotesAndLineEndsCutByTheReadWindowReadAsAWhole) {
    // Byte-order mark, CR LF and bare LF, empty lines, line breaks and doubled quotes inside
    // quotes, the separator quoted, an end-of-file mark; every byte in turn the last of a window.
    const std::string text = "\xEF\xBB\xBF"
                             "Adressnr;Firma;Notiz;Ansprechpartner Name;Ansprechpartner Bemerkung\r\n"
                             "\r\n"
                             "7;\"Sag \"\"Hallo\"\"; GmbH\";\"Zeile 1\r\nZeile 2\";Kühn;\"eins\r\nzwei\"\r\n"
                             "\n"
                             "8;Zweite;\"a\nb\";;\n"
                             "7;x;;\"Groß\"\"\";\r\n"
                             "9;\"\";;;\r\n"
                             "10;Letzte;;;\x1A";
    const auto whole = xch::parseCsvAddresses(text);
    ASSERT_EQ(whole.size(), 4u);
    EXPECT_EQ(whole[0].firma, "Sag \"Hallo\"; GmbH");
    EXPECT_EQ(whole[0].notiz, "Zeile 1\r\nZeile 2");
    EXPECT_EQ(whole[0].line, 2);
    ASSERT_EQ(whole[0].contacts.size(), 2u);
    EXPECT_EQ(whole[0].contacts[0].bemerk11, "eins");
    EXPECT_EQ(whole[0].contacts[0].bemerk12, "zwei");
    EXPECT_EQ(whole[0].contacts[1].name, "Groß\"");
    EXPECT_EQ(whole[1].notiz, "a\r\nb");
    EXPECT_EQ(whole[1].line, 3);
    EXPECT_EQ(whole[2].firma, "");
    EXPECT_EQ(whole[3].firma, "Letzte");
    TempDir t;
    const std::string path = t.file("kanten.csv", text);
    const std::string want = describe(whole);
    for (size_t window = 1; window <= text.size() + 1; ++window)
        EXPECT_EQ(describe(csvFromFile(path, window)), want) << "window " << window;
    // The same rows as ANSI, cut the same way.
    const std::string ansi = t.file("kanten-ansi.csv", vd::utf8ToAnsi(text.substr(3)));
    const std::string wantAnsi = describe(xch::parseCsvAddresses(vd::utf8ToAnsi(text.substr(3))));
    EXPECT_NE(wantAnsi.find("Kühn"), std::string::npos);
    for (size_t window : {1, 2, 3, 7, 16})
        EXPECT_EQ(describe(csvFromFile(ansi, window)), wantAnsi) << "window " << window;
}

TEST(VCardStream, FoldedLinesAndRelatedCardsCutByTheReadWindowReadAsAWhole) {
    // A contact card before its address card, a line folded with a tab and cut inside a UTF-8
    // character, a card relating to no card of the file, LF and CR LF mixed.
    const std::string text =
        "\xEF\xBB\xBF"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:individual\r\nN:Früh;Frieda;;;\r\nRELATED;TYPE=co-worker:urn:uuid:a\r\n"
        "END:VCARD\r\n"
        "BEGIN:VCARD\nVERSION:4.0\nKIND:org\nFN:Müller\n  & Söhne\nORG:Müller & S\xC3\r\n \xB6hne;Einkauf\r\nUID:urn:uuid:a\r\n"
        "NOTE:Zeile 1\\nZeile 2\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Weit;Weg;;;\r\nRELATED:urn:uuid:nirgends\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Spät;Sepp;;;\r\nRELATED:urn:uuid:a\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:org\r\nORG:Zweite\r\n\tFirma\r\nUID:urn:uuid:b\r\nEND:VCARD";
    const auto whole = xch::parseVCards(text);
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[0].firma, "Müller & Söhne");
    EXPECT_EQ(whole[0].line, 7);
    ASSERT_EQ(whole[0].contacts.size(), 2u);
    EXPECT_EQ(whole[0].contacts[0].name, "Früh");
    EXPECT_EQ(whole[0].contacts[1].name, "Spät");
    EXPECT_EQ(whole[1].firma, "ZweiteFirma");
    EXPECT_EQ(whole[2].firma, "Weg Weit");  // an address of its own, after the address cards
    EXPECT_EQ(whole[2].line, 15);
    TempDir t;
    const std::string path = t.file("karten.vcf", text);
    const std::string want = describe(whole);
    for (size_t window = 1; window <= text.size() + 1; ++window)
        EXPECT_EQ(describe(vcardsFromFile(path, window)), want) << "window " << window;
}

TEST(VCardStream, ContactCardsGoToTheLastAddressCardOfTheirUid) {
    auto card = [](const std::string& lines) { return "BEGIN:VCARD\r\nVERSION:4.0\r\n" + lines + "END:VCARD\r\n"; };
    const auto a = xch::parseVCards(card("KIND:org\r\nORG:Erste\r\nUID:u1\r\n") + card("N:Vor;Ann;;;\r\nRELATED:u1\r\n") +
                                    card("KIND:org\r\nORG:Andere\r\nUID:u0\r\n") +
                                    card("KIND:org\r\nORG:Zweite\r\nUID:u1\r\n") + card("N:Nach;Ben;;;\r\nRELATED:u1\r\n") +
                                    card("N:Null;Carl;;;\r\nRELATED:u0\r\n") + card("N:Ohne;Dora;;;\r\nRELATED:u2\r\n"));
    ASSERT_EQ(a.size(), 4u);
    EXPECT_TRUE(a[0].contacts.empty());
    ASSERT_EQ(a[1].contacts.size(), 1u);
    EXPECT_EQ(a[1].contacts[0].name, "Null");
    ASSERT_EQ(a[2].contacts.size(), 2u);
    EXPECT_EQ(a[2].firma, "Zweite");
    EXPECT_EQ(a[2].contacts[0].name, "Vor");
    EXPECT_EQ(a[2].contacts[1].name, "Nach");
    EXPECT_EQ(a[3].firma, "Dora Ohne");
}

// ---- A file changed while it is imported --------------------------------------------------

class ImportStreamTest : public ::testing::Test {
protected:
    void SetUp() override { vd::G().DEFPFAD = dir.dir(); }
    std::vector<std::string> firms() {
        std::vector<std::string> out;
        Table& t = vd::OAPP()->kundenst()->table();
        t.setOrder(0);
        for (t.goTop(); !t.eof(); t.skip()) {
            if (static_cast<int>(t.getNumber("KUNDEN_NR")) == vd::db::kDeletedNumber) continue;
            std::string s = vd::oemToUtf8(t.getString("FIRMA"));
            while (!s.empty() && s.back() == ' ') s.pop_back();
            out.push_back(s);
        }
        return out;
    }
    addrtest::DataDir dir;
};

TEST_F(ImportStreamTest, FileChangedWhileImportedIsAnErrorAndTheImportSaysItIsIncomplete) {
    constexpr int kAddresses = 8;
    std::string csv = "Firma;PLZ;Ort;Ansprechpartner Name\r\n", vcf;
    std::vector<std::string> names;
    for (int i = 0; i < kAddresses; ++i) {
        names.push_back("Firma " + std::string(1, static_cast<char>('A' + i)));
        csv += names.back() + ";" + std::to_string(10000 + i * 1111) + ";Ort;Person " + std::to_string(i) + "\r\n";
        vcf += "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:org\r\nFN:" + names.back() + "\r\nORG:" + names.back() +
               "\r\nADR:;;Weg 1;Ort;;" + std::to_string(10000 + i * 1111) + ";\r\nEND:VCARD\r\n";
    }
    struct Change {
        const char* what;
        std::function<void(const std::string& path, const std::string& bytes)> apply;
        bool resized;  // seen at the first read after it, not only where it stands
    } changes[] = {
        {"cut in half",
         [](const std::string& p, const std::string& b) {
             if (::truncate(p.c_str(), static_cast<off_t>(b.size() / 2)) != 0) throw std::runtime_error("truncate");
         },
         true},
        {"a byte changed in place",
         [](const std::string& p, const std::string& b) {
             std::string c = b;
             c[c.size() * 3 / 4] = '#';
             xtest::writeFile(p, c);
         },
         false},
        {"a byte changed in place, its time of change put back",
         [](const std::string& p, const std::string& b) {
             const auto when = std::filesystem::last_write_time(p);
             std::string c = b;
             c[c.size() * 3 / 4] = '#';
             xtest::writeFile(p, c);
             std::filesystem::last_write_time(p, when);
         },
         false},
        {"the file written twice over", [](const std::string& p, const std::string& b) { xtest::writeFile(p, b + b); }, true},
    };
    struct Format {
        const char* name;
        const std::string& bytes;
        std::function<std::unique_ptr<xch::ImportSource>(xch::InputBytes)> open;
    } formats[] = {{"csv", csv, xch::csvAddressSource}, {"vcard", vcf, xch::vcardSource}};
    int run = 0;
    for (const auto& f : formats)
        for (const auto& c : changes)
            for (bool between : {true, false}) {
                SCOPED_TRACE(std::string(f.name) + ": " + c.what + (between ? ", between the passes" : ", during the import"));
                // Each run imports other names, so that what it brings in can be told apart.
                std::string bytes = f.bytes;
                for (size_t at = 0; (at = bytes.find("Firma ", at)) != std::string::npos; at += 6) bytes.insert(at + 6, std::to_string(run));
                const std::string path = dir.dir() + "eingabe" + std::to_string(run++) + "." + f.name;
                xtest::writeFile(path, bytes);
                const size_t before = firms().size();
                // A window smaller than an address, so that the change is read when it comes.
                auto src = f.open(xch::InputBytes::file(path, 32));
                if (between) c.apply(path, bytes);
                int seen = 0;
                xch::ImportOptions opt;
                opt.importDuplicates = true;  // the runs' names are alike
                const auto s = xch::importAddresses(*src, opt, [&](const std::string&) {
                    if (!between && ++seen == 3) c.apply(path, bytes);
                    return true;
                });
                EXPECT_TRUE(s.incomplete) << s.message;
                EXPECT_NE(s.message.find("Die Datei " + path + " wurde während des Imports geändert"), std::string::npos)
                    << s.message;
                EXPECT_EQ(s.failed, s.addresses == 0);
                EXPECT_LT(s.addresses, kAddresses) << s.message;
                if (between && c.resized) EXPECT_EQ(s.addresses, 0) << s.message;
                // What came in is what the file held, from its start.
                const auto now = firms();
                ASSERT_EQ(now.size(), before + static_cast<size_t>(s.addresses));
                for (int i = 0; i < s.addresses; ++i)
                    EXPECT_EQ(now[before + static_cast<size_t>(i)], "Firma " + std::to_string(run - 1) + names[static_cast<size_t>(i)].substr(6));
            }
}

TEST_F(ImportStreamTest, TheErrorStandsRightAfterTheCountsBeforeTheNotesOfSkippedAddresses) {
    seltest::putAddress(691150, {{"FIRMA", "Original"}, {"PLZ", "69115"}, {"TELEFON", "06221 123456"}});
    const std::string path = dir.dir() + "abbruch.csv";
    std::string text = "Firma;PLZ;Telefon\r\nAnders Geschrieben;69115;06221/123456\r\n";
    for (int i = 0; i < 20; ++i) text += "Neu " + std::to_string(i) + ";" + std::to_string(20000 + i * 997) + ";\r\n";
    xtest::writeFile(path, text);
    auto src = xch::csvAddressSource(xch::InputBytes::file(path, 32));
    int seen = 0;
    const auto s = xch::importAddresses(*src, {}, [&](const std::string&) {
        if (++seen == 4 && ::truncate(path.c_str(), static_cast<off_t>(text.size() / 2)) != 0) throw std::runtime_error("truncate");
        return true;
    });
    ASSERT_TRUE(s.incomplete) << s.message;
    ASSERT_EQ(s.skipped.size(), 2u) << s.message;
    EXPECT_EQ(s.skipped[0].rfind("Der Import wurde wegen eines Fehlers beendet: Die Datei " + path, 0), 0u) << s.message;
    EXPECT_NE(s.skipped[1].find("wahrscheinlich schon als Nr. 691150"), std::string::npos) << s.message;
    EXPECT_EQ(s.message.substr(0, s.message.find('\n')), std::to_string(s.addresses) + " Adressen  + 0 Ansprechpartner\r");
}

TEST(CsvStream, APipeIsReadAsAWhole) {
    // A pipe cannot be read twice; it gives what the same bytes in a file give.
    TempDir t;
    const std::string text = "Adressnr;Firma;Ansprechpartner Name\r\n1;Eins;P\r\n2;Zwei;Q\r\n1;Eins;R\r\n";
    const std::string fifo = t.file("x", "") + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { xtest::writeFile(fifo, text); });
    std::vector<xch::ImportAddress> a;
    EXPECT_NO_THROW(a = csvFromFile(fifo));
    writer.join();
    EXPECT_EQ(describe(a), describe(xch::parseCsvAddresses(text)));
    EXPECT_EQ(a.size(), 2u);
}

TEST_F(ImportStreamTest, UnchangedFileImportsWholeAndIsNotIncomplete) {
    // The counterpart: the same streamed path, nothing changed, is a whole run.
    const std::string path = dir.dir() + "ganz.csv";
    xtest::writeFile(path, "Adressnr;Firma;PLZ;Ort;Ansprechpartner Name\r\n1;Eins;11111;Ort;P\r\n2;Zwei;22222;Ort;Q\r\n1;Eins;11111;Ort;R\r\n");
    const auto s = xch::importFile(path, xch::ImportFormat::Csv, {});
    EXPECT_FALSE(s.incomplete) << s.message;
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.addresses, 2);
    EXPECT_EQ(s.contacts, 3);
    EXPECT_EQ(s.message, "2 Adressen  + 3 Ansprechpartner\r");
}

}  // namespace
