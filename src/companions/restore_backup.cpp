#include "companions/restore_backup.h"

#include "services/console/escaped_text.h"
#include "services/process_state.h"

namespace qf {

void putBackupBack(const LogFolders& folders, const LogStanding& standing, const LogFiles& files, ReportOut& out) {
  std::string backupName = standing.name.substr(0, standing.name.find('.')) + ".OLD";
  stopIfSignalled();    // a stop asked for until now changes nothing
  std::string removed;  // what was done to the new file
  if (standing.state != LogState::notConverted) {
    IoFailure failure = removeAsOpened(*files.newDir, files.newFile.hostName, files.newFileOpen);
    if (failure.number != 0) throw ioStop(failure, "remove", standing.name, standing.hostPath);
    removed = "removed " + standing.hostPath + " (" + stateText(standing) + ")";
  }
  // From here on the rename is made whatever is asked meanwhile.
  std::string toHost = canonicalDosName(standing.name);
  // The folder's kept listing tells whether the name is free (drive_folder.h):
  // a folder of many logs is listed once.
  IoFailure failure = renameNoReplace(folders.folder, files.backup.hostName, folders.folder, standing.name, toHost);
  if (failure.number != 0) {
    if (!removed.empty())
      put(out, escapedForTerminal("Only " + removed + "; " + backupName + " stays as it is.") + "\n");
    throw ioStop(failure, "rename", backupName, files.backup.hostPath);
  }
  failure = syncFolder(folders.folder);
  if (failure.number != 0)
    throw ioStop({kGeneralFailure, "renamed, but " + failure.reason}, "rename", standing.name,
                 hostPathOf(folders.folder, standing.name));
  std::string report = "Restored " + hostPathOf(folders.folder, standing.name) + " from " + backupName;
  report += removed.empty() ? " (there was no new file)." : "; " + removed + ".";
  put(out, escapedForTerminal(report) + "\n");
}

int restoreBackup(std::string_view base, std::string_view folder, std::string_view newFolder,
                  ReportOut& out) {
  LogFolders folders;
  openLogFolders(folder, newFolder, folders);
  LogFiles files;
  LogStanding standing = judgeBackup(folders, base, Hold::exclusive, files);
  if (standing.state == LogState::usedSince || standing.state == LogState::differs) {
    put(out, escapedForTerminal("Nothing restored: " + standing.hostPath + ": " + stateText(standing) +
                                "; it holds what converting " + std::string(base) + ".OLD cannot make again.") +
                 "\n");
    return kFileExists;
  }
  // A log restoring cannot even judge (an ambiguous name, a new file that
  // is a link or no plain file, a file another run holds, one that cannot
  // be opened or read) stops with the failure its judgement met.
  if (!restorable(standing.state)) throw stopOf(standing);
  putBackupBack(folders, standing, files, out);
  return 0;
}

}  // namespace qf
