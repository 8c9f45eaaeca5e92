/*
 * Turns a drive designator and a DOS name into an open folder and the one host entry the name
 * stands for. resolvePath opens the drive, then scans it through the same descriptor, and the
 * first step to fail gives the number returned. The descriptor belongs to its DriveDir and closes
 * with it.
 */
#include "services/drive_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "services/dos_error.h"

namespace qf {

DriveDir::~DriveDir() {
  if (fd >= 0) ::close(fd);
}

int openDrive(std::string_view designator, DriveDir& dir) {
  std::optional<std::string> folder = driveFolder(designator);
  if (!folder) return kPathNotFound;
  dir.fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A missing folder is a path failure, so ENOENT is taken out before the general map.
  if (dir.fd < 0) return errno == ENOENT ? kPathNotFound : dosErrorFromErrno(errno);
  return 0;
}

int resolveEntry(const DriveDir& dir, std::string_view dosName, std::string& hostName) {
  std::string wanted = canonicalDosName(dosName);
  int matches = 0;
  int status = forEachDosEntry(dir, [&](std::string_view entry, unsigned char) {
    if (canonicalDosName(entry) == wanted) {
      // With both a.txt and A.TXT present this reaches 2, and the name is refused as ambiguous.
      ++matches;
      hostName = std::string(entry);
    }
  });
  if (status != 0) return status;
  if (matches == 0) return kFileNotFound;
  return matches == 1 ? 0 : kAccessDenied;
}

int resolvePath(const DosPath& path, DriveDir& dir, std::string& hostName) {
  int status = openDrive(path.drive, dir);
  if (status == 0 && !isDosName(path.name)) status = kPathNotFound;
  if (status == 0) status = resolveEntry(dir, path.name, hostName);
  return status;
}

int syncFolder(const DriveDir& dir) {
  // EINVAL means this folder cannot be synced, which counts as success.
  return ::fsync(dir.fd) == 0 || errno == EINVAL ? 0 : dosErrorFromErrno(errno);
}

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim),
                      nanoseconds(st.st_ctim)};
}

}  // namespace qf
