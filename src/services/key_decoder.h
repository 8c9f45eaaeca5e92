// Keys from curses as the PC keyboard reports them.
#pragma once

#include <optional>

#include "services/terminal.h"

namespace qf {

// One input from curses' wget_wch: a character (isFunctionKey false) or a
// KEY_ code. Keys without a character become {0, PC scan code}; Enter is 13,
// Backspace 8. Nothing (an unknown key, a mouse or resize event, a
// character outside code page 437) when the program has no key for it.
std::optional<PcKey> decodeCursesKey(bool isFunctionKey, unsigned value);

// The escape sequences for the cursor and editing keys in both their normal
// (ESC [) and application (ESC O) forms, with the curses key each stands for.
struct KeySequence {
  const char* sequence;
  int cursesKey;
};
extern const KeySequence kKeySequences[];
extern const int kKeySequenceCount;

}  // namespace qf
