#include "services/console/frame_painter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "services/console/escaped_text.h"

namespace qf {
namespace {

// Descriptions as terminfo has them (sgr0 shortened), one of each kind the
// painter tells apart. xterm-256color: erases in the current background,
// defers the wrap.
TerminalCapabilities xtermLike() {
  TerminalCapabilities caps;
  caps.cursorAddress = "\033[%i%p1%d;%p2%dH";
  caps.columnAddress = "\033[%i%p1%dG";
  caps.rowAddress = "\033[%i%p1%dd";
  caps.cursorRight = "\033[%p1%dC";
  caps.cursorHome = "\033[H";
  caps.carriageReturn = std::string(1, '\r');
  caps.cursorDown = "\n";
  caps.cursorLeft = std::string(1, '\b');
  caps.clearScreen = "\033[H\033[2J";
  caps.clearToLineEnd = "\033[K";
  caps.plain = "\033[m";
  caps.bold = "\033[1m";
  caps.reverse = "\033[7m";
  caps.foreground = "\033[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  caps.background = "\033[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
  caps.defaultColors = "\033[39;49m";
  caps.cursorHidden = "\033[?25l";
  caps.cursorNormal = "\033[?25h";
  caps.enterScreen = "\033[?1049h";
  caps.leaveScreen = "\033[?1049l";
  caps.marginsOff = "\033[?7l";
  caps.marginsOn = "\033[?7h";
  caps.insertCharacters = "\033[%p1%d@";
  caps.bell = "\007";
  caps.autoMargins = caps.wrapDeferred = caps.eraseWithBackground = true;
  caps.colors = 256;
  setUtf8Glyphs(caps);
  prepareCapabilities(caps);
  return caps;
}

// A description made from another, changed.
TerminalCapabilities changed(TerminalCapabilities caps, const std::function<void(TerminalCapabilities&)>& change) {
  change(caps);
  prepareCapabilities(caps);
  return caps;
}

// xterm: the same with 8 colours.
TerminalCapabilities xterm8Like() {
  return changed(xtermLike(), [](TerminalCapabilities& caps) {
    caps.foreground = "\033[3%p1%dm";
    caps.background = "\033[4%p1%dm";
    caps.colors = 8;
  });
}

// tmux-256color: the same, but a clear or an erase leaves the terminal's
// own background, and the margins stay on.
TerminalCapabilities tmuxLike() {
  return changed(xtermLike(), [](TerminalCapabilities& caps) {
    caps.eraseWithBackground = false;
    caps.marginsOff = caps.marginsOn = "";
  });
}

// vt100: xterm's moves and margins, with padding in its strings, but no
// colours, no alternate screen, no row or column moves, no way to hide the
// cursor or insert.
TerminalCapabilities vt100Like() {
  return changed(xtermLike(), [](TerminalCapabilities& caps) {
    caps.cursorAddress += "$<5>";
    caps.clearScreen = "\033[H\033[J$<50>";
    caps.clearToLineEnd += "$<3>";
    caps.plain = "\033[m\017$<2>";
    caps.foreground = caps.background = caps.defaultColors = caps.columnAddress = caps.rowAddress = "";
    caps.cursorHidden = caps.cursorNormal = caps.enterScreen = caps.leaveScreen = caps.insertCharacters = "";
    caps.colors = 0;
    caps.eraseWithBackground = false;
  });
}

// ansi: xterm's 8 colours, but no alternate screen, no way to hide the
// cursor, and it wraps at once at the last column, with no way to turn
// its margins off.
TerminalCapabilities ansiLike() {
  return changed(xterm8Like(), [](TerminalCapabilities& caps) {
    caps.cursorLeft = "\033[D";
    caps.clearScreen = "\033[H\033[J";
    caps.plain = "\033[0;10m";
    caps.cursorHidden = caps.cursorNormal = caps.enterScreen = caps.leaveScreen = "";
    caps.marginsOff = caps.marginsOn = "";
    caps.wrapDeferred = caps.eraseWithBackground = false;
  });
}

// Placed text: column and row from 1, in a foreground colour.
struct Text {
  int column, row;
  std::string text;
  std::uint8_t foreground = 7;
};

// A model of light grey blanks on black with texts on it, the cursor at
// the start of row 25 unless told.
Screen model(std::initializer_list<Text> texts, int cursorColumn = 1, int cursorRow = 25) {
  Screen s;
  for (const Text& t : texts)
    for (std::size_t i = 0; i < t.text.size(); ++i)
      s.at(t.column + static_cast<int>(i), t.row) = Cell{static_cast<std::uint8_t>(t.text[i]), t.foreground, 0};
  s.cursorColumn = cursorColumn;
  s.cursorRow = cursorRow;
  return s;
}

std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

struct Row {
  const char* what;
  TerminalCapabilities caps;
  std::optional<Screen> before;  // painted first; none: the terminal just taken
  Screen after;
  std::string bytes;
  int height = 25, width = 80;
  bool padded = false;  // the line may need the padding the description asks for
};

TEST(FramePainter, SendsWhatTheTerminalDoesNotShowYet) {
  Screen blank = model({});
  // Every row of blanks after a clear that leaves the terminal's own colours.
  std::string everyBlank;
  for (int r = 1; r <= 25; ++r) everyBlank += (r > 1 ? "\033[" + std::to_string(r) + ";1H" : "") + spaces(80);
  const Row rows[] = {
      {"bce: the blanks' colours set before the clear, nothing more for them", xtermLike(), std::nullopt,
       model({{1, 1, "Hi"}}, 3, 1), "\033[m\033[37m\033[40m\033[H\033[2JHi\033[?25h"},
      {"no bce: every blank sent", tmuxLike(), std::nullopt, blank,
       "\033[m\033[39;49m\033[H\033[2J\033[37m\033[40m" + everyBlank + "\033[25;1H\033[?25h"},
      {"no colours: a cleared cell is a blank on black; bright is bold; no padding", vt100Like(), std::nullopt,
       model({{1, 1, "A", 14}, {2, 1, "B"}}, 3, 1), "\033[m\017\033[H\033[J\033[1mA\033[m\017B"},
      {"8 colours: bright is bold", xterm8Like(), model({{1, 1, "AB"}}, 3, 1),
       model({{1, 1, "A"}, {2, 1, "B", 14}}, 3, 1), "\b\033[1m\033[33mB"},
      {"8 colours: back from bright to grey is every attribute off, then the colours", xterm8Like(),
       model({{1, 1, "A", 14}}, 2, 1), model({{1, 1, "A", 14}, {2, 1, "B"}}, 3, 1), "\033[m\033[37m\033[40mB"},
      {"a changed cell: the shortest move, one cell", tmuxLike(), model({{1, 1, "Hi"}}, 3, 1),
       model({{1, 1, "Ho"}}, 3, 1), "\bo"},
      {"the same model: nothing", xtermLike(), model({{1, 1, "Hi"}}), model({{1, 1, "Hi"}}), ""},
      {"next row's start: a line feed and a carriage return", xtermLike(), model({{1, 1, "A"}}, 2, 1),
       model({{1, 1, "A"}, {1, 2, "B"}}, 2, 2), "\n\rB"},
      {"unchanged cells between two changes are written again, fewer bytes than a move", xtermLike(),
       model({{1, 3, "abcdef"}}), model({{1, 3, "Xbcdef"}, {5, 3, "Y"}}),
       "\033[3dXbcdY\033[25d\r"},
      {"a run goes on over a few cells that look right already, a blank of another foreground among them",
       tmuxLike(), model({{1, 3, "ab"}, {3, 3, " ", 14}, {4, 3, "cd"}}), model({{1, 3, "XY ZW"}}),
       "\033[3dXY ZW\033[25d\r"},
      {"bce: blanks to the row's end erased", xtermLike(), model({{1, 2, "ABCDEFGH"}}), model({{1, 2, "A"}}),
       "\033[2;2H\033[K\033[25d\r"},
      {"no bce: blanks to the row's end written", tmuxLike(), model({{1, 2, "ABCDEFGH"}}), model({{1, 2, "A"}}),
       "\033[2;2H" + spaces(7) + "\033[25d\r"},
      {"the cell under the cursor takes its own colour, blank as it is", xtermLike(), blank,
       [] {
         Screen s = model({}, 5, 3);
         s.at(5, 3).foreground = 14;
         return s;
       }(),
       "\033[3;5H\033[93m \b"},
      {"the corner of a terminal that defers the wrap: written", tmuxLike(), blank, model({{80, 25, "Z"}}, 1, 1),
       "\033[79CZ\033[H"},
      {"the corner where the margins turn off",
       changed(xtermLike(), [](TerminalCapabilities& caps) { caps.wrapDeferred = false; }), blank,
       model({{80, 25, "Z"}}, 1, 1), "\033[79C\033[?7lZ\033[?7h\033[H"},
      {"the corner by insertion: written a column early, pushed into place", ansiLike(), blank,
       model({{79, 25, "Y"}, {80, 25, "Z"}}, 1, 1), "\033[78CZ\033[D\033[1@Y\033[H"},
      {"the corner by insert mode", changed(ansiLike(), [](TerminalCapabilities& caps) {
         caps.insertCharacters = "";
         caps.insertModeOn = "\033[4h";
         caps.insertModeOff = "\033[4l";
       }), blank, model({{80, 25, "Z"}}, 1, 1), "\033[78CZ\033[D\033[4h \033[4l\033[H"},
      {"the corner left out where nothing keeps it from scrolling",
       changed(ansiLike(), [](TerminalCapabilities& caps) { caps.insertCharacters = ""; }), blank,
       model({{80, 25, "Z"}}, 1, 1), "\033[H"},
      {"24 rows: the blank row 25 left out", xtermLike(), std::nullopt, model({{1, 24, "end"}}, 1, 1),
       "\033[m\033[37m\033[40m\033[H\033[2J\033[24dend\033[H\033[?25h", 24},
      {"too small: the notice, in the terminal's own colours, no cursor", xtermLike(), std::nullopt, blank,
       "\033[m\033[39;49m\033[H\033[2J\033[?25lPlease enlarge the terminal to 80 x 24 (it is 60 x 20).", 20, 60},
      {"a line that may need padding: a string sent padded in its place among the rest", vt100Like(),
       model({{1, 1, "A"}}, 2, 1), model({{1, 1, "AB"}, {1, 3, "C"}}, 2, 3), "B\033[3;1HC", 25, 80, true},
  };
  for (const Row& row : rows) {
    Frame frame;
    auto moves = std::make_unique<PainterMoves>();
    PaintOutput out;
    out.padded = row.padded;
    if (row.before) paintScreen(row.caps, frame, *moves, *row.before, row.height, row.width, false, out);
    out.bytes.clear();
    paintScreen(row.caps, frame, *moves, row.after, row.height, row.width, false, out);
    EXPECT_EQ(escapedForTerminal(out.bytes), escapedForTerminal(row.bytes)) << row.what;
  }
}

TEST(FramePainter, AFullPaintClearsAndSendsOnlyWhatDiffersFromTheClearedScreen) {
  Screen screen = model({{1, 1, "Hi"}}, 3, 1);
  Frame frame;
  auto moves = std::make_unique<PainterMoves>();
  const TerminalCapabilities caps = xtermLike();
  PaintOutput out;
  paintScreen(caps, frame, *moves, screen, 25, 80, false, out);
  out.bytes.clear();
  paintScreen(caps, frame, *moves, screen, 25, 80, true, out);
  EXPECT_EQ(escapedForTerminal(out.bytes), escapedForTerminal("\033[m\033[37m\033[40m\033[H\033[2JHi"));
}

TEST(FramePainter, MovesKeptFromEarlierPaintsSendWhatMovesMadeAfreshSend) {
  // Cells changed over and over in a corner of the screen, the cursor left
  // here and there: the same cells are reached from the row above, the
  // same row and others, from their left and their right. Each paint is
  // the one the painter makes with no move's string kept yet.
  const TerminalCapabilities caps = xtermLike();
  Frame frame;
  auto moves = std::make_unique<PainterMoves>();
  Screen screen = model({});
  std::mt19937 random(7);
  for (int step = 0; step < 300; ++step) {
    for (int n = 0; n < 3; ++n)
      screen.at(1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 4)).code = "ab "[random() % 3];
    screen.cursorColumn = 1 + static_cast<int>(random() % 12);
    screen.cursorRow = 1 + static_cast<int>(random() % 5);
    auto none = std::make_unique<PainterMoves>();
    Frame expectedFrame = frame;
    PaintOutput out, expected;
    paintScreen(caps, frame, *moves, screen, 25, 80, false, out);
    paintScreen(caps, expectedFrame, *none, screen, 25, 80, false, expected);
    ASSERT_EQ(escapedForTerminal(out.bytes), escapedForTerminal(expected.bytes)) << "paint " << step;
  }
}

TEST(FramePainter, TheLeaveGivesTheShellAClearLine) {
  struct Case {
    const char* what;
    TerminalCapabilities caps;
    bool echoBreak;
    std::string bytes;
    int height = 25;
    Screen screen = model({{1, 1, "x"}}, 1, 1);
  } cases[] = {
      {"an alternate screen, after a stop: \"^C\" again on the main one", xtermLike(), true,
       "\033[m\033[39;49m\033[25d\033[K\033[?25h\033[?1049l\r^C\r\n"},
      {"none: the model's \"^C\" is already there", vt100Like(), true, "\033[m\017\033[25;1H\033[K\r"},
      {"none, 24 rows: the model's \"^C\" on the bottom row is kept, the shell's line below it", vt100Like(), true,
       "\033[m\017\r\r\n\r", 24, model({{1, 24, "^C"}}, 1, 25)},
      {"none, 24 rows, no stop: the bottom row cleared", vt100Like(), false, "\033[m\017\r\033[K\r", 24,
       model({{1, 24, "^C"}}, 1, 25)},
  };
  for (const Case& c : cases) {
    Frame frame;
    auto moves = std::make_unique<PainterMoves>();
    PaintOutput out;
    paintScreen(c.caps, frame, *moves, c.screen, c.height, 80, false, out);
    out.bytes.clear();
    paintLeave(c.caps, frame, *moves, c.height, c.echoBreak, out);
    EXPECT_EQ(escapedForTerminal(out.bytes), escapedForTerminal(c.bytes)) << c.what;
  }
}

TEST(FramePainter, TheCrashSequenceLeavesOnTheLastRowOfTheSizeGiven) {
  EXPECT_EQ(escapedForTerminal(crashLeaveSequence(xtermLike(), 40)),
            escapedForTerminal("\033[m\033[39;49m\033[40;1H\033[K\033[?25h\033[?1049l\r"));
  EXPECT_EQ(escapedForTerminal(crashLeaveSequence(vt100Like(), 24)),
            escapedForTerminal("\033[m\017\033[24;1H\033[K\r"))
      << "no padding: the handler writes it as it stands";
}

}  // namespace
}  // namespace qf
