#include "companions/export_sources.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "companions/companion.h"
#include "companions/log_state.h"
#include "interaction/integrity_check.h"
#include "records/catch_record.h"
#include "services/case_folding.h"
#include "services/console/escaped_text.h"
#include "services/process_state.h"

namespace qf {
namespace {

constexpr auto kOldSize = static_cast<std::int64_t>(kOldRecordSize);
constexpr auto kNewSize = static_cast<std::int64_t>(kNewRecordSize);
// The layout of the open log, read through in new-record windows when its
// length alone does not tell.
LogLayout judgeLayout(const ExportLog& log) {
  std::int64_t length = log.file.opened.length;
  bool marked = false;
  if (length % kNewSize == 0 && length % kOldSize == 0) {
    IoFailure failure = readWindows(log.file.fd, length, false, marked);
    if (failure.number != 0) throw ioStop(failure, "read", log.shown, log.hostPath);
  }
  return layoutOf(length, marked);
}

// Takes the layout and the record count of an open log; false for a file
// of neither layout.
bool takeLayout(ExportLog& log) {
  LogLayout layout = judgeLayout(log);
  if (layout == LogLayout::neither) return false;
  log.isNew = layout == LogLayout::converted;
  log.records = log.file.opened.length / (log.isNew ? kNewSize : kOldSize);
  return true;
}

// A host name as text a cell can hold: valid UTF-8, with U+FFFD for each
// byte that is not, and for each control character.
std::string nameText(std::string_view name) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string text;
  for (std::size_t at = 0; at < name.size();) {
    unsigned char byte = static_cast<unsigned char>(name[at]);
    char32_t cp = byte;
    std::size_t length = byte < 0x80 ? 1 : utf8Sequence(name.substr(at), cp);
    bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xFFFE || cp == 0xFFFF;
    if (length == 0 || control) {
      text += kReplacement;
      at += length == 0 ? 1 : length;
    } else {
      text.append(name.substr(at, length));
      at += length;
    }
  }
  return text;
}

// A FILE: opened as its last name matches, as the drives match DOS names.
void addFile(std::string_view file, ExportSources& sources) {
  auto log = std::make_unique<ExportLog>();
  std::string folder, name;
  splitHostPath(file, folder, name);
  DriveDir dir;
  IoFailure failure = openFolder(folder, dir);
  std::string hostName = name;
  if (failure.number == 0 && isDosName(name)) failure = resolveEntry(dir, name, hostName);
  log->shown = std::string(file);
  log->hostPath = hostPathOf(dir, hostName);
  if (failure.number == 0) failure = openForReading(dir, hostName, true, log->file);
  if (failure.number != 0) throw ioStop(failure, "open", file, log->hostPath);
  if (!takeLayout(*log))
    throw ProgramEnd{kNotALogStatus, "qfconvert: " + log->hostPath + ": " + std::string(kNotCompatibleText)};
  log->name = isDosName(name) ? canonicalDosName(name) : nameText(name);
  sources.logs.push_back(std::move(log));
}

bool leadsToPlain(const LogFolders& folders, const FolderEntry& entry) {
  return entry.kind == EntryKind::plainFile ||
         (entry.kind == EntryKind::symbolicLink && leadsToPlainFile(folders.folder, entry.hostName));
}

void note(const std::string& line) { printError("qfconvert: " + line); }

// A FOLDER: its .DAT logs in name order.
void addFolder(std::string_view folder, ExportSources& sources) {
  LogFolders folders;
  openLogFolders(folder, folder, folders);
  for (const auto& [name, hosts] : folders.names) {
    stopIfSignalled();
    std::size_t dot = name.find('.');
    if (dot == std::string::npos || name.substr(dot + 1) != "DAT") continue;
    std::string base = name.substr(0, dot);
    FolderEntry entry = entryOf(folders.folder, folders.names, name);
    if (entry.kind == EntryKind::ambiguous) {
      note(entry.hostPath + ": skipped: " + kAmbiguousName);
      continue;
    }
    if (!leadsToPlain(folders, entry)) continue;  // a folder, a device, a link to nothing: no log
    auto log = std::make_unique<ExportLog>();
    log->name = name;
    log->shown = name;
    log->hostPath = entry.hostPath;
    std::string read = entry.hostName;
    FolderEntry backup = entryOf(folders.folder, folders.names, base + ".OLD");
    if (leadsToPlain(folders, backup)) {
      LogFiles files;
      LogStanding standing = judgeBackup(folders, base, Hold::probe, files, &backup);
      if (standing.state == LogState::partial || standing.state == LogState::convertingNow) {
        note(entry.hostPath + ": " + stateText(standing) + "; exported from " + base + ".OLD");
        read = backup.hostName;
        log->shown = base + ".OLD";
        log->hostPath = backup.hostPath;
      }
    }
    IoFailure failure = openForReading(folders.folder, read, true, log->file);
    if (failure.number != 0) throw ioStop(failure, "open", log->shown, log->hostPath);
    if (!takeLayout(*log)) {
      note(log->hostPath + ": skipped: " + std::string(kNotCompatibleText));
      continue;
    }
    sources.logs.push_back(std::move(log));
  }
}

// A name as a spreadsheet compares sheet names: whatever the case, in
// any script.
std::string folded(std::string_view name) { return caseFolded(name); }

}  // namespace

LogLayout layoutOf(std::int64_t length, bool markedWindow) {
  bool wholeNew = length % kNewSize == 0, wholeOld = length % kOldSize == 0;
  if (wholeNew && wholeOld) return markedWindow ? LogLayout::converted : LogLayout::old;
  if (wholeNew) return LogLayout::converted;
  return wholeOld ? LogLayout::old : LogLayout::neither;
}

void findExportLogs(const std::vector<std::string>& operands, ExportSources& sources) {
  sources.several = operands.size() > 1;
  for (const std::string& operand : operands) {
    stopIfSignalled();
    struct stat st {};
    bool folder = ::stat(operand.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    sources.several = sources.several || folder;
    if (folder)
      addFolder(operand, sources);
    else
      addFile(operand, sources);
  }
  // Names told apart whatever their case, as a spreadsheet tells sheets.
  std::set<std::string> taken;
  for (auto& log : sources.logs) {
    std::string name = log->name;
    for (int k = 2; taken.count(folded(name)) > 0; ++k) name = log->name + " (" + std::to_string(k) + ")";
    taken.insert(folded(name));
    log->name = name;
  }
}

const std::vector<RecordColumn>& recordColumns(bool isNew) {
  static const auto columns = [](bool ofNew) {
    std::vector<RecordColumn> made;
    for (const auto& field : kNewLayout) {
      if (ofNew) {
        made.push_back({field.offset, field.capacity, false});
      } else if (field.added()) {
        made.push_back({0, 0, true});
      } else {
        const auto& old = kOldLayout[static_cast<std::size_t>(field.from)];
        made.push_back({old.offset, old.capacity, false});
      }
    }
    return made;
  };
  static const std::vector<RecordColumn> newColumns = columns(true), oldColumns = columns(false);
  return isNew ? newColumns : oldColumns;
}

}  // namespace qf
