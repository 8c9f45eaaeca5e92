/*
 * Picks the rows of a screen that a terminal can show. A terminal one step too short gives up a
 * blank last row first, then a blank first row, and failing both the last row unless the cursor is
 * on it.
 */
#include "services/screen_view.h"

namespace qf {

bool rowIsBlank(const Screen& screen, int row) {
  for (int c = 1; c <= kColumns; ++c) {
    const Cell& cell = screen.at(c, row);
    bool blankGlyph = cell.code == ' ' || cell.code == 0x00 || cell.code == 0xFF;
    // A space on a coloured background still shows, so its row counts as filled.
    if (!blankGlyph || cell.background != 0) return false;
  }
  return true;
}

ScreenView chooseView(const Screen& screen, int terminalRows, int terminalColumns) {
  ScreenView view;
  if (terminalColumns < kColumns || terminalRows < kMinimumRows) return view;
  view.fits = true;
  if (terminalRows >= kRows) return view;
  view.rows = kMinimumRows;
  if (rowIsBlank(screen, kRows)) view.firstRow = 1;
  else if (rowIsBlank(screen, 1)) view.firstRow = 2;
  else view.firstRow = screen.cursorRow == kRows ? 2 : 1;
  view.cursorShown =
      screen.cursorRow >= view.firstRow && screen.cursorRow < view.firstRow + view.rows;
  return view;
}

}  // namespace qf
