#include "companions/export_sources.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "companions/companion.h"
#include "companions/log_state.h"
#include "interaction/integrity_check.h"
#include "records/catch_record.h"
#include "services/case_folding.h"
#include "services/console/escaped_text.h"
#include "services/process_state.h"
#include "services/utf8.h"

namespace qf {
namespace {

constexpr auto kOldSize = static_cast<std::int64_t>(kOldRecordSize);
constexpr auto kNewSize = static_cast<std::int64_t>(kNewRecordSize);

// The layout of the open log, read through in new-record windows when its
// length alone does not tell.
LogLayout judgeLayout(const ExportLog& log, const OpenedFile& file) {
  std::int64_t length = file.opened.length;
  bool marked = false;
  if (length % kNewSize == 0 && length % kOldSize == 0) {
    IoFailure failure = readWindows(file.fd, length, false, marked);
    if (failure.number != 0) throw ioStop(failure, "read", log.shown, log.hostPath);
  }
  return layoutOf(length, marked);
}

// Opens the log's file, hostName in dir, and takes its standing, layout and
// record count; false for a file of neither layout. The file is closed
// again: it is opened anew when its rows are written.
bool judgeLog(ExportLog& log, const DriveDir& dir, const std::string& hostName) {
  log.folder = dir.folder;
  log.hostName = hostName;
  OpenedFile file;
  IoFailure failure = openForReading(dir, hostName, true, file);
  if (failure.number != 0) throw ioStop(failure, "open", log.shown, log.hostPath);
  log.judged = file.opened;
  LogLayout layout = judgeLayout(log, file);
  requireAsJudged(log, file);  // a file that moved while its layout was read is no verdict
  if (layout == LogLayout::neither) return false;
  log.isNew = layout == LogLayout::converted;
  log.records = log.judged.length / (log.isNew ? kNewSize : kOldSize);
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
    std::size_t length = byte < 0x80 ? 1 : utf8SequenceAt(name.substr(at), cp);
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

bool leadsToPlain(const LogFolders& folders, const FolderEntry& entry) {
  return entry.kind == EntryKind::plainFile ||
         (entry.kind == EntryKind::symbolicLink && leadsToPlainFile(folders.folder, entry.hostName));
}

// Why an entry that is there is no log to read: "a FIFO", "a symbolic link
// to no plain file", a name two host files share.
std::string whyLeftOut(const FolderEntry& entry) {
  if (entry.kind == EntryKind::ambiguous) return kAmbiguousName;
  if (entry.kind == EntryKind::symbolicLink) return std::string(kSymbolicLink) + " to no plain file";
  return entry.what.empty() ? kNotAPlainFile : entry.what;
}

void note(const std::string& line) { printError("qfconvert: " + line); }

// The log read from FOLDER's backup base.OLD from now on.
void readBackup(ExportLog& log, const FolderEntry& backup, const std::string& base) {
  log.shown = base + ".OLD";
  log.hostPath = backup.hostPath;
  log.hostName = backup.hostName;
}

// Whether the log's new file beside its backup base.OLD is partial, or
// another run is converting it now: then the note, said of the new file at
// newPath, and the log is read from the backup.
void readBackupOfCutLog(const LogFolders& folders, const std::string& base, const std::string& newPath,
                        ExportLog& log, const ExportSources& sources) {
  FolderEntry backup = entryOf(folders.folder, folders.names, base + ".OLD");
  if (!leadsToPlain(folders, backup)) return;
  LogFiles files;
  LogStanding standing = judgeBackup(folders, base, Hold::probe, files, &backup);
  if (standing.state != LogState::partial && standing.state != LogState::convertingNow) return;
  note(newPath + ": " + stateText(standing) + "; " + sources.takenFrom + " " + base + ".OLD");
  readBackup(log, backup, base);
}

// A FILE: opened as its last name matches, as the drives match DOS names;
// a DOS name NAME.DAT judged against its backup NAME.OLD, as a folder's log
// is.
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
  if (failure.number != 0) throw ioStop(failure, "open", file, log->hostPath);
  log->name = isDosName(name) ? canonicalDosName(name) : nameText(name);
  std::string dosName = canonicalDosName(name), read = hostName;
  if (isDosName(name) && dosName.ends_with(".DAT")) {
    LogFolders folders;
    openLogFolders(folder, folder, folders);
    readBackupOfCutLog(folders, dosName.substr(0, dosName.find('.')), log->hostPath, *log, sources);
    read = log->hostName.empty() ? hostName : log->hostName;
  }
  if (!judgeLog(*log, dir, read))
    throw ProgramEnd{kNotALogStatus, "qfconvert: " + log->hostPath + ": " + std::string(kNotCompatibleText)};
  sources.logs.push_back(std::move(log));
}

// Judges a log found in a folder and keeps it, or leaves it out with a
// line.
void keepIfLog(std::unique_ptr<ExportLog> log, const DriveDir& dir, ExportSources& sources) {
  std::string read = log->hostName;
  if (!judgeLog(*log, dir, read)) {
    note(log->hostPath + ": skipped: " + std::string(kNotCompatibleText));
    return;
  }
  sources.logs.push_back(std::move(log));
}

// A FOLDER's log of the DOS base name base: its base.DAT, or in its place
// its backup base.OLD.
void addFolderLog(const LogFolders& folders, const std::string& base, ExportSources& sources) {
  const std::string datName = base + ".DAT", oldName = base + ".OLD";
  FolderEntry entry = entryOf(folders.folder, folders.names, datName);
  FolderEntry backup = entryOf(folders.folder, folders.names, oldName);
  if (entry.kind == EntryKind::ambiguous) {
    note(entry.hostPath + ": skipped: " + kAmbiguousName);
    return;
  }
  auto log = std::make_unique<ExportLog>();
  log->name = datName;
  log->shown = datName;
  log->hostPath = entry.hostPath;
  log->hostName = entry.hostName;
  if (leadsToPlain(folders, entry)) {
    readBackupOfCutLog(folders, base, entry.hostPath, *log, sources);
    return keepIfLog(std::move(log), folders.folder, sources);
  }
  // No log to read under its own name: its backup, when there is one, holds
  // its records.
  std::string why = entry.kind == EntryKind::none ? "" : "skipped: " + whyLeftOut(entry);
  if (!leadsToPlain(folders, backup)) {
    if (!why.empty()) note(entry.hostPath + ": " + why);
    if (backup.kind != EntryKind::none) note(backup.hostPath + ": skipped: " + whyLeftOut(backup));
    return;
  }
  LogStanding alone;
  alone.state = LogState::notConverted;
  note(entry.hostPath + ": " + (why.empty() ? stateText(alone) : why) + "; " + sources.takenFrom + " " + oldName);
  readBackup(*log, backup, base);
  keepIfLog(std::move(log), folders.folder, sources);
}

// A FOLDER's .DAT entry whose name is not a DOS name: a log without a
// backup.
void addOtherLog(const LogFolders& folders, const std::string& hostName, ExportSources& sources) {
  FolderEntry entry = hostEntry(folders.folder, hostName);
  if (!matchesByExtension("*.DAT", hostName)) {
    if (entry.kind != EntryKind::none)
      note(entry.hostPath + ": skipped: not a DOS name, so not a backup this program made");
    return;
  }
  if (!leadsToPlain(folders, entry)) {
    if (entry.kind != EntryKind::none) note(entry.hostPath + ": skipped: " + whyLeftOut(entry));
    return;
  }
  auto log = std::make_unique<ExportLog>();
  log->name = nameText(hostName);
  log->shown = hostName;
  log->hostPath = entry.hostPath;
  log->hostName = hostName;
  keepIfLog(std::move(log), folders.folder, sources);
}

// A FOLDER: its logs in name order, whatever the case, as --status lists
// them: each DOS base name of a .DAT or a .OLD once, and each other .DAT or
// .OLD entry.
void addFolder(std::string_view folder, ExportSources& sources) {
  LogFolders folders;
  openLogFolders(folder, folder, folders);
  // By the name in upper case, then by its bytes; the base of a DOS name,
  // or the host name of another.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> order;
  for (const auto& [name, hosts] : folders.names) {
    std::size_t dot = name.find('.');
    if (dot == std::string::npos) continue;
    std::string base = name.substr(0, dot), extension = name.substr(dot + 1);
    if (extension == "DAT" || extension == "OLD")
      order.emplace(std::pair(base + ".DAT", base + ".DAT"), std::pair(base, ""));
  }
  for (const std::string& host : folders.others)
    order.emplace(std::pair(upperCaseName(host), host), std::pair("", host));
  for (const auto& [key, source] : order) {
    stopIfSignalled();
    if (source.second.empty())
      addFolderLog(folders, source.first, sources);
    else
      addOtherLog(folders, source.second, sources);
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
  sources.logs.clear();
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
  if (sources.logs.empty()) {
    std::string named;
    for (const std::string& operand : operands) named += (named.empty() ? "" : ", ") + operand;
    throw ProgramEnd{kNoLogStatus, "qfconvert: no catch log " + sources.toDo + " in " + named};
  }
}

void openToRead(const ExportLog& log, OpenedFile& file) {
  DriveDir dir;
  IoFailure failure = openFolder(log.folder, dir);
  if (failure.number == 0) failure = openForReading(dir, log.hostName, true, file);
  if (failure.number == 0 && !file.opened.sameFile(log.judged))
    failure = {kSharingViolation, "replaced since it was checked"};
  if (failure.number != 0) throw ioStop(failure, "open", log.shown, log.hostPath);
  requireAsJudged(log, file);
}

void requireAsJudged(const ExportLog& log, const OpenedFile& file) {
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) throw ioStop(hostFailure(errno), "read", log.shown, log.hostPath);
  if (const char* why = changeSince(identityOf(st), log.judged); why != nullptr)
    throw ioStop({kSharingViolation, why}, "read", log.shown, log.hostPath);
}

}  // namespace qf
