// Code page 437: what each of the 256 byte values looks like on screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qf {

// The Unicode code point of a byte's glyph. 0x00 shows as a space, 0xFF as
// a no-break space, 0x01-0x1F as the faces, suits and arrows of the PC
// character set (0x1A is the right arrow), 0x7F as the house.
char32_t cp437ToUnicode(std::uint8_t code);

// A printable ASCII stand-in for a byte's glyph: a letter only for a
// letter (accents may be lost), a digit only for that digit, '?' where
// nothing looks alike.
char cp437ToAscii(std::uint8_t code);

// What to show for each byte on a terminal whose character set is codeset
// (as nl_langinfo(CODESET) names it): the glyph where the set has it,
// else its ASCII stand-in.
std::array<char32_t, 256> displayGlyphs(const char* codeset);

// The byte whose glyph is the code point, or -1 when there is none. ASCII
// 0x20-0x7E maps to itself.
int unicodeToCp437(char32_t cp);

// A byte's glyph in UTF-8: its 1 to 3 bytes, then zeros, and how many.
struct Utf8Glyph {
  char bytes[3];
  std::uint8_t size;
};
// Every byte's, for turning text into UTF-8 a table look-up a byte.
extern const std::array<Utf8Glyph, 256> kCp437Utf8;

// Bytes in the code page as UTF-8 text of their glyphs.
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace qf
