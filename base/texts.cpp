// The German string tables: the program's own texts and the toolkit's texts, by id.
//
// Conventions:
// - Texts are UTF-8 and keep their line breaks as written ("\r\n" or "\n"); the windows show them
//   as they are, T3 converts them for the tables.
// - A text that takes a value carries exactly one printf-style placeholder ("%s" for a file name)
//   and is filled in with snprintf by its caller: toolkit texts 213, 214, 216, 217 and 218. No
//   other text contains a "%", so every text can go through printf-style formatting unharmed.
// - Texts that are shown with a value appended ("... " + name or id: toolkit 207, 209, 212, 222,
//   the DDE server texts) end where the value follows; the caller adds it.
// - An id may be present with the empty text (1065): the picture library's load failure shows
//   the path alone. Ids the program never had (the status texts 7200-7204) stay missing.
// - The toolkit table also carries the DDE server's texts (771-795 and 1024-1041, one per
//   failure point and per DDEML-style error code); their ids do not meet the toolkit's own.
// - Both tables are sorted by id; the build checks it.
#include "base/texts.h"

#include <algorithm>

#include "util/codepage.h"

namespace vd {
namespace {

struct Entry {
    int id;
    const char* text;
};

constexpr Entry kProgram[] = {
    // Progress, errors, list labels of the special search
    {12, "Bitte warten"},
    {13, "Fehler:"},
    {61, "Bemerkung"},
    // Reorganisation result
    {121, "Reorganisation beendet"},
    {122, "Reorganisation abgebrochen!"},
    // Clipboard links
    {337, "DDE - Verknüpfungsinformation in der Zwischenablage ablegen."},
    {339, "DDE-Verknüpfung wurde von Vardeno eingefügt!"},
    {357, "Die DDE - Verknüpfungsinformation wurde in der Zwischenablage abgelegt.\r\nSie können nun diese Information in die DDE-Client-Applikation einfügen."},
    // Address block and salutation words
    {481, "Postfach"},
    {585, "Frau"},
    {587, "Herr"},
    {588, "Mr."},
    {589, "Mrs."},
    {593, "M."},
    {594, "Mme"},
    // Labels of the search criteria in the not-found note ("Sraße" as it always stood)
    {659, "Firmenname"},
    {660, "Sraße"},
    {661, "Ort"},
    {662, "Telefon oder Telefax"},
    {663, "Name"},
    {664, "Vorname"},
    {665, "Abteilung"},
    {795, "Abt.:"},
    {798, "Fr/Hr"},
    {799, "Mme/M."},
    {801, "Mrs./Mr."},
    // Calculator, reorganisation, picture library
    {1047, "Rechner - Ladefehler"},
    {1051, "Vor dem Start der Rearganisation müssen"},
    {1052, "müssen alle Dialoge beendet werden !"},
    {1065, ""},
    // World time: place names, index 0..23 = offset -11..+12 hours
    {1081, "Hawaii"},
    {1082, "Aklavik"},
    {1083, "Los Angeles"},
    {1084, "Salt Lake City"},
    {1085, "Chicago"},
    {1086, "Montreal"},
    {1087, "Buenos Aires"},
    {1088, "Rio de Janeiro"},
    {1089, "Cabo Verde"},
    {1090, "Dakar"},
    {1091, "London"},
    {1092, "Berlin"},
    {1093, "Helsinki"},
    {1094, "Moskau"},
    {1095, "Karachi"},
    {1096, "Delhi"},
    {1097, "Lhasa"},
    {1098, "Bangkok"},
    {1099, "Singapore"},
    {1100, "Tokyo"},
    {1101, "Sydney"},
    {1102, "New Hebrides"},
    {1103, "New Zealand"},
    {1104, "Nome"},
    // Label formats, index 0..71
    {1500, "1-bahnig    88,9 x 35,7 endlos"},
    {1501, "1-bahnig    88,9 x 48,4 endlos"},
    {1502, "1-bahnig  101,6 x 35,7 endlos"},
    {1503, "1-bahnig  101,6 x 48,4 endlos"},
    {1504, "1-bahnig  106,7 x 35,7 endlos"},
    {1505, "1-bahnig  106,7 x 48,4 endlos"},
    {1506, "1-bahnig  114,3 x 48,4 endlos"},
    {1507, "1-bahnig  127    x 35,7 endlos"},
    {1508, "1-bahnig  139,7 x 48,4 endlos"},
    {1509, "1-bahnig  139,7 x 99,2 endlos"},
    {1510, "1-bahnig  147    x 99,2 endlos"},
    {1511, "2-bahnig    50,8 x 23 endlos"},
    {1512, "2-bahnig    88,9 x 35,7 endlos"},
    {1513, "2-bahnig    88,9 x 48,4 endlos"},
    {1514, "2-bahnig  101,6 x 35,7 endlos"},
    {1515, "2-bahnig  101,6 x 48,4 endlos"},
    {1516, "3-bahnig    68,6 x 35,7 endlos"},
    {1517, "3-bahnig    73,7 x 35,7 endlos"},
    {1518, "3-bahnig    88,9 x 35,7 endlos"},
    {1519, "3-bahnig    88,9 x 35,7 endlos"},
    {1520, "3-bahnig    88,9 x 48,4 endlos"},
    {1521, "3-bahnig  101,6 x 35,7 endlos"},
    {1522, "3-bahnig  106,7 x 35,7 endlos"},
    {1523, "3-bahnig  106,7 x 48,4 endlos"},
    {1524, "3-bahnig  109,2 x 35,7 endlos"},
    {1525, "4-bahnig    63,5 x 23 endlos"},
    {1526, "4-bahnig   73,7 x 35,7 endlos"},
    {1527, "4-bahnig   80    x 35,3 endlos"},
    {1528, "4-bahnig   81,3 x 23 endlos"},
    {1529, "4-bahnig   81,3 x 35,7 endlos"},
    {1530, "5-bahnig   63,5 x 23 endlos"},
    {1531, "5-bahnig   63,5 x 35,7 endlos"},
    {1532, "3-bahnig  64,6  x 33,8 Laser"},
    {1533, "3-bahnig   70    x 25,4 Laser"},
    {1534, "3-bahnig   70    x 29,7 Laser"},
    {1535, "3-bahnig   70    x 32  Laser"},
    {1536, "3-bahnig   70   x  33,8 Laser"},
    {1537, "3-bahnig   70   x  35   Laser"},
    {1538, "3-bahnig   70   x  36  Laser"},
    {1539, "3-bahnig   70   x  37  Laser"},
    {1540, "3-bahnig   70   x  41  Laser"},
    {1541, "3-bahnig   70   x  42,3 Laser"},
    {1542, "3-bahnig   70   x  50,8 Laser"},
    {1543, "3-bahnig   70   x  67,7 Laser"},
    {1544, "2-bahnig   97   x  42,3 Laser"},
    {1545, "2-bahnig   97   x  67,6 Laser"},
    {1546, "2-bahnig  105  x  33,8 Laser "},
    {1547, "2-bahnig 105  x  35  Laser "},
    {1548, "2-bahnig  105  x  37  Laser"},
    {1549, "2-bahnig  105  x  41  Laser"},
    {1550, "2-bahnig  105  x  42,4 Laser"},
    {1551, "2-bahnig  105  x  48 Laser"},
    {1552, "2-bahnig  105  x  57 Laser"},
    {1553, "2-bahnig  105  x  70 Laser"},
    {1554, "2-bahnig  105  x  74 Laser"},
    {1555, "2- bahnig 105  x 148 Laser "},
    {1556, "2-bahnig  210  x 148 Laser"},
    {1557, "1-bahnig  200  x 297 Laser"},
    {1558, "1-bahnig   89 x 28 LabelWriter"},
    {1559, "1-bahnig   89 x 36 LabelWriter"},
    {1560, "1-bahnig  101 x 54 LabelWriter"},
    {1561, "1-bahnig   70 x 54 LabelWriter"},
    {1562, "1-bahnig  147 x 19 LabelWriter"},
    {1563, "1-bahnig   50 x 12 LabelWriter"},
    {1564, "1-bahnig  190 x 38 LabelWriter"},
    {1565, "1-bahnig  190 x 59 LabelWriter"},
    {1566, "2-bahnig   54 x 11 LabelWriter"},
    {1567, "1-bahnig   54 x 25 LabelWriter"},
    {1568, "2-bahnig   24 x 12 LabelWriter"},
    {1569, "1-bahnig   57 x 32 LabelWriter"},
    {1570, "1-bahnig   51 x 19 LabelWriter"},
    {1571, "1-bahnig   89 x 41 LabelWriter"},
    // Additional fields missing at list printing
    {1880, "Es wurden keine Zusatzfelder definiert\n->General, Generelle Einstellungen"},
    // Print formats, index 0..11 (NBR_DF)
    {1969, "DIN A4"},
    {1970, "DIN A5 (alle)"},
    {1971, "Office (SUCCES)"},
    {1972, "Standard (SUCCES)"},
    {1973, "Senior (SUCCES)"},
    {1974, "WT (tempus)"},
    {1975, "Junior (SUCCES)"},
    {1976, "DIN A7 (cgd)"},
    {1977, "Mini (SUCCES)"},
    {1978, "Personal (Filofax)"},
    {1979, "Löhn Methode"},
    {1980, "Pocket (Filofax)"},
    // Reorganisation progress window title
    {2166, "Reorganisationsmodul"},
    // Toolbar tooltips
    {2315, "Rechner des Desktops (Taste F8)"},
    {2317, "Adressfenster aufrufen (Taste F4)"},
    {2318, "alphabetische Adressliste aufrufen (Taste Alt/F5)"},
    {2319, "Adressverwaltung beenden (und alle offenen Dialoge schließen)"},
    {2320, "Zeitzonen anzeigen"},
    {2321, "Adresse suchen"},
    {2322, "Adresse neu anlegen oder ändern"},
    {2323, "Personen zu einer Adresse neu anlegen oder ändern"},
    {2324, "Adressetiketten drucken"},
    {2325, "Adressen drucken"},
    // Export targets, index 0..8 (kind letter = 64 + index)
    {2927, "Ami Pro für Windows"},
    {2928, "MS Word und WinWord"},
    {2929, "Word Perfect"},
    {2930, "IBM Text4"},
    {2931, "Textmaker"},
    {2932, "StarWriter"},
    {2933, "ASCII Textdatei"},
    {2934, "dBase III Format"},
    {2935, "Adressaufkleber"},
    {2946, "Keine Adressen vorhanden"},
    // Register lists of the address list print, index 0..16 (NBR_REGISTER)
    {3040, "Broelemann 12-teilig  AB CD EF GH IJK LM NO PQ RS StT UV WXYZ "},
    {3041, "cgd-Planer 8-teilig  ABC DEF GHI JKL MNO PQR STU VWXYZ "},
    {3042, "cgd-Planer 12-teilig  AB CD EF GH IJ KL MN OP QR ST UV WXYZ "},
    {3043, "COLLEGE-TIMING 13-teilig AB CD EF GH IJ KL MN OP QR ST UV WX YZ "},
    {3044, "HelfRecht 13-teilig  AB CD EF GH IJ KL MN OP QR ST UV WX YZ"},
    {3045, "Primo-Dater 21-teilig  A B C D E F G H I JK L M N O PQ R S T UV WX YZ"},
    {3046, "SUCCES 12-teilig  AB CD EF GH IJ KL MN OPQ RS TU VW  XYZ"},
    {3047, "SUCCES 24-teilig   A B CD E F G H IJ K L M N O PQ R S Sch St T U V W XY Z"},
    {3048, "tempus.   12-teilig  AB CD EF GH IJK LM NO PQR S TU VW XYZ"},
    {3049, "tempus.   13-teilig  AB CD EF GH IJ KL MN OP QR S TU VW XYZ"},
    {3050, "tempus.   21-teilig  A B CD E F G H IJ K L M N O P QR S Sch T UV W XYZ"},
    {3051, "tempus.   24-teilig  A B C D E F G H I J K L M N O P Q R S Sch T U VW XYZ"},
    {3052, "Time/system 12-teilig  AB CD EF GH IJK LM NO PQR SSCH TU VW  X YZ"},
    {3053, "Time/system 16-teilig  AB CD EF GH I JK LM NO P QR S SCH TU VW X YZ"},
    {3054, "Time/system 27-teilig  A B C D E F G H I J K L M N O P Q R S SCH T U V W X Y Z"},
    {3055, "zeit&plan management 12-teilig  AB CD EF GH IJK LM NO PQR S TU VW XYZ"},
    {3067, "Kein Register (Seiten immer füllen)"},
    // A dialog could not be created
    {3080, "Keine Ressourcen mehr!"},
    {3081, "Bitte schließen Sie nicht benötigte Fenster"},
    {3082, "und versuchen Sie es noch einmal."},
    // Printing
    {3126, "Fehler beim Erzeugen der Druckerschrift !"},
    {3151, "Drucken wurde abgebrochen"},
    {3640, "Etikettendatei nicht gefunden!"},
    {3641, "Anzahl der Adressaufkleber muß größer 0 sein!"},
    {3642, "Drucken wurde abgebrochen."},
    {3654, "Etikettenformat ist größer als das Ausdruckformat!"},
};

constexpr Entry kToolkit[] = {
    // Browse list
    {105, "Der Indexschlüssel dieser Liste hat einen Typ, nach dem die Liste nicht blättern kann!"},
    {106, "Datenbank-Hinweis"},
    // Index progress window and wait window, second line
    {108, "Bitte warten..."},
    // Dialog class: developer checks of a template
    {207, "Doppelte Control-ID im Dialog! Erste freie ID: "},
    {208, "Hinweis für den Entwickler"},
    {209, "Diese Control-ID kommt im Dialog doppelt vor: "},
    {212, "Dialogvorlage nicht gefunden: "},
    // Table class: open failures, file name filled in
    {213, "Die Datenbank %s existiert nicht!"},
    {214, "Die Datenbank %s kann momentan nicht geöffnet werden!\r\nNoch einmal versuchen?"},
    {216, "Die Datei %s ist keine dBase Indexdatei!"},
    {217, "Die Datei %s läßt sich nicht öffnen!\r\nMöglicherweise wird sie von einem anderem Programm "
          "benutzt, oder sie existiert nicht."},
    {218, "Die Indexdatei %s ist fehlerhaft oder paßt nicht zur Datenbank!"},
    // Dialog class: a control listed as hidden does not exist
    {222, "Verstecktes Steuerelement fehlt: "},
    // DDE server: start (shown after the service, topic or item name)
    {771, "konnte nicht als DDE-Dienst angelegt werden!"},
    {772, "konnte nicht als DDE-Thema angelegt werden!"},
    {773, "konnte nicht als DDE-Element angelegt werden!"},
    // DDE server: end
    {781, "String-Handle des Dienstnamens konnte nicht freigegeben werden!"},
    {782, "String-Handle des Themas konnte nicht freigegeben werden!"},
    {783, "String-Handle des Elements konnte nicht freigegeben werden!"},
    {791, "Der DDE-Dienst konnte nicht angemeldet werden!"},
    {792, "Der DDE-Dienst konnte nicht abgemeldet werden!"},
    {794, "Die DDE-Verbindungen konnten nicht getrennt werden!"},
    {795, "Die DDE-Verwaltung konnte nicht beendet werden!"},
    // DDE errors 0x4000 ... 0x4011 in code order
    {1024, "Zeitüberschreitung bei der Bestätigung einer Advise-Anforderung."},
    {1025, "Die DDE-Anwendung ist beschäftigt."},
    {1026, "Zeitüberschreitung bei der Bestätigung einer Datenanforderung."},
    {1027, "Die DDE-Verwaltung wurde nicht initialisiert."},
    {1028, "Unzulässige Verwendung der DDE-Verwaltung."},
    {1029, "Zeitüberschreitung bei der Bestätigung eines Ausführungsbefehls."},
    {1030, "Ungültiger Parameter bei einem DDE-Aufruf."},
    {1031, "Zu wenig Speicher: der DDE-Partner kommt mit der Verarbeitung nicht nach."},
    {1032, "Speicherfehler bei der DDE-Verarbeitung."},
    {1033, "Die DDE-Transaktion wurde nicht ausgeführt."},
    {1034, "Es konnte keine DDE-Verbindung aufgebaut werden."},
    {1035, "Zeitüberschreitung bei der Bestätigung einer Datenübergabe."},
    {1036, "Eine DDE-Nachricht konnte nicht gesendet werden."},
    {1037, "Unzulässiger erneuter Aufruf während einer laufenden DDE-Transaktion."},
    {1038, "Der DDE-Partner wurde unerwartet beendet."},
    {1039, "Interner Fehler der DDE-Verwaltung."},
    {1040, "Zeitüberschreitung bei der Bestätigung einer Advise-Abmeldung."},
    {1041, "Ungültige Kennung einer DDE-Transaktion."},
};

template <std::size_t N>
constexpr bool strictlyAscending(const Entry (&table)[N]) {
    for (std::size_t i = 1; i < N; ++i)
        if (table[i - 1].id >= table[i].id) return false;
    return true;
}
static_assert(strictlyAscending(kProgram), "program texts must be sorted by id, each id once");
static_assert(strictlyAscending(kToolkit), "toolkit texts must be sorted by id, each id once");

template <std::size_t N>
const char* lookup(const Entry (&table)[N], int id) {
    const Entry* end = table + N;
    const Entry* it =
        std::lower_bound(table, end, id, [](const Entry& e, int key) { return e.id < key; });
    return (it != end && it->id == id) ? it->text : nullptr;
}

}  // namespace

const char* programText(int id) { return lookup(kProgram, id); }

const char* toolkitText(int id) { return lookup(kToolkit, id); }

std::string T2(int id, int n) {
    const char* text = programText(id);
    if (!text) return {};
    std::string out(text);
    if (n > 0) out.append(static_cast<std::size_t>(n), ' ');
    return out;
}

std::string T3(int id, int n) {
    const char* text = programText(id);
    if (!text) return {};
    std::string out = utf8ToOem(text);
    if (n > 0) out.append(static_cast<std::size_t>(n), ' ');
    const std::size_t first = out.find_first_not_of(' ');
    out.erase(0, first == std::string::npos ? out.size() : first);
    return out;
}

std::string _T2(int id) {
    const char* text = toolkitText(id);
    return text ? std::string(text) : std::string();
}

}  // namespace vd
