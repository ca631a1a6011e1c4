/*
 * Keeps the two shared font descriptions and sets their start values.
 */
#include "app/fonts.h"

namespace vd {

FontDesc& AFONT() {
    static FontDesc f;
    return f;
}

FontDesc& A_FONT() {
    static FontDesc f;
    return f;
}

void FONTRESET() {
    FontDesc f;
    f.height = -13;
    f.weight = 400;
    f.outPrecision = 4;
    f.clipPrecision = 2;
    f.quality = 1;
    f.pitchAndFamily = 33;
    f.faceName = "Arial";
    AFONT() = f;
}

void createFonts() {
    AFONT() = FontDesc{};
    // Copied before FONTRESET, so A_FONT starts from the plain defaults and not from the Arial
    // values.
    A_FONT() = AFONT();
    A_FONT().height = 0;
    A_FONT().faceName = "System";
    FONTRESET();
}

}  // namespace vd
