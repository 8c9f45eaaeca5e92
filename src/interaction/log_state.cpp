/*
 * Works out from the files on disk how far the conversion of a log has got. openLogFolders has to
 * run first, since both judging functions look names up in the folder scans it fills. judgeBackup
 * opens the backup, then the new file, and has matchConversion compare them; stateOfMatch sorts
 * the result and stateText puts it into words. judgeUnconverted takes a log that has no backup and
 * applies the integrity check's own rules to it. A file that cannot be opened ends the work with a
 * thrown stop instead of a state.
 */
#include "interaction/log_state.h"

#include <sys/file.h>

#include <vector>

#include "interaction/integrity_check.h"
#include "records/catch_record.h"
#include "services/process_state.h"

namespace qf {
namespace {

constexpr auto kNewSize = static_cast<std::int64_t>(kNewRecordSize);

std::string records(std::int64_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

void openFolderOrStop(std::string_view given, DriveDir& dir, FolderNames& names) {
  IoFailure failure = openFolder(given, dir);
  if (failure.number == 0) failure = scanFolder(dir, names);
  if (failure.number != 0) throw ioStop(failure, "open", given, dir.folder);
}

// An entry the scan did not find is turned into ENOENT, so a missing file stops the program by the
// same path as a failed open.
void openOrStop(const DriveDir& dir, const FolderEntry& entry, std::string_view dosName, bool follow,
                OpenedFile& file) {
  IoFailure failure =
      entry.kind == EntryKind::none ? hostFailure(ENOENT) : openForReading(dir, entry.hostName, follow, file);
  if (failure.number != 0) throw ioStop(failure, "open", dosName, entry.hostPath);
}

// Whether another run holds the open file; with Hold::exclusive the file is
// locked from now on when none does.
bool heldElsewhere(const OpenedFile& file, Hold hold, std::string_view dosName, const std::string& hostPath) {
  if (hold == Hold::probe) return heldByAnotherRun(file.fd);
  IoFailure failure = lockWithoutWaiting(file.fd, LOCK_EX);
  // A sharing violation is the one failure that counts as an answer; any other failure to lock
  // stops the program.
  if (failure.number == kSharingViolation) return true;
  if (failure.number != 0) throw ioStop(failure, "open", dosName, hostPath);
  return false;
}

}  // namespace

LogState stateOfMatch(const ConversionMatch& match) {
  if (match.exact()) return LogState::converted;
  if (match.remakeable()) return LogState::partial;
  // With 300 records expected, 169200 bytes, a file of 170328 bytes that matches that far has 1128
  // added, two whole records, and was used since. With 100 bytes added, or a mismatch inside the
  // first 169200, it differs.
  std::int64_t added = match.length - match.expectedLength;
  if (match.matching == match.expectedLength && added > 0 && added % kNewSize == 0)
    return LogState::usedSince;
  return LogState::differs;
}

std::string stateText(const LogStanding& s) {
  std::int64_t whole = s.match.expectedLength / kNewSize;
  switch (s.state) {
    case LogState::converted:
      return "converted: " + std::to_string(whole) + " of " + records(whole);
    case LogState::usedSince:
      return "used since: " + records(whole) + " converted, " +
             std::to_string((s.match.length - s.match.expectedLength) / kNewSize) + " added";
    case LogState::partial:
      return "partial: " + std::to_string(s.match.wholeRecords()) + " of " + records(whole);
    // Records count from 0 here: 1000 matching bytes give record 1, as the first 564 agree and the
    // difference lies in the next record.
    case LogState::differs:
      return "differs from " + s.name.substr(0, s.name.find('.')) + ".OLD at record " +
             std::to_string(s.match.matching / kNewSize);
    case LogState::notConverted: return "not converted: no new file";
    case LogState::oldLayout: return "old layout: not converted yet";
    case LogState::convertingNow: return "converting now";
    case LogState::ambiguousName: return "two host files for this name";
    case LogState::newFileIsLink: return "new file is a symbolic link";
    case LogState::newFileNotPlain: return "new file is not a plain file";
  }
  return "";
}

bool settled(LogState state) { return state == LogState::converted || state == LogState::usedSince; }

// usedSince is left out because records added after the conversion are not in the backup and would
// be lost.
bool restorable(LogState state) {
  return state == LogState::notConverted || state == LogState::partial || state == LogState::converted;
}

void openLogFolders(std::string_view folder, std::string_view newFolder, LogFolders& folders) {
  openFolderOrStop(folder, folders.folder, folders.names);
  openFolderOrStop(newFolder, folders.newFolder, folders.newNames);
  folders.apart = !sameFolder(folders.folder, folders.newFolder);
}

LogStanding judgeBackup(const LogFolders& folders, std::string_view base, Hold hold, LogFiles& files) {
  LogStanding standing;
  standing.name = std::string(base) + ".DAT";
  std::string backupName = std::string(base) + ".OLD";
  files.backup = entryOf(folders.folder, folders.names, backupName);
  standing.hostPath = files.backup.hostPath;
  if (files.backup.kind == EntryKind::ambiguous) {
    standing.state = LogState::ambiguousName;
    return standing;
  }
  // The backup may be reached through a symbolic link, unlike the new file below. It is held
  // before the new file is looked up, and the early returns that follow leave it open in files,
  // with its lock under Hold::exclusive.
  openOrStop(folders.folder, files.backup, backupName, true, files.backupFile);
  if (heldElsewhere(files.backupFile, hold, backupName, files.backup.hostPath)) {
    standing.state = LogState::convertingNow;
    return standing;
  }

  files.newDir = &folders.folder;
  files.newFile = entryOf(folders.folder, folders.names, standing.name);
  // Only a missing name sends the search on to the other folder: an ambiguous name, a link or a
  // folder found here is judged where it stands. When both are one folder, a second look would
  // find nothing new.
  if (files.newFile.kind == EntryKind::none && folders.apart) {
    files.newDir = &folders.newFolder;
    files.newFile = entryOf(folders.newFolder, folders.newNames, standing.name);
  }
  standing.hostPath = files.newFile.hostPath;
  if (files.newFile.kind != EntryKind::plainFile) {
    EntryKind kind = files.newFile.kind;
    standing.state = kind == EntryKind::none           ? LogState::notConverted
                     : kind == EntryKind::ambiguous    ? LogState::ambiguousName
                     : kind == EntryKind::symbolicLink ? LogState::newFileIsLink
                                                       : LogState::newFileNotPlain;
    return standing;
  }
  openOrStop(*files.newDir, files.newFile, standing.name, false, files.newFileOpen);
  if (heldElsewhere(files.newFileOpen, hold, standing.name, files.newFile.hostPath)) {
    standing.state = LogState::convertingNow;
    return standing;
  }
  int failure = matchConversion(files.backupFile.fd, files.newFileOpen.fd, standing.match);
  if (failure != 0)
    throw ioStop({failure, "cannot be compared with the conversion"}, "read", standing.name,
                 standing.hostPath);
  standing.state = stateOfMatch(standing.match);
  return standing;
}

bool judgeUnconverted(const LogFolders& folders, std::string_view base, LogStanding& standing) {
  // Clears whatever an earlier log left in the caller's standing.
  standing = LogStanding{};
  standing.name = std::string(base) + ".DAT";
  FolderEntry log = entryOf(folders.folder, folders.names, standing.name);
  standing.hostPath = log.hostPath;
  if (log.kind == EntryKind::ambiguous) {
    standing.state = LogState::ambiguousName;
    return true;
  }
  bool plain = log.kind == EntryKind::plainFile ||
               (log.kind == EntryKind::symbolicLink && leadsToPlainFile(folders.folder, log.hostName));
  if (!plain) return false;  // a folder, a device, a link to nothing: no log
  OpenedFile file;
  openOrStop(folders.folder, log, standing.name, true, file);
  if (heldByAnotherRun(file.fd)) {
    standing.state = LogState::convertingNow;
    return true;
  }
  // The integrity check's windows, a batch at a time, a stop looked for
  // before each; a marked window in a file of whole new records is the
  // answer (no old layout), whatever follows.
  std::vector<std::uint8_t> batch(128 * kNewRecordSize);
  bool readFailed = false, marked = false;
  bool shortTail = file.opened.length % kNewSize != 0;
  for (std::int64_t at = 0; at < file.opened.length && !(marked && !shortTail);) {
    stopIfSignalled();
    long long got = readAt(file.fd, batch.data(), batch.size(), at);
    // Zero bytes means the file ended before the length noted at opening; that ends the loop but
    // does not count as a read failure.
    if (got <= 0) {
      readFailed = got < 0;
      break;
    }
    // A batch is 128 whole windows, so after a full read the next one starts on a window boundary.
    marked = marked || anyWindowMarked(batch.data(), static_cast<std::size_t>(got));
    at += got;
  }
  // Set before the verdict is known, so it stands even when false is returned; callers must go by
  // the result. An empty file skips the loop, is accepted and is listed as old layout.
  standing.state = LogState::oldLayout;
  return integrityVerdict(file.opened.length, readFailed, shortTail, marked) == FileVerdict::accepted;
}

}  // namespace qf
