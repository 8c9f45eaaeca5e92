/*
 * Checks the reading of the command line at two levels. Tables of argument lists go straight into
 * parseCommandLine, and the CommandLine it gives back is compared field by field or as one joined
 * string. For help, version and refusals the real program is started in a shell, and its exit
 * status and both output streams are compared with what the same library says in this process. The
 * last test cuts the exit status sections out of the README and the manual source and holds the
 * numbers found there against the program's own table, so a status added in one place has to be
 * added in all three.
 */
#include "interaction/command_line.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "support/started_program.h"
#include "support/test_files.h"

namespace qf {
namespace {

// Here args is the whole argv, program name included. A lone "--" leaves no argument over and the
// program runs, while "--help" after "--" is an operand, which a plain run does not take, so it is
// refused.
TEST(CommandLine, OnlyHelpAndVersionAreKnown) {
  struct Case {
    std::vector<const char*> args;
    CommandLineAction action;
  } cases[] = {
      {{"qfconvert"}, CommandLineAction::run},
      {{"qfconvert", "-h"}, CommandLineAction::help},
      {{"qfconvert", "--help"}, CommandLineAction::help},
      {{"qfconvert", "-V"}, CommandLineAction::version},
      {{"qfconvert", "--version"}, CommandLineAction::version},
      {{"qfconvert", "-x"}, CommandLineAction::usageError},
      {{"qfconvert", "A:"}, CommandLineAction::usageError},
      {{"qfconvert", ""}, CommandLineAction::usageError},
      {{"qfconvert", "--"}, CommandLineAction::run},
      {{"qfconvert", "--", "--help"}, CommandLineAction::usageError},
      {{"qfconvert", "--help", "--version"}, CommandLineAction::usageError},
  };
  for (const Case& c : cases) {
    // The vector holds no null pointer after the last argument, so the parser has to go by the
    // count.
    CommandLine line = parseCommandLine(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(line.action, c.action) << c.args.back();
    // An error text and usageError go together: for "-x" both sides are false, for "-h" both are
    // true.
    EXPECT_EQ(line.error.empty(), c.action != CommandLineAction::usageError) << c.args.back();
    // The message has no newline of its own, not even at its end; the started program's output
    // further down shows one added after it.
    EXPECT_EQ(line.error.find('\n'), std::string::npos) << "one line";
  }
}


using ProgramRun = test::Ran;

// Runs the program in a session of its own, with no terminal to open.
ProgramRun runProgram(const std::string& args) {
  test::TempDir dir;
  // The arguments are pasted into a shell command, so a caller may use quotes and substitutions
  // but must also quote what the shell would otherwise take apart. setsid starts a session without
  // a controlling terminal, so opening one would fail, and -w makes it wait and hand on the
  // program's exit status.
  return test::runInShell(dir.path, args + " </dev/null", "setsid -w");
}

TEST(CommandLine, AnswersWithoutOpeningTheTerminal) {
  ProgramRun help = runProgram("--help");
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out, helpText());
  // The comparison with helpText() holds whatever that text says; these searches pin down parts
  // that must stay in it.
  EXPECT_NE(help.out.find("QF_DRIVE_A"), std::string::npos);
  EXPECT_NE(help.out.find("ESCDELAY"), std::string::npos);
  EXPECT_NE(help.out.find("PgUp, PgDn    show the previous or next page"), std::string::npos) << help.out;

  ProgramRun version = runProgram("-V");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "qfconvert " QF_VERSION_TEXT "\n");

  // This is the manual as built, with the version filled in; the exit status test below reads its
  // source instead.
  std::string manual = test::readText(QF_BINARY_DIR "/qfconvert.1");
  EXPECT_EQ(manual.substr(0, manual.find('\n')),
            ".TH QFCONVERT 1 \"2026-12-21\" \"qfconvert " QF_VERSION_TEXT "\" \"User Commands\"");
  // The manual reads without a warning in a second formatter, where there is one.
  if (std::system("command -v mandoc >/dev/null 2>&1") == 0) {
    // std::system gives a wait status, not an exit code, but 0 means a normal exit with 0 in
    // either form.
    EXPECT_EQ(std::system("mandoc -Tlint -W warning " QF_BINARY_DIR "/qfconvert.1"), 0);
  }

  ProgramRun bad = runProgram("--frobnicate");
  // A refusal leaves standard output empty, so a pipe reading from it gets nothing, and the reason
  // goes to standard error.
  EXPECT_EQ(bad.status, 64);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "qfconvert: unknown argument '--frobnicate'; " + std::string(kUsage) + "\n");
  // An argument's bytes reach the terminal only escaped.
  ProgramRun odd = runProgram("\"$(printf 'x\\033]0;y\\007')\"");
  // The shell's printf makes a real escape byte and a real bell byte of \033 and \007. The
  // expected text has a backslash and three octal digits in the place of each.
  EXPECT_EQ(odd.err, "qfconvert: unknown argument 'x\\033]0;y\\007'; " + std::string(kUsage) + "\n");
}

// Unlike the first table, args leaves out the program name. The rows also fix the defaults: a
// pause of 500, "." for a folder not given, and the new folder the same as the folder when just
// one is named. A log's name comes back in upper case without .DAT or .OLD, and "0250" is read as
// decimal 250.
TEST(CommandLine, CompanionFormsTakeTheirOperandsAndRefuseAnythingElse) {
  struct Case {
    std::vector<const char*> args;
    CommandLineAction action;
    std::string operands;  // name|folder|newFolder|files|output|pause, or the refusal's start
  } cases[] = {
      {{"--pause", "0"}, CommandLineAction::run, "|||||0"},
      {{"--pause", "5000"}, CommandLineAction::run, "|||||5000"},
      {{"--pause", "0250"}, CommandLineAction::run, "|||||250"},
      {{"--pause", "5001"}, CommandLineAction::usageError, "qfconvert: '5001' is not a pause"},
      {{"--pause", "-1"}, CommandLineAction::usageError, "qfconvert: '-1' is not a pause"},
      {{"--pause", "1e3"}, CommandLineAction::usageError, "qfconvert: '1e3' is not a pause"},
      {{"--pause", ""}, CommandLineAction::usageError, "qfconvert: '' is not a pause"},
      {{"--pause", "99999999999"}, CommandLineAction::usageError, "qfconvert: '99999999999' is not a pause"},
      {{"--pause"}, CommandLineAction::usageError, "qfconvert: --pause needs"},
      {{"--pause", "5", "6"}, CommandLineAction::usageError, "qfconvert: too many arguments"},
      {{"--status"}, CommandLineAction::status, "|.|.|||500"},
      {{"--status", "logs"}, CommandLineAction::status, "|logs|logs|||500"},
      {{"--status", "logs", "new"}, CommandLineAction::status, "|logs|new|||500"},
      {{"--status", "a", "b", "c"}, CommandLineAction::usageError, "qfconvert: too many arguments"},
      {{"--status", "-x"}, CommandLineAction::usageError, "qfconvert: unknown argument '-x'"},
      {{"--restore", "catch91"}, CommandLineAction::restore, "CATCH91|.|.|||500"},
      {{"--restore", "Catch91.dat", "logs"}, CommandLineAction::restore, "CATCH91|logs|logs|||500"},
      {{"--restore", "CATCH91.OLD", "logs", "new"}, CommandLineAction::restore, "CATCH91|logs|new|||500"},
      {{"--restore", "CATCH91.TXT"}, CommandLineAction::usageError, "qfconvert: 'CATCH91.TXT' is not the name"},
      {{"--restore", "fishing log"}, CommandLineAction::usageError, "qfconvert: 'fishing log' is not the name"},
      {{"--restore"}, CommandLineAction::usageError, "qfconvert: --restore needs"},
      {{"--restore", "--all"}, CommandLineAction::restoreAll, "|.|.|||500"},
      {{"--restore", "--all", "logs", "new"}, CommandLineAction::restoreAll, "|logs|new|||500"},
      {{"--restore", "--dry-run", "--all", "logs"}, CommandLineAction::restoreAll, "|logs|logs|||500"},
      {{"--restore", "--all", "CATCH91", "logs", "new"}, CommandLineAction::usageError,
       "qfconvert: too many arguments"},
      {{"--restore", "--all", "--all"}, CommandLineAction::usageError, "qfconvert: --all given twice"},
      {{"--restore", "--all", "-x"}, CommandLineAction::usageError, "qfconvert: unknown argument '-x'"},
      {{"--restore", "--dry-run", "CATCH91"}, CommandLineAction::usageError,
       "qfconvert: --dry-run goes with --restore --all"},
      {{"--export", "dir/CATCH91.DAT"}, CommandLineAction::exportLog, "|||dir/CATCH91.DAT||500"},
      {{"--export", "a", "dir", "c"}, CommandLineAction::exportLog, "|||a,dir,c||500"},
      {{"--export", "--output", "all.xlsx", "a", "b"}, CommandLineAction::exportLog, "|||a,b|all.xlsx|500"},
      {{"--export", "a", "--output", "all.csv"}, CommandLineAction::exportLog, "|||a|all.csv|500"},
      {{"--export"}, CommandLineAction::usageError, "qfconvert: --export needs"},
      {{"--export", "--output", "all.csv"}, CommandLineAction::usageError, "qfconvert: --export needs"},
      {{"--export", "a", "--output"}, CommandLineAction::usageError, "qfconvert: --output needs"},
      {{"--export", "a", "--output", ""}, CommandLineAction::usageError, "qfconvert: --output needs"},
      {{"--export", "--output", "x", "a", "--output", "y"}, CommandLineAction::usageError,
       "qfconvert: --output given twice"},
      {{"--export", "a", "-o"}, CommandLineAction::usageError, "qfconvert: unknown argument '-o'"},
      {{"--summary", "a", "dir", "c"}, CommandLineAction::summary, "|||a,dir,c||500"},
      {{"--summary"}, CommandLineAction::usageError, "qfconvert: --summary needs"},
      {{"--summary", "a", "--output", "b"}, CommandLineAction::usageError, "qfconvert: unknown argument '--output'"},
      {{"--summary", "--", "-a", "--"}, CommandLineAction::summary, "|||-a,--||500"},
      {{"--summary", "--"}, CommandLineAction::usageError, "qfconvert: --summary needs"},
      // "--" ends the options: what follows is an operand, a leading '-' and all.
      {{"--"}, CommandLineAction::run, "|||||500"},
      {{"--", "--status"}, CommandLineAction::usageError, "qfconvert: too many arguments"},
      {{"--help", "--"}, CommandLineAction::help, "|||||500"},
      {{"--pause", "--"}, CommandLineAction::usageError, "qfconvert: '--' is not a pause"},
      {{"--pause", "20", "--"}, CommandLineAction::run, "|||||20"},
      {{"--status", "--", "-x"}, CommandLineAction::status, "|-x|-x|||500"},
      {{"--status", "--", "-x", "--"}, CommandLineAction::status, "|-x|--|||500"},
      {{"--status", "-x", "--"}, CommandLineAction::usageError, "qfconvert: unknown argument '-x'"},
      {{"--restore", "--", "-X", "-logs"}, CommandLineAction::restore, "-X|-logs|-logs|||500"},
      {{"--restore", "--", "-x.dat", "a", "-n"}, CommandLineAction::restore, "-X|a|-n|||500"},
      {{"--restore", "-X"}, CommandLineAction::usageError, "qfconvert: unknown argument '-X'"},
      {{"--restore", "--"}, CommandLineAction::usageError, "qfconvert: --restore needs"},
      {{"--restore", "--all", "--", "-logs", "--"}, CommandLineAction::restoreAll, "|-logs|--|||500"},
      {{"--restore", "--", "--all"}, CommandLineAction::restore, "--ALL|.|.|||500"},
      {{"--restore", "--", "--dry-run"}, CommandLineAction::usageError, "qfconvert: '--dry-run' is not the name"},
      {{"--convert", "--dry-run", "--", "-a"}, CommandLineAction::convertAll, "|-a|-a|||500"},
      {{"--convert", "--", "--dry-run"}, CommandLineAction::convertAll, "|--dry-run|--dry-run|||500"},
      {{"--convert", "--", "a", "b", "c"}, CommandLineAction::usageError, "qfconvert: too many arguments"},
      {{"--export", "--", "-a", "--output"}, CommandLineAction::exportLog, "|||-a,--output||500"},
      {{"--export", "--output", "--", "a"}, CommandLineAction::exportLog, "|||a|--|500"},
      {{"--export", "--output", "o", "--", "--output", "-a"}, CommandLineAction::exportLog, "|||--output,-a|o|500"},
      {{"--convert", "--", "--"}, CommandLineAction::convertAll, "|--|--|||500"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"qfconvert"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    std::string what;
    // Joins the arguments with single spaces to name the row in a failure, as in "--status logs
    // new".
    for (const char* arg : c.args) what.append(what.empty() ? 0 : 1, ' ').append(arg);
    EXPECT_EQ(line.action, c.action) << what;
    // The branch follows what the parser answered, not what the row expects. When the two differ,
    // the check above has already failed and the text is compared in the form that fits the
    // answer.
    if (line.action == CommandLineAction::usageError) {
      // rfind with position 0 can match only at the start, so this asks whether the error begins
      // with the row's text.
      EXPECT_EQ(line.error.rfind(c.operands, 0), 0u) << what << ": " << line.error;
      EXPECT_NE(line.error.find(kUsage), std::string::npos) << what;
    } else {
      std::string files;
      for (const std::string& file : line.files) files += (files.empty() ? "" : ",") + file;
      // Six fields in a fixed order with five bars between them, empty ones kept: "--status logs
      // new" has no name, files or output and gives "|logs|new|||500".
      EXPECT_EQ(line.name + "|" + line.folder + "|" + line.newFolder + "|" + files + "|" + line.output + "|" +
                    std::to_string(line.pauseMs),
                c.operands)
          << what;
    }
  }
}


// --dry-run is an option of --convert and of --restore --all alone.
TEST(CommandLine, ADryRunIsAskedForWithConvertOrRestoreAll) {
  // The position of "--" decides the flag: "--convert -- --dry-run" names a folder called
  // --dry-run and leaves it false, "--convert --dry-run -- -logs" sets it.
  struct Case {
    std::vector<const char*> args;
    bool dryRun;
  } cases[] = {
      {{"--convert"}, false},
      {{"--convert", "--dry-run", "logs"}, true},
      {{"--restore", "--all", "logs"}, false},
      {{"--restore", "--all", "--dry-run", "logs"}, true},
      {{"--restore", "--dry-run", "--all"}, true},
      {{"--convert", "--", "--dry-run"}, false},
      {{"--convert", "--dry-run", "--", "-logs"}, true},
      {{"--restore", "--all", "--dry-run", "--", "-logs"}, true},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"qfconvert"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    // Without this check a refused line could pass as a row that expects no dry run.
    EXPECT_NE(line.action, CommandLineAction::usageError) << c.args.back() << ": " << line.error;
    EXPECT_EQ(line.dryRun, c.dryRun) << c.args.front() << " " << c.args.back();
  }
}

// The statuses a text lists, from the lines that match the pattern.
std::set<int> statusesIn(const std::string& text, const std::regex& rowPattern) {
  // A set, so neither the order of the rows nor a status listed twice matters when two texts are
  // compared.
  std::set<int> found;
  std::istringstream lines(text);
  for (std::string row; std::getline(lines, row);) {
    std::smatch m;
    if (!std::regex_search(row, m, rowPattern)) continue;
    // The pattern must have the list of numbers as its first group. The copy and the regex below
    // are named variables because the iterator refers to both while it runs.
    std::string numbers = m[1];
    std::regex number("[0-9]+");
    // One row may list several statuses: a group holding "2, 3" adds 2 and 3.
    for (auto it = std::sregex_iterator(numbers.begin(), numbers.end(), number); it != std::sregex_iterator();
         ++it)
      found.insert(std::stoi(it->str()));
  }
  return found;
}

std::string section(const std::string& text, const std::string& start, const std::string& next) {
  std::size_t from = text.find(start);
  if (from == std::string::npos) return "";
  // The search for the next heading begins behind this one. When none follows, find gives npos,
  // the length comes out larger than the text that is left, and substr stops at the end, so a last
  // section is returned whole.
  return text.substr(from, text.find(next, from + start.size()) - from);
}

TEST(CommandLine, HelpReadmeAndManualListTheSameExitStatuses) {
  std::set<int> help;
  // The program's own table is the measure for both texts. A section that is not found comes back
  // empty, gives an empty set and so fails the comparison.
  for (int i = 0; i < kExitStatusCount; ++i) help.insert(kExitStatuses[i].status);
  std::string readme = section(test::readText(QF_SOURCE_DIR "/README.md"), "## Exit status", "\n## ");
  std::string manual = section(test::readText(QF_SOURCE_DIR "/qfconvert.1.in"), ".SH EXIT STATUS", "\n.SH ");
  // Matches table rows whose first cell has just digits, commas and spaces, which passes over a
  // heading row in words and the dashes under it.
  EXPECT_EQ(statusesIn(readme, std::regex("^\\| ([0-9][0-9, ]*) \\|")), help) << readme;
  // In the manual the numbers stand alone on a .B line; the $ keeps out bold lines that go on with
  // other text.
  EXPECT_EQ(statusesIn(manual, std::regex("^\\.B ([0-9][0-9, ]*)$")), help) << manual;
}

}  // namespace
}  // namespace qf
