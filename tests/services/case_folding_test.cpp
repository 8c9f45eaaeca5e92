/*
 * Checks three ways of lowering case: simple Unicode folding of one character, the same folding
 * over UTF-8 text, and a plain A-Z version. The tables concentrate on where these part ways:
 * letters outside ASCII, characters whose full folding is longer, and bytes that are not valid
 * UTF-8.
 */
#include "services/case_folding.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

TEST(CaseFolding, EachCharacterFoldsToOne) {
  struct Case {
    char32_t c, folded;
    const char* what;
  } cases[] = {
      {U'A', U'a', "ASCII"},
      {U'a', U'a', "a small letter stays"},
      {U'1', U'1', "no letter stays"},
      {U'\u00d1', U'\u00f1', "Ñ"},
      {U'\u00da', U'\u00fa', "Ú"},
      {U'\u03a9', U'\u03c9', "Ω"},
      {U'\u2126', U'\u03c9', "the ohm sign folds as Ω"},
      {U'\u03c2', U'\u03c3', "final sigma folds as σ"},
      {U'\u212a', U'k', "the kelvin sign folds as K"},
      {U'\u00df', U'\u00df', "ß stays: folding it to ss is full folding"},
      {U'\u1e9e', U'\u00df', "capital sharp s folds to ß"},
      {U'\u0130', U'\u0130', "dotted capital I has only full and Turkic foldings"},
      {U'\u13a0', U'\u13a0', "Cherokee capitals stay"},
      {U'\uab70', U'\u13a0', "Cherokee small letters fold to the capitals"},
      {U'\U00010400', U'\U00010428', "Deseret, beyond 16 bits"},
      {U'\U0010FFFF', U'\U0010FFFF', "the last code point"},
  };
  for (const Case& c : cases) EXPECT_EQ(simpleCaseFold(c.c), c.folded) << c.what;
}

// Malformed bytes pass through unchanged while the letters around them still fold. The pair c1 81
// would decode to the letter A if overlong forms were accepted, so its staying as it is shows that
// they are not.
TEST(CaseFolding, TextsThatDifferInCaseFoldAlike) {
  struct Case {
    std::string_view text, folded;
  } cases[] = {
      {"CATCH91.DAT", "catch91.dat"},
      {"\u00d1AND\u00da.dat", "\u00f1and\u00fa.dat"},
      {"\u03a9mega.dat", "\u03c9mega.dat"},
      {"\u03c9MEGA.dat", "\u03c9mega.dat"},
      {"\U00010400x", "\U00010428x"},
      // Bytes that are no UTF-8 stay: stray, cut short, overlong, a surrogate.
      {"A\xff\x80Z", "a\xff\x80z"},
      {"A\xc3", "a\xc3"},
      {"\xc1\x81", "\xc1\x81"},
      {"\xed\xa0\x80", "\xed\xa0\x80"},
      {"\xf4\x90\x80\x80", "\xf4\x90\x80\x80"},
      // Lead bytes no UTF-8 sequence begins with.
      {"\xf8\x90\x80\x80", "\xf8\x90\x80\x80"},
      {"\xfc\x80\x80\x80Z", "\xfc\x80\x80\x80z"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(caseFolded(c.text), c.folded) << c.text;
}

// Only A-Z change: every other byte, of a letter in another script too,
// stays.
TEST(CaseFolding, AsciiLowerCaseChangesOnlyAToZ) {
  EXPECT_EQ(asciiLowerCase("CATCH91.DAT"), "catch91.dat");
  // The characters @ and [ stand just outside A-Z, and ` and { just outside a-z, so a range one
  // too wide at either end would show here.
  EXPECT_EQ(asciiLowerCase("@[Out].XlSx`{"), "@[out].xlsx`{");
  EXPECT_EQ(asciiLowerCase("\u00d1AND\u00da.XLSX"), "\u00d1and\u00da.xlsx");
  // The length is given because the text holds a zero byte, which would otherwise end it after the
  // first letter.
  EXPECT_EQ(asciiLowerCase(std::string("A\0\xffZ", 4)), std::string("a\0\xffz", 4));
}

}  // namespace
}  // namespace qf
