/*
 * Feeds the keys queue to the program under test and records each pause with the screen then
 * shown.
 */
#include "support/scripted_terminal.h"

namespace qf::test {

bool ScriptedTerminal::nextKey(PcKey& key) {
  if (keys.empty()) throw ScriptExhausted{};
  atLastKey = shown;
  int next = keys.front();
  keys.pop_front();
  if (next == kCtrlBreak) {
    stop = true;
    return false;
  }
  // The entry 0x1048 becomes PcKey{0, 0x48}, and a plain 65 becomes PcKey{65, 0}.
  key = next >= 0x1000 ? PcKey{0, next - 0x1000} : PcKey{next, 0};
  return true;
}

void ScriptedTerminal::sleep(int milliseconds) {
  pauses.push_back(milliseconds);
  pauseScreens.push_back(shown);
  if (onPause) onPause();
}

std::string rowText(const Screen& screen, int row) {
  std::string text;
  for (int c = 1; c <= kColumns; ++c) text += static_cast<char>(screen.at(c, row).code);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace qf::test
