// UTF-8 text: its characters read and written, and how many columns a font
// draws it in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qf {

// The valid UTF-8 sequence at the start of text (its first byte 0x80 or
// above): its length, and its character in c; 0 when it is not valid
// (a byte no sequence begins with, cut short, overlong, a surrogate,
// beyond U+10FFFF).
std::size_t utf8SequenceAt(std::string_view text, char32_t& c);

// c appended to text as UTF-8.
void appendUtf8(std::string& text, char32_t c);

// Whether a font draws c two columns wide: the Unicode data's East Asian
// wide and fullwidth characters (ideographs, kana, hangul, fullwidth forms,
// most emoji).
bool isWideCharacter(char32_t c);

// The columns a font draws UTF-8 text in: two for each wide character, one
// for any other, and one for each byte that is no valid UTF-8.
std::size_t textColumns(std::string_view text);

}  // namespace qf
