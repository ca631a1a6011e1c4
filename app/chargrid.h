#pragma once
// The main window's character grid: 80 columns over the client width and rows of about a
// 22nd of the client height. Text drawn into the main window (the status line) is placed on
// it. The values live in the globals TEXT_WEITE, TEXTM, ZLH and DX.
namespace vd {

// The first grid, from the main window's text metrics when it has just been created: the
// column width is the screen width / 80 when the window starts maximised, else the larger of
// client width / 80 and the average character width + 1; rows from the character height.
void gridAtStart(bool maximised, int screenWidth, int clientWidth, int avgCharWidth,
                 int charHeight);

// Row height from the client height: TEXTM = (height - 33) / 22.3, ZLH = TEXTM - 1.
void gridRows(int clientHeight);

// A size change of the main window: nothing while minimised; the columns always, the rows
// only once the start is complete (STARTSCHUSS).
void gridOnResize(int clientWidth, int clientHeight, bool minimised);

// A rectangle in client pixels (right and bottom exclusive).
struct GridRect {
    int left, top, right, bottom;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// The status line: columns 22 to 78, rows from 21 x TEXTM + 20 to 21 x TEXTM + ZLH + 21.
GridRect statusLineRect();

// NHOEHESCHRIFT from the measured height of "X" in the dialog font (pixels) and the vertical
// resolution: height / (dpi / 72) + 5, rounded to whole points. 0 for an unknown resolution.
int hoeheSchrift(int textHeightPx, double dpiY);

}  // namespace vd
