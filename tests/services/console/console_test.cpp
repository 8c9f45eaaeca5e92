/*
 * Tests the console, an 80 by 25 text screen in memory with cursor, colours, key reading and line
 * input. A scripted terminal supplies the keys and records what it is shown. Writes change
 * console.screen, which the tests read directly, with columns and rows counted from 1. A pending
 * stop ends the program with status 255 from within a write or key read, and stopOf hands that end
 * back for comparison.
 */
#include "services/console/console.h"

#include <gtest/gtest.h>

#include "services/program_end.h"
#include "support/scripted_terminal.h"
#include "support/stop_of.h"

namespace qf {
namespace {

struct ConsoleTest : ::testing::Test {
  test::ScriptedTerminal term;
  Console console{term};
  std::string row(int r) const { return test::rowText(console.screen, r); }
};

TEST_F(ConsoleTest, WritingPastColumn80WrapsToNextRow) {
  console.moveCursor(79, 3);
  console.write("abc");
  EXPECT_EQ(console.screen.at(79, 3).code, 'a');
  EXPECT_EQ(console.screen.at(80, 3).code, 'b');
  EXPECT_EQ(console.screen.at(1, 4).code, 'c');
  EXPECT_EQ(console.screen.cursorColumn, 2);
  EXPECT_EQ(console.screen.cursorRow, 4);
}

TEST_F(ConsoleTest, LineFeedBelowRow25ScrollsWithBlankRowInCurrentColours) {
  console.moveCursor(1, 1);
  console.write("top");
  console.moveCursor(1, 25);
  console.write("bottom");
  // Set after both texts are written, so the yellow on row 25 comes from the blank row that the
  // scroll brings in.
  console.setForeground(kColorYellow);
  console.writeLine();
  EXPECT_EQ(row(24), "bottom");
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(console.screen.at(1, 25).foreground, kColorYellow);
  EXPECT_NE(row(1), "top");
  EXPECT_EQ(console.screen.cursorRow, 25);
}

// Filling the last cell wraps at once instead of waiting for another character, so the x ends up
// on row 24.
TEST_F(ConsoleTest, WritingTheLastCellScrolls) {
  console.moveCursor(80, 25);
  console.write("x");
  EXPECT_EQ(console.screen.at(80, 24).code, 'x');
  EXPECT_EQ(console.screen.cursorColumn, 1);
  EXPECT_EQ(console.screen.cursorRow, 25);
}

TEST_F(ConsoleTest, ControlCodesRingOrMoveAndTakeNoCell) {
  console.moveCursor(1, 2);
  // Two backspaces bring the cursor from column 3 to 1, where c replaces a and b stays. That
  // leaves column 2, so the next three backspaces run into the left edge.
  console.write("ab\b\bc");  // backspace stops at column 1 and erases nothing
  EXPECT_EQ(row(2), "cb");
  console.write("\b\b\b");
  EXPECT_EQ(console.screen.cursorColumn, 1);
  console.write("\a");
  EXPECT_EQ(term.bells, 1);
  EXPECT_EQ(row(2), "cb") << "the bell takes no cell";
  console.moveCursor(5, 2);
  console.write("\n");
  EXPECT_EQ(console.screen.cursorRow, 3);
  EXPECT_EQ(console.screen.cursorColumn, 5);
  console.write("\r");
  EXPECT_EQ(console.screen.cursorColumn, 1);
  console.write("\x1a");
  EXPECT_EQ(console.screen.at(1, 3).code, 26) << "other codes are glyphs";
}

// Width is a minimum: 6 characters in 28 get 22 blanks in front and leave the cursor in column 29,
// while 6 in a width of 3 are written whole.
TEST_F(ConsoleTest, WidthPadsOnTheLeftAndCutsNothing) {
  console.write("DATE: ", 28);
  EXPECT_EQ(row(1), std::string(22, ' ') + "DATE:");
  EXPECT_EQ(console.screen.cursorColumn, 29);
  console.moveCursor(1, 2);
  console.write("abcdef", 3);
  EXPECT_EQ(row(2), "abcdef");
}

TEST_F(ConsoleTest, MoveCursorIgnoresZeroAndOffScreen) {
  console.moveCursor(10, 10);
  // One coordinate out of range voids the whole move; the valid one is not applied either.
  for (auto [c, r] : {std::pair{0, 5}, {5, 0}, {81, 5}, {5, 26}}) {
    console.moveCursor(c, r);
    EXPECT_EQ(console.screen.cursorColumn, 10);
    EXPECT_EQ(console.screen.cursorRow, 10);
  }
}

TEST_F(ConsoleTest, ClearToLineEndKeepsCursor) {
  console.write("abcdef");
  console.moveCursor(3, 1);
  console.clearToLineEnd();
  EXPECT_EQ(row(1), "ab");
  EXPECT_EQ(console.screen.cursorColumn, 3);
}

TEST_F(ConsoleTest, NumbersArePlainSignedDecimal) {
  console.write(0LL);
  console.write(" ");
  console.write(-12LL);
  console.write(" ");
  console.write(40000LL);
  EXPECT_EQ(row(1), "0 -12 40000");
}

TEST_F(ConsoleTest, ReadKeyGivesZeroThenScanCode) {
  term.keys = {test::ScriptedTerminal::extended(kScanUp), 'a'};
  EXPECT_EQ(console.readKey(), 0);
  EXPECT_EQ(console.readKey(), kScanUp);
  EXPECT_EQ(console.readKey(), 'a');
}

// readAnyKey drops the scan code of an extended key. Code 27 matters because an ordinary 27 is
// Esc, which makes readLine throw away what was typed.
TEST_F(ConsoleTest, AnyKeyReadTakesAnExtendedKeyWhole) {
  term.keys = {test::ScriptedTerminal::extended(27), 'a', test::ScriptedTerminal::extended(kScanUp), 'b'};
  EXPECT_EQ(console.readAnyKey(), 0) << "Alt-]";
  EXPECT_EQ(console.readKey(), 'a') << "its scan code, 27, is not left for the next read";
  EXPECT_EQ(console.readAnyKey(), 0);
  EXPECT_EQ(console.readAnyKey(), 'b');
}

TEST_F(ConsoleTest, ReadLineEditsAndCuts) {
  // max cuts the result, not the typing: C:\D is echoed whole but returns C:. Backspace (8) takes
  // off the last character and does nothing on an empty line, Esc (27) drops the line, and
  // extended keys and the codes 1 and 9 leave no trace.
  struct Case {
    std::vector<int> keys;
    int max;
    std::string result;
    std::string echo;
  } cases[] = {
      {{'b', 13}, 2, "b", "b"},
      {{'C', ':', '\\', 'D', 13}, 2, "C:", "C:\\D"},
      {{'a', 'b', 8, 'c', 13}, 2, "ac", "ac"},
      {{'a', 'b', 27, 'z', 13}, 2, "z", "z"},
      {{8, 8, 'q', 13}, 2, "q", "q"},
      {{test::ScriptedTerminal::extended(kScanLeft), 1, 9, 'x', 13}, 2, "x", "x"},
      {{13}, 2, "", ""},
  };
  for (const Case& c : cases) {
    test::ScriptedTerminal t;
    Console con(t);
    t.keys.assign(c.keys.begin(), c.keys.end());
    con.moveCursor(10, 4);
    EXPECT_EQ(con.readLine(c.max), c.result);
    EXPECT_EQ(test::rowText(con.screen, 4), c.echo.empty() ? "" : std::string(9, ' ') + c.echo)
        << c.result;
    EXPECT_EQ(con.screen.cursorColumn, 1);
    EXPECT_EQ(con.screen.cursorRow, 5);
  }
}

// Even with a limit of 200 the line stops growing at 126. The other 4 keys are dropped, and Enter
// still ends the input.
TEST_F(ConsoleTest, ReadLineTakesAtMost126Characters) {
  term.type(std::string(130, 'k'));
  term.keys.push_back(13);
  EXPECT_EQ(console.readLine(200).size(), 126u);
}

// readKey returns the 0 and leaves the scan code pending; readLine discards it, so the line starts
// with a.
TEST_F(ConsoleTest, ReadLineIgnoresScanCodeLeftPending) {
  term.keys = {test::ScriptedTerminal::extended(kScanDown), 'a', 13};
  EXPECT_EQ(console.readKey(), 0);
  EXPECT_EQ(console.readLine(2), "a");
}

TEST_F(ConsoleTest, CtrlBreakAtKeyReadEndsWith255AndShowsCaretC) {
  term.keys = {'a', test::ScriptedTerminal::kCtrlBreak, 'b'};
  console.write("x");
  EXPECT_EQ(console.readKey(), 'a');
  EXPECT_EQ(test::stopOf([&] { console.readKey(); }).status, 255);
  EXPECT_EQ(test::rowText(term.shown, 1), "x^C");
  EXPECT_TRUE(term.breakShown) << "as the screen of a stop, for the terminal to keep in sight";
  EXPECT_TRUE(term.keys.empty()) << "pending keys are discarded";
}

TEST_F(ConsoleTest, CtrlBreakIsNoticedAfterAWrite) {
  // Raised before the write, yet the text comes out first: the stop is taken afterwards, and ^C
  // follows at the cursor.
  term.stop = true;
  EXPECT_EQ(test::stopOf([&] { console.write("shown"); }).status, 255);
  EXPECT_EQ(test::rowText(term.shown, 1), "shown^C");
  EXPECT_TRUE(term.breakShown);
}

TEST_F(ConsoleTest, PauseShowsTheScreenFirst) {
  console.write("now");
  console.pause(500);
  ASSERT_EQ(term.pauses, std::vector<int>{500});
  EXPECT_EQ(test::rowText(term.pauseScreens[0], 1), "now");
}

}  // namespace
}  // namespace qf
