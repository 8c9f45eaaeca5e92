/*
 * Folds letter case in text, ASCII by arithmetic and other characters one for one through a table.
 */
#include "services/case_folding.h"

#include <algorithm>
#include <iterator>

#include "services/utf8.h"

namespace qf {
namespace {

struct Folding {
  char32_t from, to;
};

constexpr Folding kFoldings[] = {
#include "services/case_folding_table.inc"
};

char32_t asciiLower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace

// Bytes of 0x80 and above pass unchanged, so UTF-8 sequences stay whole.
std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
  return lower;
}

char32_t simpleCaseFold(char32_t c) {
  if (c < 0x80) return asciiLower(c);
  // The search needs the table in ascending order of from; it may stop at a later character's
  // entry, hence the equality test.
  const Folding* found = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), c,
                                          [](const Folding& f, char32_t code) { return f.from < code; });
  return found != std::end(kFoldings) && found->from == c ? found->to : c;
}

std::string caseFolded(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = static_cast<unsigned char>(text[at]);
    std::size_t length = c < 0x80 ? 1 : utf8SequenceAt(text.substr(at), c);
    if (length == 0) {
      // Stepping a single byte lets a valid sequence after the bad byte still be folded.
      folded += text[at++];  // no valid UTF-8: the byte as it is
      continue;
    }
    appendUtf8(folded, simpleCaseFold(c));
    at += length;
  }
  return folded;
}

}  // namespace qf
