// The logs an --export names, found and judged before anything is written.
//
// A FILE (a host path, its last name matched as the drives match DOS names
// when it is one) is a log of either layout; a FILE that is neither stops
// the program with kNotALogStatus and the integrity check's words, one that
// cannot be opened or read with its failure number. A FOLDER gives its
// .DAT files in the order of their names, whatever their case, DOS names
// or not; a .OLD backup only in place of its log. A log is judged as
// --status judges it, named as a FILE or found in a FOLDER: of a log whose
// new file is partial, or that another run is converting now, the records
// are taken from its backup NAME.OLD, and standard error says so. In a
// FOLDER, a backup whose log is not there, or is no plain file, is taken in
// its place, saying so; every other entry left out is named on standard
// error with why: a folder, a FIFO, a device, a link to no plain file, a
// file of neither layout, a name two host files share. When no log is left
// at all, the program stops with kNoLogStatus, naming the operands.
//
// A log is open only while it is judged, and again while its rows are
// written: then it must be the same file, standing as it did (openToRead,
// requireAsJudged), or the export stops with 032.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/host_folder.h"

namespace qf {

// The status of --export for a file that is no catch log, and for operands
// that hold no catch log at all.
constexpr int kNotALogStatus = 65;
constexpr int kNoLogStatus = 66;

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
  std::string folder;    // the host path of its folder, and its name there
  std::string hostName;
  FileIdentity judged;   // the file as it stood when it was judged
  bool isNew = false;
  std::int64_t records = 0;
};

struct ExportSources {
  std::vector<std::unique_ptr<ExportLog>> logs;
  // More than one FILE, or a FOLDER among them: the rows of every log go
  // into one table with a LOG column.
  bool several = false;
  // What the notes say the command does with a log: its records "exported
  // from" a backup; "no catch log to export in" the operands.
  std::string takenFrom = "exported from";
  std::string toDo = "to export";
};

// Finds and judges the logs of operands, in order; writes each note on
// standard error as it is found.
void findExportLogs(const std::vector<std::string>& operands, ExportSources& sources);

// Opens the log again to read its rows: it must be the file judged (032 at
// open, replaced since it was checked), standing as it did (032 at read).
void openToRead(const ExportLog& log, OpenedFile& file);
// Stops the export (032 at read) when the open log no longer stands as it
// was judged: another program changed it while it was read.
void requireAsJudged(const ExportLog& log, const OpenedFile& file);

}  // namespace qf
