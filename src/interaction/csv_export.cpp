#include "interaction/csv_export.h"

#include <array>
#include <cerrno>

#include "interaction/integrity_check.h"
#include "records/catch_record.h"
#include "services/cp437.h"
#include "services/files/host_files.h"
#include "services/process_state.h"

namespace qf {
namespace {

constexpr auto kOldSize = static_cast<std::int64_t>(kOldRecordSize);
constexpr auto kNewSize = static_cast<std::int64_t>(kNewRecordSize);
// Records read per turn.
constexpr std::size_t kBatch = 128;

// A field's name in words, upper case: "trailingText" -> "TRAILING TEXT".
std::string nameInWords(std::string_view name) {
  std::string words;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z' && !words.empty()) words += ' ';
    words += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return words;
}

void putRow(ReportOut& out, const std::vector<std::string>& cells) {
  std::string row;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) row += ',';
    row += csvCell(cells[i]);
  }
  put(out, row + "\r\n");
}

// Opens the file a host path names, its last name matched as the drives
// match DOS names; stops when it cannot be opened.
void openLog(std::string_view file, DriveDir& dir, OpenedFile& log, std::string& hostPath) {
  std::size_t slash = file.rfind('/');
  std::string folder = slash == std::string_view::npos ? "."
                       : slash == 0                    ? "/"
                                                       : std::string(file.substr(0, slash));
  std::string name(slash == std::string_view::npos ? file : file.substr(slash + 1));
  IoFailure failure = openFolder(folder, dir);
  std::string hostName = name;
  if (failure.number == 0 && isDosName(name)) failure = resolveEntry(dir, name, hostName);
  hostPath = hostPathOf(dir, hostName);
  if (failure.number == 0) failure = openForReading(dir, hostName, true, log);
  if (failure.number != 0) throw ioStop(failure, "open", file, hostPath);
}

// Reads count bytes at offset, all of them, or stops.
void readWhole(const OpenedFile& log, std::uint8_t* bytes, std::size_t count, std::int64_t offset,
               std::string_view file, const std::string& hostPath) {
  long long got = readAt(log.fd, bytes, count, offset);
  if (got < 0) throw ioStop(hostFailure(errno), "read", file, hostPath);
  if (got != static_cast<long long>(count))
    throw ioStop({kShortRead, "ends before the end of the record"}, "read", file, hostPath);
}

}  // namespace

LogLayout layoutOf(std::int64_t length, bool markedWindow) {
  bool wholeNew = length % kNewSize == 0, wholeOld = length % kOldSize == 0;
  if (wholeNew && wholeOld) return markedWindow ? LogLayout::converted : LogLayout::old;
  if (wholeNew) return LogLayout::converted;
  return wholeOld ? LogLayout::old : LogLayout::neither;
}

std::vector<std::string> csvLabels() {
  std::vector<std::string> labels;
  for (const auto& field : kNewLayout) {
    std::string_view label = field.label;
    label = label.substr(0, label.find(':'));
    int same = 0, before = 0;
    for (const auto& other : kNewLayout) {
      same += other.label == field.label;
      before += other.label == field.label && other.offset < field.offset;
    }
    if (label.empty())
      labels.push_back(nameInWords(field.name));
    else if (same > 1)
      labels.push_back(std::string(label) + " " + std::to_string(before + 1));
    else
      labels.emplace_back(label);
  }
  return labels;
}

std::string csvCell(std::string_view text) {
  std::string cell;
  bool formula = !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '@' ||
                                   (text[0] == '-' && text.size() > 1 && (text[1] < '0' || text[1] > '9')));
  if (formula) cell += '\'';
  cell += text;
  if (cell.find_first_of("\",\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

int exportLog(std::string_view file, ReportOut& out) {
  DriveDir dir;
  OpenedFile log;
  std::string hostPath;
  openLog(file, dir, log, hostPath);
  std::int64_t length = log.opened.length;
  std::vector<std::uint8_t> batch(kBatch * kNewRecordSize);

  bool marked = false;
  if (length % kNewSize == 0 && length % kOldSize == 0) {
    for (std::int64_t at = 0; at < length && !marked; at += static_cast<std::int64_t>(batch.size())) {
      stopIfSignalled();
      std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(batch.size()), length - at));
      readWhole(log, batch.data(), want, at, file, hostPath);
      marked = anyWindowMarked(batch.data(), want);
    }
  }
  LogLayout layout = layoutOf(length, marked);
  if (layout == LogLayout::neither)
    throw ProgramEnd{kNotALogStatus, "qfconvert: " + hostPath + ": " + std::string(kNotCompatibleText)};

  putRow(out, csvLabels());
  const bool isNew = layout == LogLayout::converted;
  const std::size_t size = isNew ? kNewRecordSize : kOldRecordSize;
  std::vector<std::string> cells(kNewLayout.size());
  std::int64_t records = length / static_cast<std::int64_t>(size);
  for (std::int64_t record = 0; record < records;) {
    stopIfSignalled();
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kBatch, records - record));
    readWhole(log, batch.data(), n * size, record * static_cast<std::int64_t>(size), file, hostPath);
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint8_t* bytes = batch.data() + k * size;
      if (isNew) {
        NewCatchRecord r = decodeNew(bytes);
        for (std::size_t i = 0; i < kNewLayout.size(); ++i)
          cells[i] = cp437ToUtf8(kNewLayout[i].view(r).text());
      } else {
        OldCatchRecord r = decodeOld(bytes);
        for (std::size_t i = 0; i < kNewLayout.size(); ++i) {
          const auto& field = kNewLayout[i];
          cells[i] = field.added() ? "" : cp437ToUtf8(kOldLayout[static_cast<std::size_t>(field.from)].view(r).text());
        }
      }
      putRow(out, cells);
    }
    record += static_cast<std::int64_t>(n);
  }
  return 0;
}

}  // namespace qf
