/*
 * Feeds KeyDecoder byte bursts stamped with made-up millisecond times, so timing rules are tested
 * without sleeping, and compares the PcKey values that come out. The table test sends its rows
 * through keysOf, with a fresh decoder for each, while the deadline test steps one decoder by
 * hand. Both run under the C.UTF-8 locale that their fixture sets and later puts back. The
 * altScanCode test stands apart and needs neither a decoder nor a locale.
 */
#include "services/key_decoder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace qf {
namespace {

struct Burst {
  std::string bytes;
  long long at;  // milliseconds
};

// Feeds each burst at its time, decoding after each, then decodes once more
// at the end time; gives every key told.
std::vector<PcKey> keysOf(const std::vector<Burst>& bursts, long long end) {
  KeyDecoder decoder;
  std::deque<PcKey> keys;
  for (const Burst& b : bursts) {
    // The burst's own time goes in with its bytes, so the decoder can tell x 10 ms after Esc
    // (Alt-X, scan 45) from x 100 ms after it (27, then 'x').
    decoder.feed(reinterpret_cast<const std::uint8_t*>(b.bytes.data()), b.bytes.size(), b.at);
    decoder.decode(b.at, keys);
  }
  // Lets time pass with no new bytes. A lone Esc fed at 0 gives nothing if end is 10, but gives
  // key 27 if end is 30.
  decoder.decode(end, keys);
  return std::vector<PcKey>(keys.begin(), keys.end());
}

// Writes keys as text such as "{0,72}{13,0}", so that one string comparison covers their number,
// their order and both fields, and a failure shows them readably.
std::string describe(const std::vector<PcKey>& keys) {
  std::string out;
  for (const PcKey& k : keys) out += "{" + std::to_string(k.code) + "," + std::to_string(k.scan) + "}";
  return out;
}

PcKey ch(int code) { return PcKey{code, 0}; }
PcKey ext(int scan) { return PcKey{0, scan}; }

struct KeyDecoderTest : ::testing::Test {
  // Read while the fixture is constructed, before SetUp changes the locale, and copied because a
  // later setlocale call may overwrite the string it returned.
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  void SetUp() override {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  void TearDown() override { std::setlocale(LC_CTYPE, saved.c_str()); }
};

TEST_F(KeyDecoderTest, BytesAndTheirTimingMakeTheseKeys) {
  struct Case {
    const char* what;
    std::vector<Burst> bursts;
    long long end;
    // In the order told, over all the decode calls of the row; an empty list means that nothing
    // may be told by end.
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
      {"Alt with a sign the PC has no key for", {{"\033!", 0}}, 0, {}},
      {"Alt-Esc", {{"\033\033", 0}}, 0, {ext(1)}},
      {"an unknown CSI sequence is dropped whole", {{"\033[99~a", 0}}, 0, {ch('a')}},
      {"Ctrl-Up is dropped whole", {{"\033[1;5Ab", 0}}, 0, {ch('b')}},
      {"an unknown SS3 sequence is dropped whole", {{"\033OXc", 0}}, 0, {ch('c')}},
      {"a sequence still arriving waits", {{"\033[", 0}}, 10, {}},
      {"a sequence that never ends is dropped", {{"\033[1;", 0}}, 30, {}},
      {"a sequence in two bursts", {{"\033[", 0}, {"A", 5}}, 5, {ext(72)}},
      {"a character of the locale", {{"\xc3\xa9", 0}}, 0, {ch(0x82)}},
      {"a character in two bursts", {{"\xc3", 0}, {"\xa9", 5}}, 5, {ch(0x82)}},
      {"a character the code page lacks", {{"\xe4\xb8\xad" "d", 0}}, 0, {ch('d')}},
  };
  for (const Case& c : cases) {
    std::vector<PcKey> got = keysOf(c.bursts, c.end);
    EXPECT_EQ(describe(got), describe(c.keys)) << c.what;
  }
}

TEST_F(KeyDecoderTest, AnEscIsDueAtItsDelay) {
  KeyDecoder decoder;
  // Set here so that the expected deadline, 100 + 40 = 140, does not rest on the default delay.
  decoder.escDelayMs = 40;
  EXPECT_EQ(decoder.deadline(), -1);
  const std::uint8_t esc = 0x1B;
  decoder.feed(&esc, 1, 100);
  EXPECT_EQ(decoder.deadline(), 140);
  std::deque<PcKey> keys;
  // One millisecond early gives nothing; the deadline itself, 140, already counts as due.
  decoder.decode(139, keys);
  EXPECT_TRUE(keys.empty());
  decoder.decode(140, keys);
  // An assertion that ends the test here, since keys[0] must not be read from an empty queue.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].code, 27);
  EXPECT_EQ(decoder.deadline(), -1);
}

TEST(AltScanCode, FollowsThePcKeyboard) {
  struct Case {
    int character, scan;
  } cases[] = {{'q', 16}, {'P', 25}, {'a', 30}, {'l', 38}, {'z', 44}, {'m', 50},
               {'1', 120}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131}, {'!', -1}};
  // The cast makes a failure print the character instead of its number.
  for (const Case& c : cases) EXPECT_EQ(altScanCode(c.character), c.scan) << char(c.character);
}

}  // namespace
}  // namespace qf
