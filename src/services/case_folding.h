// Unicode simple case folding: each character to the one character it
// folds to (the C and S mappings of the Unicode data's CaseFolding.txt), so
// that texts that differ only in case, in any script, fold to one text.
// "ÑANDÚ" and "ñandú" fold alike, and so do "Ω", "ω" and the ohm sign,
// "ς" and "σ", "K" and the kelvin sign. A text keeps its length in
// characters: "ß" stays "ß" (full folding's "ss" is not made).
#pragma once

#include <string>
#include <string_view>

namespace qf {

// The character c folds to; c itself when it does not fold.
char32_t simpleCaseFold(char32_t c);

// UTF-8 text with every character folded; bytes that are no valid UTF-8
// stay as they are.
std::string caseFolded(std::string_view text);

// Text with A-Z made a-z, every other byte as it is: for names whose
// letters the program itself gives in ASCII (a DOS name, ".XLSX").
std::string asciiLowerCase(std::string_view text);

}  // namespace qf
