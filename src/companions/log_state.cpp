/*
 * Turns the host files of one log into a LogStanding: a state, plus the failure, operation and
 * names that a message or a stop needs. Judging runs through a chain of checks on the scanned
 * entry, the open and the lock before any contents are read, and the first check that fails
 * settles the state. With a backup the two files are then compared and the match is classified;
 * without one the integrity check's verdict decides. Expected trouble is recorded in the standing
 * instead of thrown, so a caller going through many logs can carry on, and stopOf can still raise
 * it later. The folders must have been opened and scanned first, since entries are looked up in
 * those listings.
 */
#include "companions/log_state.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "interaction/integrity_check.h"
#include "records/catch_record.h"
#include "services/process_state.h"

namespace qf {
namespace {

// Signed like the lengths it divides, so a new file shorter than expected gives a negative
// difference, not a huge unsigned one.
constexpr auto kNewSize = static_cast<std::int64_t>(kNewRecordSize);

// Opening and scanning fail with different operation words, so the stop tells a folder that could
// not be opened from one whose listing broke off.
void openFolderOrStop(std::string_view given, DriveDir& dir, FolderNames& names, std::vector<std::string>& others,
                      StopSubject subject) {
  IoFailure failure = openFolder(given, dir);
  if (failure.number != 0) throw ioStop(failure, "open", given, dir.folder, subject);
  failure = scanFolder(dir, names, &others);
  if (failure.number != 0) throw ioStop(failure, "read", given, dir.folder, subject);
}

// Notes in the standing a file that could not be opened or read, and the
// stop that would be.
void cannotRead(LogStanding& standing, LogState state, IoFailure failure, std::string_view operation,
                std::string_view dosName, const std::string& hostPath) {
  standing.state = state;
  standing.failure = std::move(failure);
  standing.operation = operation;
  standing.failedName = dosName;
  standing.hostPath = hostPath;
}

// Opens the entry for reading; false, with the standing set to state, when
// it cannot be opened (a name no longer there included).
bool openOrNote(const DriveDir& dir, const FolderEntry& entry, std::string_view dosName, bool follow,
                OpenedFile& file, LogStanding& standing, LogState state) {
  // A name the scan did not find has nothing to open, so ENOENT is made up for it and a missing
  // file takes the same path as one that fails to open.
  IoFailure failure = entry.kind == EntryKind::none ? hostFailure(ENOENT) : openForReading(dir, entry, follow, file);
  if (failure.number == 0) return true;
  cannotRead(standing, state, failure, "open", dosName, entry.hostPath);
  return false;
}

// Whether another run holds the open file, the standing then converting
// now with the refusal; with Hold::exclusive the file is locked from now on
// when none does.
bool heldElsewhere(const OpenedFile& file, Hold hold, std::string_view dosName, const std::string& hostPath,
                   LogStanding& standing) {
  // Both branches fill held with the refusal, so the standing carries the same kind of failure
  // whether the lock was only looked for or tried.
  IoFailure held;
  if (hold == Hold::probe) {
    if (!heldByAnotherRun(file.fd, &held)) return false;
  } else {
    held = lockExclusive(file.fd);
    if (held.number == 0) return false;
    // Only a sharing violation means another run. Any other lock failure is thrown past the
    // standing, because going on would mean working on a file without its lock.
    if (held.number != kSharingViolation) throw ioStop(held, "open", dosName, hostPath);
  }
  cannotRead(standing, LogState::convertingNow, held, "open", dosName, hostPath);
  return true;
}

// A name two host files share, noted with the refusal a file service gives.
void ambiguous(LogStanding& standing, std::string_view dosName, const std::string& hostPath) {
  cannotRead(standing, LogState::ambiguousName, {kAccessDenied, kAmbiguousName}, "open", dosName, hostPath);
}

}  // namespace

std::string withCommas(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right so that positions still to come do not shift: 1234567 has 7 digits, a
  // comma at 4 gives 1234,567, then one at 1 gives 1,234,567, and at is 1, which ends the loop.
  // Three digits or fewer are left alone.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

std::string recordsText(std::int64_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

// The order matters: an exact match and a remakeable one are taken out first, so the length test
// below sees only files that are neither.
LogState stateOfMatch(const ConversionMatch& match) {
  if (match.exact()) return LogState::converted;
  if (match.remakeable()) return LogState::partial;
  // With 564-byte records, a backup of 300 expects 169,200 bytes. A new file of 170,328 that
  // matches all of them has 1,128 added, two whole records, and counts as used since; with 100
  // bytes added it differs, as it does when any expected byte fails to match.
  std::int64_t added = match.length - match.expectedLength;
  if (match.matching == match.expectedLength && added > 0 && added % kNewSize == 0)
    return LogState::usedSince;
  return LogState::differs;
}

std::string stateText(const LogStanding& s) {
  std::int64_t whole = s.match.expectedLength / kNewSize;
  switch (s.state) {
    case LogState::converted:
      return "converted: " + std::to_string(whole) + " of " + recordsText(whole);
    case LogState::usedSince:
      return "used since: " + recordsText(whole) + " converted, " +
             std::to_string((s.match.length - s.match.expectedLength) / kNewSize) + " added";
    case LogState::partial:
      return "partial: " + std::to_string(s.match.wholeRecords()) + " of " + recordsText(whole);
    // The division drops the part record, giving the count of whole records that match, which is
    // also the first differing record counted from 0: 1,000 matching bytes give record 1.
    case LogState::differs:
      return "differs from " + s.name.substr(0, s.name.find('.')) + ".OLD at record " +
             std::to_string(s.match.matching / kNewSize);
    case LogState::notConverted: return "not converted: no new file";
    case LogState::oldLayout: return "old layout: not converted yet";
    case LogState::newLayout: return "new layout, no backup to compare with";
    case LogState::notCatchLog:
      return "not a catch log: " + withCommas(s.length) + (s.length == 1 ? " byte is" : " bytes is") +
             " no whole number of " + std::to_string(kOldRecordSize) + "-byte records";
    case LogState::convertingNow: return "converting now";
    case LogState::ambiguousName: return "two host files for this name";
    case LogState::newFileIsLink: return "new file is a symbolic link";
    case LogState::newFileNotPlain: return "new file is not a plain file";
    case LogState::unreadable:
      // The backup's name is told; the log's own is the line's.
      return (s.failedName == s.name ? "" : s.failedName + " ") + "cannot be read: " + s.failure.reason;
    case LogState::newFileUnreadable: return "new file cannot be read: " + s.failure.reason;
    case LogState::notComparable:
      return "cannot be compared with " + s.name.substr(0, s.name.find('.')) + ".OLD: " + s.failure.reason;
    case LogState::notAFile: return s.what;
    case LogState::notDosName: return "not a DOS name: rename it to an 8.3 name to convert it";
    case LogState::backupNotDosName: return "not a DOS name: rename it to an 8.3 name to compare or restore it";
  }
  // Reached by none of the states listed above; the switch has no default.
  return "";
}

bool settled(LogState state) {
  return state == LogState::converted || state == LogState::usedSince || state == LogState::newLayout;
}

ProgramEnd stopOf(const LogStanding& standing) {
  return ioStop(standing.failure, standing.operation, standing.failedName, standing.hostPath);
}

// Not the opposite of settled: a converted log is both, a used one is settled but not restorable,
// and a partial one is restorable but not settled.
bool restorable(LogState state) {
  return state == LogState::notConverted || state == LogState::partial || state == LogState::converted;
}

void openLogFolders(std::string_view folder, std::string_view newFolder, LogFolders& folders) {
  openFolderOrStop(folder, folders.folder, folders.names, folders.others, StopSubject::logFolder);
  openFolderOrStop(newFolder, folders.newFolder, folders.newNames, folders.newOthers, StopSubject::newFolder);
  // Can be asked only once both folders are open. When they are the same, judgeBackup skips its
  // second lookup, which would find nothing new.
  folders.apart = !sameFolder(folders.folder, folders.newFolder);
}

LogStanding judgeBackup(const LogFolders& folders, std::string_view base, Hold hold, LogFiles& files,
                        const FolderEntry* backup) {
  LogStanding standing;
  standing.name = std::string(base) + ".DAT";
  std::string backupName = std::string(base) + ".OLD";
  // A caller's entry spares a second look at the host; either way a copy is kept in files, where a
  // later rename finds the host name.
  files.backup = backup != nullptr ? *backup : entryOf(folders.folder, folders.names, backupName);
  standing.hostPath = files.backup.hostPath;
  if (files.backup.kind == EntryKind::ambiguous) {
    ambiguous(standing, backupName, files.backup.hostPath);
    return standing;
  }
  // The backup may be reached through a symbolic link (follow is true), unlike the new file below.
  if (!openOrNote(folders.folder, files.backup, backupName, true, files.backupFile, standing,
                  LogState::unreadable))
    return standing;
  // The backup is locked before the new file is looked up, and with Hold::exclusive the lock lives
  // on in files after this returns.
  if (heldElsewhere(files.backupFile, hold, backupName, files.backup.hostPath, standing)) return standing;

  files.newDir = &folders.folder;
  files.newFile = entryOf(folders.folder, folders.names, standing.name);
  // The second folder is tried only when the first has no such name at all; an ambiguous, linked
  // or odd entry there is judged where it stands.
  if (files.newFile.kind == EntryKind::none && folders.apart) {
    files.newDir = &folders.newFolder;
    files.newFile = entryOf(folders.newFolder, folders.newNames, standing.name);
  }
  // From here the standing speaks of the new file, even if it does not exist.
  standing.hostPath = files.newFile.hostPath;
  EntryKind kind = files.newFile.kind;
  if (kind == EntryKind::symbolicLink || kind == EntryKind::notPlainFile) {
    // The file services' own refusal of it, the entry never opened.
    OpenedFile refused;
    IoFailure why = openForReading(*files.newDir, files.newFile, false, refused);
    // The open should be refused for such an entry. If it succeeds, the entry was replaced after
    // it was looked up, and the standing still needs a failure for stopOf to give.
    if (why.number == 0) why = {kSharingViolation, kReplacedWhileExamined};
    cannotRead(standing, kind == EntryKind::symbolicLink ? LogState::newFileIsLink : LogState::newFileNotPlain, why,
               "open", standing.name, files.newFile.hostPath);
    return standing;
  }
  if (kind == EntryKind::ambiguous) {
    ambiguous(standing, standing.name, files.newFile.hostPath);
    return standing;
  }
  if (kind != EntryKind::plainFile) {
    standing.state = LogState::notConverted;
    return standing;
  }
  if (!openOrNote(*files.newDir, files.newFile, standing.name, false, files.newFileOpen, standing,
                  LogState::newFileUnreadable))
    return standing;
  if (heldElsewhere(files.newFileOpen, hold, standing.name, files.newFile.hostPath, standing)) return standing;
  int failure = matchConversion(ComparedFile{files.backupFile.fd, files.backupFile.opened.length},
                                ComparedFile{files.newFileOpen.fd, files.newFileOpen.opened.length}, standing.match);
  if (failure != 0) {
    // Taken before anything else runs, since building the strings below could change errno.
    int error = errno;  // the failed read's, when a read failed
    // errno is believed only if it translates to the very failure returned; otherwise it may be
    // left over from an earlier call, and the general wording is used.
    std::string why = failure == kShortRead ? "cut short while it was read"
                      : error != 0 && dosErrorFromErrno(error) == failure
                          ? std::strerror(error)
                          : "cannot be compared with the conversion";
    cannotRead(standing, LogState::notComparable, {failure, why}, "read", standing.name, standing.hostPath);
    return standing;
  }
  standing.state = stateOfMatch(standing.match);
  return standing;
}

namespace {

// Judges a .DAT entry without a backup that scanned as dosName (or, for a
// name that is not a DOS name, as its host name).
void judgeEntry(const DriveDir& dir, const FolderEntry& log, std::string_view dosName, LogStanding& standing) {
  bool plain = log.kind == EntryKind::plainFile ||
               (log.kind == EntryKind::symbolicLink && leadsToPlainFile(dir, log.hostName));
  // A missing entry is let through on purpose: openOrNote then reports it as unreadable with the
  // not-found failure.
  if (log.kind != EntryKind::none && !plain) {  // a folder, a device, a link to no plain file
    standing.state = LogState::notAFile;
    standing.what = log.what.empty() ? kNotAPlainFile : log.what;
    return;
  }
  OpenedFile file;
  if (!openOrNote(dir, log, dosName, true, file, standing, LogState::unreadable)) return;
  if (heldElsewhere(file, Hold::probe, dosName, log.hostPath, standing)) return;
  // Kept for stateText, which names the byte count when the file turns out to be no catch log.
  standing.length = file.opened.length;
  // The integrity check's windows, a block at a time, a stop looked for
  // before each; a marked window in a file of whole new records is the
  // answer (no old layout), whatever follows.
  bool marked = false;
  // True when the length is no whole number of new records: 1,000 bytes leave 436 after one record
  // of 564.
  bool shortTail = file.opened.length % kNewSize != 0;
  IoFailure failure = readWindows(file.fd, file.opened.length, shortTail, marked);
  bool readFailed = failure.number != 0 && failure.number != kShortRead;  // a file that shrank is read to its end
  if (readFailed) {
    cannotRead(standing, LogState::unreadable, failure, "read", dosName, log.hostPath);
    return;
  }
  switch (integrityVerdict(file.opened.length, readFailed, shortTail, marked)) {
    case FileVerdict::accepted:
      standing.state = LogState::oldLayout;
      break;
    case FileVerdict::convertedBefore:
      standing.state = LogState::newLayout;
      break;
    case FileVerdict::notCompatible:
      // Refused, yet whole new-layout records: a new log without the marks.
      standing.state = shortTail ? LogState::notCatchLog : LogState::newLayout;
      break;
  }
}

}  // namespace

// The standing is reset first, so a caller may reuse one object without an earlier log's failure
// or length showing through.
void judgeUnconverted(const DriveDir& dir, const FolderNames& names, std::string_view base,
                      LogStanding& standing) {
  standing = LogStanding{};
  standing.name = std::string(base) + ".DAT";
  FolderEntry log = entryOf(dir, names, standing.name);
  standing.hostPath = log.hostPath;
  if (log.kind == EntryKind::ambiguous) {
    ambiguous(standing, standing.name, log.hostPath);
    return;
  }
  judgeEntry(dir, log, standing.name, standing);
}

bool judgeNotDosName(const DriveDir& dir, const std::string& hostName, LogStanding& standing) {
  standing = LogStanding{};
  standing.name = hostName;
  // Looked up by its host name, as it has no DOS name to find it by.
  FolderEntry entry = hostEntry(dir, hostName);
  standing.hostPath = entry.hostPath;
  if (!matchesByExtension("*.DAT", hostName)) {
    // A backup, or no backup at all: only a plain file, or a link to one, is.
    standing.state = LogState::backupNotDosName;
    // The state is already set when this gives false, so the result must be checked before the
    // standing is used.
    return entry.kind == EntryKind::plainFile ||
           (entry.kind == EntryKind::symbolicLink && leadsToPlainFile(dir, hostName));
  }
  judgeEntry(dir, entry, hostName, standing);
  LogState judged = standing.state;
  // Only states in which renaming would help are replaced. Unreadable, not a file and not a catch
  // log stay, because a new name would not cure them.
  if (judged == LogState::oldLayout || judged == LogState::newLayout || judged == LogState::convertingNow)
    standing.state = LogState::notDosName;
  return true;
}

}  // namespace qf
