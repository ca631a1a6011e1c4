#pragma once
// Contact persons of an address: the state of the contact window (shown address and contact),
// navigation among an address's contact persons and between addresses, saving with the
// duplicate-name refusal, deleting with the repair of the address's count, and the data that
// fills the window. Texts in and out are UTF-8; the tables hold code page 850.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/recmerge.h"
#include "util/date.h"

namespace vd {

// What the contact window shows.
struct ContactView {
    uint32_t addressRecno = 0;  // record of the shown address (0 = none / past the end)
    uint32_t contactRecno = 0;  // record of the shown contact person (0 = a new one)
    std::string addressNumber;  // 6-character right-aligned text
    // The contact record as the form last loaded or saved it (the base of the save's comparison).
    db::RecordImage image;
};

// Controls of the contact window.
namespace contactctl {
constexpr int Summary = 101, Birthday = 102, Name = 115, Vorname = 116, Funktion = 117,
              Bereich = 118, Abteilung = 119, TelPriv = 120, Fax = 121, Remark = 122, Sex = 124,
              Search = 125, Count = 129, Email = 131, TelGesch = 140, Handy = 141, Language = 150,
              Close = 113;
}

// Combo entries: sex (124) and correspondence language (150).
const std::vector<std::string>& sexEntries();       // "männlich", "weiblich", "Ressource", "     ?"
const std::vector<std::string>& languageEntries();  // "Deutsch", "Englisch", "Französisch"
int sexIndex(const std::string& sex);                // 0..3
int languageIndex(const std::string& infokz1);      // 0..2

// Fields of a contact person as the window shows and reads them.
struct ContactFields {
    std::string name, vorname, funktion, abteilung, bereich;
    std::string telPriv, telGesch, handy, fax, email;
    std::string remark;        // multi-line: BEMERK11, CR LF, BEMERK12
    std::string sexEntry;      // selected entry of 124
    std::string languageEntry; // selected entry of 150
    Date gebtag;
};

// Everything the window puts into its controls.
struct ContactForm {
    std::string title;    // "Ansprechpartner zu" + blank + number ("" without contact)
    std::string summary;  // address summary, lines ending in CR LF
    int count = 0;        // ANZANSPR
    bool withContact = false;
    ContactFields fields;
    int sexSelection = 0;
    int languageSelection = 0;
    db::RecordImage image;  // withContact: the contact record as loaded (the window keeps it)
};

// The remark wrapped at 50 characters: first and second line; further lines are dropped.
std::pair<std::string, std::string> wrapRemark(const std::string& text, size_t width = 50);

// The window opens only when the address table has an address: "" then, else the German text
// to show ("Keine Adressen gefunden!").
std::string contactWindowRefusal();
// Text shown when the window closes because its address was deleted.
inline constexpr const char* kAddressDeletedText = "Adresse wurde gelöscht!";

// Opening the window: the address KUN2 (else the first), the contact PART2 when it belongs to
// it, else the one named by Optionen/PartName, else its first. Sets KUN2 and PART2.
ContactView openContactView();
// The form for the view; writes Optionen/PartName when withContact.
ContactForm fillContactForm(const ContactView& view, bool withContact = true);

// Navigation; each sets KUN2 / PART2 as the window does on activation.
// False when the text gives no sort key (nothing changes).
bool searchAddress(ContactView& view, const std::string& text);
void previousAddress(ContactView& view);
void nextAddress(ContactView& view);
void previousContact(ContactView& view);
void nextContact(ContactView& view);
void newContact(ContactView& view);
void followAddress(ContactView& view);  // to KUN2 with its first contact person
// The shown address was deleted (its number is now 999999): the window closes with this text.
bool shownAddressDeleted(const ContactView& view);

// Outcome of a save or delete.
struct ContactResult {
    enum Kind { Saved, Refused, LockFailed, Nothing, Conflict } kind = Nothing;
    std::string message;  // German text to show ("" = none)
    int ticks = 0;        // display time of the message
    int control = 0;      // control that gets the focus
    uint32_t recno = 0;   // the saved contact record
    int count = -1;       // the address's new ANZANSPR (-1 = unchanged)
    std::vector<db::FieldQuestion> questions;  // Conflict: fields changed here and elsewhere
    bool othersKept = false;  // Saved: another workstation's changes stayed (the form is refilled)
};

// A shown contact person is saved against view.image: only the fields this user changed are
// written; fields changed here and elsewhere come back as Conflict (answered ones in
// `answers`); one deleted or reused meanwhile is refused.
ContactResult saveContact(ContactView& view, const ContactFields& fields, const db::Resolutions* answers = nullptr);
// The stored contact person differs from view.image (changed or deleted elsewhere).
bool contactChangedElsewhere(const ContactView& view);
db::StoredState contactState(const ContactView& view);
// With a contact shown: marks it deleted (the focus then goes to control 113) and sets the address's count to the remaining contacts.
// With none shown: repairs a count that is not 0 for an address without contact records.
ContactResult deleteContact(ContactView& view);
// Title of the delete confirmation: number, blank, name, blank, first name.
std::string deleteConfirmTitle(const ContactView& view);

// Contact records of an address in name order.
std::vector<uint32_t> contactsOf(const std::string& addressNumber);

}  // namespace vd
