// Installation data of a new data directory: the postal rules of the common countries and the
// industry categories. Texts are UTF-8 here; the tables receive code page 850.
#include "data/catalog.h"

namespace vd::db {

// How the patterns come out (T = town in capitals, P = postcode):
//   "1": P VPO T / country line      (continental Europe: "69234 WIESLOCH", "1010 WIEN")
//   "4": T VPO P / country line      (North America, Australia, Japan: "NEW YORK NY 10001")
//   "7": T / P VLP country           (British Isles: the postcode on its own line after the town)
//   "0": T / country line            (no postcodes)
// The spacing texts are stored one character wide, so a blank is exactly one blank.
const std::vector<Country>& countries() {
    static const std::vector<Country> list = {
        // name, LANDKZ, LANDKZ2, MUSTER, P1A, P1Z, P2A, P2Z, VORWAHL, VPO, VP1P2, VLP
        {"Deutschland", "", "D", '1', 'N', 5, 'N', 5, "", " ", " / ", " "},
        {"Österreich", "ÖSTERREICH", "A", '1', 'N', 4, ' ', 0, "0043", " ", " / ", " "},
        {"Schweiz", "SCHWEIZ", "CH", '1', 'N', 4, ' ', 0, "0041", " ", " / ", " "},
        {"Frankreich", "FRANKREICH", "F", '1', 'N', 5, ' ', 0, "0033", " ", " / ", " "},
        {"Niederlande", "NIEDERLANDE", "NL", '1', 'A', 7, ' ', 0, "0031", " ", " / ", " "},
        {"Belgien", "BELGIEN", "B", '1', 'N', 4, ' ', 0, "0032", " ", " / ", " "},
        {"Luxemburg", "LUXEMBURG", "L", '1', 'N', 4, ' ', 0, "00352", " ", " / ", " "},
        {"Dänemark", "DÄNEMARK", "DK", '1', 'N', 4, ' ', 0, "0045", " ", " / ", " "},
        {"Polen", "POLEN", "PL", '1', 'A', 6, ' ', 0, "0048", " ", " / ", " "},
        {"Tschechien", "TSCHECHIEN", "CZ", '1', 'A', 6, ' ', 0, "00420", " ", " / ", " "},
        {"Italien", "ITALIEN", "I", '1', 'N', 5, ' ', 0, "0039", " ", " / ", " "},
        {"Spanien", "SPANIEN", "E", '1', 'N', 5, ' ', 0, "0034", " ", " / ", " "},
        {"Portugal", "PORTUGAL", "P", '1', 'A', 8, ' ', 0, "00351", " ", " / ", " "},
        {"Großbritannien", "GROSSBRITANNIEN", "GB", '7', 'A', 8, ' ', 0, "0044", " ", " / ", " "},
        {"Irland", "IRLAND", "IRL", '7', 'A', 8, ' ', 0, "00353", " ", " / ", " "},
        {"Schweden", "SCHWEDEN", "S", '1', 'A', 6, ' ', 0, "0046", " ", " / ", " "},
        {"Norwegen", "NORWEGEN", "N", '1', 'N', 4, ' ', 0, "0047", " ", " / ", " "},
        {"Finnland", "FINNLAND", "FIN", '1', 'N', 5, ' ', 0, "00358", " ", " / ", " "},
        {"Ungarn", "UNGARN", "H", '1', 'N', 4, ' ', 0, "0036", " ", " / ", " "},
        {"Griechenland", "GRIECHENLAND", "GR", '1', 'A', 6, ' ', 0, "0030", " ", " / ", " "},
        {"Liechtenstein", "LIECHTENSTEIN", "FL", '1', 'N', 4, ' ', 0, "00423", " ", " / ", " "},
        {"Slowakei", "SLOWAKEI", "SK", '1', 'A', 6, ' ', 0, "00421", " ", " / ", " "},
        {"Slowenien", "SLOWENIEN", "SLO", '1', 'N', 4, ' ', 0, "00386", " ", " / ", " "},
        {"Kroatien", "KROATIEN", "HR", '1', 'N', 5, ' ', 0, "00385", " ", " / ", " "},
        {"Rumänien", "RUMÄNIEN", "RO", '1', 'N', 6, ' ', 0, "0040", " ", " / ", " "},
        {"Türkei", "TÜRKEI", "TR", '1', 'N', 5, ' ', 0, "0090", " ", " / ", " "},
        {"Island", "ISLAND", "IS", '1', 'N', 3, ' ', 0, "00354", " ", " / ", " "},
        {"USA", "USA", "USA", '4', 'N', 5, ' ', 0, "001", " ", " / ", " "},
        {"Kanada", "KANADA", "CDN", '4', 'A', 7, ' ', 0, "001", " ", " / ", " "},
        {"Australien", "AUSTRALIEN", "AUS", '4', 'N', 4, ' ', 0, "0061", " ", " / ", " "},
        {"Neuseeland", "NEUSEELAND", "NZ", '4', 'N', 4, ' ', 0, "0064", " ", " / ", " "},
        {"Japan", "JAPAN", "J", '4', 'A', 8, ' ', 0, "0081", " ", " / ", " "},
        {"Hongkong", "HONGKONG", "HK", '0', ' ', 0, ' ', 0, "00852", " ", " / ", " "},
    };
    return list;
}

const std::vector<std::string>& categoryNames() {
    static const std::vector<std::string> list = {
        "Handel",           // A
        "Handwerk",         // B
        "Industrie",        // C
        "Dienstleistung",   // D
        "Baugewerbe",       // E
        "Gastronomie",      // F
        "Hotellerie",       // G
        "Gesundheitswesen", // H
        "Bildung",          // I
        "Behörden",         // J
        "Vereine",          // K
        "Banken",           // L
        "Versicherungen",   // M
        "Verkehr/Logistik", // N
        "Medien",           // O
        "IT/Software",      // P
        "Energie",          // Q
        "Landwirtschaft",   // R
        "Immobilien",       // S
        "Rechtsberatung",   // T
        "Steuerberatung",   // U
        "Werbung",          // V
        "Privatkunden",     // W
        "Lieferanten",      // X
        "Interessenten",    // Y
        "Sonstige",         // ?
    };
    return list;
}

std::vector<std::string> categoryCaptions() {
    std::vector<std::string> out;
    const auto& names = categoryNames();
    for (size_t i = 0; i < names.size(); ++i)
        out.push_back(std::string(1, i < 25 ? char('A' + i) : '?') + " - " + names[i]);
    return out;
}

}  // namespace vd::db
