// A terminal for tests: keys come from a script, bells and pauses are
// counted without sleeping, and every screen shown is kept for reading.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "services/console/terminal.h"

namespace qf::test {

// Thrown when the program waits for a key the script does not have.
struct ScriptExhausted {};

struct ScriptedTerminal : Terminal {
  // Script entries: a character code, extended(scan) for a key without a
  // character, or kCtrlBreak.
  static constexpr int kCtrlBreak = -1;
  static constexpr int extended(int scan) { return 0x1000 + scan; }

  std::deque<int> keys;
  bool stop = false;
  int bells = 0;
  std::vector<int> pauses;          // milliseconds of each pause, in order
  std::vector<Screen> pauseScreens; // the screen shown at each pause
  std::function<void()> onPause;    // called during each pause
  Screen shown;                     // the last screen shown
  bool breakShown = false;          // shown as the screen of a stop
  Screen atLastKey;                 // the screen shown when the last key was read

  void type(std::string_view text) {
    for (char c : text) keys.push_back(static_cast<unsigned char>(c));
  }

  void show(const Screen& screen) override { shown = screen; }
  void showBreak(const Screen& screen) override {
    shown = screen;
    breakShown = true;
  }
  bool nextKey(PcKey& key) override;
  void bell() override { ++bells; }
  void sleep(int milliseconds) override;
  bool stopRequested() override { return stop; }
  void discardKeys() override { keys.clear(); }
};

// Row r of a screen as text (the codes of its 80 cells), trailing spaces cut.
std::string rowText(const Screen& screen, int row);

}  // namespace qf::test
