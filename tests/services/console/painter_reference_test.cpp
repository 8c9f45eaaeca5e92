// The painter against its rules written plainly (support/plain_painter.h):
// the same bytes and the same frame after every paint, over random
// screens on the terminal types the replay drives, at seven sizes with
// resizes between, the screen given back and taken again, on a line that
// needs no padding and on one that may; and one cell reached from each
// kind of place a move starts from.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "services/console/escaped_text.h"
#include "services/console/frame_painter.h"
#include "support/plain_painter.h"

namespace qf {
namespace {

const char* const kTypes[] = {"xterm-256color", "xterm",  "screen-256color", "tmux-256color",
                              "linux",          "vt100",  "vt220",           "ansi",
                              "rxvt-unicode-256color", "putty-256color"};

struct Size {
  int height, width;
};
// The model's size, a row short (24 of its rows shown), larger, wider by
// one, and two too small for it.
const Size kSizes[] = {{25, 80}, {24, 80}, {30, 100}, {26, 81}, {50, 132}, {20, 60}, {25, 79}};

// A screen changed as the program's screens change: texts in a colour,
// boxes filled, rows and their ends blanked, single cells; box-drawing
// glyphs (more than a byte in UTF-8) among the letters.
void change(Screen& screen, std::mt19937& random) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  static const std::uint8_t kCodes[] = {'a', 'b', 'Q', '1', ' ', ' ', ' ', '.', 0xB3, 0xC4, 0xDA, 0xDB, 0x10, 0xFE};
  auto code = [&] { return kCodes[pick(sizeof kCodes)]; };
  auto fg = [&] { return static_cast<std::uint8_t>(pick(4) == 0 ? pick(16) : 7); };
  auto bg = [&] { return static_cast<std::uint8_t>(pick(3) == 0 ? pick(8) : 0); };
  for (int n = 1 + pick(4); n > 0; --n) {
    const int row = 1 + pick(kRows), column = 1 + pick(kColumns);
    switch (pick(7)) {
      case 0: {  // a text
        const std::uint8_t f = fg(), b = bg();
        for (int c = column, end = std::min(kColumns, column + pick(30)); c <= end; ++c)
          screen.at(c, row) = Cell{code(), f, b};
        break;
      }
      case 1: {  // a box
        const std::uint8_t f = fg(), b = bg();
        const int bottom = std::min(kRows, row + pick(8)), right = std::min(kColumns, column + pick(40));
        for (int r = row; r <= bottom; ++r)
          for (int c = column; c <= right; ++c) screen.at(c, r) = Cell{pick(5) == 0 ? code() : std::uint8_t{' '}, f, b};
        break;
      }
      case 2: {  // a row's end blanked
        const std::uint8_t f = fg(), b = bg();
        for (int c = column; c <= kColumns; ++c) screen.at(c, row) = Cell{' ', f, b};
        break;
      }
      case 3: {  // a line of one glyph, a box's edge, at or near the row's end, blanks around it
        const Cell line{pick(2) == 0 ? std::uint8_t{0xC4} : code(), fg(), bg()};
        const int end = pick(2) == 0 ? kColumns - pick(3) : std::min(kColumns, column + pick(40));
        const int start = std::min(column, end);
        for (int c = start; c <= end; ++c) screen.at(c, row) = line;
        if (pick(2) == 0)
          for (int c = std::max(1, start - 6); c <= kColumns; c = c + 1 == start ? end + 1 : c + 1)
            screen.at(c, row) = Cell{' ', 7, line.background};
        break;
      }
      case 4:  // a row blanked
        for (int c = 1; c <= kColumns; ++c) screen.at(c, row) = Cell{};
        break;
      default:
        screen.at(column, row) = Cell{code(), fg(), bg()};
    }
  }
  screen.cursorRow = 1 + pick(kRows);
  screen.cursorColumn = 1 + pick(kColumns);
}

// Where two frames disagree, what; "" where they agree.
std::string frameDifference(const Frame& a, const Frame& b) {
  std::ostringstream why;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      if (std::memcmp(&a.cells[r][c], &b.cells[r][c], sizeof(Cell)) != 0) {
        why << "cell " << r << "," << c;
        return why.str();
      }
  if (a.cursorRow != b.cursorRow || a.cursorColumn != b.cursorColumn) return "the cursor";
  if (!(a.pen == b.pen) || a.penKnown != b.penKnown) return "the pen";
  if (a.cursorVisible != b.cursorVisible || a.cleared != b.cleared || a.noticeShown != b.noticeShown ||
      std::memcmp(&a.clearedAs, &b.clearedAs, sizeof(Cell)) != 0)
    return "what is known";
  return "";
}

// Paints steps random screens with the painter and the reference (made
// wrong by fault) side by side; the first paint where their bytes or
// frames differ, with what differs; "" where none does.
std::string firstDifference(const TerminalCapabilities& caps, bool padded, unsigned seed, int steps,
                            test::PlainFault fault = {}) {
  std::mt19937 random(seed);
  Screen screen;
  Frame frame, plainFrame;
  auto moves = std::make_unique<PainterMoves>();
  Size size = kSizes[0];
  bool full = false;
  for (int step = 0; step < steps; ++step) {
    PaintOutput out, plain;
    out.padded = plain.padded = padded;
    const unsigned what = random() % 100;
    if (what < 6) {  // a resize
      size = kSizes[random() % std::size(kSizes)];
      full = true;
    } else if (what < 9) {  // the screen given back and taken again, as around a stop
      const bool echoBreak = random() % 2 == 0;
      paintLeave(caps, frame, *moves, size.height, echoBreak, out);
      paintEnter(caps, frame, out);
      test::plainPaintLeave(caps, plainFrame, size.height, echoBreak, plain);
      test::plainPaintEnter(caps, plainFrame, plain);
      full = true;
    } else if (what < 95) {
      change(screen, random);
    }
    paintScreen(caps, frame, *moves, screen, size.height, size.width, full, out);
    test::plainPaintScreen(caps, plainFrame, screen, size.height, size.width, full, plain, fault);
    full = false;
    std::string why;
    if (out.bytes != plain.bytes) {
      std::size_t at = 0;
      while (at < out.bytes.size() && at < plain.bytes.size() && out.bytes[at] == plain.bytes[at]) ++at;
      const std::size_t from = at > 24 ? at - 24 : 0;
      why = "the bytes from " + std::to_string(from) + ":\n  " + escapedForTerminal(out.bytes.substr(from, 64)) +
            "\nagainst\n  " + escapedForTerminal(plain.bytes.substr(from, 64));
    }
    else
      why = frameDifference(frame, plainFrame);
    if (!why.empty())
      return "paint " + std::to_string(step) + " at " + std::to_string(size.width) + " x " +
             std::to_string(size.height) + ": " + why;
  }
  return "";
}

TEST(PainterReference, ThePainterSendsTheBytesOfItsPlainRules) {
  int described = 0;
  for (const char* type : kTypes) {
    TerminalCapabilities caps;
    if (!test::describeTerminal(type, caps)) continue;
    ++described;
    for (bool padded : {false, true})
      EXPECT_EQ(firstDifference(caps, padded, 11, 1500), "") << type << (padded ? ", padded" : "");
  }
  if (described == 0) GTEST_SKIP() << "no terminfo entry for any of the types (ncurses-term)";
}

TEST(PainterReference, TheComparisonFindsACellSentWrong) {
  // The reference made to take one cell as shown whatever the frame holds
  // there: the comparison tells it from the painter on every type.
  for (const char* type : kTypes) {
    TerminalCapabilities caps;
    if (!test::describeTerminal(type, caps)) continue;
    EXPECT_NE(firstDifference(caps, false, 11, 400, test::PlainFault{3, 12}), "") << type;
  }
}

TEST(PainterReference, ACellIsReachedAsThePlainRulesReachItFromEachKindOfPlace) {
  // One cell reached over and over from each kind of place a move starts
  // from: to its left and right at each distance a move's choice turns on
  // (one to the right for cub1, any to the left for cuf), on its row, the
  // one above and others, and from nowhere known; each way again after one
  // other and after two, the moves' strings kept from the paints before.
  // Each time the painter sends what the plain rules do.
  struct From {
    int row, column;
  };
  const int row = 6, column = 40;
  // The ways in two orders: those of a row side by side, and those at
  // one distance side by side.
  const int aboves[] = {0, 1, 4, -3}, lefts[] = {-9, -2, -1, 1, 2, 3, 9};
  std::vector<From> ways;
  for (int above : aboves)
    for (int left : lefts) ways.push_back({row - above, column - left});
  for (int left : lefts)
    for (int above : aboves) ways.push_back({row - above, column - left});
  ways.push_back({-1, -1});
  std::vector<From> order;
  for (std::size_t i = 0; i < ways.size(); ++i)
    for (std::size_t back : {0u, 1u, 2u}) order.push_back(ways[(i + ways.size() - back) % ways.size()]);
  int described = 0;
  for (const char* type : {"xterm-256color", "vt100", "linux", "ansi"}) {
    TerminalCapabilities caps;
    if (!test::describeTerminal(type, caps)) continue;
    ++described;
    auto moves = std::make_unique<PainterMoves>();
    for (bool padded : {false, true}) {
      int step = 0;
      for (const From& from : order) {
        Screen model;
        model.at(column + 1, row + 1).code = static_cast<std::uint8_t>('a' + step++ % 26);
        model.cursorColumn = column + 2;
        model.cursorRow = row + 1;
        Frame frame;
        PaintOutput first;
        paintScreen(caps, frame, *moves, Screen{}, 25, 80, false, first);
        frame.cursorRow = from.row;
        frame.cursorColumn = from.column;
        Frame plainFrame = frame;
        PaintOutput out, plain;
        out.padded = plain.padded = padded;
        paintScreen(caps, frame, *moves, model, 25, 80, false, out);
        test::plainPaintScreen(caps, plainFrame, model, 25, 80, false, plain);
        EXPECT_EQ(escapedForTerminal(out.bytes), escapedForTerminal(plain.bytes))
            << type << (padded ? ", padded" : "") << ": from " << from.row << "," << from.column;
      }
    }
  }
  if (described == 0) GTEST_SKIP() << "no terminfo entry for any of the types";
}

}  // namespace
}  // namespace qf
