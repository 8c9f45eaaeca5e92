// Keys from the bytes a terminal sends, as the PC keyboard reports them.
//
// Bytes are fed in as they arrive, each burst with its arrival time, and
// decoded into keys in order. An Esc is told by what arrived with it within
// the Esc delay, and told once:
//  - a known escape sequence (the cursor and editing keys, both the ESC [
//    and the ESC O forms, and whatever the terminal's description adds) is
//    its key: {0, PC scan code};
//  - any other complete ESC [ or ESC O sequence, or one cut short, is
//    dropped whole;
//  - Esc followed by anything else is that key with Alt (Esc with a
//    character, with a second Esc, or with a known sequence): the PC's
//    extended key for the chord, {0, its Alt scan code}. A chord the PC
//    keyboard has no code for (Alt with "!", with an accented letter, with
//    Shift-Tab) is the key alone, as if Alt were not held, so that every
//    Alt chord gives exactly one key;
//  - Esc with nothing after it within the delay is the Esc key, 27.
// Enter (CR or LF) is 13, Backspace (DEL or BS) 8, other control codes
// their own code, a NUL nothing; a character of the locale is its code
// page 437 code, or nothing when the code page has none, or when its bytes
// are not all there once the Esc delay has passed. Every key has a code
// 1-255 and no scan code, or code 0 and a scan code 1-255.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "services/console/terminal.h"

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
  // Nothing is pending: every byte fed has been told as a key or dropped.
  bool idle() const { return pending_.empty(); }
  // The bytes fed and not yet told as a key or dropped.
  std::size_t pendingBytes() const { return pending_.size(); }

 private:
  struct Byte {
    std::uint8_t value;
    long long arrived;
  };
  std::deque<Byte> pending_;

  // Decodes one key at the front; false when the front must wait.
  bool decodeOne(long long nowMs, std::deque<PcKey>& keys);
  bool decodeCharacter(std::size_t at, std::size_t& used, int& code) const;

  // What an escape sequence starting with the Esc at pending_[at] is, the
  // burst being the bytes below pending_[burst].
  struct Sequence {
    enum Kind { none, waiting, known, unknown } kind = none;
    std::size_t length = 0;  // from the Esc on
    PcKey key;
  };
  Sequence sequenceAt(std::size_t at, std::size_t burst, bool mayWait) const;
};

// The PC's Alt scan code for a key's character, or -1 when it has none.
int altScanCode(int character);

// A key with Alt held: the PC's extended key for the chord, or the key
// itself when the PC has no code for it.
PcKey withAlt(PcKey key);

}  // namespace qf
