#include "services/console/console.h"

#include <vector>

#include "services/program_end.h"

namespace qf {

void Console::clearScreen() {
  for (auto& row : screen.cells)
    for (Cell& cell : row) cell = Cell{' ', screen.foreground, screen.background};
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
  for (int r = 0; r + 1 < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) screen.cells[r][c] = screen.cells[r + 1][c];
  for (Cell& cell : screen.cells[kRows - 1]) cell = Cell{' ', screen.foreground, screen.background};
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
  for (char c : text) put(static_cast<std::uint8_t>(c));
  breakIfPending();
}

void Console::write(std::string_view text, int width) {
  if (static_cast<int>(text.size()) < width)
    for (int i = static_cast<int>(text.size()); i < width; ++i) put(' ');
  write(text);
}

void Console::writeGlyphs(std::string_view text) {
  for (char c : text) glyph(static_cast<std::uint8_t>(c));
  breakIfPending();
}

void Console::write(long long number) { write(std::to_string(number)); }

void Console::writeLine() { write("\r\n"); }

void Console::writeLine(std::string_view text) {
  for (char c : text) put(static_cast<std::uint8_t>(c));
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
