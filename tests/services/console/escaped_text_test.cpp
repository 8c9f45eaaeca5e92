#include "services/console/escaped_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pasted_command.h"
#include "support/test_files.h"

namespace qf {
namespace {

// The character set of the C library's locale for the life of the object.
struct CharacterSet {
  // Given a null locale, setlocale only asks for the current name. The name is copied because a
  // later setlocale call may overwrite the string it points to.
  explicit CharacterSet(const char* locale) : saved(std::setlocale(LC_CTYPE, nullptr)) {
    ok = std::setlocale(LC_CTYPE, locale) != nullptr;
  }
  ~CharacterSet() { std::setlocale(LC_CTYPE, saved.c_str()); }
  std::string saved;
  bool ok = false;
};

TEST(EscapedText, ControlsAndBytesTheLocaleCannotShowAreEscaped) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    const char* locale;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"plain", "C", "/home/you/dos/qf/one.dat", "/home/you/dos/qf/one.dat"},
      {"UTF-8 name", "C.UTF-8", "/srv/p\xc3\xaa" "che/\xf0\x9f\x90\x9f.dat",
       "/srv/p\xc3\xaa" "che/\xf0\x9f\x90\x9f.dat"},
      {"UTF-8 name, C locale", "C", "/srv/p\xc3\xaa" "che", "/srv/p\\xc3\\xaache"},
      {"ESC", "C.UTF-8", "a\x1b[2Jb", "a\\033[2Jb"},
      {"BEL, NUL, newline", "C.UTF-8", "\a\0\n"s, "\\007\\000\\012"},
      {"DEL", "C.UTF-8", "x\x7f", "x\\177"},
      {"a backslash", "C", "a\\033", "a\\\\033"},
      {"C1 as a raw byte", "C.UTF-8", "a\x9b" "31m", "a\\x9b31m"},
      {"C1 as UTF-8", "C.UTF-8", "\xc2\x9b\xc2\x85", "\\xc2\\x9b\\xc2\\x85"},
      {"just above C1", "C.UTF-8", "\xc2\xa0", "\xc2\xa0"},
      {"bidirectional controls", "C.UTF-8", "a\xe2\x80\xae" "b\xe2\x81\xa6\xe2\x80\x8f\xd8\x9c",
       "a\\xe2\\x80\\xaeb\\xe2\\x81\\xa6\\xe2\\x80\\x8f\\xd8\\x9c"},
      {"beside them", "C.UTF-8", "\xe2\x80\xaf\xe2\x80\x90\xe2\x81\xaa", "\xe2\x80\xaf\xe2\x80\x90\xe2\x81\xaa"},
      {"C1 as UTF-8, C locale", "C", "\xc2\x9b", "\\xc2\\x9b"},
      {"invalid sequence", "C.UTF-8", "\xc3(\xff", "\\xc3(\\xff"},
      {"truncated sequence", "C.UTF-8", "ab\xe2\x82", "ab\\xe2\\x82"},
      {"overlong", "C.UTF-8", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
      {"surrogate, beyond U+10FFFF", "C.UTF-8", "\xed\xa0\x80\xf4\x90\x80\x80",
       "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    CharacterSet set(c.locale);
    if (!set.ok) GTEST_SKIP() << "no locale " << c.locale;
    EXPECT_EQ(escapedForTerminal(c.bytes), c.shown) << c.what;
  }
}

// A text fitted to a number of columns: escaped as above, cut after a whole
// character or escape, ending in the locale's ellipsis; the width is the
// columns the result takes.
TEST(EscapedText, FittedTextIsCutAtAWholeCharacterOrEscape) {
  struct Case {
    const char* what;
    const char* locale;
    std::string bytes;
    std::size_t columns;
    std::string shown;
    std::size_t width;
  } cases[] = {
      {"fits", "C.UTF-8", "Walleye", 7, "Walleye", 7},
      {"one too many", "C.UTF-8", "Walleyes", 7, "Walley\xe2\x80\xa6", 7},
      {"one too many, C locale", "C", "Walleyes", 7, "Wall...", 7},
      {"glyphs a column each", "C.UTF-8", "P\xc3\xb6rch \xe2\x86\x90", 7, "P\xc3\xb6rch \xe2\x86\x90", 7},
      {"glyphs escaped, C locale", "C", "P\xc3\xb6rch", 11, "P\\xc3...", 8},
      {"an escape not cut", "C.UTF-8", "ab\x1b[2J", 6, "ab\xe2\x80\xa6", 3},
      {"a backslash, two columns", "C.UTF-8", "a\\b", 4, "a\\\\b", 4},
      {"a wide character", "C.UTF-8", "\xe9\xad\x9a\xe9\xad\x9a", 3, "\xe9\xad\x9a\xe2\x80\xa6", 3},
      {"no room for the ellipsis", "C", "abcdef", 2, "..", 2},
  };
  for (const Case& c : cases) {
    CharacterSet set(c.locale);
    if (!set.ok) GTEST_SKIP() << "no locale " << c.locale;
    std::size_t width = 99;
    EXPECT_EQ(fittedForTerminal(c.bytes, c.columns, &width), c.shown) << c.what;
    EXPECT_EQ(width, c.width) << c.what;
  }
}

// What a command for the user looks like, and what it is in a C.UTF-8
// locale: each word bare, single-quoted or with printf pieces; "--" before
// operands where one begins with '-'; a subshell for an operand that ends
// in a newline.
TEST(ShellCommand, WordsQuotedEscapedAndEndedByDoubleDash) {
  CharacterSet set("C.UTF-8");
  if (!set.ok) GTEST_SKIP() << "no locale C.UTF-8";
  struct Case {
    std::vector<std::string_view> operands;
    std::string command;
  } cases[] = {
      {{"/home/you/dos/qf"}, "mv /home/you/dos/qf"},
      {{"BIG300", "a=b"}, "mv BIG300 a=b"},
      {{"/home/you/my logs"}, "mv '/home/you/my logs'"},
      {{"/srv/anna's"}, "mv '/srv/anna'\\''s'"},
      {{"/srv/$HOME;rm"}, "mv '/srv/$HOME;rm'"},
      {{"/srv/p\xc3\xaa" "che"}, "mv '/srv/p\xc3\xaa" "che'"},
      {{"/srv/a\x1b[2Jb"}, "mv '/srv/a'\"$(printf '\\033')\"'[2Jb'"},
      {{"\x9b" "1a's\\x"}, "mv \"$(printf '\\233')\"'1a'\\''s\\x'"},
      {{"a\n\nb"}, "mv 'a'\"$(printf '\\012\\012\\142')\""},
      {{"x\n\xc3\xa9"}, "mv 'x'\"$(printf '\\012\\303\\251')\""},
      {{"ab\xe2\x80\xae"}, "mv 'ab'\"$(printf '\\342\\200\\256')\""},
      {{"=ls", ""}, "mv '=ls' ''"},
      {{"-X", "/srv"}, "mv -- -X /srv"},
      {{"a", "b\n"}, "(set -- 'b'\"$(printf '\\012\\170')\"; mv a \"${1%x}\")"},
      {{"-\n", "\n"},
       "(set -- '-'\"$(printf '\\012\\170')\" \"$(printf '\\012\\170')\"; mv -- \"${1%x}\" \"${2%x}\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(shellCommand({"mv"}, c.operands), c.command) << c.command;
}

// Every hostile name, in a UTF-8 locale and in C, as the operand of a
// command, and the operand beside it as the next: the shell gives printf
// exactly those bytes; the command holds nothing for the terminal to act
// on (escapedForTerminal changes only its backslashes) and nothing but
// POSIX quoting.
struct PastedInto : ::testing::TestWithParam<std::string> {};

TEST_P(PastedInto, TheShellReadsBackTheVeryBytes) {
  const std::string& shell = GetParam();
  if (test::shellPath(shell).empty()) GTEST_SKIP() << shell << " is not installed: this check did not run";
  test::TempDir folder;
  const std::vector<std::string>& names = test::hostileNames();
  for (const char* locale : {"C.UTF-8", "C"}) {
    CharacterSet set(locale);
    if (!set.ok) GTEST_SKIP() << "no locale " << locale;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& first = names[i];
      const std::string& second = names[(i + 1) % names.size()];
      std::string command = shellCommand({"printf", "[%s]"}, {first, second});
      std::string expected = (first.starts_with('-') || second.starts_with('-') ? "[--]" : "");
      expected += "[" + first + "][" + second + "]";
      test::Ran pasted = test::pasteInto(shell, command, locale, folder.path);
      EXPECT_EQ(pasted.status, 0) << locale << ": " << command;
      EXPECT_EQ(pasted.out, expected) << locale << ": " << command;
      std::string backslashesDoubled;
      for (char ch : command) backslashesDoubled += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
      EXPECT_EQ(escapedForTerminal(command), backslashesDoubled) << locale << ": " << command;
      EXPECT_EQ(command.find("$'"), std::string::npos) << command;
    }
  }
  EXPECT_EQ(test::sortedListing(folder.path), std::vector<std::string>{}) << "the commands made nothing";
}

INSTANTIATE_TEST_SUITE_P(Shells, PastedInto, ::testing::ValuesIn(test::pasteShells()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace qf
