/*
 * Bytes with made-up arrival times go through KeyDecoder, and the keys that come out are compared
 * as text. No clock is read here: feed is given the arrival time and decode the present time, so
 * cases about the Esc delay are exact to the millisecond. The fixture holds LC_CTYPE at C.UTF-8
 * for the multi-byte characters, while altScanCode is checked directly, without a decoder.
 */
#include "services/console/key_decoder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace qf {
namespace {

// Bytes that arrive together. A table lists its bursts in order of time.
struct Burst {
  std::string bytes;
  long long at;  // milliseconds
};

// Feeds each burst at its time, decoding after each, then decodes once more
// at the end time; gives every key told.
std::vector<PcKey> keysOf(const std::vector<Burst>& bursts, long long end) {
  // The decoder's default escDelayMs stands, and the table depends on it: a lone Esc must still
  // wait at 10 ms and be told at 30, so a default outside 11 to 30 would break cases.
  KeyDecoder decoder;
  std::deque<PcKey> keys;
  for (const Burst& b : bursts) {
    decoder.feed(reinterpret_cast<const std::uint8_t*>(b.bytes.data()), b.bytes.size(), b.at);
    // A burst is fed before the decoder is asked again, so for Esc at 0 and x at 100 it holds both
    // bytes at once. It has to tell from their arrival times that they are two keys and not Alt
    // with x.
    decoder.decode(b.at, keys);
  }
  // This tells what has waited out its delay since the last burst: Esc at 0 with an end of 30
  // gives its key here.
  decoder.decode(end, keys);
  return std::vector<PcKey>(keys.begin(), keys.end());
}

// Text makes a failed comparison readable: the letter a and then cursor up give "{97,0}{0,72}",
// and no keys give an empty string.
std::string describe(const std::vector<PcKey>& keys) {
  std::string out;
  for (const PcKey& k : keys) {
    out += '{';
    out += std::to_string(k.code);
    out += ',';
    out += std::to_string(k.scan);
    out += '}';
  }
  return out;
}

// A key is told either by its character, with scan 0, or by its scan code, with character 0; these
// two build the expected keys of each kind.
PcKey ch(int code) { return PcKey{code, 0}; }
PcKey ext(int scan) { return PcKey{0, scan}; }

struct KeyDecoderTest : ::testing::Test {
  // Initialised as the fixture is constructed, before SetUp changes the locale, and copied because
  // setlocale may reuse its buffer.
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  void SetUp() override {
    // A skip here keeps the test body from running, but TearDown still runs and restores the
    // locale.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  void TearDown() override { std::setlocale(LC_CTYPE, saved.c_str()); }
};

TEST_F(KeyDecoderTest, BytesAndTheirTimingMakeTheseKeys) {
  struct Case {
    const char* what;
    std::vector<Burst> bursts;
    long long end;
    // Expected keys in order. Alt has scan codes of its own: cursor up goes from 72 to 152 and F1
    // from 59 to 104. A dropped sequence takes its final byte with it, so "\033[99~a" leaves just
    // the a.
    std::vector<PcKey> keys;
  } cases[] = {
      {"a letter", {{"a", 0}}, 0, {ch('a')}},
      {"Enter as CR and as LF", {{"\r\n", 0}}, 0, {ch(13), ch(13)}},
      {"Backspace as DEL and as BS", {{"\x7f\b", 0}}, 0, {ch(8), ch(8)}},
      {"Tab", {{"\t", 0}}, 0, {ch(9)}},
      {"a NUL is no key", {{std::string(1, '\0') + "a", 0}}, 0, {ch('a')}},
      {"cursor keys in both forms", {{"\033[A\033OB\033[C\033OD", 0}}, 0, {ext(72), ext(80), ext(77), ext(75)}},
      {"editing and function keys", {{"\033[3~\033[21~\033OP\033[[A", 0}}, 0, {ext(83), ext(68), ext(59), ext(59)}},
      {"keypad Enter", {{"\033OM", 0}}, 0, {ch(13)}},
      {"a lone Esc waits for its delay", {{"\033", 0}}, 10, {}},
      {"a lone Esc after its delay", {{"\033", 0}}, 30, {ch(27)}},
      {"Esc with a letter in time is Alt", {{"\033", 0}, {"x", 10}}, 10, {ext(45)}},
      {"Esc and a letter in one burst is Alt", {{"\033q", 0}}, 0, {ext(16)}},
      {"Esc, then a key well after it", {{"\033", 0}, {"x", 100}}, 100, {ch(27), ch('x')}},
      {"Esc typed ahead and read late", {{"\033", 0}, {"\r", 200}}, 900, {ch(27), ch(13)}},
      {"Esc and the start of a sequence too late", {{"\033", 0}, {"[A", 40}}, 40, {ch(27), ch('['), ch('A')}},
      {"Alt with a digit", {{"\0331", 0}}, 0, {ext(120)}},
      {"Alt with a sign the PC has no code for is the sign", {{"\033!", 0}}, 0, {ch('!')}},
      {"Alt with a character the PC has no code for", {{"\033\xc3\xa9", 0}}, 0, {ch(0x82)}},
      {"Alt with ] is not Esc then ]", {{"\033]", 0}}, 0, {ext(27)}},
      {"Alt-Esc waits for what may follow", {{"\033\033", 0}}, 10, {}},
      {"Alt-Esc", {{"\033\033", 0}}, 30, {ext(1)}},
      {"Alt with a cursor key", {{"\033\033[A\033\033OD", 0}}, 0, {ext(152), ext(155)}},
      {"Alt with F1 and with Del", {{"\033\033OP\033\033[3~", 0}}, 0, {ext(104), ext(163)}},
      {"Alt with a key the PC has no Alt code for is that key", {{"\033\033[Z", 0}}, 0, {ext(15)}},
      {"Alt with an unknown sequence is dropped whole", {{"\033\033[99~a", 0}}, 0, {ch('a')}},
      {"Alt with [ once nothing follows", {{"\033[", 0}}, 30, {ext(26)}},
      {"Alt with O once nothing follows", {{"\033O", 0}}, 30, {ext(24)}},
      {"Alt with [ before a byte no sequence has", {{"\033[\t", 0}}, 0, {ext(26), ch(9)}},
      {"an SS3 sequence with parameters is dropped whole", {{"\033O5Pz", 0}}, 0, {ch('z')}},
      {"an unknown CSI sequence is dropped whole", {{"\033[99~a", 0}}, 0, {ch('a')}},
      {"Ctrl-Up is dropped whole", {{"\033[1;5Ab", 0}}, 0, {ch('b')}},
      {"an unknown SS3 sequence is dropped whole", {{"\033OXc", 0}}, 0, {ch('c')}},
      {"a sequence still arriving waits", {{"\033[", 0}}, 10, {}},
      {"a sequence that never ends is dropped", {{"\033[1;", 0}}, 30, {}},
      {"a sequence in two bursts", {{"\033[", 0}, {"A", 5}}, 5, {ext(72)}},
      {"a character of the locale", {{"\xc3\xa9", 0}}, 0, {ch(0x82)}},
      {"a character in two bursts", {{"\xc3", 0}, {"\xa9", 5}}, 5, {ch(0x82)}},
      {"a character the code page lacks", {{"\xe4\xb8\xad" "d", 0}}, 0, {ch('d')}},
      {"a character cut short waits for its delay", {{"\xe4\xb8", 0}}, 10, {}},
      {"a character cut short is dropped after its delay", {{"\xe4\xb8", 0}, {"d", 40}}, 40, {ch('d')}},
  };
  for (const Case& c : cases) {
    std::vector<PcKey> got = keysOf(c.bursts, c.end);
    EXPECT_EQ(describe(got), describe(c.keys)) << c.what;
  }
}

// An Esc alone, and a character whose other bytes have not come, wait for
// the Esc delay, and are told when it has passed: the Esc key, nothing.
TEST_F(KeyDecoderTest, WhatWaitsIsDueAtItsDelay) {
  struct Case {
    const char* what;
    std::uint8_t byte;
    int delay;
    std::vector<PcKey> keys;
  } cases[] = {
      {"an Esc", 0x1B, 40, {ch(27)}},
      {"the lead byte of a character", 0xC3, 25, {}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    // Set before the byte is fed, and different in each case, so a delay fixed inside the decoder
    // could not pass both.
    decoder.escDelayMs = c.delay;
    // -1 means that nothing is waiting, so there is no time to wake for.
    EXPECT_EQ(decoder.deadline(), -1) << c.what;
    // Arrival at 100 and not at 0 shows that the deadline is counted from the arrival: 140 for the
    // Esc, 125 for the lead byte.
    decoder.feed(&c.byte, 1, 100);
    EXPECT_EQ(decoder.deadline(), 100 + c.delay) << c.what;
    std::deque<PcKey> keys;
    // One millisecond early, nothing may be told, and the byte is still held, so the decoder is
    // not idle.
    decoder.decode(99 + c.delay, keys);
    EXPECT_TRUE(keys.empty()) << c.what;
    EXPECT_FALSE(decoder.idle()) << c.what;
    // The deadline itself counts as passed. The lead byte gives no key, yet it must be let go, or
    // the decoder would never be idle again.
    decoder.decode(100 + c.delay, keys);
    EXPECT_EQ(describe({keys.begin(), keys.end()}), describe(c.keys)) << c.what;
    EXPECT_TRUE(decoder.idle()) << c.what;
    EXPECT_EQ(decoder.deadline(), -1) << c.what;
  }
}

// Codes follow the position of a key, so 'P' in upper case still gives 25, and '0' comes after '9'
// with 129. -1 means there is no Alt code.
TEST(AltScanCode, FollowsThePcKeyboard) {
  struct Case {
    int character, scan;
  } cases[] = {{'q', 16}, {'P', 25}, {'a', 30}, {'l', 38}, {'z', 44}, {'m', 50},
               {'1', 120}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131}, {'!', -1}};
  // The cast makes a failure show the character and not its number.
  for (const Case& c : cases) EXPECT_EQ(altScanCode(c.character), c.scan) << char(c.character);
}

}  // namespace
}  // namespace qf
