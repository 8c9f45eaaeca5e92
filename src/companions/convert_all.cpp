#include "companions/convert_all.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "companions/account_lines.h"
#include "companions/log_state.h"
#include "companions/status_report.h"
#include "interaction/integrity_check.h"
#include "interaction/run_account.h"
#include "records/catch_record.h"
#include "records/conversion_pass.h"
#include "services/console/escaped_text.h"
#include "services/process_state.h"
#include "services/program_end.h"

namespace qf {
namespace {

// The drives the command reaches its two folders through.
constexpr char kLogDrive = 'A';
constexpr char kNewDrive = 'B';

// A log to convert: its DOS base name and its length.
struct Candidate {
  std::string base;
  std::int64_t length = 0;
};

// What one run of the command works with.
struct Run {
  std::string folder, newFolder;  // absolute; the same string for one folder
  bool progress = false;          // standard error is a terminal
  ReportOut* out = nullptr;
};

std::string padded(std::string name) {
  if (name.size() < 12) name.resize(12, ' ');
  return name;
}

// A line on standard error, after what is pending on standard output, so
// that the two read in order on one terminal.
void tell(const Run& run, const std::string& text) {
  flushOut(*run.out);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// What to do about a log left as it is; "" when its state says it.
std::string whatToDo(const Run& run, const StandingFound& found) {
  const std::string& base = found.base;
  switch (found.standing.state) {
    case LogState::notConverted:
      return restoreCommand(base, run.folder, run.newFolder) + " gives the log its name back; then convert it";
    case LogState::partial:
      return restoreCommand(base, run.folder, run.newFolder) + " puts the log back; then convert it again";
    case LogState::differs:
      return "--restore refuses it: move the new file or " + base + ".OLD aside, then look at both";
    case LogState::convertingNow:
      return "let the other run finish, then ask again";
    case LogState::ambiguousName:
      return "rename one of the two host files";
    case LogState::newFileIsLink:
    case LogState::newFileNotPlain:
    case LogState::notAFile:
      return "move it aside";
    case LogState::unreadable:
    case LogState::newFileUnreadable:
    case LogState::notComparable:
      return "look at it with ls -l, and make it readable";
    default:
      return "";
  }
}

// The bar of a log's progress line: 18 cells, filled as records are written.
std::string progressLine(const std::string& name, long long done, long long total) {
  constexpr long long kCells = 18;
  long long filled = total > 0 ? done * kCells / total : kCells;
  std::string line = "\r";
  line += padded(name);
  line += " [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kCells - filled), '.');
  line += "]  ";
  line += std::to_string(done);
  line += '/';
  line += std::to_string(total);
  return line;
}

// A stop's message without the DOS path at its end ("Runtime error 080 at
// create"): the host line names the file.
std::string stopWords(const ProgramEnd& end) {
  std::string words = end.message;
  std::size_t last = words.rfind(' ');
  return last == std::string::npos ? words : words.substr(0, last);
}

// Whether a stop belongs to the destination, which every further log would
// meet too: no room, a medium that cannot be written or is not ready, an
// input/output error, the new files' folder gone or shut.
bool destinationStop(const ProgramEnd& end) {
  switch (end.status) {
    case kShortWrite:
    case kWriteProtected:
    case kDriveNotReady:
    case kGeneralFailure:
      return true;
    case kPathNotFound:
    case kAccessDenied:
      return end.message.find(std::string(" ") + kNewDrive + ":") != std::string::npos;
    default:
      return false;
  }
}

// Converts one log as the program does, without its screens. Returns 0
// when the run goes on with the next log, else the status it ends with (a
// stop's, or a destination's failure).
int convertOne(const Run& run, const Candidate& log) {
  const std::string name = log.base + ".DAT";
  const std::string logDrive = std::string(1, kLogDrive) + ":", newDrive = std::string(1, kNewDrive) + ":";
  ConversionFiles files;
  ConversionPaths paths{DosPath{logDrive, name}, DosPath{logDrive, log.base + ".OLD"}, DosPath{newDrive, name}, ""};
  bool afterRename = false, putBack = false;  // as convertLog tells of a stop
  long long total = log.length / static_cast<long long>(kOldRecordSize);
  auto lastShown = std::chrono::steady_clock::now();
  auto show = [&](long long done) {
    if (run.progress) tell(run, progressLine(name, done, total));
  };
  auto verdict = [&](const std::string& words) {
    if (run.progress) tell(run, progressLine(name, files.recordsWritten, total) + "  " + words + "\n");
    else if (words != "converted") tell(run, "qfconvert: " + name + " " + words + "\n");
  };
  try {
    FileVerdict checked = examineSourceFile(paths.log, files.log, [] { stopIfSignalled(); });
    if (checked != FileVerdict::accepted) {
      verdict("not converted: " + std::string(checked == FileVerdict::convertedBefore ? kConvertedBeforeText
                                                                                       : kNotCompatibleText));
      return 0;
    }
    files.judged = files.log.opened;
    total = files.judged.length / static_cast<long long>(kOldRecordSize);
    PassView view;
    view.batchRecords = recordsPerBlock(kOldRecordSize);  // a read-ahead block's worth
    view.look = [] { stopIfSignalled(); };
    view.renamed = [] {};
    view.started = [&] { show(0); };
    view.record = [&](long long index, long long, const NewCatchRecord&) {
      // The count a tenth of a second at most behind the records written.
      auto now = std::chrono::steady_clock::now();
      if (now - lastShown >= std::chrono::milliseconds(100)) {
        lastShown = now;
        show(index);
      }
    };
    convertLog(files, paths, view, [&](bool back) {
      afterRename = true;
      putBack = back;
    });
    verdict("converted");
    return 0;
  } catch (const ProgramEnd& end) {
    bool stop = end.status == kStopStatus;
    verdict(stop ? "stopped" : "not converted: " + stopWords(end));
    if (!end.hostDetail.empty()) tell(run, escapedForTerminal(end.hostDetail) + "\n");
    if (afterRename) {
      // Where the log is now, and what puts it back.
      RunAccount account;
      MetLog left = metLogOf(Met::stopped, files, paths, log.base, run.folder, run.newFolder);
      left.putBack = putBack;
      noteLog(account, std::move(left));
      for (const std::string& line : accountLines(account, false)) tell(run, line + "\n");
    }
    return stop || destinationStop(end) ? end.status : 0;
  }
}

// Whether the new files' folder has room for all of them: a line saying
// so when not (status 101).
bool roomFor(const Run& run, const LogFolders& folders, std::int64_t needed, std::string& shortOf) {
  struct statvfs fs {};
  if (::fstatvfs(folders.newFolder.fd, &fs) != 0) return true;  // not known: the writes will tell
  std::int64_t free = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
  if (needed <= free) return true;
  shortOf = "qfconvert: " + escapedForTerminal(run.newFolder) + ": the new files need " + withCommas(needed) +
            " bytes, " + withCommas(free) + " are free";
  return false;
}

}  // namespace

int convertAll(std::string_view folder, std::string_view newFolder, bool dryRun, ReportOut& out) {
  LogFolders folders;
  openLogFolders(folder, newFolder, folders);
  Run run;
  run.folder = folders.folder.folder;
  run.newFolder = folders.apart ? folders.newFolder.folder : run.folder;
  run.progress = !dryRun && ::isatty(2) == 1;
  run.out = &out;

  // The plan: the logs to convert, and those left as they are.
  std::vector<Candidate> candidates;
  std::int64_t needed = 0;
  forEachStanding(folders, [&](const StandingFound& found) {
    const LogStanding& standing = found.standing;
    if (standing.state == LogState::oldLayout && !found.newFolderOnly && !found.base.empty()) {
      OpenedFile file;
      FolderEntry entry = entryOf(folders.folder, folders.names, standing.name);
      std::int64_t length = openForReading(folders.folder, entry.hostName, true, file).number == 0
                                ? file.opened.length
                                : 0;
      candidates.push_back({found.base, length});
      needed += length / static_cast<std::int64_t>(kOldRecordSize) * static_cast<std::int64_t>(kNewRecordSize);
      if (dryRun) {
        put(out, padded(standing.name) + "  would convert: " +
                     recordsText(length / static_cast<std::int64_t>(kOldRecordSize)) + "\n");
      }
      return;
    }
    if (settled(standing.state) || standing.state == LogState::notCatchLog) return;
    std::string todo = whatToDo(run, found);
    put(out, statusLine(standing) + "  (left as it is" + (todo.empty() ? "" : "; " + todo) + ")\n");
  });
  std::string shortOf;
  bool room = roomFor(run, folders, needed, shortOf);
  if (dryRun) {
    put(out, std::to_string(candidates.size()) + (candidates.size() == 1 ? " log" : " logs") +
                 " to convert, " + withCommas(needed) + " bytes of new files\n");
    if (!room) tell(run, shortOf + "\n");
    return room ? 0 : kShortWrite;
  }
  if (!room) {
    tell(run, "Runtime error 101 at create " + escapedForTerminal(std::string(newFolder)) + ".\n" + shortOf +
                  "; nothing was renamed\n");
    return kShortWrite;
  }

  bindDrive(kLogDrive, run.folder);
  bindDrive(kNewDrive, run.newFolder);
  int ended = 0;
  for (std::size_t i = 0; i < candidates.size() && ended == 0; ++i) {
    stopIfSignalled();  // a stop between two logs starts no further one
    ended = convertOne(run, candidates[i]);
  }
  if (ended == kStopStatus) return ended;  // no report: a stop ends the run now
  if (!candidates.empty()) put(out, "\n");
  int status = reportStatus(folder, newFolder, out);
  return ended != 0 ? ended : status;
}

}  // namespace qf
