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
//     except the C1 controls U+0080-U+009F and the bidirectional
//     controls (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069),
//     whose bytes are escaped so;
//     bytes that are no valid UTF-8 (stray continuation bytes, truncated
//     or overlong sequences, surrogates, beyond U+10FFFF) are escaped one
//     by one as "\x" and two lower-case hex digits ("\x9b");
//   - in any other locale (C, POSIX, ISO-8859-1) every byte 0x80-0xFF is
//     escaped so: a host name's bytes then read the same whatever the set.
// The locale is the current one (its LC_CTYPE character set).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

std::string escapedForTerminal(std::string_view bytes);

// The text escaped as escapedForTerminal escapes it, in at most columns
// display columns: a text that takes more is cut after a whole character
// or escape and ends in "…" in a UTF-8 locale, "..." in any other (as
// many of its dots as there are columns for, when fewer than 3). width,
// when given, is set to the columns the result takes (a character as wide
// as wcwidth says, an escape a column for each of its bytes).
std::string fittedForTerminal(std::string_view bytes, std::size_t columns, std::size_t* width = nullptr);

// A command for the user to paste into a shell: the words of command, then
// "--" when an operand begins with '-', then the operands. It is POSIX
// shell, and dash, bash, zsh and mksh read it back as exactly these words.
// Each word holds nothing a terminal must not be sent (see above): it is as
// it is when it holds only letters, digits and _-./+,:@%= and does not
// begin with '='; else single-quoted runs, a quote between them as \', and
// each stretch of bytes escapedForTerminal escapes is "$(printf '\ooo...')"
// in octal: "/srv/a\033[2Jb" is '/srv/a'"$(printf '\033')"'[2Jb'. A command
// substitution drops the newlines its output ends in, so a stretch that
// ends in a newline takes the character after it too. An operand that ends
// in a newline has none after it: the command is then a subshell that sets
// it, with a letter after it, as a positional parameter and gives it as
// "${1%x}": (set -- 'a'"$(printf '\012\170')"; qfconvert --status "${1%x}").
std::string shellCommand(std::initializer_list<std::string_view> command,
                         const std::vector<std::string_view>& operands);

}  // namespace qf
