#pragma once
// Masked edit field logic (QW_MASKED) without any window: the picture, the input buffer in
// picture form, key input -> new text / caret / refusal, date correction and check, number
// editing with separators. The widget in ui/gui/maskedit.h only forwards keys and shows text().
// All texts are UTF-8; positions are characters (not bytes).
#include <string>
#include <string_view>

#include "util/date.h"

namespace vd::ui {

enum class MaskKind { Text, Date, Number, Logical, Unmanaged };

enum class MaskKey { Backspace, Delete, Home, End, Left, Right, Enter, Insert, Escape };

// What a key or operation did; the window shows the text and acts on the flags.
struct MaskOutcome {
    bool changed = false;       // the text changed: report EN_CHANGE, mark modified
    bool refused = false;       // input refused (silently)
    bool enter = false;         // Enter in a text/date/logical field: run the enter function
    bool cancel = false;        // Esc: IDCANCEL to the dialog
    std::string errorText;      // a date check failure: show box "Fehler" with this text
};

// Picture preparation: "URL"/"EMAIL" -> e-mail flag and free text; unsupported "@" functions
// (B C K R S X Z, parentheses, digits) removed from the first word. removedFunctions tells
// whether the developer note belongs into the error log.
struct PreparedPicture {
    std::string picture;
    bool email = false;
    bool removedFunctions = false;
    bool thousandsComma = true;  // "," thousands and "." decimals unless the picture begins "@E"
};
PreparedPicture preparePicture(std::string_view picture);

// A text formatted with a text picture, position by position (literals of the picture win).
std::string XTRANSFORM(std::string_view value, std::string_view picture);

// The developer note written to the error log for unsupported picture functions.
extern const char* const kPictureFunctionNote;

// The number of a text: thousands separators removed, the decimal separator read as a point.
double VAL2(std::string_view text, char thousands = '.', char decimal = ',');

// A number formatted with a numeric template ("999,999.99" with ',' thousands / '.' decimals
// positions), using the given separators; a result that does not fit gives all "*".
std::string formatNumber(double value, std::string_view numTemplate, char thousands,
                         char decimal);

// Double click: the word under the caret (up to the next blank; double quotes become single
// quotes) and what to open for it ("" = nothing).
struct WordTarget {
    int from = 0, to = 0;   // selection of the word
    std::string word;
    std::string url;        // "mailto:..." / "http://..." / the word itself / ""
};
WordTarget wordAt(std::string_view text, int caret);

class MaskEdit {
public:
    MaskEdit();

    // Attach with a value; the value's type decides the kind.
    void initText(std::string_view value, std::string_view picture);
    void initDate(Date value);
    void initNumber(double value, std::string_view picture);
    void initLogical();  // value " ", picture "L"
    void initUnmanaged(int width);

    MaskKind kind() const { return kind_; }
    bool isEmail() const { return email_; }
    int width() const { return width_; }
    const std::string& picture() const { return picture_; }
    bool pictureFunctionsRemoved() const { return removedFunctions_; }
    void setAllowed(std::string_view chars);
    void setReadOnly(bool ro) { readOnly_ = ro; }
    bool readOnly() const { return readOnly_; }

    // What the control shows, the caret and the selection (from <= to).
    std::string text() const;
    int caret() const { return caret_; }
    int selFrom() const { return selFrom_; }
    int selTo() const { return selTo_; }
    bool hasSelection() const { return selFrom_ != selTo_; }
    void setCaret(int pos);
    void setSelection(int from, int to);  // caret at `to`

    // Input.
    MaskOutcome typeChar(char32_t c);
    MaskOutcome typeText(std::string_view utf8);  // each character as typed
    MaskOutcome key(MaskKey k);
    MaskOutcome paste(std::string_view utf8);
    MaskOutcome cut();  // removes the selection (the window puts it on the clipboard first)
    MaskOutcome undo(); // swaps text and selection with the undo state

    // Text written by the program (step "text set into the control"): returns true when the
    // corrected text differs from the one given.
    bool setText(std::string_view utf8);

    // Focus changes.
    void focusIn();
    MaskOutcome focusOut();
    // A click into a writable, incomplete date field puts the caret at the start.
    void clicked(int pos);

    // Values.
    std::string value() const;  // text fields: the buffer (width characters)
    Date date() const;          // date fields: CTOD of the text (empty when invalid)
    double number() const;      // number fields
    char thousandsSep() const { return thousands_; }
    char decimalSep() const { return decimal_; }
    std::string str2(double v) const;  // plain number text with the field's decimal separator

    // Date check of the buffer; "" when valid or empty, else the error text, which names the
    // date and what is wrong with it. The text is never changed by the check.
    std::string checkDate();
    std::string dateError() const;

private:
    struct State {
        std::u32string buf;
        int caret = 0, selFrom = 0, selTo = 0;
    };
    State save() const { return {buf_, caret_, selFrom_, selTo_}; }
    void restore(const State& s);
    void pushUndo();

    bool isLiteral(int pos) const;
    bool acceptAt(int pos, char32_t& c) const;
    int nextEditable(int pos) const;
    int prevEditable(int pos) const;
    void deleteRange(int from, int to);
    void deleteAt(int pos);
    void insertAt(int pos, char32_t c);
    std::u32string emptyBuffer() const;
    std::u32string formatWithPicture(const std::u32string& s) const;

    MaskOutcome typeText1(char32_t c);
    MaskOutcome typeDate(char32_t c);
    MaskOutcome typeNumber(char32_t c);
    MaskOutcome keyNumber(MaskKey k);
    void fixTime();
    void correctDate(const std::u32string& previous);
    bool setNumberRaw(const std::u32string& raw, int digitsBeforeCaret);
    int numberIntSlots() const;
    int numberDecimals() const;

    MaskKind kind_ = MaskKind::Text;
    std::string picture_;
    std::u32string tmpl_;       // template per position (text/date) or numeric template
    std::u32string allowed_;
    bool email_ = false;
    bool upperAll_ = false;
    bool removedFunctions_ = false;
    bool readOnly_ = false;
    int width_ = 0;
    char thousands_ = ',';
    char decimal_ = '.';
    std::u32string buf_;        // text/date/logical: width characters; number: the shown text
    int caret_ = 0, selFrom_ = 0, selTo_ = 0;
    State undo_;
    bool hasUndo_ = false;
};

}  // namespace vd::ui
