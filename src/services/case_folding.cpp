#include "services/case_folding.h"

#include <algorithm>
#include <iterator>

namespace qf {
namespace {

struct Folding {
  char32_t from, to;
};

constexpr Folding kFoldings[] = {
#include "services/case_folding_table.inc"
};

// The valid UTF-8 sequence at the start of text (its first byte 0x80 or
// above): its length, and its character in c; 0 when it is not valid
// (cut short, overlong, a surrogate, beyond U+10FFFF).
std::size_t sequenceAt(std::string_view text, char32_t& c) {
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || text.size() < length) return 0;
  c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = c << 6 | (next & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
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

}  // namespace

char32_t simpleCaseFold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  const Folding* found = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), c,
                                          [](const Folding& f, char32_t code) { return f.from < code; });
  return found != std::end(kFoldings) && found->from == c ? found->to : c;
}

std::string caseFolded(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = static_cast<unsigned char>(text[at]);
    std::size_t length = c < 0x80 ? 1 : sequenceAt(text.substr(at), c);
    if (length == 0) {
      folded += text[at++];  // no valid UTF-8: the byte as it is
      continue;
    }
    appendUtf8(folded, simpleCaseFold(c));
    at += length;
  }
  return folded;
}

}  // namespace qf
