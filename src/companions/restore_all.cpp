#include "companions/restore_all.h"

#include <string>
#include <vector>

#include "companions/log_state.h"
#include "companions/restore_backup.h"
#include "companions/status_report.h"
#include "interaction/run_account.h"
#include "services/console/escaped_text.h"
#include "services/process_state.h"
#include "services/program_end.h"

namespace qf {
namespace {

// The folders as the lines name them: absolute, the same string for one
// folder.
struct Named {
  std::string folder, newFolder;
};

// Whether a log restoring leaves is listed: a backup it cannot put back, a
// backup whose name is no DOS name, or a log another run is converting.
bool listedAsLeft(const StandingFound& found) {
  LogState state = found.standing.state;
  return found.backup || state == LogState::backupNotDosName || state == LogState::convertingNow;
}

void putLeft(const StandingFound& found, const Named& named, ReportOut& out) {
  put(out, leftLine(found, named.folder, named.newFolder) + "\n");
}

std::string restoreAllCommand(const Named& named) {
  return folderCommand({"qfconvert", "--restore", "--all"}, named.folder, named.newFolder);
}

std::string logsText(std::size_t n) { return n == 1 ? std::string("1 log") : std::to_string(n) + " logs"; }

// What a stop leaves, told on standard error: how many logs the run
// restored, those not reached (planned, from reached on), and the command
// that goes on.
void tellStopped(std::size_t restored, const std::vector<std::string>& planned, std::size_t reached,
                 const Named& named, ReportOut& out) {
  std::string text = "qfconvert: this run restored " + std::to_string(restored) + " of " + logsText(planned.size()) +
                     ".\n";
  if (reached < planned.size()) {
    text += "qfconvert: not reached: " + namesText(planned, reached) + ".\n";
    text += "qfconvert: " + restoreAllCommand(named) + " goes on.\n";
  }
  tell(out, text);
}

}  // namespace

int restoreAll(std::string_view folder, std::string_view newFolder, bool dryRun, ReportOut& out) {
  LogFolders folders;
  openLogFolders(folder, newFolder, folders);
  Named named{folders.folder.folder, folders.apart ? folders.newFolder.folder : folders.folder.folder};

  // The plan, from the one listing of each folder: the logs to restore in
  // name order, those left listed now.
  std::vector<std::string> planned;  // DOS names
  try {
    forEachStanding(folders, [&](const StandingFound& found) {
      const LogStanding& standing = found.standing;
      if (restorable(standing.state)) {
        planned.push_back(standing.name);
        if (dryRun) {
          std::string removes = standing.state == LogState::notConverted
                                    ? ""
                                    : "; would remove " + escapedForTerminal(standing.hostPath);
          put(out, statusLine(standing) + "  (would restore " + found.base + ".OLD" + removes + ")\n");
        }
      } else if (listedAsLeft(found)) {
        putLeft(found, named, out);
      }
    });
  } catch (const ProgramEnd& end) {
    if (end.status == kStopStatus && !dryRun)
      tell(out, "qfconvert: stopped before any log was restored; nothing was changed.\nqfconvert: " +
                    restoreAllCommand(named) + " goes on.\n");
    throw;
  }
  if (dryRun) {
    put(out, std::to_string(planned.size()) + (planned.size() == 1 ? " log" : " logs") + " to restore\n");
    return 0;
  }

  std::size_t restored = 0;
  std::size_t reached = 0;  // the logs looked at so far
  bool failed = false;      // a log's restore failed
  try {
    for (; reached < planned.size(); ++reached) {
      const std::string& name = planned[reached];
      std::string base = name.substr(0, name.find('.'));
      try {
        stopIfSignalled();  // a stop between two logs restores no further one
        LogFiles files;
        LogStanding standing = judgeBackup(folders, base, Hold::exclusive, files);
        if (!restorable(standing.state)) {  // changed since the plan, or held by another run now
          putLeft(StandingFound{standing, base, false, true}, named, out);
          continue;
        }
        putBackupBack(folders, standing, files, out);
        ++restored;
      } catch (const ProgramEnd& end) {
        if (end.status == kStopStatus) throw;
        tell(out, "qfconvert: " + name + " not restored: " + stopWords(end) + "\n" +
                      (end.hostDetail.empty() ? "" : escapedForTerminal(end.hostDetail) + "\n"));
        failed = true;
      }
    }
    stopIfSignalled();  // a stop during the last log's rename ends the run before the report
  } catch (const ProgramEnd& end) {
    if (end.status == kStopStatus) tellStopped(restored, planned, reached, named, out);
    throw;
  }
  // From here on a stop leaves every log as the run left it, the report
  // perhaps cut short.
  const std::string statusCommand = folderCommand({"qfconvert", "--status"}, named.folder, named.newFolder);
  out.leftAtStop = "qfconvert: this run restored " + std::to_string(restored) + " of " + logsText(planned.size()) +
                   "; stopped during the report: " + statusCommand + " tells how they stand.";
  if (!planned.empty()) put(out, "\n");
  const int status = reportStatus(folder, newFolder, out);
  return status == 0 && failed ? kLogsToLookAtStatus : status;
}

}  // namespace qf
