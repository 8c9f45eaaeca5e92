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
#include <vector>

#include "services/files/dos_error.h"
#include "services/files/dos_path.h"
#include "services/files/file_identity.h"

namespace qf {

// An open host folder: the current directory of one drive.
struct DriveDir {
  int fd = -1;
  // The folder's absolute host path, for messages, set even when the folder
  // cannot be opened; empty when the designator names no drive.
  std::string folder;
  DriveDir() = default;
  DriveDir(const DriveDir&) = delete;
  DriveDir& operator=(const DriveDir&) = delete;
  ~DriveDir();
};

// Opens the drive's folder; a failure for a designator that names no drive
// or a folder that cannot be opened.
IoFailure openDrive(std::string_view designator, DriveDir& dir);
// Opens a host folder named by its path (relative to the current
// directory, or absolute): 3 when it does not exist, else the host's
// failure.
IoFailure openFolder(std::string_view folder, DriveDir& dir);

// A host path's folder ("." for a bare name, "/" for one at the root) and
// its last name (empty for a path that ends in '/').
void splitHostPath(std::string_view path, std::string& folder, std::string& name);

// Why a name that matches several host entries is refused.
constexpr char kAmbiguousName[] = "another entry differs from it only in case";

// The absolute host path of the folder's entry; the folder's own for an
// empty name or a folder that did not open (it is what failed); empty when
// there is no folder.
std::string hostPathOf(const DriveDir& dir, std::string_view entry);

// Calls fn with each host entry of the folder, "." and ".." included, and
// the entry's type as the folder scan gives it (DT_REG, DT_DIR, DT_LNK,
// DT_UNKNOWN, ...), in the host's directory order. A read of the folder
// that fails part-way ends the walk with its failure (162 for an I/O
// error): the entries seen until then are not all there are.
template <typename Fn>
IoFailure forEachEntry(const DriveDir& dir, Fn fn) {
  int fd = ::dup(dir.fd);
  if (fd < 0) return hostFailure(errno);
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    int error = errno;
    ::close(fd);
    return hostFailure(error);
  }
  ::rewinddir(stream);
  int error = 0;
  for (;;) {
    // readdir gives no entry both at the end and on a failure; only errno
    // tells them apart.
    errno = 0;
    dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    fn(std::string_view(entry->d_name), entry->d_type);
  }
  ::closedir(stream);
  return error == 0 ? IoFailure{} : hostFailure(error);
}

// As forEachEntry, for the entries whose names are DOS names only.
template <typename Fn>
IoFailure forEachDosEntry(const DriveDir& dir, Fn fn) {
  return forEachEntry(dir, [&](std::string_view name, unsigned char type) {
    if (isDosName(name)) fn(name, type);
  });
}

// Finds the one host entry a DOS name stands for: no failure and its host
// name; kFileNotFound when there is none; kAccessDenied when several entries
// differ only in case and the name would be a guess (hostName is then the
// first of them in byte order, for messages); a read of the folder that
// fails, as "reading its folder failed: <reason>". The folder is listed
// again only when its times say it changed since it was last listed (see
// noteOwnChange), or a look at the name itself finds the kept listing
// wrong about it (a change in the same coarse step of the folder's times).
// An entry another program makes in another case of the name while the
// listing is kept, and that a look at the name's upper- and lower-case
// spellings does not find, is not seen: an entry of the very name is still
// never replaced (the renames and creates refuse one).
IoFailure resolveEntry(const DriveDir& dir, std::string_view dosName, std::string& hostName);

// The folder's standing (its times) before the program changes an entry of
// it, and the change once made: an entry removed, one added (either may be
// empty). The folder's kept listing (resolveEntry) is brought up to date
// when nothing else changed the folder since it was listed, else dropped.
struct stat folderTimes(const DriveDir& dir);
void noteOwnChange(const DriveDir& dir, const struct stat& before, std::string_view removed, std::string_view added);

// Opens the path's drive and finds the host entry its name stands for.
IoFailure resolvePath(const DosPath& path, DriveDir& dir, std::string& hostName);

// How openPlainFile opens a file, and whether it follows a symbolic link.
enum class OpenFor { reading, readingAndWriting };
enum class Links { followed, refused };

// The reasons an entry that is no plain file is refused with, and what an
// entry is, each written here alone.
constexpr char kSymbolicLink[] = "a symbolic link";
constexpr char kAFolder[] = "a folder";
constexpr char kNotAPlainFile[] = "not a plain file";
constexpr char kReplacedWhileExamined[] = "replaced while it was examined";

// What an entry of this mode is: "a symbolic link", "a folder", "a FIFO",
// "a device", "a socket"; empty for a plain file and anything else.
const char* whatEntryIs(mode_t mode);

// Opens the folder's entry hostName as a plain file, never waiting on a
// device or pipe, and leaves it blocking as files do; st is what the open
// file is. Anything else is refused with one set of reasons: a folder is
// access denied (5, "a folder"), a device, pipe or socket too (5, "not a
// plain file"). With Links::refused the entry is looked at first without
// following it (examined, when given, is that look, the caller's own, and
// it is not taken again) and refused unopened when it is no plain file, a
// symbolic link (dangling or not) being in use (32, "a symbolic link"); the
// file opened must be the entry looked at (32, "replaced while it was
// examined"). With Links::followed the file a link leads to is opened.
IoFailure openPlainFile(const DriveDir& dir, const std::string& hostName, OpenFor mode, Links links, int& fd,
                        struct stat& st, const struct stat* examined = nullptr);

// Flushes the folder's entries to disk.
IoFailure syncFolder(const DriveDir& dir);

// Takes a flock on the open file without waiting (LOCK_EX, or LOCK_SH):
// another run holding a lock that conflicts is in use (32, "held by another
// run"); a file system without locks lets the program go on without one.
IoFailure lockWithoutWaiting(int fd, int operation);
// The exclusive lock a conversion or a restore holds its files with: a
// file that only shared locks hold (another command's look at it, which
// lets go at once) is asked for again for up to a quarter of a second
// before it is in use; one that another run holds exclusively is in use at
// once.
IoFailure lockExclusive(int fd);

// Renames fromDir's entry fromHost to toDir's toHost, the host name of the
// DOS name toDosName, without ever replacing an entry of that DOS name in
// any case. Returns no failure, or the failure; flushes no folder.
IoFailure renameNoReplace(const DriveDir& fromDir, const std::string& fromHost, const DriveDir& toDir,
                    std::string_view toDosName, const std::string& toHost);
// The same for a host name as it is, compared exactly: taken is the
// failure when toHost is there.
IoFailure renameHostNoReplace(const DriveDir& fromDir, const std::string& fromHost, const DriveDir& toDir,
                              const std::string& toHost, const IoFailure& taken);

std::int64_t nanoseconds(const timespec& t);
FileIdentity identityOf(const struct stat& st);

}  // namespace qf
