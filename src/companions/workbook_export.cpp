#include "companions/workbook_export.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "companions/workbook_check.h"
#include "records/catch_facts.h"
#include "records/catch_record.h"
#include "records/record_columns.h"
#include "services/case_folding.h"
#include "services/cp437.h"
#include "services/files/dos_error.h"
#include "services/files/record_blocks.h"
#include "services/process_state.h"
#include "services/utf8.h"

namespace qf {
namespace {

// The most characters a sheet's name holds, as a spreadsheet counts them.
constexpr std::size_t kSheetNameUnits = 31;
// The whole of every sheet, for marks switched off on all of it.
constexpr char kWholeSheet[] = "A1:XFD1048576";
// A printed page's foot, centred: the sheet's name, "page N of M".
constexpr char kPageFoot[] = "&C&A, page &P of &N";
// The room a header's filter button takes beside its text, in characters.
constexpr std::size_t kFilterButton = 2;

// The library writes what goes wrong on the C library's stderr as it
// meets it, host paths and all, unescaped, and names its temporary file,
// which the stop takes away. The program's stop says why itself: while the
// library works, its stderr is a stream that keeps nothing (made once, with
// no descriptor), and the program's own lines go to the real one.
FILE* quietStream() {
  static FILE* const quiet = [] {
    cookie_io_functions_t discard{};
    discard.write = [](void*, const char*, std::size_t size) { return static_cast<ssize_t>(size); };
    return ::fopencookie(nullptr, "w", discard);
  }();
  return quiet;
}

}  // namespace

void libraryStop(const Workbook& workbook, const char* what) {
  IoFailure failure = errno != 0 ? hostFailure(errno) : IoFailure{kGeneralFailure, what};
  throw ioStop(failure, "write", workbook.shown, workbook.hostPath);
}

LibraryQuiet::LibraryQuiet() : kept(stderr) {
  if (quietStream() != nullptr) stderr = quietStream();
}
LibraryQuiet::~LibraryQuiet() { stderr = kept; }

namespace {


// UTF-8 text's length as a spreadsheet counts it: in UTF-16 units.
std::size_t unitsOf(std::string_view text) {
  std::size_t units = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The longest start of UTF-8 text that is at most units long, cut between
// characters.
std::string_view cutTo(std::string_view text, std::size_t units) {
  std::size_t at = 0, used = 0;
  while (at < text.size()) {
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::size_t cost = lead >= 0xF0 ? 2 : 1;
    if (used + cost > units) break;
    used += cost;
    at = std::min(text.size(), at + length);
  }
  return text.substr(0, at);
}

// A name as a sheet may bear it: []:*?/\ and an apostrophe at either end
// made _.
std::string sheetSafe(std::string_view name) {
  std::string safe(name.empty() ? "log" : name);
  for (char& c : safe)
    if (std::strchr("[]:*?/\\", c) != nullptr && c != '\0') c = '_';
  if (safe.front() == '\'') safe.front() = '_';
  if (safe.back() == '\'') safe.back() = '_';
  return safe;
}

bool isHexDigit(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether text starts with what the format reads as an escaped character:
// _x, four hex digits, _.
bool startsEscape(const std::uint8_t* text, std::size_t n) {
  return n >= 7 && text[0] == '_' && text[1] == 'x' && isHexDigit(text[2]) && isHexDigit(text[3]) &&
         isHexDigit(text[4]) && isHexDigit(text[5]) && text[6] == '_';
}

// The format's escape of an underscore, for one that would start an escape.
constexpr std::string_view kUnderscore = "_x005F_";

// UTF-8 text as the format writes it, so that a reader shows the text
// itself: an underscore that starts what reads as an escape written as
// the escape of an underscore.
std::string formatEscaped(std::string_view text) {
  std::string escaped;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (bytes[i] == '_' && startsEscape(bytes + i, text.size() - i))
      escaped.append(kUnderscore);
    else
      escaped += text[i];
  }
  return escaped;
}

// The cell's text for a field's bytes: each byte's glyph in UTF-8.
void cellText(std::string& cell, const std::uint8_t* text, std::size_t n) {
  cell.resize(n * kUnderscore.size());
  char* at = cell.data();
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] == '_' && startsEscape(text + i, n - i)) {
      at = std::copy(kUnderscore.begin(), kUnderscore.end(), at);
      continue;
    }
    const Utf8Glyph& glyph = kCp437Utf8[text[i]];
    std::memcpy(at, glyph.bytes, 3);
    at += glyph.size;
  }
  cell.resize(static_cast<std::size_t>(at - cell.data()));
}

void writeCell(const Workbook& workbook, WorkbookSheet& sheet, std::size_t column, const std::string& text,
               std::size_t units, lxw_format* format = nullptr) {
  LibraryQuiet quiet;
  errno = 0;
  lxw_error failed = worksheet_write_string(sheet.sheet, static_cast<lxw_row_t>(sheet.nextRow),
                                            static_cast<lxw_col_t>(column), text.c_str(), format);
  if (failed != LXW_NO_ERROR) libraryStop(workbook, lxw_strerror(failed));
  sheet.widths[column] = std::max(sheet.widths[column], units);
}

// A number cell of a fact, or a date cell of a day; the column is made at
// least as wide as units characters.
void writeFact(const Workbook& workbook, WorkbookSheet& sheet, std::size_t column, double number, std::size_t units,
               const Day* day = nullptr) {
  LibraryQuiet quiet;
  errno = 0;
  auto row = static_cast<lxw_row_t>(sheet.nextRow);
  auto col = static_cast<lxw_col_t>(column);
  lxw_datetime date{day != nullptr ? day->year : 0, day != nullptr ? day->month : 0, day != nullptr ? day->day : 0, 0, 0, 0};
  lxw_error failed = day != nullptr ? worksheet_write_datetime(sheet.sheet, row, col, &date, workbook.date)
                                    : worksheet_write_number(sheet.sheet, row, col, number, nullptr);
  if (failed != LXW_NO_ERROR) libraryStop(workbook, lxw_strerror(failed));
  sheet.widths[column] = std::max(sheet.widths[column], units);
}

// The characters a number written with at most six decimals shows.
std::size_t charactersOf(double number) {
  std::size_t characters = number == std::floor(number) ? 1 : 8;
  for (double whole = std::floor(number); whole >= 10; whole /= 10) ++characters;
  return characters;
}

// A length or weight in the workbook's system, to six decimals: what a
// fraction of an inch or an ounce gives, without the noise of a conversion.
double inSystem(double imperial, bool metric, double perImperial) {
  double value = metric ? imperial * perImperial : imperial;
  return std::round(value * 1e6) / 1e6;
}

constexpr double kCmPerInch = 2.54, kKgPerPound = 0.45359237;
constexpr std::size_t kDayCharacters = 10;  // yyyy-mm-dd

// The facts of a record in the columns from first on: empty where a text
// was not read (or was empty), never 0.
void writeFacts(const Workbook& workbook, WorkbookSheet& sheet, std::size_t first, const RecordFacts& facts) {
  if (facts.day.read() && facts.day.value.day != 0)
    writeFact(workbook, sheet, first, 0, kDayCharacters, &facts.day.value);
  if (facts.length.read()) {
    double length = inSystem(facts.length.value.inches, workbook.units.metricLengths, kCmPerInch);
    writeFact(workbook, sheet, first + 1, length, charactersOf(length));
  }
  if (facts.weight.read()) {
    double weight = inSystem(facts.weight.value.pounds, workbook.units.metricWeights, kKgPerPound);
    writeFact(workbook, sheet, first + 2, weight, charactersOf(weight));
  }
  if (facts.fish.read()) {
    auto fish = static_cast<double>(facts.fish.value);
    writeFact(workbook, sheet, first + 3, fish, charactersOf(fish));
  }
}

// A record with every field empty: its cells blank and formatted as text,
// for a row the library writes only once it holds a cell.
void writeBlankRow(const Workbook& workbook, WorkbookSheet& sheet) {
  LibraryQuiet quiet;
  for (std::size_t column = 0; column < sheet.widths.size(); ++column) {
    errno = 0;
    lxw_error failed = worksheet_write_blank(sheet.sheet, static_cast<lxw_row_t>(sheet.nextRow),
                                             static_cast<lxw_col_t>(column), workbook.text);
    if (failed != LXW_NO_ERROR) libraryStop(workbook, lxw_strerror(failed));
  }
}

// The library names a sheet in the references it writes to it (its
// filter's and its print titles') in quotes only when the name holds more
// than letters, digits, _ and .; readers need them as well for a name that
// starts with a digit or reads as a cell ("1990.DAT", "R1C1.DAT"), and take
// them on any name: so every name is quoted, an apostrophe in it doubled.
void quoteInReferences(const Workbook& workbook, lxw_worksheet* sheet) {
  std::string quoted = "'";
  for (const char* c = sheet->name; *c != '\0'; ++c) quoted.append(*c == '\'' ? 2 : 1, *c);
  quoted += '\'';
  auto* copy = static_cast<char*>(std::malloc(quoted.size() + 1));
  if (copy == nullptr) libraryStop(workbook, "a sheet could not be added");
  std::memcpy(copy, quoted.c_str(), quoted.size() + 1);
  std::free(sheet->quoted_name);  // the library's own, which it lets go with free()
  sheet->quoted_name = copy;
}

// Printed across, one page wide and as many tall as it takes, the header
// row on every page, and each page's foot centred: the sheet's name, "page
// N of M".
void setUpPrinting(const Workbook& workbook, const WorkbookSheet& sheet) {
  LibraryQuiet quiet;
  worksheet_set_landscape(sheet.sheet);
  worksheet_fit_to_pages(sheet.sheet, 1, 0);
  errno = 0;
  lxw_error failed = worksheet_repeat_rows(sheet.sheet, 0, 0);
  if (failed == LXW_NO_ERROR) failed = worksheet_set_footer(sheet.sheet, kPageFoot);
  if (failed != LXW_NO_ERROR) libraryStop(workbook, lxw_strerror(failed));
}

// A chain of sheets of these names, each with the header row.
SheetChain addSheets(Workbook& workbook, const std::vector<std::string>& names,
                     const std::vector<std::string>& labels) {
  SheetChain chain;
  for (const std::string& name : names) {
    errno = 0;
    WorkbookSheet sheet;
    sheet.sheet = workbook_add_worksheet(workbook.book, formatEscaped(name).c_str());
    if (sheet.sheet == nullptr) libraryStop(workbook, "a sheet could not be added");
    quoteInReferences(workbook, sheet.sheet);
    sheet.widths.assign(labels.size(), 0);
    sheet.nextRow = 0;
    for (const std::string& label : labels) {
      sheet.least.push_back(textColumns(label) + kFilterButton);
      writeCell(workbook, sheet, sheet.least.size() - 1, label, textColumns(label), workbook.bold);
    }
    sheet.nextRow = 1;
    worksheet_freeze_panes(sheet.sheet, 1, 0);
    worksheet_ignore_errors(sheet.sheet, LXW_IGNORE_NUMBER_STORED_AS_TEXT, kWholeSheet);
    setUpPrinting(workbook, sheet);
    chain.sheets.push_back(workbook.sheets.size());
    workbook.sheets.push_back(std::move(sheet));
  }
  return chain;
}

// A column's width: as wide as its longest text, up to kWidestColumn, and
// never narrower than its header with the filter's button.
std::size_t columnWidth(const WorkbookSheet& sheet, std::size_t column) {
  std::size_t least = column < sheet.least.size() ? sheet.least[column] : 0;  // the Summary's have none
  return std::max(std::min(sheet.widths[column], kWidestColumn), least);
}

// The chain's sheet for its next row.
WorkbookSheet& rowSheet(Workbook& workbook, SheetChain& chain) {
  WorkbookSheet* sheet = &workbook.sheets[chain.sheets[chain.at]];
  if (sheet->nextRow >= workbook.rowsPerSheet && chain.at + 1 < chain.sheets.size())
    sheet = &workbook.sheets[chain.sheets[++chain.at]];
  return *sheet;
}

// What the library's close gave, and the system's error it left.
struct Closed {
  int failed = LXW_NO_ERROR;
  int error = 0;
  bool told = true;  // false: the child ended without telling (killed by the system)
};

Closed closeHere(lxw_workbook* book) {
  errno = 0;
  Closed closed;
  closed.failed = workbook_close(book);
  closed.error = errno;
  return closed;
}

void reap(pid_t child) {
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Ends the child of a close that a stop cut short. The library makes each
// of its temporary files in tmpFolder ("tmp." and a few characters) and
// removes it the moment it has made it: a child killed between the two
// would leave one there for good. So it is stopped first, and a file of
// that name it holds open that is still in the folder is removed; then it
// is killed.
void endClose(pid_t child, const std::string& tmpFolder) {
  ::kill(child, SIGSTOP);
  // Stopped at once, but told asynchronously: a tenth of a second at most.
  // A child that has ended by then is gone, and has left nothing.
  int status = 0;
  for (int tries = 0; tries < 100; ++tries) {
    pid_t told = ::waitpid(child, &status, WUNTRACED | WNOHANG);
    if (told == child && !WIFSTOPPED(status)) return;
    if (told != 0) break;
    ::usleep(1000);
  }
  std::string fds = "/proc/" + std::to_string(child) + "/fd";
  if (DIR* dir = ::opendir(fds.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      std::string link = fds + "/" + entry->d_name;
      char target[4096];
      ssize_t n = ::readlink(link.c_str(), target, sizeof target);
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) continue;
      std::string path(target, static_cast<std::size_t>(n));
      if (path.rfind(tmpFolder + "/tmp.", 0) != 0 || path.find('/', tmpFolder.size() + 1) != std::string::npos)
        continue;
      struct stat held {}, named {};
      if (::stat(link.c_str(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        ::unlink(path.c_str());
    }
    ::closedir(dir);
  }
  ::kill(child, SIGKILL);
  reap(child);
}

// The library's close run in a child process, which nothing in the close
// stops: the program waits for it with the signals, and a stop ends the
// child (SIGKILL) and the program with it, the file it was writing let go
// as at any other stop. The child tells what the close gave through a
// pipe. Where no child can be made, the close runs here, to its end.
Closed closeInChild(lxw_workbook* book, const std::string& tmpFolder) {
  int result[2];
  if (::pipe2(result, O_CLOEXEC) != 0) return closeHere(book);
  pid_t child = ::fork();
  if (child < 0) {
    ::close(result[0]);
    ::close(result[1]);
    return closeHere(book);
  }
  if (child == 0) {
    ::close(result[0]);
    Closed closed = closeHere(book);
    (void)!::write(result[1], &closed, sizeof closed);
    ::_exit(0);
  }
  ::close(result[1]);
  // The library's memory here is let go without writing anything: the
  // child has its own copy, and writes the file.
  struct Done {
    lxw_workbook* book;
    pid_t child;
    int pipe;
    const std::string& tmpFolder;
    ~Done() {
      if (child > 0) endClose(child, tmpFolder);
      ::close(pipe);
      lxw_workbook_free(book);
    }
  } done{book, child, result[0], tmpFolder};
  for (;;) {
    stopIfSignalled();
    int wakeFd = signalWakeFd();
    // The stop is looked at before the wait, and one after writes its byte
    // to the wake-up pipe; without it, the wait looks again now and then.
    pollfd fds[2] = {{result[0], POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, wakeFd >= 0 ? -1 : 100);
    if (n > 0 && wakeFd >= 0 && (fds[1].revents & POLLIN)) drainSignalWake();
    if (n > 0 && fds[0].revents != 0) break;
  }
  Closed closed;
  ssize_t got;
  while ((got = ::read(result[0], &closed, sizeof closed)) < 0 && errno == EINTR) {
  }
  reap(child);
  done.child = -1;
  if (got != static_cast<ssize_t>(sizeof closed)) closed = Closed{LXW_NO_ERROR, 0, false};
  return closed;
}

}  // namespace

Workbook::~Workbook() {
  LibraryQuiet quiet;
  if (book != nullptr) lxw_workbook_free(book);
}

std::vector<std::string> sheetNames(std::string_view stem, std::int64_t count, std::set<std::string>& taken) {
  std::size_t last = count > 1 ? 1 + std::to_string(count).size() : 0;  // " 12"
  for (int k = 1;; ++k) {
    std::string tag;
    if (k > 1) tag.append(" (").append(std::to_string(k)).append(")");
    // Cut so that the name fits as the format writes it, its escapes
    // included.
    std::size_t room = kSheetNameUnits - tag.size() - last;
    std::string_view cut = cutTo(stem, room);
    while (cut.size() > 1 && unitsOf(formatEscaped(sheetSafe(cut))) > room) cut = cutTo(cut, unitsOf(cut) - 1);
    while (cut.size() > 1 && cut.back() == ' ') cut.remove_suffix(1);
    std::string base = sheetSafe(cut) + tag;
    std::vector<std::string> names{base};
    for (std::int64_t n = 2; n <= count; ++n) names.push_back(std::string(base).append(" ").append(std::to_string(n)));
    if (std::none_of(names.begin(), names.end(), [&](const std::string& name) { return taken.count(caseFolded(name)); })) {
      for (const std::string& name : names) taken.insert(caseFolded(name));
      return names;
    }
  }
}

void openWorkbook(Workbook& workbook, const std::string& path, int fd, const std::string& tmpFolder,
                  const ExportSources& sources, std::int64_t rowsPerSheet, std::string_view shown,
                  const std::string& hostPath, bool ownSheets, const WorkbookUnits& units) {
  workbook.fd = fd;
  workbook.rowsPerSheet = rowsPerSheet;
  workbook.tmpFolder = tmpFolder;
  workbook.shown = std::string(shown);
  workbook.hostPath = hostPath;
  errno = 0;
  if (quietStream() == nullptr) libraryStop(workbook, "the workbook could not be started");
  LibraryQuiet quiet;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = workbook.tmpFolder.data();
  errno = 0;
  workbook.book = workbook_new_opt(path.c_str(), &options);
  if (workbook.book == nullptr) libraryStop(workbook, "the workbook could not be started");
  workbook.bold = workbook_add_format(workbook.book);
  format_set_bold(workbook.bold);
  workbook.text = workbook_add_format(workbook.book);
  format_set_num_format(workbook.text, "@");
  workbook.date = workbook_add_format(workbook.book);
  format_set_num_format(workbook.date, "yyyy-mm-dd");
  workbook.units = units;

  // A spreadsheet keeps "History" for itself; "Summary" comes first.
  std::set<std::string> taken{"history", "summary"};
  {
    errno = 0;
    WorkbookSheet summary;
    summary.sheet = workbook_add_worksheet(workbook.book, "Summary");
    if (summary.sheet == nullptr) libraryStop(workbook, "a sheet could not be added");
    summary.nextRow = 0;
    workbook.summary = workbook.sheets.size();
    workbook.sheets.push_back(std::move(summary));
  }
  const std::int64_t perSheet = rowsPerSheet - 1;
  auto sheetsFor = [&](std::int64_t records) { return std::max<std::int64_t>(1, (records + perSheet - 1) / perSheet); };
  std::vector<std::string> labels = columnLabels(), facts = factLabels(units);
  labels.insert(labels.end(), facts.begin(), facts.end());
  if (sources.several) {
    std::int64_t total = 0;
    for (const auto& log : sources.logs) total += log->records;
    std::vector<std::string> withLog{"LOG"};
    withLog.insert(withLog.end(), labels.begin(), labels.end());
    workbook.all = addSheets(workbook, sheetNames("All catches", sheetsFor(total), taken), withLog);
  }
  for (const auto& log : sources.logs) {
    workbook.logCells.push_back(formatEscaped(log->name));
    if (!ownSheets && sources.several) continue;
    workbook.ofLog.push_back(addSheets(workbook, sheetNames(log->name, sheetsFor(log->records), taken), labels));
  }
}

std::vector<std::string> factLabels(const WorkbookUnits& units) {
  return {"DAY", units.metricLengths ? "LENGTH (cm)" : "LENGTH (in)", units.metricWeights ? "WEIGHT (kg)" : "WEIGHT (lb)",
          "FISH"};
}

void putWorkbookRecord(Workbook& workbook, std::size_t log, const ExportLog& from, const std::uint8_t* record,
                       const RecordFacts& facts) {
  WorkbookSheet* own = workbook.ofLog.empty() ? nullptr : &rowSheet(workbook, workbook.ofLog[log]);
  WorkbookSheet* all = workbook.all.sheets.empty() ? nullptr : &rowSheet(workbook, workbook.all);
  if (all != nullptr) writeCell(workbook, *all, 0, workbook.logCells[log], textColumns(from.name));
  std::size_t c = 0;
  bool blank = true;
  for (const ColumnPlace& column : columnPlaces(from.isNew)) {
    const std::uint8_t* field = record + column.offset;
    std::size_t n = column.none ? 0 : std::min<std::size_t>(field[0], column.capacity);
    if (n > 0) {
      cellText(workbook.cell, field + 1, n);
      // n glyphs, each of which a font draws one column wide.
      if (own != nullptr) writeCell(workbook, *own, c, workbook.cell, n);
      if (all != nullptr) writeCell(workbook, *all, c + 1, workbook.cell, n);
      blank = false;
    }
    ++c;
  }
  if (own != nullptr) writeFacts(workbook, *own, c, facts);
  if (all != nullptr) writeFacts(workbook, *all, c + 1, facts);
  if (blank && own != nullptr) writeBlankRow(workbook, *own);
  if (own != nullptr) ++own->nextRow;
  if (all != nullptr) ++all->nextRow;
}

namespace {
void widenFor(WorkbookSheet& sheet, std::size_t column, std::size_t units) {
  if (sheet.widths.size() <= column) sheet.widths.resize(column + 1, 0);
  sheet.widths[column] = std::max(sheet.widths[column], units);
}
}  // namespace

void putTextCell(Workbook& workbook, WorkbookSheet& sheet, std::size_t column, std::string_view utf8, bool bold,
                 TextRun run, std::size_t widest) {
  widenFor(sheet, column, 0);
  std::size_t units = run == TextRun::RunsOn ? 0 : std::min(unitsOf(utf8), widest);
  writeCell(workbook, sheet, column, formatEscaped(utf8), units, bold ? workbook.bold : nullptr);
}

void putNumberCell(Workbook& workbook, WorkbookSheet& sheet, std::size_t column, double number) {
  widenFor(sheet, column, 0);
  writeFact(workbook, sheet, column, number, charactersOf(number));
}

void putDayCell(Workbook& workbook, WorkbookSheet& sheet, std::size_t column, const Day& day) {
  widenFor(sheet, column, 0);
  writeFact(workbook, sheet, column, 0, kDayCharacters, &day);
}

void closeWorkbook(Workbook& workbook) {
  Closed closed;
  {
    LibraryQuiet quiet;  // the child's library lines too
    for (std::size_t s = 0; s < workbook.sheets.size(); ++s) {
      const WorkbookSheet& sheet = workbook.sheets[s];
      for (std::size_t c = 0; c < sheet.widths.size(); ++c)
        worksheet_set_column(sheet.sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             static_cast<double>(columnWidth(sheet, c)), nullptr);
      if (s == workbook.summary || sheet.widths.empty()) continue;  // tables, not a sheet of rows to filter
      // The filter's rows are known now that all are written; the library
      // keeps it with the sheet's settings, written as the file is made.
      errno = 0;
      lxw_error failed = worksheet_autofilter(sheet.sheet, 0, 0, static_cast<lxw_row_t>(sheet.nextRow - 1),
                                              static_cast<lxw_col_t>(sheet.widths.size() - 1));
      if (failed != LXW_NO_ERROR) libraryStop(workbook, lxw_strerror(failed));
    }
    lxw_workbook* book = workbook.book;
    workbook.book = nullptr;  // the close lets it go, whatever it gives
    closed = closeInChild(book, workbook.tmpFolder);
  }
  errno = closed.error;
  if (!closed.told) libraryStop(workbook, "the workbook's writer ended before its end");
  if (closed.failed != LXW_NO_ERROR) libraryStop(workbook, lxw_strerror(static_cast<lxw_error>(closed.failed)));
  std::string fault = workbookFault(workbook.fd, workbook.sheets.size());
  if (!fault.empty())
    throw ioStop({kShortWrite, "the workbook is not whole (" + fault + "): a full disk, or the file-size limit"},
                 "write", workbook.shown, workbook.hostPath);
}

}  // namespace qf
