// A folder named by its host path (relative or absolute), not by a drive:
// its DOS names read in one scan and matched whatever their case, as the
// drives match them; its entries as they stand, looked at without following
// them; its files opened for reading only; a lock probed, or held as a
// conversion holds it; a file removed only while its name still leads to it
// as it was judged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/drive_folder.h"

namespace qf {

// What a DOS name stands for in a folder, looked at without following it.
enum class EntryKind { none, plainFile, symbolicLink, notPlainFile, ambiguous };

struct FolderEntry {
  EntryKind kind = EntryKind::none;
  std::string hostName;  // the host entry's name; of an ambiguous name, the first in byte order
  std::string hostPath;  // absolute, for messages
  // Of a symbolic link or an entry that is no plain file, what it is: "a
  // symbolic link", "a folder", "a FIFO", "a device", "a socket".
  std::string what;
  // The entry as it was looked at, not followed (of a plain file, a link or
  // no plain file): opening it without following it checks the file opened
  // is this one.
  struct stat seen {};
};

// The host entries of a folder whose names are DOS names, by the name as
// DOS compares it (canonicalDosName), each list in byte order.
using FolderNames = std::map<std::string, std::vector<std::string>>;

// Scans the folder's DOS names into names; others, when given, receives in
// byte order the host entries whose names are not DOS names but end in
// ".DAT" or ".OLD", in any case. A read of the folder that fails part-way
// is a failure (162 for an I/O error), never a shorter list.
IoFailure scanFolder(const DriveDir& dir, FolderNames& names, std::vector<std::string>* others = nullptr);
// The entry a DOS name stands for in a scanned folder.
FolderEntry entryOf(const DriveDir& dir, const FolderNames& names, std::string_view dosName);
// The host paths of every entry of the folder whose name is dosName as DOS
// compares it, whatever its case, in byte order; none where there is none
// or the folder cannot be read.
std::vector<std::string> hostPathsNamed(const DriveDir& dir, std::string_view dosName);
// The folder's host entry of that name, as it stands (none when it is gone).
FolderEntry hostEntry(const DriveDir& dir, const std::string& hostName);

// Whether the folder's entry is, or leads to, a plain file.
bool leadsToPlainFile(const DriveDir& dir, const std::string& hostName);

// Whether two open folders are one folder (the same device and inode).
bool sameFolder(const DriveDir& a, const DriveDir& b);

// A file open for reading, closed when the object goes.
struct OpenedFile {
  OpenedFile() = default;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile();
  int fd = -1;
  FileIdentity opened;  // the file as it stood when it was opened
};

// Opens a plain file for reading only, without waiting on a device or pipe:
// a folder or anything else that is no plain file is access denied (5);
// without follow, a symbolic link is in use (32) and is not followed.
IoFailure openForReading(const DriveDir& dir, const std::string& hostName, bool follow, OpenedFile& file);
// The same for an entry as it was looked at: without follow, the file
// opened must be the one that look saw (32, "replaced while it was
// examined"), and the entry is not looked at again.
IoFailure openForReading(const DriveDir& dir, const FolderEntry& entry, bool follow, OpenedFile& file);

// Whether another run holds the open file: a shared lock, taken without
// waiting and let go at once, is refused. probed, when given, is that
// refusal (32, "held by another run").
bool heldByAnotherRun(int fd, IoFailure* probed = nullptr);

// Removes the folder's entry hostName when it still leads to the open file
// and the file still stands as it was opened; then flushes the folder.
IoFailure removeAsOpened(const DriveDir& dir, const std::string& hostName, const OpenedFile& file);

}  // namespace qf
