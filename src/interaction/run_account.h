// What one run of the program did to the logs it met: converted, stopped
// during its conversion, warned about as converted before, or its backup's
// name taken; and the one command that gives a stopped log its name back.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "records/conversion_pass.h"

namespace qf {

enum class Met {
  warned,         // the check warned it may have already been converted
  converted,      // the pass wrote every record
  stopped,        // the program ended during its conversion, after the rename
  renameRefused,  // its backup's name was taken
};

struct MetLog {
  Met how = Met::warned;
  std::string base;       // the log's DOS base name, "CATCH91"
  std::string folder;     // the log's host folder, absolute
  std::string newFolder;  // the new file's host folder (the log's own in the one-folder case)
  std::string logHost;    // the log under its own name, the host entry's path
  std::string backupHost; // its backup: the entry a rename made
  std::string newHost;    // the new file
  std::int64_t written = 0;  // records the pass wrote
  std::int64_t total = 0;    // records in the log
  bool putBack = false;      // stopped before its first record and given its own name back
  std::vector<std::string> takenHosts;  // renameRefused: every entry of the backup's name, whatever its case
};

struct RunAccount {
  std::vector<MetLog> logs;  // in the order met, one for each log (a later note replaces an earlier)
};

void noteLog(RunAccount& account, MetLog log);

// The log of one conversion as its files and names stand now: base its
// DOS base name, folder and newFolder the host folders of the log and of
// the new file (the same string when they are one folder).
MetLog metLogOf(Met how, const ConversionFiles& files, const ConversionPaths& paths, const std::string& base,
                const std::string& folder, const std::string& newFolder);

// The command's words, then FOLDER and NEWFOLDER as shell words, NEWFOLDER
// only where it is another folder: "qfconvert --status FOLDER".
std::string folderCommand(std::initializer_list<std::string_view> command, std::string_view folder,
                          std::string_view newFolder);

// The command that gives a log its name back, as shell words: both folders
// when the new file is in another.
std::string restoreCommand(const std::string& base, const std::string& folder, const std::string& newFolder);

}  // namespace qf
