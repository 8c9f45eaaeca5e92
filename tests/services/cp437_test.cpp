#include "services/cp437.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t code;
    char32_t glyph;
  } cases[] = {{0x00, U' '},  {0x01, U'☺'}, {0x1A, U'→'}, {0x1B, U'←'}, {0x41, U'A'},
               {0x7F, U'⌂'},  {0x82, U'é'}, {0xB3, U'│'}, {0xDB, U'█'}, {0xE1, U'ß'},
               {0xFF, U'\u00A0'}};
  for (const Case& c : cases) EXPECT_EQ(cp437ToUnicode(c.code), c.glyph) << int(c.code);
}

TEST(Cp437, ReverseMapRoundTripsThePrintableHalves) {
  for (int code = 0x20; code < 0xFF; ++code)
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(code))), code) << code;
  EXPECT_EQ(unicodeToCp437(U'中'), -1);
}

TEST(Cp437, AsciiStandInsArePrintable) {
  for (int code = 0; code < 256; ++code) {
    char c = cp437ToAscii(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << code;
  }
  EXPECT_EQ(cp437ToAscii(0x1A), '>');
}

TEST(Cp437, Utf8OfControlAndHighBytesIsGlyphsNeverRawBytes) {
  EXPECT_EQ(cp437ToUtf8(std::string("\x1b[2J\x9b", 5)), "←[2J¢");
}

}  // namespace
}  // namespace qf
