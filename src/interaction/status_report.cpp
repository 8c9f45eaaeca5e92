#include "interaction/status_report.h"

#include <map>

#include "interaction/log_state.h"
#include "services/process_state.h"

namespace qf {
namespace {

// Whether FOLDER's base.OLD is a backup to judge: a plain file, a link to
// one, or a name two host files share.
bool hasBackup(const LogFolders& folders, const std::string& base) {
  FolderEntry backup = entryOf(folders.folder, folders.names, base + ".OLD");
  if (backup.kind == EntryKind::symbolicLink) return leadsToPlainFile(folders.folder, backup.hostName);
  return backup.kind == EntryKind::plainFile || backup.kind == EntryKind::ambiguous;
}

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int reportStatus(std::string_view folder, std::string_view newFolder, ReportOut& out) {
  LogFolders folders;
  openLogFolders(folder, newFolder, folders);
  // Every base name of FOLDER with a .OLD or a .DAT, by its log's name.
  std::map<std::string, std::string> bases;
  for (const auto& [name, hosts] : folders.names) {
    std::size_t dot = name.find('.');
    if (dot == std::string::npos) continue;
    std::string base = name.substr(0, dot), extension = name.substr(dot + 1);
    if (extension == "OLD" || extension == "DAT") bases.emplace(base + ".DAT", base);
  }
  int logs = 0, done = 0;
  for (const auto& [name, base] : bases) {
    stopIfSignalled();
    LogStanding standing;
    if (hasBackup(folders, base)) {
      LogFiles files;
      standing = judgeBackup(folders, base, Hold::probe, files);
    } else if (!judgeUnconverted(folders, base, standing)) {
      continue;
    }
    ++logs;
    done += settled(standing.state);
    std::string line = standing.name;
    line.resize(12, ' ');
    put(out, line + "  " + stateText(standing) + "\n");
  }
  put(out, counted(logs, "log", "logs") + ": " + std::to_string(done) + " converted or used since, " +
               std::to_string(logs - done) + " still to convert or to look at\n");
  return done == logs ? 0 : kLogsToLookAtStatus;
}

}  // namespace qf
