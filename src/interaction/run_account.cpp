/*
 * Builds the shell commands shown for a log's folders and the entries of the run's account, where
 * metLogOf fills a MetLog and noteLog files it.
 */
#include "interaction/run_account.h"

#include <algorithm>

#include "records/catch_record.h"
#include "services/console/escaped_text.h"

namespace qf {

std::string folderCommand(std::initializer_list<std::string_view> command, std::string_view folder,
                          std::string_view newFolder) {
  std::vector<std::string_view> operands{folder};
  if (newFolder != folder) operands.push_back(newFolder);
  return shellCommand(command, operands);
}

std::string restoreCommand(const std::string& base, const std::string& folder, const std::string& newFolder) {
  std::vector<std::string_view> operands{base, folder};
  if (newFolder != folder) operands.push_back(newFolder);
  return shellCommand({"qfconvert", "--restore"}, operands);
}

// Leaves putBack and takenHosts at their defaults, so a caller that needs them sets them before
// handing the log to noteLog.
MetLog metLogOf(Met how, const ConversionFiles& files, const ConversionPaths& paths, const std::string& base,
                const std::string& folder, const std::string& newFolder) {
  MetLog log;
  log.how = how;
  log.base = base;
  log.folder = folder;
  log.newFolder = newFolder;
  log.logHost = folder + "/" + paths.logHostName;
  log.backupHost = folder + "/" + paths.backup.name;
  log.newHost = files.destination.hostPath;
  // Without a host path for the destination, the name is built from its DOS name instead.
  if (log.newHost.empty()) log.newHost = newFolder + "/" + canonicalDosName(paths.destination.name);
  log.written = files.recordsWritten;
  // Whole records only: with 410-byte records, a length of 1000 gives 2.
  log.total = files.judged.length / static_cast<std::int64_t>(kOldRecordSize);
  return log;
}

// A log is known by folder and base together; a later note overwrites the whole entry but keeps
// its place in the order.
void noteLog(RunAccount& account, MetLog log) {
  auto same = std::find_if(account.logs.begin(), account.logs.end(), [&](const MetLog& m) {
    return m.folder == log.folder && m.base == log.base;
  });
  if (same != account.logs.end()) *same = std::move(log);
  else account.logs.push_back(std::move(log));
}

}  // namespace qf
