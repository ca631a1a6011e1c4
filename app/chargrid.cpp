/*
 * Computes the character grid and keeps it in the globals. gridAtStart sets first values from the
 * font, gridOnResize replaces them from the client size, and statusLineRect reads whatever is
 * current.
 */
#include "app/chargrid.h"

#include <algorithm>
#include <cmath>

#include "app/globals.h"

namespace vd {

void gridAtStart(bool maximised, int screenWidth, int clientWidth, int avgCharWidth,
                 int charHeight) {
    Globals& g = G();
    g.TEXT_WEITE = maximised ? screenWidth / 80.0
                             : std::max(clientWidth / 80.0, double(avgCharWidth + 1));
    g.ZLH = charHeight + 1;
    g.DX = 1.25 * g.TEXT_WEITE;
    g.TEXTM = charHeight + 2;
}

void gridRows(int clientHeight) {
    Globals& g = G();
    // A client height of 479 gives 446 / 22.3 = 20, so ZLH becomes 19.
    g.TEXTM = (clientHeight - 33) / 22.3;
    g.ZLH = g.TEXTM - 1;
}

void gridOnResize(int clientWidth, int clientHeight, bool minimised) {
    // The last usable grid is kept while the window is minimised.
    if (minimised) return;
    Globals& g = G();
    g.TEXT_WEITE = clientWidth / 80.0;
    g.DX = 1.25 * g.TEXT_WEITE;
    if (g.STARTSCHUSS) gridRows(clientHeight);
}

GridRect statusLineRect() {
    const Globals& g = G();
    GridRect r;
    r.left = int(22 * g.TEXT_WEITE);
    r.right = int(78 * g.TEXT_WEITE);
    r.top = int(21 * g.TEXTM + 20);
    r.bottom = int(21 * g.TEXTM + g.ZLH + 21);
    return r;
}

int hoeheSchrift(int textHeightPx, double dpiY) {
    if (dpiY <= 0) return 0;
    // 16 pixels at 96 dpi are 12 points, which gives 17.
    return int(std::lround(textHeightPx / (dpiY / 72.0))) + 5;
}

}  // namespace vd
