// Which part of the 80 x 25 model a terminal of a given size shows.
//
// A terminal of 25 rows or more shows the whole model at its top left. One
// of 24 rows shows 24 of the model's rows, leaving out a blank edge row:
// row 25 when it is blank, else row 1 when it is blank, else row 25 (row 1
// when the cursor stands on row 25). Every screen of the program has such a
// blank edge row at every wait, so nothing it asks the user to see is left
// out. A terminal smaller than 80 x 24 shows a notice instead of the model.
#pragma once

#include <string>
#include <vector>

#include "services/console/terminal.h"

namespace qf {

constexpr int kMinimumRows = kRows - 1;

struct ScreenView {
  bool fits = false;      // false: show the notice, not the model
  int firstRow = 1;       // the model row on the terminal's top row
  int rows = kRows;       // how many model rows are shown
  bool cursorShown = true;
};

ScreenView chooseView(const Screen& screen, int terminalRows, int terminalColumns);

// The notice a terminal too small for the model shows instead of it,
// "Please enlarge the terminal to 80 x 24 (it is 60 x 20).", in lines of
// at most terminalColumns, broken between words. A size ("80 x 24",
// "60 x 20).") stays on one line; only a word longer than a whole line
// (below 20 columns) is cut.
std::vector<std::string> enlargeNotice(int terminalRows, int terminalColumns);

// A row that shows nothing: spaces (or the blank glyphs) on black.
bool rowIsBlank(const Screen& screen, int row);

}  // namespace qf
