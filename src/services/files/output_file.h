// A new file named by a host path, never written over another: it is made
// under a temporary name in its own folder (".NAME.XXXXXX", hidden), and
// only once it is whole and flushed to disk is it renamed to NAME, by a
// rename that never replaces an entry. A name that is taken is refused
// before anything is made (80, "exists"), and again at the rename should
// one have come meanwhile; a file that is not given its name (a stop, a
// failure) is removed with its temporary name.
#pragma once

#include <string>
#include <string_view>

#include "services/files/drive_folder.h"

namespace qf {

// Why a new file's name is refused.
constexpr char kNameExists[] = "exists";

struct OutputFile {
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless it was given its name.
  ~OutputFile();

  DriveDir dir;          // the folder the file is made in
  std::string name;      // its last name, NAME
  std::string hostPath;  // its absolute path, for messages
  std::string tempName;  // the temporary name in dir; empty once renamed or removed
  std::string tempPath;  // the temporary file's path, for a writer that opens it by name
  int fd = -1;           // the temporary file, open for reading and writing
};

// Opens the folder of the file path names (relative to the current
// directory, or absolute) and looks at its name: one that is there
// already, as anything at all (a link, a folder), or a path that names a
// folder, is 80 with kNameExists; a folder that cannot be opened, its
// failure (3, 5, ...). Makes nothing.
IoFailure openOutput(std::string_view path, OutputFile& file);
// Makes the temporary file in the opened folder.
IoFailure makeTemporary(OutputFile& file);

// Flushes the temporary file to disk and closes it.
IoFailure flushOutput(OutputFile& file);
// Gives the flushed file its name and flushes the folder; a name taken
// meanwhile is 80 with kNameExists (the temporary file then goes with the
// object).
IoFailure nameOutput(OutputFile& file);

}  // namespace qf
