#pragma once
// The address edit window's state, kept for the life of the program (it survives closing and
// reopening the window), and its form as data: the window shows what fill() returns and passes
// the typed texts to save(). Control ids are the window's.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "address/address.h"

namespace vd::addr {

// The form's contents as the window shows them.
struct FormData {
    std::string title;
    std::map<int, std::string> texts;  // control id -> text (UTF-8)
    std::map<int, int> limits;         // control id -> input limit
    std::map<int, bool> enabled;       // buttons 107, 140, 114, 190, 136
    int categoryIndex = 25;            // 0 = "A" ... 24 = "Y", 25 = "?"
    std::string countryName;           // selected in combo 101
    bool closeDuplicate = false;       // close an open duplicate warning first
    int templateNo = 1;                // ADREDI_n of the country shown
};

// The input an untouched form gives (what the window's readInput returns after applyForm).
AddressInput inputOf(const FormData& f);

class AddressEditState {
public:
    uint32_t current = 0;       // 0 = a new address is typed
    std::string number;         // the window's address number (6 characters) or ""
    std::string country;        // remembered country (UTF-8)
    char muster = ' ';
    int p2z = 0;
    bool newMode = false;
    bool changed = false;
    std::string searchText;
    std::vector<std::string> countries;  // combo list, loaded once
    bool comboLeft = false;
    int posX = 0, posY = 0;               // last screen position (left above 0 = known)
    // The record as the form last loaded or saved it: the base of the comparison at save time,
    // and what the form as shown would store (a field still equal to it is one the user left
    // alone, even where the form shapes a stored value differently).
    db::RecordImage image;
    db::FieldTexts shown;

    // TTKAEN with reset: record 0, flags off, texts and country forgotten.
    void reset();
    // Closing with "&Beenden" (not by the time-out): forget country, pattern, record, new mode.
    void forgetOnClose();
    // TTKAEN steps 3-6: loads the country list, positions on KUN2 and returns the template.
    int open();
    // ADRMASKFUELL.
    FormData fill(bool closeDuplicate, bool fromLast = false);

    // Country combo left and another control got the focus. rebuild: the window is built again
    // with open() (typed texts carried over); otherwise phonePreset (when not empty) goes into
    // 120 and 121.
    struct CountryChange {
        bool changed = false;
        bool rebuild = false;
        std::string phonePreset;
    };
    CountryChange changeCountry(const std::string& comboText);

    // "&<<" / "&>>" and the incremental search; rebuild true when the country needs another
    // template (then open() and fill() follow), else fill() with the close option.
    struct Move {
        bool moved = false;
        bool rebuild = false;
    };
    Move step(bool forward);
    Move search(const std::string& text);

    // "S&peichern" (resumeAfter 0) and "Nicht doppelt" (the candidate's record).
    // A Conflict result lists the fields changed here and elsewhere; the window asks and calls
    // again with the answers.
    SaveResult save(const AddressInput& in, uint32_t resumeAfter = 0, const Resolutions* answers = nullptr);
    // Another workstation changed or deleted the shown address since the form loaded it.
    bool changedElsewhere();
    db::StoredState storedState();
    // "&Neu" and "L&etzte". With the changed flag set, "&Neu" first saves the typed input
    // (duplicate check included; its outcome goes to *outcome) and continues whatever it was.
    FormData newAddress(const AddressInput* typed = nullptr, SaveResult* outcome = nullptr);
    FormData lastAddress();
    // DOADRLOESCHEN for the current record. *rebuild: the address shown now needs another
    // template (open() and fill() follow).
    DeleteResult remove(const NoteWindowQuery& noteOpen, bool* rebuild = nullptr);
    // "&Aufrufen" of the duplicate warning: the candidate becomes the current record, its
    // country the remembered one; the typed input is dropped. Pattern and second-postcode
    // length stay, so an open window keeps its template.
    void callUp(uint32_t record);

private:
    Move follow(uint32_t record);
};

}  // namespace vd::addr
