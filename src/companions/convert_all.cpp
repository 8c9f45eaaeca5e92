#include "companions/convert_all.h"

#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
// The bar of a log's progress line, in cells.
constexpr long long kBarCells = 18;

// A log to convert: its DOS base name and its length.
struct Candidate {
  std::string base;
  std::int64_t length = 0;
};

// How one log's turn ended.
enum class Outcome {
  converted,  // every record written and flushed
  failed,     // refused, or stopped by a failure of its own: the run goes on
  endsRun,    // a failure of the new files' folder, which every further log would meet
  stopped,    // a stop (Ctrl-C, a signal)
};

// What one run of the command works with and has done.
struct Run {
  std::string folder, newFolder;  // absolute; the same string for one folder
  bool terminal = false;          // standard error is a terminal
  bool bars = false;              // a progress line that is redrawn fits its width
  ReportOut* out = nullptr;
  int converted = 0;       // logs this run converted
  bool failed = false;     // a log was refused or failed
  bool said = false;       // anything went to standard output before the report
  std::string lastNewHost; // the new file of the last log converted
  long long lastTotal = 0;
};

std::string padded(std::string name) {
  if (name.size() < 12) name.resize(12, ' ');
  return name;
}

std::string logsText(long long n) { return n == 1 ? "1 log" : std::to_string(n) + " logs"; }

// A line on standard error, after what is pending on standard output, so
// that the two read in order on one terminal.
void tell(const Run& run, const std::string& text) { tell(*run.out, text); }

void tellLine(const Run& run, const std::string& text) { tell(run, "qfconvert: " + text + "\n"); }

// The columns of standard error's terminal; 0 when not known.
int terminalColumns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// The command that converts what is left.
std::string convertCommand(const Run& run) {
  return folderCommand({"qfconvert", "--convert"}, run.folder, run.newFolder);
}

// What a stop from the report on leaves (the logs stand as the run left
// them, the report may be cut short), said as the command ends.
void leaveAtStopDuringTheReport(const Run& run, std::size_t logs) {
  const std::string status = folderCommand({"qfconvert", "--status"}, run.folder, run.newFolder);
  run.out->leftAtStop = "qfconvert: this run converted " + logsText(run.converted) + " of " + std::to_string(logs) +
                        "; stopped during the report: " + status + " tells how they stand.";
}

// One log's progress line on a terminal: its name, a bar and the count of
// the records on disk, "flushing" while the new file is flushed. Redrawn in
// place where it fits standard error's width; else the log is one line,
// written at its end.
struct Progress {
  std::string name;
  long long total = 0;
  long long written = 0;
  bool flushing = false;
  std::size_t drawn = 0;  // the length of the line as last drawn; 0 for none
  std::chrono::steady_clock::time_point last{};
};

std::string barLine(const Progress& p) {
  long long filled = p.total > 0 ? p.written * kBarCells / p.total : kBarCells;
  std::string line = padded(p.name);
  line += " [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarCells - filled), '.');
  line += "]  " + std::to_string(p.written) + "/" + std::to_string(p.total);
  if (p.flushing) line += "  flushing";
  return line;
}

// The widest bar line a log's progress can draw: its count in full and
// "flushing" after it.
std::size_t widestBar(const Progress& p) {
  Progress widest = p;
  widest.written = p.total;
  widest.flushing = true;
  return barLine(widest).size();
}

// Draws the line again over the last drawing.
void redraw(const Run& run, Progress& p) {
  std::string line = barLine(p);
  std::size_t length = line.size();
  if (length < p.drawn) line.append(p.drawn - length, ' ');
  p.drawn = length;
  tell(run, "\r" + line);
}

// Ends the log's progress with its verdict: on a terminal the line with
// the words after it (on a line of their own when both do not fit),
// elsewhere a line for anything but "converted".
void endProgress(const Run& run, Progress& p, const std::string& words) {
  p.flushing = false;
  if (run.bars) {
    std::string line = barLine(p);
    std::size_t width = static_cast<std::size_t>(terminalColumns());
    if (line.size() + 2 + words.size() < width) {
      std::string text = line + "  " + words;
      std::size_t length = text.size();
      if (length < p.drawn) text.append(p.drawn - length, ' ');
      tell(run, "\r" + text + "\n");
    } else {
      redraw(run, p);
      tell(run, "\n" + p.name + "  " + words + "\n");
    }
  } else if (run.terminal) {
    tell(run, padded(p.name) + "  " + std::to_string(p.written) + "/" + std::to_string(p.total) + "  " + words + "\n");
  } else if (words != "converted") {
    tellLine(run, p.name + " " + words);
  }
  p.drawn = 0;
}

// Whether a failure belongs to the new files' folder, which every further
// log would meet too: the folder gone, not writable or not to be flushed,
// or its file system full, read-only, not ready or failing. What refuses
// one new file alone (a folder or another file at its name, 080, the
// file-size limit) does not.
bool destinationStop(const ProgramEnd& end) {
  if (end.status == kStopStatus) return false;
  if (end.subject == StopSubject::newFolder) return true;
  if (end.subject != StopSubject::newFile) return false;
  switch (end.hostError) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return true;
    case 0:
      return end.status == kShortWrite;  // written short: no room
    default:
      return false;
  }
}

// The entries of FOLDER that hold the backup's name, whatever their case,
// each with the command that moves it aside.
std::string movesAside(const Run& run, const std::string& base) {
  DriveDir dir;
  std::string moves;
  if (openFolder(run.folder, dir).number != 0) return moves;
  for (const std::string& path : hostPathsNamed(dir, base + ".OLD")) {
    if (!moves.empty()) moves += "; ";
    moves += shellCommand({"mv", "-n"}, {path, path + ".keep"});
  }
  return moves;
}

// Where a log whose turn a failure or a stop ended stands now, and what
// puts it back. After a stop what the run knows is said, nothing read again.
void sayWhereItStands(const Run& run, const ConversionFiles& files, const ConversionPaths& paths,
                      const std::string& base, bool stop, bool renamed, bool putBack) {
  if (!renamed || putBack) {
    std::string logHost = paths.logHostName.empty() ? files.log.hostPath : run.folder + "/" + paths.logHostName;
    tellLine(run, escapedForTerminal(logHost.empty() ? paths.log.name : logHost) +
                      " keeps its name; nothing was converted.");
    return;
  }
  RunAccount account;
  MetLog left = metLogOf(stop ? Met::stopped : Met::converted, files, paths, base, run.folder, run.newFolder);
  noteLog(account, std::move(left));
  for (const std::string& line : accountLines(account, !stop)) tell(run, line + "\n");
}

// Converts one log as the program does, without its screens.
Outcome convertOne(Run& run, const Candidate& log) {
  const std::string name = log.base + ".DAT";
  const std::string logDrive = std::string(1, kLogDrive) + ":", newDrive = std::string(1, kNewDrive) + ":";
  ConversionFiles files;
  files.log.subject = StopSubject::log;
  files.destination.subject = StopSubject::newFile;
  ConversionPaths paths{DosPath{logDrive, name}, DosPath{logDrive, log.base + ".OLD"}, DosPath{newDrive, name}, ""};
  bool renamed = false, putBack = false;  // as convertLog tells of a stop
  Progress progress;
  progress.name = name;
  progress.total = log.length / static_cast<long long>(kOldRecordSize);
  auto show = [&](bool now) {
    if (!run.bars) return;
    auto at = std::chrono::steady_clock::now();
    // The count a tenth of a second at most behind the records written.
    if (!now && at - progress.last < std::chrono::milliseconds(100)) return;
    progress.last = at;
    redraw(run, progress);
  };
  try {
    FileVerdict checked = examineSourceFile(paths.log, files.log, [] { stopIfSignalled(); });
    if (checked != FileVerdict::accepted) {
      run.failed = true;
      endProgress(run, progress,
                  "not converted: " + std::string(checked == FileVerdict::convertedBefore ? kConvertedBeforeText
                                                                                          : kNotCompatibleText));
      return Outcome::failed;
    }
    files.judged = files.log.opened;
    progress.total = files.judged.length / static_cast<long long>(kOldRecordSize);
    PassView view;
    view.batchRecords = recordsPerBlock(kOldRecordSize);  // a read-ahead block's worth
    view.look = [] { stopIfSignalled(); };
    view.renamed = [&] { renamed = true; };
    view.started = [&] { show(true); };
    view.record = [](long long, long long, const NewCatchRecord&) {};
    view.written = [&](long long written, long long) {
      progress.written = written;
      show(false);
    };
    view.flushing = [&] {
      progress.flushing = true;
      show(true);
    };
    IoFailure refusal;
    ConversionEnd end = convertLog(files, paths, view, [&](bool back) { putBack = back; }, &refusal);
    if (end != ConversionEnd::converted) {
      run.failed = true;
      if (end == ConversionEnd::backupNameTaken) {
        endProgress(run, progress, "not converted: " + log.base + ".OLD already exists");
        std::string moves = movesAside(run, log.base);
        tellLine(run, log.base + ".OLD already exists: move it aside" + (moves.empty() ? "" : " (" + moves + ")") +
                          ", then run " + convertCommand(run) + " again.");
      } else {
        endProgress(run, progress, "not converted: cannot rename it");
        tellLine(run, "cannot rename " + name + ": " + refusal.reason);
      }
      return Outcome::failed;
    }
    progress.written = files.recordsWritten;
    endProgress(run, progress, "converted");
    ++run.converted;
    run.lastNewHost = files.destination.hostPath;
    run.lastTotal = files.recordsWritten;
    return Outcome::converted;
  } catch (const ProgramEnd& end) {
    bool stop = end.status == kStopStatus;
    progress.written = files.recordsWritten;
    if (stop) {
      // The line as it stands, the ^C echoed after it kept.
      if (progress.drawn > 0) tell(run, "\n");
      else if (run.terminal) tell(run, padded(name) + "  " + std::to_string(progress.written) + "/" +
                                           std::to_string(progress.total) + "  stopped\n");
      progress.drawn = 0;
    } else {
      endProgress(run, progress, "not converted: " + stopWords(end));
      if (!end.hostDetail.empty()) tell(run, escapedForTerminal(end.hostDetail) + "\n");
    }
    // Let go of the files first: the judgement afresh would find them held.
    releaseFiles(files);
    if (stop || renamed) sayWhereItStands(run, files, paths, log.base, stop, renamed, putBack);
    if (stop) return Outcome::stopped;
    run.failed = true;
    if (destinationStop(end)) throw end;
    return Outcome::failed;
  }
}

// After a stop or a failure that ends the run: how many logs the run
// converted, those it did not reach, and the command that goes on.
void sayWhatIsLeft(const Run& run, const std::vector<Candidate>& candidates, std::size_t next, bool newFolderGone) {
  tellLine(run, "this run converted " + logsText(run.converted) + " of " + std::to_string(candidates.size()) + ".");
  if (next < candidates.size()) {
    std::vector<std::string> names;
    for (const Candidate& c : candidates) names.push_back(c.base + ".DAT");
    tellLine(run, "not reached: " + escapedForTerminal(namesText(names, next)) + ".");
  }
  if (newFolderGone)
    tellLine(run, escapedForTerminal(run.newFolder) + " is gone: make it again (" +
                      shellCommand({"mkdir", "-p"}, {run.newFolder}) + "), then " + convertCommand(run) + " goes on.");
  else
    tellLine(run, convertCommand(run) + " goes on.");
}

// Whether the new files' folder is still there to be written to and reported on.
bool newFolderThere(const Run& run) {
  DriveDir dir;
  return openFolder(run.newFolder, dir).number == 0;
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
  run.terminal = !dryRun && ::isatty(STDERR_FILENO) == 1;
  run.out = &out;

  // The plan: the logs to convert, and those left as they are.
  std::vector<Candidate> candidates;
  std::int64_t needed = 0;
  try {
    forEachStanding(folders, [&](const StandingFound& found) {
      const LogStanding& standing = found.standing;
      if (standing.state == LogState::oldLayout && !found.newFolderOnly && !found.base.empty()) {
        candidates.push_back({found.base, standing.length});
        needed += standing.length / static_cast<std::int64_t>(kOldRecordSize) *
                  static_cast<std::int64_t>(kNewRecordSize);
        if (dryRun) {
          put(out, padded(standing.name) + "  would convert: " +
                       recordsText(standing.length / static_cast<std::int64_t>(kOldRecordSize)) + "\n");
        }
        return;
      }
      if (settled(standing.state) || standing.state == LogState::notCatchLog) return;
      put(out, leftLine(found, run.folder, run.newFolder) + "\n");
      run.said = true;
    });
  } catch (const ProgramEnd& end) {
    if (end.status != kStopStatus) throw;
    tellLine(run, "stopped before any log was converted; nothing was renamed.");
    if (!dryRun) tellLine(run, convertCommand(run) + " goes on.");
    throw;
  }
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
  // A bar is redrawn only where the widest line of the longest log fits.
  if (run.terminal) {
    Progress widest;
    widest.name = "XXXXXXXX.DAT";
    for (const Candidate& c : candidates)
      widest.total = std::max<long long>(widest.total, c.length / static_cast<long long>(kOldRecordSize));
    int columns = terminalColumns();
    run.bars = columns > 0 && widestBar(widest) < static_cast<std::size_t>(columns);
  }

  bindDrive(kLogDrive, run.folder);
  bindDrive(kNewDrive, run.newFolder);
  std::size_t next = 0;
  try {
    // A stop is looked for before each log and after the last.
    for (;; ++next) {
      if (stopSignalled()) {
        // The stop came once the last log's writes and flushes were done.
        if (!run.lastNewHost.empty())
          tellLine(run, escapedForTerminal(run.lastNewHost) + ": converted: " + std::to_string(run.lastTotal) +
                            " of " + recordsText(run.lastTotal) + ", before the stop.");
        sayWhatIsLeft(run, candidates, next, false);
        return kStopStatus;
      }
      if (next == candidates.size()) break;
      run.lastNewHost.clear();
      Outcome outcome = convertOne(run, candidates[next]);
      if (outcome == Outcome::stopped) {
        sayWhatIsLeft(run, candidates, next + 1, false);
        return kStopStatus;
      }
    }
  } catch (const ProgramEnd& end) {
    if (!destinationStop(end)) throw;
    // A failure of the new files' folder: no further log is tried.
    bool gone = !newFolderThere(run);
    sayWhatIsLeft(run, candidates, next + 1, gone);
    if (!gone) {
      leaveAtStopDuringTheReport(run, candidates.size());
      if (run.said || !candidates.empty()) put(out, "\n");
      try {
        reportStatus(folder, newFolder, out);
      } catch (const ProgramEnd&) {
        // The failure that ended the run is the one to tell.
      }
    }
    return end.status;
  }
  leaveAtStopDuringTheReport(run, candidates.size());
  // On a terminal a line apart from the progress lines; a file has none first.
  if (run.said || (!candidates.empty() && ::isatty(out.fd) == 1)) put(out, "\n");
  const int status = reportStatus(folder, newFolder, out);
  return status == 0 && run.failed ? kLogsToLookAtStatus : status;
}

}  // namespace qf
