// Keys from the bytes a terminal sends, as the PC keyboard reports them.
//
// Bytes are fed in as they arrive, each burst with its arrival time, and
// decoded into keys in order:
//  - a known escape sequence (the cursor and editing keys, both the ESC [
//    and the ESC O forms, and whatever the terminal's description adds) is
//    its key: {0, PC scan code};
//  - any other ESC [ or ESC O sequence is dropped whole;
//  - Esc followed within the Esc delay by another character is that key
//    with Alt: {0, its Alt scan code}, or nothing when the PC has none;
//  - Esc with nothing after it within the delay is the Esc key, 27;
//  - Enter (CR or LF) is 13, Backspace (DEL or BS) 8, other control codes
//    their own code, a NUL nothing; a character of the locale is its code
//    page 437 code, or nothing when the code page has none.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "services/terminal.h"

namespace qf {

struct KeySequence {
  std::string bytes;
  PcKey key;
};

// The escape sequences known without the terminal's description.
const std::vector<KeySequence>& standardKeySequences();

struct KeyDecoder {
  std::vector<KeySequence> sequences = standardKeySequences();
  int escDelayMs = 25;

  // Takes in a burst of bytes that arrived at nowMs.
  void feed(const std::uint8_t* data, std::size_t size, long long nowMs);
  // Decodes every key that can be told at nowMs and appends it to keys.
  void decode(long long nowMs, std::deque<PcKey>& keys);
  // When what is pending can next be told (an Esc waiting for its delay),
  // or -1 when nothing waits on time.
  long long deadline() const;
  void clear();

 private:
  struct Byte {
    std::uint8_t value;
    long long arrived;
  };
  std::deque<Byte> pending_;

  // Decodes one key at the front; false when the front must wait.
  bool decodeOne(long long nowMs, std::deque<PcKey>& keys);
  bool decodeCharacter(std::size_t at, std::size_t& used, int& code) const;
};

// The PC's Alt scan code for a key's character, or -1 when it has none.
int altScanCode(int character);

}  // namespace qf
