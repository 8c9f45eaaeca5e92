#include "companions/log_export.h"

#include <sys/resource.h>

#include "companions/csv_export.h"
#include "records/catch_record.h"
#include "services/files/output_file.h"
#include "services/files/record_blocks.h"
#include "services/process_state.h"

namespace qf {
namespace {

// Records read per turn: a stop is looked for at each.
constexpr std::size_t kBatch = 128;
// Cells are read in 16-byte pieces, up to 15 bytes past a record's end.
constexpr std::size_t kReadPast = 64;

void raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Calls put with each record of the log in order, read through the block a
// batch at a time, a stop looked for before each; a read that fails, or a
// file that ends before its records, stops (its failure number; 100).
template <typename Put>
void forEachRecord(const ExportLog& log, RecordBlock& block, Put put) {
  const std::size_t size = log.isNew ? kNewRecordSize : kOldRecordSize;
  shapeBlock(block, size, kBatch * size, kReadPast);
  const std::int64_t end = log.records * static_cast<std::int64_t>(size);
  IoFailure failure = readThrough(log.file.fd, block, 0, end, stopIfSignalled, [&](const RecordBlock& read) {
    // A batch the file ends in is not put at all: the stop comes first.
    if (static_cast<std::int64_t>(read.size) < std::min<std::int64_t>(read.capacity, end - read.start)) return true;
    for (std::size_t at = 0; at < read.size; at += size) put(read.bytes.get() + at);
    return true;
  });
  if (failure.number != 0) throw ioStop(failure, "read", log.shown, log.hostPath);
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

void writeWorkbook(const ExportSources& sources, const OutputFile& file, std::string_view shown,
                   std::int64_t rowsPerSheet, RecordBlock& block) {
  Workbook workbook;
  openWorkbook(workbook, file.tempPath, file.fd, file.dir.folder, sources, rowsPerSheet, shown, file.hostPath);
  for (std::size_t i = 0; i < sources.logs.size(); ++i) {
    const ExportLog& log = *sources.logs[i];
    forEachRecord(log, block, [&](const std::uint8_t* record) { putWorkbookRecord(workbook, i, log, record); });
  }
  stopIfSignalled();
  closeWorkbook(workbook);
  stopIfSignalled();  // asked for while the close wrote the file
}

}  // namespace

bool isWorkbookName(std::string_view output) {
  if (output.size() < 5) return false;
  std::string end(output.substr(output.size() - 5));
  for (char& c : end)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return end == ".xlsx";
}

int exportLogs(const std::vector<std::string>& files, const std::string& output, ReportOut& out,
               std::int64_t rowsPerSheet) {
  raiseOpenFileLimit();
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
  failure = makeTemporary(file);
  if (failure.number != 0) throw ioStop(failure, "create", output, file.hostPath);
  if (isWorkbookName(output)) {
    writeWorkbook(sources, file, output, rowsPerSheet, block);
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
  if (file.named) out.leftAtStop = "qfconvert: " + file.hostPath + " was written whole before the stop";
  if (failure.number != 0) throw ioStop(failure, "rename", output, file.hostPath);
  return 0;
}

}  // namespace qf
