#include "services/files/destination_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/files/drive_folder.h"

namespace qf {
namespace {

// A failure that is the folder's, not the file's: every new file there
// would meet it.
IoFailure ofTheFolder(IoFailure failure) {
  failure.ofFolder = true;
  return failure;
}

// Whether the folder may have entries made in it: 150 on a read-only file
// system, 5 without permission.
IoFailure writableFolder(const DriveDir& dir) {
  if (::faccessat(dir.fd, ".", W_OK, AT_EACCESS) == 0) return {};
  return ofTheFolder(hostFailure(errno));
}

}  // namespace

void holdDestination(RecordFile& file, const DosPath& path, std::size_t recordSize, const RecordFile* log) {
  resetFile(file, recordSize, path, ReadMode::direct);
  DriveDir dir;
  std::string hostName;
  struct stat st {};
  IoFailure failure = resolvePath(path, dir, hostName);
  if (failure.number == kPathNotFound) stopWith(file, ofTheFolder(failure), "create");
  if (failure.number == kFileNotFound) {
    // Nothing there: the folder must take the new entry.
    file.hostPath = hostPathOf(dir, canonicalDosName(path.name));
    failure = writableFolder(dir);
    if (failure.number != 0) stopWith(file, failure, "create");
    return;
  }
  file.hostPath = hostPathOf(dir, hostName.empty() ? path.name : hostName);
  if (failure.number == 0)
    failure = openPlainFile(dir, hostName, OpenFor::readingAndWriting, Links::refused, file.fd, st);
  // Compared before anything is changed.
  if (failure.number == 0 && log != nullptr && log->fd >= 0 && identityOf(st).sameFile(log->opened))
    failure = {kSharingViolation, "the same file as the log"};
  if (failure.number == 0 && st.st_nlink > 1) failure = {kSharingViolation, "has other names (hard links)"};
  if (failure.number == 0) failure = lockExclusive(file.fd);
  if (failure.number != 0) {
    closeQuietly(file);
    stopWith(file, failure, "create");
  }
  openedAs(file, st);
}

void createEmpty(RecordFile& file, const DosPath& path, std::size_t recordSize, const RecordFile* log) {
  auto& cursor = cursorOf(file);
  struct stat st {};
  if (file.fd >= 0 && file.path.text() == path.text() && !cursor.written) {
    // The file holdDestination examined and holds, as it is. Its standing
    // stays the one the examination compared: whatever changed it since
    // is seen by the look before it is emptied.
    cursor.recordSize = recordSize;
    cursor.position = 0;
    cursor.length = file.opened.length;
    cursor.written = true;
    return;
  }
  (void)log;
  resetFile(file, recordSize, path, ReadMode::direct);
  DriveDir dir;
  std::string hostName;
  IoFailure failure = resolvePath(path, dir, hostName);
  file.hostPath = hostPathOf(dir, hostName.empty() ? canonicalDosName(path.name) : hostName);
  if (failure.number == 0) failure = {kFileExists, "another file took the name", EEXIST};
  if (failure.number == kPathNotFound) failure.ofFolder = true;
  if (failure.number == kFileNotFound) {
    hostName = canonicalDosName(path.name);
    struct stat before = folderTimes(dir);
    file.fd = ::openat(dir.fd, hostName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    // The name was free: a refusal to make it (no permission, no room, a
    // folder removed meanwhile) is the folder's; a name taken meanwhile is
    // this file's alone.
    failure = file.fd >= 0      ? IoFailure{}
              : errno == EEXIST ? IoFailure{kFileExists, "another file took the name", EEXIST}
                                : ofTheFolder(hostFailure(errno));
    file.created = file.fd >= 0;
    if (file.created) noteOwnChange(dir, before, {}, hostName);
  }
  if (failure.number == 0) failure = lockExclusive(file.fd);
  if (failure.number == 0 && ::fstat(file.fd, &st) != 0) failure = hostFailure(errno);
  if (failure.number == 0) failure = syncFolder(dir);
  if (failure.number != 0) {
    if (file.created) removeCreated(file);
    closeQuietly(file);
    stopWith(file, failure, "create");
  }
  openedAs(file, st);
  cursor.written = true;
}

void removeCreated(RecordFile& file) {
  if (file.fd >= 0 && file.created) {
    DriveDir dir;
    std::string hostName;
    struct stat open {}, byName {};
    if (::fstat(file.fd, &open) == 0 && open.st_size == 0 && resolvePath(file.path, dir, hostName).number == 0 &&
        ::fstatat(dir.fd, hostName.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 &&
        identityOf(open).sameFile(identityOf(byName)) &&
        ::unlinkat(dir.fd, hostName.c_str(), 0) == 0) {
      (void)syncFolder(dir);
      file.created = false;
    }
  }
  closeQuietly(file);
  cursorOf(file).written = false;
}

void emptyFile(RecordFile& file) {
  auto& cursor = cursorOf(file);
  requireOpen(file, "write");
  // A file held from an earlier run keeps its bytes unless they are still
  // the ones judged: a program that writes without a lock may have added
  // some since.
  if (!file.created && standingNow(file) != file.opened)
    stopWith(file, {kFileExists, kChangedSinceExamined}, "create");
  if (::ftruncate(file.fd, 0) != 0) stopWith(file, hostFailure(errno), "write");
  cursor.length = 0;
  cursor.ahead.size = 0;
  cursor.written = true;
}

}  // namespace qf
