#pragma once
// The shared font descriptions: AFONT, the font the print layouts start from, and A_FONT, the
// font of text drawn into the main window (face "System" = the dialog font).
#include <string>

namespace vd {

// A font description as the 14 values of the old font structure, in field order.
struct FontDesc {
    int height = 0;  // negative: character height in pixels; 0 = none
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charSet = 0;
    int outPrecision = 0;
    int clipPrecision = 0;
    int quality = 0;
    int pitchAndFamily = 0;
    std::string faceName;
    bool operator==(const FontDesc&) const = default;
};

FontDesc& AFONT();
FontDesc& A_FONT();

// FONTRESET: AFONT back to Arial, height -13, weight 400, output precision 4, clip precision 2,
// quality 1, pitch and family 33.
void FONTRESET();

// The start's fonts: A_FONT as a copy of AFONT without height and with the face "System", then
// FONTRESET.
void createFonts();

}  // namespace vd
