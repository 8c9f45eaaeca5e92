#include "companions/status_report.h"

#include <functional>
#include <map>
#include <utility>

#include "companions/log_state.h"
#include "interaction/run_account.h"
#include "services/console/escaped_text.h"
#include "services/process_state.h"

namespace qf {
namespace {

// Whether FOLDER's base.OLD, as backup finds it, is a backup to judge: a
// plain file, a link to one, or a name two host files share.
bool hasBackup(const LogFolders& folders, const std::string& base, FolderEntry& backup) {
  backup = entryOf(folders.folder, folders.names, base + ".OLD");
  if (backup.kind == EntryKind::symbolicLink) return leadsToPlainFile(folders.folder, backup.hostName);
  return backup.kind == EntryKind::plainFile || backup.kind == EntryKind::ambiguous;
}

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Where a line's name was found: FOLDER, or only NEWFOLDER; a DOS name by
// its base, any other by its host entry.
struct Source {
  bool newFolderOnly = false;
  std::string base;      // "CATCH91" for CATCH91.DAT and CATCH91.OLD
  std::string hostName;  // of a name that is not a DOS name
};

// The lines in name order, whatever the case: by the name in upper case,
// then by its bytes. A name in both folders is FOLDER's.
using Sources = std::map<std::pair<std::string, std::string>, Source>;

void addDosNames(const FolderNames& names, bool newFolderOnly, Sources& sources) {
  for (const auto& [name, hosts] : names) {
    std::size_t dot = name.find('.');
    if (dot == std::string::npos) continue;
    std::string base = name.substr(0, dot), extension = name.substr(dot + 1);
    // NEWFOLDER's backups are no backups of FOLDER's logs.
    if (extension == "DAT" || (extension == "OLD" && !newFolderOnly))
      sources.emplace(std::pair(base + ".DAT", base + ".DAT"), Source{newFolderOnly, base, ""});
  }
}

void addOtherNames(const std::vector<std::string>& hostNames, bool newFolderOnly, Sources& sources) {
  for (const std::string& host : hostNames)
    if (!newFolderOnly || matchesByExtension("*.DAT", host))
      sources.emplace(std::pair(upperCaseName(host), host), Source{newFolderOnly, "", host});
}

// The name as the terminal may be given it, padded to 12 columns (UTF-8
// characters count one each).
std::string paddedName(const std::string& name) {
  std::string shown = escapedForTerminal(name);
  std::size_t columns = 0;
  for (unsigned char c : shown) columns += (c & 0xC0) != 0x80;
  if (columns < 12) shown.append(12 - columns, ' ');
  return shown;
}

// What to do about a log left as it is; "" when its state says it.
std::string whatToDo(const StandingFound& found, const std::string& folder, const std::string& newFolder) {
  const std::string& base = found.base;
  switch (found.standing.state) {
    case LogState::notConverted:
      return restoreCommand(base, folder, newFolder) + " gives the log its name back; then convert it";
    case LogState::partial:
      return restoreCommand(base, folder, newFolder) + " puts the log back; then convert it again";
    case LogState::usedSince:
      return "--restore refuses it: the records added since would be lost";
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

}  // namespace

void forEachStanding(const LogFolders& folders, const std::function<void(const StandingFound&)>& fn) {
  Sources sources;
  addDosNames(folders.names, false, sources);
  addOtherNames(folders.others, false, sources);
  if (folders.apart) {
    addDosNames(folders.newNames, true, sources);
    addOtherNames(folders.newOthers, true, sources);
  }
  for (const auto& [key, source] : sources) {
    stopIfSignalled();
    const DriveDir& dir = source.newFolderOnly ? folders.newFolder : folders.folder;
    const FolderNames& names = source.newFolderOnly ? folders.newNames : folders.names;
    StandingFound found;
    found.base = source.base;
    found.newFolderOnly = source.newFolderOnly;
    FolderEntry backup;
    if (source.base.empty()) {
      if (!judgeNotDosName(dir, source.hostName, found.standing)) continue;
    } else if (!source.newFolderOnly && hasBackup(folders, source.base, backup)) {
      LogFiles files;
      found.standing = judgeBackup(folders, source.base, Hold::probe, files, &backup);
      found.backup = true;
    } else if (names.contains(source.base + ".DAT")) {
      judgeUnconverted(dir, names, source.base, found.standing);
    } else {
      continue;  // a NAME.OLD that is no backup, and no NAME.DAT
    }
    fn(found);
  }
}

std::string statusLine(const LogStanding& standing) {
  return paddedName(standing.name) + "  " + stateText(standing);
}

std::string leftLine(const StandingFound& found, const std::string& folder, const std::string& newFolder) {
  std::string todo = whatToDo(found, folder, newFolder);
  return statusLine(found.standing) + "  (left as it is" + (todo.empty() ? "" : "; " + todo) + ")";
}

int reportStatus(std::string_view folder, std::string_view newFolder, ReportOut& out) {
  LogFolders folders;
  openLogFolders(folder, newFolder, folders);
  int logs = 0, done = 0, notLogs = 0;
  forEachStanding(folders, [&](const StandingFound& found) {
    if (found.standing.state == LogState::notCatchLog) {
      ++notLogs;
    } else {
      ++logs;
      done += settled(found.standing.state);
    }
    put(out, statusLine(found.standing) + "\n");
  });
  std::string summary = counted(logs, "log", "logs") + ": " + std::to_string(done) + " converted or used since, " +
                        std::to_string(logs - done) + " still to convert or to look at";
  if (notLogs > 0)
    summary += "; " + (notLogs == 1 ? std::string("1 other .DAT file is not a catch log")
                                    : std::to_string(notLogs) + " other .DAT files are not catch logs");
  put(out, summary + "\n");
  return done == logs ? 0 : kLogsToLookAtStatus;
}

}  // namespace qf
