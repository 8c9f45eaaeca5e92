#include "companions/log_export.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <limits>

#include "companions/catch_summary.h"
#include "companions/csv_export.h"
#include "companions/log_state.h"
#include "companions/summary_report.h"
#include "companions/summary_sheet.h"
#include "records/catch_facts.h"
#include "records/catch_record.h"
#include "records/record_columns.h"
#include "services/case_folding.h"
#include "services/console/escaped_text.h"
#include "services/cp437.h"
#include "services/files/output_file.h"
#include "services/files/record_blocks.h"
#include "services/process_state.h"

namespace qf {
namespace {

// Records read per turn: a stop is looked for at each.
constexpr std::size_t kBatch = 128;
// Cells are read in 16-byte pieces, up to 15 bytes past a record's end.
constexpr std::size_t kReadPast = 64;
// Descriptors kept free beside the library's sheets: the workbook's own
// file, and the parts its close writes one after another.
constexpr std::int64_t kSpareDescriptors = 16;
// What the library's temporary file of a sheet takes for each row, as
// found for logs of real-looking catches, their fields of every length: of
// old records, of new, and the LOG cell of "All catches" beside its name.
constexpr std::int64_t kSheetRowOld = 1100, kSheetRowNew = 1380, kLogCellBytes = 45;
// And the cells of the facts after a record's columns: a date and three
// numbers, each with its place and style.
constexpr std::int64_t kFactCellsBytes = 160;
// The sheet "Summary", beside those of the records.
constexpr std::int64_t kSummarySheets = 1;
// The workbook, zipped, is about a fifteenth of its sheets.
constexpr std::int64_t kZipRatio = 15;

// Where the library keeps its temporary files: OUT's folder.
const std::string& libraryFolder(const OutputFile& file) { return file.dir.folder; }

// The limit of open files raised to the hard limit; gives the soft limit
// now, or -1 when it is not known.
std::int64_t raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::int64_t>::max()
                                         : static_cast<std::int64_t>(limit.rlim_cur);
}

// How many descriptors are open now.
std::int64_t openDescriptors() {
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return kSpareDescriptors;
  std::int64_t open = -1;  // the listing's own
  while (const dirent* entry = ::readdir(fds)) open += entry->d_name[0] != '.';
  ::closedir(fds);
  return open;
}

void writeCsv(const ExportSources& sources, ReportOut& out, RecordBlock& block) {
  CsvWriter writer(out);
  putCsvLabels(writer, sources.several);
  for (const auto& log : sources.logs) {
    std::string logCell = sources.several ? csvCell(log->name) : "";
    forEachRecord(*log, block, [&](const std::uint8_t* record) { putCsvRecord(writer, logCell, record, log->isNew); });
  }
  flushCsv(writer);
}

std::int64_t sheetsFor(std::int64_t records, std::int64_t rowsPerSheet) {
  return std::max<std::int64_t>(1, (records + rowsPerSheet - 2) / (rowsPerSheet - 1));
}

// The sheets a workbook of the logs needs, and the bytes of their
// temporary files.
struct WorkbookPlan {
  std::int64_t allSheets = 0, ownSheets = 0;
  std::int64_t allBytes = 0, ownBytes = 0;
  std::int64_t largestAll = 0, largestOwn = 0;  // of a sheet of "All catches", of a log's own
  bool own = true;  // a sheet for each log
};

WorkbookPlan planWorkbook(const ExportSources& sources, std::int64_t rowsPerSheet) {
  WorkbookPlan plan;
  std::int64_t total = 0;
  for (const auto& log : sources.logs) {
    std::int64_t bytes = log->records * ((log->isNew ? kSheetRowNew : kSheetRowOld) + kFactCellsBytes);
    total += log->records;
    plan.ownSheets += sheetsFor(log->records, rowsPerSheet);
    plan.ownBytes += bytes;
    plan.largestOwn = std::max(plan.largestOwn, std::min(bytes, (rowsPerSheet - 1) * (kSheetRowNew + kFactCellsBytes)));
    if (sources.several)
      plan.allBytes += bytes + log->records * (kLogCellBytes + static_cast<std::int64_t>(log->name.size()));
  }
  if (sources.several) {
    plan.allSheets = sheetsFor(total, rowsPerSheet);
    plan.largestAll =
        std::min(plan.allBytes, (rowsPerSheet - 1) * (kSheetRowNew + kFactCellsBytes + kLogCellBytes + 64));
  }
  return plan;
}

// Leaves the sheet of each log out when the limit of open files cannot
// hold a temporary file for every sheet, saying so; stops (004) when it
// cannot even hold those of "All catches".
void fitOpenFiles(WorkbookPlan& plan, std::int64_t limit, const std::string& output, const OutputFile& file) {
  if (limit < 0) return;  // not known: the library will tell
  std::int64_t room = limit - openDescriptors() - kSpareDescriptors;
  if (kSummarySheets + plan.allSheets + plan.ownSheets <= room) return;
  if (plan.allSheets == 0 || kSummarySheets + plan.allSheets > room) {
    std::int64_t sheets = kSummarySheets + (plan.allSheets > 0 ? plan.allSheets : plan.ownSheets);
    throw ioStop({kTooManyOpenFiles, "the workbook's " + withCommas(sheets) + " sheets need as many files open at once, " +
                                         "and " + withCommas(std::max<std::int64_t>(0, room)) + " more may be open"},
                 "create", output, file.hostPath);
  }
  plan.own = false;
  printError("qfconvert: " + file.hostPath + ": \"All catches\" alone holds every record: a sheet for each log needs " +
             withCommas(kSummarySheets + plan.allSheets + plan.ownSheets) + " files open at once, and " + withCommas(room) +
             " more may be open (ulimit -n)");
}

// Free bytes on the file system of the open folder fd; -1 when not known.
std::int64_t freeBytes(int fd) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return -1;
  return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

// The stop for a file system without room: said is what needs it, with its
// verb ("the workbook needs").
void requireFree(std::int64_t needed, std::int64_t free, const std::string& said, const std::string& where,
                 const std::string& output, const OutputFile& file) {
  if (free < 0 || needed <= free) return;
  throw ioStop({kShortWrite, said + " " + withCommas(needed) + " bytes, " + withCommas(free) + " are free on " + where},
               "write", output, file.hostPath);
}

// Stops with 101 before anything is written when OUT's file system, where
// the library keeps its temporary files too, has no room for the sheets'
// files (and, at the close, a copy of the largest) and the workbook.
void requireRoom(const WorkbookPlan& plan, const OutputFile& file, const std::string& output) {
  std::int64_t sheets = plan.allBytes + (plan.own ? plan.ownBytes : 0);
  std::int64_t largest = std::max(plan.largestAll, plan.own ? plan.largestOwn : 0);
  requireFree(sheets + largest + sheets / kZipRatio, freeBytes(file.dir.fd),
              "the workbook and the library's temporary sheets need about", file.dir.folder, output, file);
}

// The same for a CSV OUT, of which the least every row takes is known: its
// commas and its line end, and its LOG cell's name.
void requireCsvRoom(const ExportSources& sources, const OutputFile& file, const std::string& output) {
  std::int64_t needed = sources.several ? 4 : 0;  // the header row: LOG, then the labels
  for (const std::string& label : columnLabels()) needed += static_cast<std::int64_t>(label.size()) + 1;
  needed += 1;  // the last label's comma is the line end's CR, then LF
  for (const auto& log : sources.logs)
    needed += log->records * (static_cast<std::int64_t>(kNewLayout.size()) + 1 +
                              (sources.several ? static_cast<std::int64_t>(log->name.size()) + 1 : 0));
  requireFree(needed, freeBytes(file.dir.fd), "the CSV needs at least", file.dir.folder, output, file);
}

// The first reading of the logs: each log's choices (day order, units of
// bare numbers), and the unit systems of the workbook's added columns, the
// ones most of every log's readable values carry.
std::vector<LogChoices> chooseForLogs(const ExportSources& sources, RecordBlock& block, WorkbookUnits& units) {
  std::vector<LogChoices> choices;
  SystemCounts all;
  for (const auto& log : sources.logs) {
    LogObservation seen = startObservation(lastChangeYear(*log));
    forEachRecord(*log, block, [&](const std::uint8_t* record) { observeRecord(seen, catchFieldsAt(record)); });
    choices.push_back(decideLog(seen));
    SystemCounts counts = systemsSeen(seen, choices.back());
    all.imperialLengths += counts.imperialLengths;
    all.metricLengths += counts.metricLengths;
    all.imperialWeights += counts.imperialWeights;
    all.metricWeights += counts.metricWeights;
  }
  units.metricLengths = preferredSystem(all.imperialLengths, all.metricLengths) == UnitSystem::Metric;
  units.metricWeights = preferredSystem(all.imperialWeights, all.metricWeights) == UnitSystem::Metric;
  return choices;
}

// Two readings of the logs, each checking every log's standing as
// forEachRecord does, so that a log changed during either or between them
// stops the export: the first for the choices, then the rows.
void writeWorkbook(const ExportSources& sources, const OutputFile& file, std::string_view shown,
                   std::int64_t rowsPerSheet, bool ownSheets, RecordBlock& block) {
  WorkbookUnits units;
  std::vector<LogChoices> choices = chooseForLogs(sources, block, units);
  Workbook workbook;
  openWorkbook(workbook, file.tempPath, file.fd, libraryFolder(file), sources, rowsPerSheet, shown, file.hostPath,
               ownSheets, units);
  // The second reading: the rows, and the summary of their facts, which the
  // Summary sheet, added first, is written from last.
  CatchSummary summary;
  std::string where;
  for (std::size_t i = 0; i < sources.logs.size(); ++i) {
    const ExportLog& log = *sources.logs[i];
    startLog(summary, log.name, choices[i]);
    LogTally tally;
    std::uint64_t number = 0;
    forEachRecord(log, block, [&](const std::uint8_t* record) {
      CatchFields fields = catchFieldsAt(record);
      RecordFacts facts = readRecordFacts(choices[i], fields);
      tallyRecord(tally, facts, fields, ++number);
      where = cp437ToUtf8(withoutEndBlanks(whereCaughtAt(record)));
      addRecord(summary, facts, where, number);
      putWorkbookRecord(workbook, i, log, record, facts);
    });
    endLog(summary, tally);
  }
  writeSummarySheet(workbook, summary);
  stopIfSignalled();
  closeWorkbook(workbook);
  stopIfSignalled();  // asked for while the close wrote the file
}

}  // namespace

void forEachRecord(const ExportLog& log, RecordBlock& block, const std::function<void(const std::uint8_t*)>& put) {
  OpenedFile file;
  openToRead(log, file);
  const std::size_t size = log.isNew ? kNewRecordSize : kOldRecordSize;
  shapeBlock(block, size, kBatch * size, kReadPast);
  const std::int64_t end = log.records * static_cast<std::int64_t>(size);
  auto look = [&] {
    stopIfSignalled();
    requireAsJudged(log, file);
  };
  IoFailure failure = readThrough(file.fd, block, 0, end, look, [&](const RecordBlock& read) {
    // A batch the file ends in is not put at all: the stop comes first.
    if (static_cast<std::int64_t>(read.size) < std::min<std::int64_t>(read.capacity, end - read.start)) return true;
    for (std::size_t at = 0; at < read.size; at += size) put(read.bytes.get() + at);
    return true;
  });
  if (failure.number != 0) throw ioStop(failure, "read", log.shown, log.hostPath);
  requireAsJudged(log, file);
}

bool isWorkbookName(std::string_view output) {
  return output.size() >= 5 && asciiLowerCase(output.substr(output.size() - 5)) == ".xlsx";
}

int exportLogs(const std::vector<std::string>& files, const std::string& output, ReportOut& out,
               std::int64_t rowsPerSheet) {
  std::int64_t openLimit = raiseOpenFileLimit();
  // Shaped for each log; made once, at the largest shape (new records).
  RecordBlock block;
  shapeBlock(block, kNewRecordSize, kBatch * kNewRecordSize, kReadPast);
  ExportSources sources;
  if (output.empty()) {
    findExportLogs(files, sources);
    writeCsv(sources, out, block);
    return 0;
  }
  // An OUT that is there already is refused before anything is read, and
  // nothing is made before every log is found.
  OutputFile file;
  IoFailure failure = openOutput(output, file);
  if (failure.number != 0) throw ioStop(failure, "create", output, file.hostPath);
  findExportLogs(files, sources);
  WorkbookPlan plan;
  bool workbook = isWorkbookName(output);
  if (workbook) {
    plan = planWorkbook(sources, rowsPerSheet);
    fitOpenFiles(plan, openLimit, output, file);
    requireRoom(plan, file, output);
  } else {
    requireCsvRoom(sources, file, output);
  }
  failure = makeTemporary(file);
  if (failure.number != 0) throw ioStop(failure, "create", output, file.hostPath);
  // Until OUT has its name, a stop leaves nothing of it.
  out.leftAtStop = "qfconvert: " + escapedForTerminal(file.hostPath) + " was not made: nothing of it is left";
  if (workbook) {
    writeWorkbook(sources, file, output, rowsPerSheet, plan.own, block);
  } else {
    ReportOut target;
    target.fd = file.fd;
    target.file = output;
    target.hostPath = file.hostPath;
    writeCsv(sources, target, block);
    flushOut(target);
  }
  failure = flushOutput(file);
  if (failure.number != 0) throw ioStop(failure, "write", output, file.hostPath);
  stopIfSignalled();  // the flush may have taken long: a stop asked for by now leaves no file
  failure = nameOutput(file);
  // A stop from here on leaves OUT as it is, whole.
  if (file.named)
    out.leftAtStop = "qfconvert: " + escapedForTerminal(file.hostPath) + " was written whole before the stop";
  if (failure.number != 0) throw ioStop(failure, "rename", output, file.hostPath);
  return 0;
}

}  // namespace qf
