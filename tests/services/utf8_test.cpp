#include "services/utf8.h"

#include <gtest/gtest.h>

#include "services/cp437.h"

namespace qf {
namespace {

TEST(TextColumns, WideCharactersTakeTwo) {
  struct Case {
    std::string_view text;
    std::size_t columns;
  } cases[] = {
      {"", 0},
      {"CAUGHT BY", 9},
      {"\u00f1and\u00fa.dat", 9},                    // Latin letters with marks: one each
      {"\u03a9mega \u2500\u2502\u2588\u2302", 10},    // Greek, box drawing, a block, the house
      {"\u91e3\u308a\u65e5\u8a8c.dat", 12},          // ideographs and kana: two each
      {"\uff21\uff22\uff23", 6},                      // fullwidth letters
      {"\u3000", 2},                                  // the ideographic space
      {"\uac00\ud7a3", 4},                            // hangul
      {"\U0001f41f fish", 7},                         // an emoji, beyond 16 bits
      {"\U00020000", 2},                              // an ideograph beyond 16 bits
      {"\uff61\uff76", 2},                            // halfwidth katakana: one each
      {"\u1100\u115f\u1160", 5},                      // a wide range's ends, and past it
      {"A\xff\x80Z", 4},                              // bytes that are no UTF-8: one each
      {"\xe3\x81", 2},                                // a sequence cut short
      {"\xf8\x90\x80\x80\xfb\x80\x80\x80", 8},        // lead bytes no UTF-8 has
  };
  for (const Case& c : cases) EXPECT_EQ(textColumns(c.text), c.columns) << c.text;
}

// A field's cells hold code page 437 glyphs, each drawn one column wide,
// so a field's width is its count of bytes.
TEST(TextColumns, EveryCodePageGlyphTakesOne) {
  for (int b = 0; b < 256; ++b) {
    const Utf8Glyph& glyph = kCp437Utf8[static_cast<std::size_t>(b)];
    EXPECT_EQ(textColumns(std::string_view(glyph.bytes, glyph.size)), 1u) << "byte " << b;
  }
}

}  // namespace
}  // namespace qf
