#include "services/console/console.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "services/program_end.h"

namespace qf {

// A row of blanks in the current colours, made again only when they change.
const Cell* Console::blanks() {
  if (blankRow[0].code != ' ' || blankRow[0].foreground != screen.foreground ||
      blankRow[0].background != screen.background)
    std::fill(std::begin(blankRow), std::end(blankRow), Cell{' ', screen.foreground, screen.background});
  return blankRow;
}

void Console::clearScreen() {
  // The top row of blanks, then the rows made so far copied below them,
  // doubling.
  std::copy(blanks(), blanks() + kColumns, screen.cells[0]);
  for (int made = 1; made < kRows; made *= 2)
    std::copy_n(&screen.cells[0][0], std::min(made, kRows - made) * kColumns, &screen.cells[made][0]);
  screen.cursorColumn = 1;
  screen.cursorRow = 1;
}

void Console::moveCursor(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  screen.cursorColumn = column;
  screen.cursorRow = row;
}

void Console::clearToLineEnd() {
  for (int c = screen.cursorColumn; c <= kColumns; ++c)
    screen.at(c, screen.cursorRow) = Cell{' ', screen.foreground, screen.background};
}

void Console::setForeground(int color) { screen.foreground = static_cast<std::uint8_t>(color & 15); }

void Console::setBackground(int color) { screen.background = static_cast<std::uint8_t>(color & 7); }

void Console::lineFeed() {
  if (screen.cursorRow < kRows) {
    ++screen.cursorRow;
    return;
  }
  std::copy(&screen.cells[1][0], &screen.cells[kRows - 1][0] + kColumns, &screen.cells[0][0]);
  std::copy(blanks(), blanks() + kColumns, screen.cells[kRows - 1]);
  ++screen.scrolls;
}

void Console::put(std::uint8_t code) {
  switch (code) {
    case 7:
      terminal->bell();
      return;
    case 8:
      if (screen.cursorColumn > 1) --screen.cursorColumn;
      return;
    case 10:
      lineFeed();
      return;
    case 13:
      screen.cursorColumn = 1;
      return;
    default:
      glyph(code);
  }
}

void Console::glyph(std::uint8_t code) {
  screen.at(screen.cursorColumn, screen.cursorRow) = Cell{code, screen.foreground, screen.background};
  if (++screen.cursorColumn > kColumns) {
    screen.cursorColumn = 1;
    lineFeed();
  }
}

namespace {

// The codes put acts on instead of showing their glyph: 7, 8, 10 and 13.
constexpr unsigned kControlCodes = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;

bool isControl(std::uint8_t code) { return code <= 13 && (kControlCodes >> code & 1) != 0; }

// How many of text[0..most) come before the first control code: eight
// bytes at a time while none of them is below 14 (a control's bound).
int glyphsBefore(const char* text, int most) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  int n = 0;
  for (std::uint64_t word; n + 8 <= most; n += 8) {
    std::memcpy(&word, text + n, 8);
    if (((word - 14 * kOnes) & ~word & kHighs) != 0) break;  // a byte below 14 among them
  }
  while (n < most && !isControl(static_cast<std::uint8_t>(text[n]))) ++n;
  return n;
}

}  // namespace

// As put (controls) or glyph (not) for each byte, a row's run of glyphs at
// a time: a record screen writes a thousand of them.
void Console::putText(std::string_view text, bool controls) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    auto code = static_cast<std::uint8_t>(*p);
    if (controls && isControl(code)) {
      put(code);
      ++p;
      continue;
    }
    Cell* cells = &screen.at(screen.cursorColumn, screen.cursorRow);
    const int room = kColumns - screen.cursorColumn + 1;
    const int most = static_cast<int>(std::min<std::ptrdiff_t>(end - p, room));
    const std::uint8_t fg = screen.foreground, bg = screen.background;
    const int n = controls ? glyphsBefore(p, most) : most;
    for (int k = 0; k < n; ++k) cells[k] = Cell{static_cast<std::uint8_t>(p[k]), fg, bg};
    p += n;
    screen.cursorColumn += n;
    if (n == room) {
      screen.cursorColumn = 1;
      lineFeed();
    }
  }
}

void Console::checkBreak() {
  if (terminal->stopRequested()) endForBreak();
}

void Console::endForBreak() {
  terminal->discardKeys();
  for (char c : std::string_view("^C\r\n")) put(static_cast<std::uint8_t>(c));
  terminal->showBreak(screen);
  throw ProgramEnd{kBreakStatus, ""};
}

// A write notices a stop without looking at the terminal: the pass writes
// some seventy times a record.
void Console::breakIfPending() {
  if (terminal->stopPending()) endForBreak();
}

void Console::write(std::string_view text) {
  putText(text, true);
  breakIfPending();
}

void Console::write(std::string_view text, int width) {
  for (int pad = width - static_cast<int>(text.size()); pad > 0;) {
    int here = std::min(pad, kColumns - screen.cursorColumn + 1);
    Cell* from = &screen.at(screen.cursorColumn, screen.cursorRow);
    std::copy(blanks(), blanks() + here, from);
    pad -= here;
    screen.cursorColumn += here;
    if (screen.cursorColumn > kColumns) {
      screen.cursorColumn = 1;
      lineFeed();
    }
  }
  write(text);
}

void Console::writeGlyphs(std::string_view text) {
  putText(text, false);
  breakIfPending();
}

void Console::write(long long number) { write(std::to_string(number)); }

// As write("\r\n"): to the next row's start.
void Console::writeLine() {
  screen.cursorColumn = 1;
  lineFeed();
  breakIfPending();
}

void Console::writeLine(std::string_view text) {
  putText(text, true);
  writeLine();
}

int Console::readKey() {
  terminal->show(screen);
  if (pendingScan >= 0) {
    int scan = pendingScan;
    pendingScan = -1;
    return scan;
  }
  checkBreak();
  PcKey key;
  // A wait ends without a key only for a stop.
  while (!terminal->nextKey(key)) checkBreak();
  if (key.code == 0) pendingScan = key.scan;
  return key.code;
}

int Console::readAnyKey() {
  int code = readKey();
  if (code == 0) readKey();
  return code;
}

std::string Console::readLine(int max) {
  struct Echo {
    int column, row;
    long scrolls;
  };
  std::string entry;
  std::vector<Echo> echoes;
  pendingScan = -1;
  auto eraseLast = [&] {
    Echo e = echoes.back();
    echoes.pop_back();
    entry.pop_back();
    int row = e.row - static_cast<int>(screen.scrolls - e.scrolls);
    if (row < 1) return;  // scrolled off the top: nothing left to erase
    moveCursor(e.column, row);
    screen.at(e.column, row) = Cell{' ', screen.foreground, screen.background};
  };
  for (;;) {
    int key = readKey();
    if (key == 0) {
      readKey();  // the scan code of a key without a character
      continue;
    }
    if (key == kKeyEnter) break;
    if (key == kKeyBackspace) {
      if (!entry.empty()) eraseLast();
    } else if (key == kKeyEsc) {
      while (!entry.empty()) eraseLast();
    } else if (key >= 32 && key != 127 && static_cast<int>(entry.size()) < kMaxLineLength) {
      echoes.push_back({screen.cursorColumn, screen.cursorRow, screen.scrolls});
      entry += static_cast<char>(key);
      write(std::string_view(&entry.back(), 1));
    }
  }
  writeLine();
  if (max >= 0 && static_cast<int>(entry.size()) > max) entry.resize(static_cast<std::size_t>(max));
  return entry;
}

void Console::present() { terminal->show(screen); }

void Console::pause(int milliseconds) {
  terminal->show(screen);
  terminal->sleep(milliseconds);
}

}  // namespace qf
