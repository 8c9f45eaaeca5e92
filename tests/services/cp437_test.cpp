#include "services/cp437.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wctype.h>

#include <cctype>

namespace qf {
namespace {

TEST(Cp437, BytesShowTheGlyphsOfThePcCharacterSet) {
  struct Case {
    std::uint8_t code;
    char32_t glyph;
  } cases[] = {{0x00, U' '},  {0x01, U'☺'}, {0x1A, U'→'}, {0x1B, U'←'}, {0x41, U'A'},
               {0x7F, U'⌂'},  {0x82, U'é'}, {0xB3, U'│'}, {0xDB, U'█'}, {0xE1, U'ß'},
               {0xFF, U'\u00A0'}};
  for (const Case& c : cases) EXPECT_EQ(cp437ToUnicode(c.code), c.glyph) << int(c.code);
}

TEST(Cp437, TypedCharactersMapBackToTheirBytes) {
  // The control bytes below 0x20 and the no-break space at 0xFF stay out of this round trip.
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

// Outside a UTF-8 locale a glyph shows as itself where the character set
// has it, else as a stand-in that never passes for a letter or a digit it
// is not: 21½ must not read 212, nor 54° 54o.
TEST(Cp437, EachCharacterSetShowsWhatItHasAndHonestStandInsForTheRest) {
  locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) GTEST_SKIP() << "no C.UTF-8 locale to tell letters";
  struct Case {
    const char* codeset;
    char32_t limit;  // the set holds exactly the code points below this
  } cases[] = {{"ANSI_X3.4-1968", 0x80}, {"ISO-8859-1", 0x100}};
  for (const Case& c : cases) {
    std::array<char32_t, 256> shown = displayGlyphs(c.codeset);
    for (int code = 0; code < 256; ++code) {
      char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(code));
      // Both sides are truth values: é, U+00E9, must be replaced under the limit 0x80 and kept
      // under 0x100.
      EXPECT_EQ(shown[code] == glyph, glyph < c.limit) << c.codeset << " " << code;
      if (shown[code] == glyph) continue;
      char standIn = static_cast<char>(shown[code]);
      ASSERT_TRUE(shown[code] >= 0x20 && shown[code] < 0x7F) << c.codeset << " " << code;
      if (std::isalpha(static_cast<unsigned char>(standIn))) {
        EXPECT_TRUE(::iswalpha_l(static_cast<wint_t>(glyph), utf8)) << code << " shows as " << standIn;
      }
      if (std::isdigit(static_cast<unsigned char>(standIn))) {
        EXPECT_EQ(glyph, static_cast<char32_t>(standIn)) << code << " shows as " << standIn;
      }
    }
  }
  ::freelocale(utf8);
  std::array<char32_t, 256> latin1 = displayGlyphs("ISO-8859-1");
  // The byte serves as the index, so each character listed here must have one; -1 would fall
  // outside the array.
  for (char32_t own : {U'é', U'ü', U'½', U'¼', U'°', U'²'})
    EXPECT_EQ(latin1[unicodeToCp437(own)], own);
  EXPECT_EQ(displayGlyphs("UTF-8")[0xB3], U'│');
}

TEST(Cp437, Utf8OfControlAndHighBytesIsGlyphsNeverRawBytes) {
  // The five bytes are ESC, three plain characters and 0x9B. ESC comes out as an arrow, so a
  // terminal gets no control sequence.
  EXPECT_EQ(cp437ToUtf8(std::string("\x1b[2J\x9b", 5)), "←[2J¢");
}

}  // namespace
}  // namespace qf
