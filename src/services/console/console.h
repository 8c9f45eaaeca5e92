// The PC text screen and keyboard, over a Terminal.
//
// Every operation acts on the screen model; the terminal is shown the model
// before every wait (a key read or a pause), so what it shows is exactly the
// model. Writing follows the PC's teletype rules: after column 80 the cursor
// goes to column 1 of the next row; below row 25 the screen scrolls up with a
// blank bottom row in the current colours; code 7 rings the bell and takes no
// cell, 8 moves one column left (not past column 1) and erases nothing, 10
// moves one row down, 13 goes to column 1, and every other code shows its
// code page 437 glyph.
//
// Ctrl-Break is noticed after each write, at each key read, and wherever
// file work calls checkBreak (before each rename and create, at each record
// of a long read): pending keys are dropped, "^C" and a line end are shown,
// and the program ends with status 255 (a ProgramEnd is thrown). A write
// notices a stop the terminal already knows of; checkBreak also has the
// terminal look, now and then, at what it was sent (a hang-up, say).
#pragma once

#include <string>
#include <string_view>

#include "services/console/scan_codes.h"
#include "services/console/terminal.h"
#include "services/program_end.h"

namespace qf {

constexpr int kColorLightGrey = 7;
constexpr int kColorYellow = 14;
constexpr int kColorBlack = 0;

constexpr int kKeyEnter = 13;
constexpr int kKeyEsc = 27;
constexpr int kKeyBackspace = 8;

constexpr int kBreakStatus = kStopStatus;

struct Console {
  explicit Console(Terminal& terminal) : terminal(&terminal) {}

  Screen screen;
  Terminal* terminal;

  void clearScreen();
  void moveCursor(int column, int row);
  void clearToLineEnd();
  void setForeground(int color);
  void setBackground(int color);
  void write(std::string_view text);
  // Right-aligns text in width columns: a shorter text is preceded by
  // spaces up to width; a longer one is written whole.
  void write(std::string_view text, int width);
  void write(long long number);
  // Shows every byte as its glyph, codes 7, 8, 10 and 13 included: for text
  // that comes from a data file, which must neither ring nor move the cursor.
  void writeGlyphs(std::string_view text);
  void writeLine();
  void writeLine(std::string_view text);
  int readKey();
  // A "press any key" read: waits for a key and takes it whole, the scan
  // code of an extended key (an Alt chord, a cursor key) with it, so that
  // none is left for the next screen's read. Gives the character code, 0
  // for an extended key.
  int readAnyKey();
  std::string readLine(int max);
  void pause(int milliseconds);
  // Ends the program as Ctrl-Break does when a stop is pending.
  void checkBreak();
  // Puts the model on the terminal now: before a stretch of file work, so
  // that what was written ahead of it is seen while it runs.
  void present();

 private:
  int pendingScan = -1;  // scan code owed by readKey after a 0
  Cell blankRow[kColumns] = {};

  const Cell* blanks();

  [[noreturn]] void endForBreak();
  void breakIfPending();
  void put(std::uint8_t code);
  void glyph(std::uint8_t code);
  void putText(std::string_view text, bool controls);
  void lineFeed();
};

// The longest answer readLine takes.
constexpr int kMaxLineLength = 126;

}  // namespace qf
