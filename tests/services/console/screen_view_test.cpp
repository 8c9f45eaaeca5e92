/*
 * Screens with text on chosen rows check which part of the 25 rows chooseView picks for a terminal
 * of a given size, and whether the cursor lies within it. The other tests cover the size limit,
 * the wrapping of the notice for a terminal below it, and what rowIsBlank counts as blank, which
 * decides the row that 24-row terminals lose.
 */
#include "services/console/screen_view.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

// One x in column 1 is enough to make a row count as not blank; rows not listed stay as a new
// Screen has them.
Screen withText(std::initializer_list<int> rows, int cursorRow) {
  Screen s;
  for (int r : rows) s.at(1, r).code = 'x';
  s.cursorRow = cursorRow;
  return s;
}

TEST(ScreenView, TwentyFourRowsLeaveOutABlankEdgeRow) {
  struct Case {
    const char* what;
    Screen screen;
    int terminalRows;
    // With 24 rows, 1 shows rows 1 to 24 and 2 shows rows 2 to 25. A blank edge row is dropped
    // even if the cursor is on it; with text on both edges the cursor decides, and only row 25
    // moves the view down.
    int firstRow;
    bool cursorShown;
  } cases[] = {
      {"a drive prompt: row 25 blank", withText({1, 3, 4}, 4), 24, 1, true},
      {"a record screen: cursor on blank row 25", withText({1, 23, 24}, 25), 24, 1, false},
      {"the file list: row 1 blank", withText({2, 6, 24, 25}, 25), 24, 2, true},
      {"no blank edge, cursor above row 25", withText({1, 25}, 3), 24, 1, true},
      {"no blank edge, cursor on row 25", withText({1, 25}, 25), 24, 2, true},
      {"no blank edge, cursor on row 1 of the lower view", withText({1, 25}, 1), 24, 1, true},
      {"25 rows show everything", withText({1, 25}, 25), 25, 1, true},
      {"more rows show everything", withText({1, 25}, 25), 50, 1, true},
  };
  for (const Case& c : cases) {
    ScreenView v = chooseView(c.screen, c.terminalRows, 80);
    EXPECT_TRUE(v.fits) << c.what;
    EXPECT_EQ(v.firstRow, c.firstRow) << c.what;
    EXPECT_EQ(v.rows, c.terminalRows >= 25 ? 25 : 24) << c.what;
    EXPECT_EQ(v.cursorShown, c.cursorShown) << c.what;
  }
}

TEST(ScreenView, SmallerThan80By24ShowsTheNotice) {
  Screen s;
  // Falling short in either direction is enough, and 80 by 24 itself still fits.
  for (auto [rows, columns] : {std::pair{23, 80}, {25, 79}, {20, 60}})
    EXPECT_FALSE(chooseView(s, rows, columns).fits) << rows << " x " << columns;
  EXPECT_TRUE(chooseView(s, 24, 80).fits);
}

TEST(ScreenView, TheNoticeWrapsBetweenWordsAtItsWidth) {
  using Lines = std::vector<std::string>;
  struct Case {
    int rows, columns;
    // The notice for 55 columns is exactly 55 characters long and stays on one line; at 54 the
    // whole size moves down. Sizes break inside only when wider than the line, as "80 x 24" is at
    // 6 columns, where long words are cut too. The number of rows does not limit the lines.
    Lines lines;
  } cases[] = {
      {20, 60, {"Please enlarge the terminal to 80 x 24 (it is 60 x 20)."}},
      {24, 55, {"Please enlarge the terminal to 80 x 24 (it is 55 x 24)."}},
      {24, 54, {"Please enlarge the terminal to 80 x 24 (it is", "54 x 24)."}},
      {30, 40, {"Please enlarge the terminal to 80 x 24", "(it is 40 x 30)."}},
      {10, 20, {"Please enlarge the", "terminal to 80 x 24", "(it is 20 x 10)."}},
      {2, 21, {"Please enlarge the", "terminal to 80 x 24", "(it is 21 x 2)."}},
      {5, 8, {"Please", "enlarge", "the", "terminal", "to", "80 x 24", "(it is", "8 x 5)."}},
      {5, 6, {"Please", "enlarg", "e the", "termin", "al to", "80", "x 24", "(it is", "6", "x 5)."}},
  };
  for (const Case& c : cases) EXPECT_EQ(enlargeNotice(c.rows, c.columns), c.lines) << c.columns;
}

TEST(ScreenView, ABlankRowIsSpacesOnBlack) {
  Screen s;
  EXPECT_TRUE(rowIsBlank(s, 25));
  s.at(80, 25).background = 1;
  EXPECT_FALSE(rowIsBlank(s, 25)) << "a coloured space shows";
  // Back to black first, so the next check depends on the character code alone.
  s.at(80, 25).background = 0;
  s.at(3, 25).code = 0xFF;
  EXPECT_TRUE(rowIsBlank(s, 25)) << "0xFF shows as a space";
}

}  // namespace
}  // namespace qf
