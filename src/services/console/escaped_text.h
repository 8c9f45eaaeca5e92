// Text from outside the program made safe to print on a terminal: host
// paths, the system's error texts, command-line arguments, $TERM. Every
// message the program prints on standard error goes through it.
//
// Bytes the terminal would act on, and bytes the locale's character set
// cannot show, are written as escapes; everything else stays as it is:
//   - C0 controls 0x00-0x1F and DEL 0x7F: a backslash and three octal
//     digits ("\033", "\007", "\177");
//   - a backslash itself: two backslashes, so that an escape is never
//     ambiguous (a file named \033 shows as \\033);
//   - in a UTF-8 locale, a valid multi-byte character shows as itself,
//     except the C1 controls U+0080-U+009F, whose bytes are escaped;
//     bytes that are no valid UTF-8 (stray continuation bytes, truncated
//     or overlong sequences, surrogates, beyond U+10FFFF) are escaped one
//     by one as "\x" and two lower-case hex digits ("\x9b");
//   - in any other locale (C, POSIX, ISO-8859-1) every byte 0x80-0xFF is
//     escaped so: a host name's bytes then read the same whatever the set.
// The locale is the current one (its LC_CTYPE character set).
#pragma once

#include <string>
#include <string_view>

namespace qf {

std::string escapedForTerminal(std::string_view bytes);

// The length of the valid UTF-8 sequence at the start of bytes (its first
// byte 0x80 or above), with its code point; 0 when it is not valid UTF-8
// (overlong, a surrogate, beyond U+10FFFF, cut short).
std::size_t utf8Sequence(std::string_view bytes, char32_t& cp);

// The bytes as one shell word that is just as safe to print, and that a
// shell (bash) reads back as exactly these bytes: as they are when they
// hold only letters, digits and _-./+,:@%=; in single quotes when they hold
// other characters the terminal may be sent (spaces, quotes, $, UTF-8
// letters); as a $'...' string when they hold bytes escapedForTerminal
// escapes, written with the same escapes ("\033", "\x9b"), a backslash and
// a quote as \\ and \'.
std::string shellWord(std::string_view bytes);

}  // namespace qf
