// The host terminal as the console needs it: show the screen model, read a
// key, ring, sleep. The real one is the controlling terminal, through
// terminfo; tests use a scripted one.
#pragma once

#include <cstdint>

namespace qf {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Cell {
  std::uint8_t code = ' ';  // code page 437
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
};

// The 80 x 25 text screen: the truth of what the user sees. Columns and rows
// count from 1, as on the PC.
struct Screen {
  Cell cells[kRows][kColumns];
  int cursorColumn = 1;
  int cursorRow = 1;
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  long scrolls = 0;  // how often the screen has scrolled up, ever

  Cell& at(int column, int row) { return cells[row - 1][column - 1]; }
  const Cell& at(int column, int row) const { return cells[row - 1][column - 1]; }
};

// A key as the PC keyboard reports it: a character code, or 0 and a scan code
// for keys that have no character.
struct PcKey {
  int code = 0;
  int scan = 0;
};

struct Terminal {
  virtual ~Terminal() = default;
  // Shows the model (cells, colours, cursor) as it is now.
  virtual void show(const Screen& screen) = 0;
  // Waits for the next key. False when a stop (Ctrl-Break) was requested
  // instead; the wait ends for it.
  virtual bool nextKey(PcKey& key) = 0;
  virtual void bell() = 0;
  virtual void sleep(int milliseconds) = 0;
  // A stop (Ctrl-Break, a terminating signal, a terminal gone away) is
  // pending. Called often during file work, so the real terminal also takes
  // in what arrived meanwhile (keys, a resize) now and then.
  virtual bool stopRequested() = 0;
  // A stop is pending, as far as is known without looking at the terminal:
  // cheap enough for every write.
  virtual bool stopPending() { return stopRequested(); }
  // Shows the model of a stop, its "^C" and line end just written: the
  // program ends next. Where the model's screen goes with the terminal's
  // (an alternate screen), the real terminal writes the "^C" once more on
  // the screen it gives back, so that it is seen.
  virtual void showBreak(const Screen& screen) { show(screen); }
  // Drops keys typed but not yet read.
  virtual void discardKeys() = 0;
};

}  // namespace qf
