// The logs an --export names, found and judged before anything is written.
//
// A FILE (a host path, its last name matched as the drives match DOS names
// when it is one) is a log of either layout; a FILE that is neither stops
// the program with kNotALogStatus and the integrity check's words, one that
// cannot be opened or read with its failure number. A FOLDER gives its
// .DAT files in the order of their DOS names, whatever their case; not
// the .OLD backups, and no entry that is not, or does not lead to, a plain
// file. Of a log whose new file is partial, or that another run is
// converting now, the records are taken from its backup NAME.OLD, and
// standard error says so; a .DAT of neither layout, or whose name two host
// files share, is left out with a line on standard error.
//
// Every log stays open from here until it is written out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/host_folder.h"

namespace qf {

// The status of --export for a file that is no catch log.
constexpr int kNotALogStatus = 65;

enum class LogLayout { old, converted, neither };

// The layout of a file of length bytes: a whole number of 564-byte records
// only, new; of 410-byte records only, old; of both, new when some whole
// 564-byte window carries the new layout's marks, else old; of neither,
// neither.
LogLayout layoutOf(std::int64_t length, bool markedWindow);

struct ExportLog {
  ExportLog() = default;
  ExportLog(const ExportLog&) = delete;
  ExportLog& operator=(const ExportLog&) = delete;

  // The log's name as the LOG column and its sheet give it: its DOS name
  // in upper case ("CATCH91.DAT"), else the host name as valid UTF-8; the
  // second log of a name that another has already, whatever the case,
  // gets " (2)", the third " (3)", ...
  std::string name;
  std::string shown;     // the file as a stop names it
  std::string hostPath;  // the file read
  OpenedFile file;
  bool isNew = false;
  std::int64_t records = 0;
};

struct ExportSources {
  std::vector<std::unique_ptr<ExportLog>> logs;
  // More than one FILE, or a FOLDER among them: the rows of every log go
  // into one table with a LOG column.
  bool several = false;
};

// Finds and opens the logs of operands, in order; writes each note on
// standard error as it is found.
void findExportLogs(const std::vector<std::string>& operands, ExportSources& sources);

// Where a record's cells lie in its bytes, in the new layout's column
// order: each field's offset and capacity; none for a column an old record
// has no field for.
struct RecordColumn {
  std::size_t offset = 0;
  std::size_t capacity = 0;
  bool none = false;
};
const std::vector<RecordColumn>& recordColumns(bool isNew);

}  // namespace qf
