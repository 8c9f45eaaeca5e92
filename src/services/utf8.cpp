/*
 * Decodes and encodes UTF-8 one character at a time and measures text in font columns. Measuring
 * steps through the bytes, decodes each non-ASCII sequence and looks its character up in a table
 * of wide ranges. The functions share only that constant table.
 */
#include "services/utf8.h"

#include <algorithm>
#include <iterator>

namespace qf {
namespace {

struct CharacterRange {
  char32_t first, last;
};

// Ranges must ascend without overlapping: the lookup is a binary search on first that then tests a
// single range.
constexpr CharacterRange kWide[] = {
#include "services/wide_characters_table.inc"
};

}  // namespace

// Text must not be empty. On a 0 return c may hold a partial value. E2 82 AC goes 0x2, 0x82,
// 0x20AC.
std::size_t utf8SequenceAt(std::string_view text, char32_t& c) {
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length;
  char32_t least;  // the smallest code point the length may carry
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, c = lead & 0x07;
  } else {
    return 0;  // a continuation byte, an overlong lead (0xC0, 0xC1) or 0xF5-0xFF
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = c << 6 | (next & 0x3F);
  }
  // Overlong forms pass the lead check for E0 and F0, so E0 80 80 gives 0, below 0x800, and fails
  // here.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

void appendUtf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | c >> 6);
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | c >> 12);
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | c >> 18);
    text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isWideCharacter(char32_t c) {
  if (c < kWide[0].first) return false;
  const CharacterRange* found = std::upper_bound(std::begin(kWide), std::end(kWide), c,
                                                 [](char32_t code, const CharacterRange& r) { return code < r.first; });
  // The range before found is the last one starting at or below c.
  return found != std::begin(kWide) && c <= std::prev(found)->last;
}

std::size_t textColumns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = static_cast<unsigned char>(text[at]);
    // ASCII is settled here because utf8SequenceAt returns 0 for it.
    std::size_t length = c < 0x80 ? 1 : utf8SequenceAt(text.substr(at), c);
    if (length == 0) {
      ++columns;  // no valid UTF-8: a byte a reader shows as one replacement
      // Skipping one byte keeps what follows: E2 41 counts 2 columns.
      ++at;
      continue;
    }
    columns += isWideCharacter(c) ? 2 : 1;
    at += length;
  }
  return columns;
}

}  // namespace qf
