/*
 * Turns the program's arguments into one CommandLine value and builds the texts that describe
 * them: the help, the version and the exit status table. The first argument picks the form of the
 * command, and the rest become a list of operands that shared local helpers check, shorten and
 * copy into the result. Nothing here prints or touches the disk: a bad argument becomes a
 * usageError action with its message in the result. The exit status table is kept apart from the
 * help text and wrapped into it each time the help is built, so a new row shows there without
 * further work.
 */
#include "interaction/command_line.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "records/conversion_pass.h"
#include "services/files/dos_path.h"

namespace qf {

// Rows stand in rising order of status, and helpText prints them in table order without sorting.
// Meanings are single strings with one space between words, because the wrapping splits at each
// space. The 64 here and kUsageStatus in the header are separate literals and have to agree.
const ExitStatusRow kExitStatuses[] = {
    {0, "left with Esc in the file list or at the completion prompt; --status, and the report that ends --convert and --restore --all: every log converted or used since; --restore NAME, --export, --summary: done"},
    {1, "the terminal could not be opened or its type cannot draw the screen, or a write to standard output failed, or an unexpected failure"},
    {2, "file not found (qf.exe, or a chosen file)"},
    {3, "path not found (a drive folder that does not exist)"},
    {4, "too many open files"},
    {5, "access denied, or a name that matches two host files"},
    {10, "--status, and the report that ends --convert and --restore --all: a log still to convert or to look at"},
    {32, "file in use: the destination is the log under a second name or a symbolic link, another run holds the file, or the log changed after its check; --export, --summary: a log changed while it was read"},
    {64, "usage: an argument the program does not know, or a malformed one (--pause 5001)"},
    {65, "--export, --summary: not a catch log"},
    {66, "--export, --summary: no catch log in the FOLDERs named"},
    {80, "a file of that name holds what this run cannot make again; --restore: the new file was used since or differs; --export: OUT exists"},
    {100, "short read"},
    {101, "disk full or file too large"},
    {103, "file not open"},
    {150, "write-protected (a read-only file system)"},
    {152, "drive not ready"},
    {162, "general failure: an I/O error, a failed flush, or a new file gone from its name"},
    {255, "Ctrl-C, or a signal that ends the program (HUP, INT, QUIT, TERM, USR1, USR2, ALRM, VTALRM, PROF, IO, PWR, XCPU, STKFLT, a real-time signal), or the terminal went away"},
};
// The header declares the array without a size, so other files can't take its length; it is worked
// out here, where the rows are visible.
const int kExitStatusCount = sizeof kExitStatuses / sizeof kExitStatuses[0];

namespace {

// A pause in milliseconds, 0 to kMaxPauseMs, written in decimal digits only.
bool parsePause(std::string_view text, int& ms) {
  // Five characters are at most 99999, so the sum below can't overflow an int before the range
  // check. Leading zeros count as characters: 00500 is 500, but 000500 is refused.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // ms is written only after this check, so a refused text leaves the caller's value as it was.
  if (value > kMaxPauseMs) return false;
  ms = value;
  return true;
}

// A log's name as --restore takes it: CATCH91, CATCH91.DAT or CATCH91.OLD,
// in any case; gives the base in upper case.
bool parseLogName(std::string_view text, std::string& base) {
  // Tested before the name is put in canonical form, so that only a well-formed DOS name gets that
  // far.
  if (!isDosName(text)) return false;
  std::string name = canonicalDosName(text);
  std::size_t dot = name.find('.');
  // A name without a dot counts as having an empty extension, which passes the test below. The
  // comparison needs only upper case because the name is already canonical: CATCH91.OLD gives the
  // base CATCH91, while CATCH91.TXT is refused.
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (extension != "" && extension != "DAT" && extension != "OLD") return false;
  base = name.substr(0, dot);
  return true;
}

// An argument as a message shows it: between single quotes.
std::string quoted(std::string_view argument) {
  // One quote character, by the count-and-character constructor. A quote inside the argument is
  // not escaped.
  std::string text(1, '\'');
  return text.append(argument).append(1, '\'');
}

}  // namespace

// The header writes the default out as a number instead of including the conversion's header, so
// this check stops the build when one of the two is changed alone.
static_assert(kDefaultPauseMs == kRecordPauseMs, "the default pause is the conversion's own");

// Starts from a line whose action is run, which is what no arguments, a lone "--" and a valid
// --pause all return. The other forms set their action only once their operands have passed, and a
// refusal replaces it with usageError.
CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc <= 1) return line;
  std::string_view first = argv[1];
  // These are views into argv, so what the result keeps is copied into strings. The range needs
  // argc to be at least 2, which the return above ensures.
  std::vector<std::string_view> operands(argv + 2, argv + argc);
  // Where the "--" that ends the options is among the operands, npos for
  // nowhere: every argument after it is an operand, one that begins with '-'
  // too. A "--" right after --pause is its argument.
  auto endOfOptions = [&] {
    // For --pause the search skips operand 0, so in "--pause --" the "--" is judged as the number
    // and refused as a malformed pause.
    for (std::size_t at = first == "--pause" ? 1 : 0; at < operands.size(); ++at)
      if (operands[at] == "--") return at;
    return std::string_view::npos;
  };
  // Changes line itself and also returns a copy of it. That lets takes ignore the returned value
  // while its callers return line. Fields filled before the refusal, such as dryRun, stay set, so
  // action has to be looked at first.
  auto refuse = [&](const std::string& what) {
    line.action = CommandLineAction::usageError;
    line.error = "qfconvert: " + what + "; " + std::string(kUsage);
    return line;
  };
  // Whether the form has from fewest to most operands, none of them like an
  // option; else the line is refused.
  auto takes = [&](std::size_t fewest, std::size_t most, const char* missing) {
    std::string wrong;
    // Without a "--" the search gives npos, the largest value, and the minimum brings it down to
    // the operand count, so every operand is checked.
    std::size_t end = std::min(endOfOptions(), operands.size());
    for (std::size_t at = 0; at < end; ++at)
      if (wrong.empty() && operands[at].starts_with('-')) wrong = "unknown argument " + quoted(operands[at]);
    // Removes the "--" itself before counting, so it never uses up a place: "--status -- -X" has
    // one operand, -X. Callers that index operands after takes rely on this.
    if (end < operands.size()) operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(end));
    // A wrong count replaces an unknown-argument message found above: "--help -x" reports too many
    // arguments, while "--status -x", whose count is allowed, names -x.
    if (operands.size() > most) wrong = "too many arguments";
    else if (operands.size() < fewest) wrong = missing;
    if (!wrong.empty()) refuse(wrong);
    return wrong.empty();
  };
  // at is the index of the first folder operand. With one folder given, both fields get it; with
  // none, both are the current folder.
  auto folders = [&](std::size_t at) {
    line.folder = operands.size() > at ? std::string(operands[at]) : ".";
    line.newFolder = operands.size() > at + 1 ? std::string(operands[at + 1]) : line.folder;
  };
  if (first == "--") {  // no options, and no operands
    if (!operands.empty()) return refuse("too many arguments");
  } else if (first == "-h" || first == "--help" || first == "-V" || first == "--version") {
    if (!takes(0, 0, "")) return line;
    line.action = first == "-h" || first == "--help" ? CommandLineAction::help : CommandLineAction::version;
  } else if (first == "--pause") {
    // The number is parsed before takes runs so that "--pause -5" is called a bad pause and not an
    // unknown argument. With any other number of operands, takes reports the count. The 5000 in
    // these messages is written out and has to follow kMaxPauseMs.
    bool one = operands.size() == 1 || (operands.size() == 2 && operands[1] == "--");  // MS, and "--" after it
    if (one && !parsePause(operands[0], line.pauseMs))
      return refuse(quoted(operands[0]) + " is not a pause of 0 to 5000 milliseconds");
    if (!takes(1, 1, "--pause needs a number of milliseconds, 0 to 5000")) return line;
  } else if (first == "--status") {
    if (!takes(0, 2, "")) return line;
    line.action = CommandLineAction::status;
    folders(0);
  } else if (first == "--restore") {
    // Its options, --all (every log of FOLDER, no NAME) and --dry-run
    // (with --all), come before its operands.
    bool all = false;
    // Takes the two options in either order and stops at the first other operand. After "--",
    // --all is therefore a NAME and not an option.
    while (!operands.empty() && (operands[0] == "--all" || operands[0] == "--dry-run")) {
      // A reference to whichever flag the option sets, so one test catches a repeat of either.
      bool& option = operands[0] == "--all" ? all : line.dryRun;
      if (option) return refuse(std::string(operands[0]) + " given twice");
      option = true;
      operands.erase(operands.begin());
    }
    if (all) {
      if (!takes(0, 2, "")) return line;
      line.action = CommandLineAction::restoreAll;
      folders(0);
      return line;
    }
    // Without this, --dry-run with a single NAME would go on as a plain restore action.
    if (line.dryRun) return refuse("--dry-run goes with --restore --all");
    // Has to come before operands[0] is read: it ensures there is one, and it drops a leading
    // "--", so "--restore -- -X" tests -X as the name.
    if (!takes(1, 3, "--restore needs the name of a log, or --all")) return line;
    if (!parseLogName(operands[0], line.name))
      return refuse(quoted(operands[0]) + " is not the name of a log (CATCH91, CATCH91.DAT or CATCH91.OLD)");
    line.action = CommandLineAction::restore;
    // Operand 0 is the log's name, so the folders start at 1.
    folders(1);
  } else if (first == "--convert") {
    // Recognised only as the first operand. A second or later --dry-run is left in the list, and
    // takes refuses it as it would any unknown option.
    line.dryRun = !operands.empty() && operands[0] == "--dry-run";
    if (line.dryRun) operands.erase(operands.begin());
    if (!takes(0, 2, "")) return line;
    line.action = CommandLineAction::convertAll;
    folders(0);
  } else if (first == "--export") {
    // This form walks its operands itself instead of calling takes, because --output and its value
    // may stand between the files. For "A --output O -- -B" the files are A and -B and the output
    // is O.
    bool output = false, literal = false;  // literal: after "--"
    for (std::size_t i = 0; i < operands.size(); ++i) {
      if (!literal && operands[i] == "--") {
        literal = true;
      } else if (!literal && operands[i] == "--output") {
        if (output) return refuse("--output given twice");
        // The end of the list is tested first, so the next operand is read only if it exists. An
        // empty name is refused because an empty output field means standard output.
        if (i + 1 == operands.size() || operands[i + 1].empty()) return refuse("--output needs the name of the file to write");
        output = true;
        // The increment also steps over the value, so it isn't taken for a file. The value is used
        // as it stands, even when it begins with '-'.
        line.output = operands[++i];
      } else if (!literal && operands[i].starts_with('-')) {
        return refuse("unknown argument " + quoted(operands[i]));
      } else {
        line.files.emplace_back(operands[i]);
      }
    }
    if (line.files.empty()) return refuse("--export needs the file of a log or a folder of logs");
    line.action = CommandLineAction::exportLog;
  } else if (first == "--summary") {
    // npos as the upper limit means no limit on the number of operands.
    if (!takes(1, std::string_view::npos, "--summary needs the file of a log or a folder of logs")) return line;
    line.files.assign(operands.begin(), operands.end());
    line.action = CommandLineAction::summary;
  } else {
    return refuse("unknown argument " + quoted(first));
  }
  return line;
}

std::string versionText() { return std::string("qfconvert ") + QF_VERSION; }

std::string helpText() {
  // The limits and defaults in this text, such as 5000 and 500, are typed in by hand and don't
  // follow the constants. Its lines are also broken by hand; only the statuses below are wrapped
  // by code.
  std::string text =
      "Usage: qfconvert [--pause MS]\n"
      "       qfconvert --status [FOLDER [NEWFOLDER]]\n"
      "       qfconvert --restore NAME [FOLDER [NEWFOLDER]]\n"
      "       qfconvert --restore --all [--dry-run] [FOLDER [NEWFOLDER]]\n"
      "       qfconvert --export [--output OUT] FILE...\n"
      "       qfconvert --summary FILE...\n"
      "       qfconvert --convert [--dry-run] [FOLDER [NEWFOLDER]]\n"
      "       qfconvert --help | --version\n"
      "\n"
      "Converts Quillfin ][ catch-log data base files from the old 410-byte record\n"
      "layout to the 564-byte layout of version 2.5 and newer. Run it without\n"
      "arguments in the folder that holds qf.exe: it asks for the source and the\n"
      "destination drive, lists the .DAT files of the source drive and converts the\n"
      "one you choose. The original is kept as NAME.OLD on the source drive.\n"
      "\n"
      "Commands (FOLDER is a host folder, the current one by default; NEWFOLDER,\n"
      "where the new files are, is FOLDER by default):\n"
      "  --pause MS      convert as above, each record shown for MS milliseconds\n"
      "                  (0 to 5000; 500) before it is written\n"
      "  --status        one line per backup and .DAT entry of FOLDER and NEWFOLDER,\n"
      "                  whatever its name: converted, used since, partial, differs,\n"
      "                  not converted, old layout, new layout, not a catch log,\n"
      "                  cannot be read, converting now, ...; then a summary\n"
      "                  (status 0: every log converted or used since; 10)\n"
      "  --restore NAME  put FOLDER's NAME.OLD back as NAME.DAT when nothing can be\n"
      "                  lost: the new file is removed only when it is no more than\n"
      "                  the conversion of NAME.OLD, whole or in part (else 80)\n"
      "  --restore --all restore every log of FOLDER that --restore NAME would,\n"
      "                  whatever run converted it (no run is remembered: the\n"
      "                  backups and new files there are judged as --status\n"
      "                  judges them); others are left as they are and listed;\n"
      "                  ends with the --status report and its status (--dry-run:\n"
      "                  only list what it would restore)\n"
      "  --export FILE...\n"
      "                  write the records of logs, old or new layout, to standard\n"
      "                  output as CSV (UTF-8, CRLF); a FOLDER among them gives its\n"
      "                  .DAT logs, and several logs make one table, LOG first; a\n"
      "                  partial log, or a backup alone, is read from NAME.OLD; a\n"
      "                  cell a spreadsheet could run as a formula starts with '\n"
      "  --output OUT    with --export: write the new file OUT instead, never over\n"
      "                  a file (else 80); OUT ending in .xlsx is a workbook, a\n"
      "                  sheet a log and \"All catches\" first with several\n"
      "  --summary FILE...\n"
      "                  print what the records of the logs add up to, the logs\n"
      "                  found as --export finds them: what was read and how, by\n"
      "                  species (entries, fish, longest, heaviest), year, month,\n"
      "                  lure and angler, and what was not read\n"
      "  --convert       convert every log of FOLDER that --status calls old layout,\n"
      "                  new files into NEWFOLDER, as the program converts one, without\n"
      "                  the record screens; others are left as they are and listed;\n"
      "                  ends with the --status report and its status (--dry-run:\n"
      "                  only list what it would convert)\n"
      "Only --restore and --convert change files and --export --output makes one;\n"
      "none but --pause opens the terminal. After --, every argument is an operand,\n"
      "one that begins with - too (qfconvert --restore -- -X).\n"
      "\n"
      "Environment:\n"
      "  QF_DRIVE_A ... QF_DRIVE_Z  the host folder of each DOS drive; a drive\n"
      "                             without one is the current folder\n"
      "  ESCDELAY                   milliseconds that tell Esc from a key sequence\n"
      "                             (25)\n"
      "\n"
      "Keys:\n"
      "  cursor keys   move the marker in the file list\n"
      "  PgUp, PgDn    show the previous or next page of the file list\n"
      "                (54 names a page)\n"
      "  Enter         choose the marked file; end a drive answer\n"
      "  Esc           leave, in the file list or at the completion prompt;\n"
      "                clear a drive answer\n"
      "  Backspace     remove the last character of a drive answer\n"
      "  Ctrl-C        stop at once (the way out at a drive prompt)\n"
      "  Ctrl-Z        suspend; fg brings the screen back\n"
      "\n"
      "Exit status:\n";
  // Each status on its own lines, its meaning wrapped at 80 columns.
  for (int i = 0; i < kExitStatusCount; ++i) {
    char number[16];
    // Two spaces and a field of four make six characters for any status of up to four digits. The
    // buffer has room for the longest int as well.
    std::snprintf(number, sizeof number, "  %-4d", kExitStatuses[i].status);
    std::string line = number;
    std::string_view rest = kExitStatuses[i].meaning;
    while (!rest.empty()) {
      std::size_t word = rest.find(' ');
      std::string_view next = rest.substr(0, word);
      // The 1 is the space put before the word, so a line holds at most 79 characters. A word too
      // long for any line still goes out, alone on its own line, so the loop always moves on.
      if (line.size() + 1 + next.size() > 79) {
        text += line + "\n";
        // Six spaces match the width of the number field, so continued lines start under the first
        // word of the meaning.
        line = std::string(6, ' ');
      }
      line += " ";
      line += next;
      // The test for npos is needed: npos + 1 wraps to 0, and the last word would be taken again
      // without end.
      rest = word == std::string_view::npos ? std::string_view() : rest.substr(word + 1);
    }
    // The loop writes a line only when the next word doesn't fit, so the last one is still waiting
    // here.
    text += line + "\n";
  }
  text += "\nThe terminal must be at least 80 x 24. See qfconvert(1).\n";
  return text;
}

}  // namespace qf
