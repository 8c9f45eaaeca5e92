#include "companions/log_export.h"

#include <sys/resource.h>

#include "companions/csv_export.h"
#include "records/catch_record.h"
#include "services/files/output_file.h"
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

// Calls put with each record of the log in order, read a batch at a time.
template <typename Put>
void forEachRecord(const ExportLog& log, std::vector<std::uint8_t>& batch, Put put) {
  const std::size_t size = log.isNew ? kNewRecordSize : kOldRecordSize;
  for (std::int64_t record = 0; record < log.records;) {
    stopIfSignalled();
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kBatch, log.records - record));
    readRecords(log, record, n, batch.data());
    for (std::size_t k = 0; k < n; ++k) put(batch.data() + k * size);
    record += static_cast<std::int64_t>(n);
  }
}

void writeCsv(const ExportSources& sources, ReportOut& out, std::vector<std::uint8_t>& batch) {
  CsvWriter writer(out);
  putCsvLabels(writer, sources.several);
  for (const auto& log : sources.logs) {
    std::string logCell = sources.several ? csvCell(log->name) : "";
    forEachRecord(*log, batch, [&](const std::uint8_t* record) { putCsvRecord(writer, logCell, record, log->isNew); });
  }
  flushCsv(writer);
}

void writeWorkbook(const ExportSources& sources, const OutputFile& file, std::string_view shown,
                   std::int64_t rowsPerSheet, std::vector<std::uint8_t>& batch) {
  Workbook workbook;
  openWorkbook(workbook, file.tempPath, file.fd, file.dir.folder, sources, rowsPerSheet, shown, file.hostPath);
  for (std::size_t i = 0; i < sources.logs.size(); ++i) {
    const ExportLog& log = *sources.logs[i];
    forEachRecord(log, batch, [&](const std::uint8_t* record) { putWorkbookRecord(workbook, i, log, record); });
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
  std::vector<std::uint8_t> batch(kBatch * kNewRecordSize + kReadPast);
  ExportSources sources;
  if (output.empty()) {
    findExportLogs(files, sources);
    writeCsv(sources, out, batch);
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
    writeWorkbook(sources, file, output, rowsPerSheet, batch);
  } else {
    ReportOut target;
    target.fd = file.fd;
    target.file = output;
    target.hostPath = file.hostPath;
    writeCsv(sources, target, batch);
    flushOut(target);
  }
  failure = flushOutput(file);
  if (failure.number != 0) throw ioStop(failure, "write", output, file.hostPath);
  stopIfSignalled();  // the flush may have taken long: a stop asked for by now leaves no file
  failure = nameOutput(file);
  if (failure.number != 0) throw ioStop(failure, "rename", output, file.hostPath);
  return 0;
}

}  // namespace qf
