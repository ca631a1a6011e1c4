#pragma once
// The label list (work table "LABEL" + KRZ + ".DBF" of prepared addresses) and the data of one
// address handed to the label print: storing copies, emptying, counting, and turning a label's
// values into the lines of its address block. Texts are UTF-8; the table holds code page 850.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "print/address_block.h"

namespace vd::db {
class Table;
}

namespace vd::lbl {

// One address as the address windows hand it over: number text, FIRMA, SP2, PLZ, PLZ2, ORT,
// STRASSE, POSTFACH, LAND, contact NAME1, contact ABTEILUNG1, contact SEX, address ANREDE,
// contact INFOKZ1.
using SingleAddress = std::array<std::string, 14>;

// The label list of a data directory (the file as it exists, whatever the case of its name).
std::string labelListPath(const std::string& dataDir, const std::string& krz);
// The list of the program's data directory (DEFPFAD, KRZ).
std::string labelListPath();

// Creates the table when the file does not exist.
void MAKE_LABELS(const std::string& path);

struct ListResult {
    bool ok = false;
    uint32_t count = 0;    // records in the list afterwards
    std::string message;   // German: the note for the user, or why nothing changed
};

// Stores `copies` records of one address (a new list is emptied first). The list is taken
// exclusively for the moment of the change; another workstation's use gives a message.
ListResult EDSPEICH(const SingleAddress& a, int copies, bool newList, const std::string& path);
// Empties the list (the file stays). A missing file is an empty list.
ListResult clearLabelList(const std::string& path);
// Records in the list; nullopt when the file does not exist.
std::optional<uint32_t> labelListCount(const std::string& path);
// "Es sind keine Adressen für" / "Es sind n Adressen für", the line break, "Etikettendruck
// vorbereitet.".
std::string labelListText(uint32_t count, const std::string& lineBreak = "\n");

// The block input of a label; onlyMain drops the contact person's values.
BlockInput blockInput(const SingleAddress& a, bool onlyMain);
// The same from the current record of the list table (number text in *number when given).
BlockInput blockInput(const db::Table& list, bool onlyMain, std::string* number = nullptr);
// Lines 1-8 of the address block of a label (LADRUCK with the country table).
std::vector<std::string> labelLines(const BlockInput& in);

// The print data of the current address and contact person (KUN2, PART2); nullopt when KUN2 is
// not found.
std::optional<SingleAddress> currentPrintAddress();

// "Adressen drucken" for one address: the address windows call this; the label windows install
// the dialog behind it (nothing happens without windows).
std::function<void(const SingleAddress&)>& addressPrintOpener();
inline void openAddressPrint(const SingleAddress& a) {
    if (addressPrintOpener()) addressPrintOpener()(a);
}

}  // namespace vd::lbl
