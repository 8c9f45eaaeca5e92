/*
 * Tables of byte strings check what escapedForTerminal and shellWord make of them under a chosen
 * locale. Each case of the first table sets its own LC_CTYPE through CharacterSet, because the
 * same bytes can be a character in one locale and unprintable in another. The second table works
 * in C.UTF-8 and also hands each non-empty word to a real bash, whose output must equal the bytes
 * the word was made from.
 */
#include "services/console/escaped_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
    // Held as std::string so that the NUL case keeps its full length, with the s suffix on its
    // literal. Literals are split after a hex escape wherever the next letter, such as the c of
    // "che", would be read as another hex digit.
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
      {"C1 as UTF-8, C locale", "C", "\xc2\x9b", "\\xc2\\x9b"},
      {"invalid sequence", "C.UTF-8", "\xc3(\xff", "\\xc3(\\xff"},
      {"truncated sequence", "C.UTF-8", "ab\xe2\x82", "ab\\xe2\\x82"},
      {"overlong", "C.UTF-8", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
      {"surrogate, beyond U+10FFFF", "C.UTF-8", "\xed\xa0\x80\xf4\x90\x80\x80",
       "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    CharacterSet set(c.locale);
    // The skip returns from the whole test, so later cases do not run, and the destructor of set
    // still puts the old locale back.
    if (!set.ok) GTEST_SKIP() << "no locale " << c.locale;
    EXPECT_EQ(escapedForTerminal(c.bytes), c.shown) << c.what;
  }
}

// What bash makes of a word: the bytes printf is given.
std::string readBack(const std::string& word) {
  // The word goes in as bash source text, so it reaches bash through a file.
  std::string path = (std::filesystem::temp_directory_path() / "qf-word-XXXXXX").string();
  // mkstemp replaces the XXXXXX in place, so from here on path holds the real name.
  int fd = ::mkstemp(path.data());
  if (fd < 0) return "(no temporary file)";
  // With %s and no newline, bash puts out the word's bytes and nothing more.
  std::string script = "printf %s " + word;
  // A short write counts as a failure: bash is not run and the result stays empty.
  bool written = ::write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
  ::close(fd);
  std::string out;
  if (FILE* pipe = written ? ::popen(("bash " + path).c_str(), "r") : nullptr) {
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  std::remove(path.c_str());
  return out;
}

TEST(ShellWord, PlainQuotedOrEscapedAndReadBackAsTheBytes) {
  CharacterSet set("C.UTF-8");
  if (!set.ok) GTEST_SKIP() << "no locale C.UTF-8";
  struct Case {
    std::string bytes;
    std::string word;
  } cases[] = {
      {"/home/you/dos/qf", "/home/you/dos/qf"},
      {"BIG300", "BIG300"},
      {"/home/you/my logs", "'/home/you/my logs'"},
      {"/srv/anna's", "'/srv/anna'\\''s'"},
      {"/srv/$HOME;rm", "'/srv/$HOME;rm'"},
      {"/srv/p\xc3\xaa" "che", "'/srv/p\xc3\xaa" "che'"},
      {"/srv/a\x1b[2Jb", "$'/srv/a\\033[2Jb'"},
      {"/srv/\x9b" "1a's\\x", "$'/srv/\\x9b" "1a\\'s\\\\x'"},
      {"", "''"},
  };
  for (const Case& c : cases) {
    std::string word = shellWord(c.bytes);
    EXPECT_EQ(word, c.word) << c.bytes;
    // Nothing in it for the terminal to act on: only its backslashes are
    // escaped again.
    std::string backslashesDoubled;
    // For example, $'/srv/a\033[2Jb' has one backslash, so it must come back with two there and be
    // otherwise unchanged.
    for (char ch : word) backslashesDoubled += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    EXPECT_EQ(escapedForTerminal(word), backslashesDoubled) << c.bytes;
    // The empty word is left out because readBack also gives an empty string when it fails, so a
    // match would prove nothing.
    if (!c.bytes.empty()) {
      EXPECT_EQ(readBack(word), c.bytes) << word;
    }
  }
}

}  // namespace
}  // namespace qf
