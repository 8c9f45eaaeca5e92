// The host folder behind a DOS drive and the entries in it, as the file
// services share them: opening a drive's folder, walking its DOS names,
// finding the one host entry a DOS name stands for, flushing the folder.
// Used by the file services only.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "services/dos_error.h"
#include "services/dos_path.h"
#include "services/record_file.h"

namespace qf {

// An open host folder: the current directory of one drive.
struct DriveDir {
  int fd = -1;
  DriveDir() = default;
  DriveDir(const DriveDir&) = delete;
  DriveDir& operator=(const DriveDir&) = delete;
  ~DriveDir();
};

// 0, or the failure number of a designator that names no drive folder.
int openDrive(std::string_view designator, DriveDir& dir);

// Calls fn with each host entry of the folder whose name is a DOS name, and
// the entry's type as the folder scan gives it (DT_REG, DT_DIR, DT_LNK,
// DT_UNKNOWN, ...), in the host's directory order.
template <typename Fn>
int forEachDosEntry(const DriveDir& dir, Fn fn) {
  int fd = ::dup(dir.fd);
  if (fd < 0) return dosErrorFromErrno(errno);
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    int error = errno;
    ::close(fd);
    return dosErrorFromErrno(error);
  }
  ::rewinddir(stream);
  while (dirent* entry = ::readdir(stream)) {
    if (isDosName(entry->d_name)) fn(std::string_view(entry->d_name), entry->d_type);
  }
  ::closedir(stream);
  return 0;
}

// Finds the one host entry a DOS name stands for: 0 and its host name,
// kFileNotFound when there is none, kAccessDenied when several entries
// differ only in case and the name would be a guess.
int resolveEntry(const DriveDir& dir, std::string_view dosName, std::string& hostName);

// Opens the path's drive and finds the host entry its name stands for.
int resolvePath(const DosPath& path, DriveDir& dir, std::string& hostName);

// Flushes the folder's entries to disk; 0 or the failure number.
int syncFolder(const DriveDir& dir);

std::int64_t nanoseconds(const timespec& t);
FileIdentity identityOf(const struct stat& st);

}  // namespace qf
