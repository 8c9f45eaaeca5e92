// A new file named by a host path, never written over another. It is made
// without a name in its folder (O_TMPFILE) where the file system allows,
// and written by its descriptor or by /proc/self/fd/N; only once it is
// whole and flushed to disk is it linked to NAME, which never replaces an
// entry. Until then nothing in the folder shows it, and a run that ends in
// any way (a stop, a failure, SIGKILL, a power cut) leaves nothing behind.
// Where the file system has no unnamed files (vfat, exfat) or /proc is
// missing, it is made under a temporary name instead (".NAME.XXXXXX",
// hidden), written by its descriptor or by /proc/self/fd/N all the same
// (by that name only where /proc is missing), and renamed to NAME by a
// rename that never replaces; one that is not given its name is removed
// with its temporary name. A name that is taken is refused before anything
// is made (80, "exists"), and again when it is given should one have come
// meanwhile.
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
  std::string tempName;  // the temporary name in dir; empty for an unnamed file, once renamed or removed
  std::string tempPath;  // the file's path for a writer that opens it by name: /proc/self/fd/N where /proc is
  bool unnamed = false;  // made without a name: fd is all there is of it until it is linked
  bool named = false;    // given its name: NAME is the whole file
  int fd = -1;           // the file, open for reading and writing
};

// Opens the folder of the file path names (relative to the current
// directory, or absolute) and looks at its name: one that is there
// already, as anything at all (a link, a folder), or a path that names a
// folder, is 80 with kNameExists; a folder that cannot be opened, its
// failure (3, 5, ...). Makes nothing.
IoFailure openOutput(std::string_view path, OutputFile& file);
// Makes the file, unnamed or under its temporary name, in the opened folder.
IoFailure makeTemporary(OutputFile& file);

// Flushes the file to disk; a named temporary file is closed.
IoFailure flushOutput(OutputFile& file);
// Gives the flushed file its name (named set) and flushes the folder; a
// name taken meanwhile is 80 with kNameExists (the file then goes with the
// object).
IoFailure nameOutput(OutputFile& file);

}  // namespace qf
