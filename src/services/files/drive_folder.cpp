#include "services/files/drive_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "services/cp437.h"
#include "services/files/dos_error.h"
#include "services/process_state.h"

namespace qf {
namespace {

std::string joined(std::string folder, std::string_view entry) {
  if (entry.empty() || folder.empty()) return folder;
  if (folder.back() != '/') folder += '/';
  return folder.append(entry);
}

// The folder as an absolute path: a relative one is taken from the current
// directory, as the system takes it. Nothing in it is resolved.
std::string absoluteFolder(std::string_view folder) {
  if (folder.starts_with('/')) return std::string(folder);
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return std::string(folder);
  std::string current = cwd;
  std::free(cwd);
  return folder == "." ? current : joined(current, folder);
}

}  // namespace

DriveDir::~DriveDir() {
  if (fd >= 0) ::close(fd);
}

IoFailure openDrive(std::string_view designator, DriveDir& dir) {
  std::optional<std::string> folder = driveFolder(designator);
  if (!folder) {
    std::string why = cp437ToUtf8(designator);
    why.insert(why.begin(), '"');
    why += "\" names no drive";
    return {kPathNotFound, why};
  }
  return openFolder(*folder, dir);
}

IoFailure openFolder(std::string_view folder, DriveDir& dir) {
  dir.folder = absoluteFolder(folder);
  dir.fd = ::open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) {
    int error = errno;
    IoFailure failure = hostFailure(error);
    if (error == ENOENT) failure.number = kPathNotFound;
    return failure;
  }
  return {};
}

void splitHostPath(std::string_view path, std::string& folder, std::string& name) {
  std::size_t slash = path.rfind('/');
  folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
  name = slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string hostPathOf(const DriveDir& dir, std::string_view entry) {
  return dir.fd < 0 ? dir.folder : joined(dir.folder, entry);
}

IoFailure resolveEntry(const DriveDir& dir, std::string_view dosName, std::string& hostName) {
  std::string wanted = canonicalDosName(dosName);
  int matches = 0;
  IoFailure failure = forEachDosEntry(dir, [&](std::string_view entry, unsigned char) {
    if (canonicalDosName(entry) != wanted) return;
    if (matches++ == 0 || entry < hostName) hostName = std::string(entry);
  });
  if (failure.number != 0) {
    // The stop names the entry looked for; the folder is what failed.
    failure.reason = "reading its folder failed: " + failure.reason;
    return failure;
  }
  if (matches == 0) return hostFailure(ENOENT);
  if (matches > 1) return {kAccessDenied, kAmbiguousName};
  return {};
}

IoFailure resolvePath(const DosPath& path, DriveDir& dir, std::string& hostName) {
  IoFailure failure = openDrive(path.drive, dir);
  if (failure.number != 0) return failure;
  if (!isDosName(path.name)) return {kPathNotFound, path.name.empty() ? "no file name" : "not a DOS name"};
  return resolveEntry(dir, path.name, hostName);
}

namespace {

// Why an entry of this kind is no plain file to open; no failure for a
// plain file.
IoFailure notPlain(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return {kSharingViolation, kSymbolicLink};
  if (S_ISDIR(st.st_mode)) return {kAccessDenied, kAFolder};
  if (!S_ISREG(st.st_mode)) return {kAccessDenied, kNotAPlainFile};
  return {};
}

}  // namespace

const char* whatEntryIs(mode_t mode) {
  if (S_ISLNK(mode)) return kSymbolicLink;
  if (S_ISDIR(mode)) return kAFolder;
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "";
}

IoFailure openPlainFile(const DriveDir& dir, const std::string& hostName, OpenFor mode, Links links, int& fd,
                        struct stat& st, const struct stat* examined) {
  fd = -1;
  const bool refused = links == Links::refused;
  struct stat seen {};
  if (refused && examined != nullptr) {
    seen = *examined;
  } else if (refused && ::fstatat(dir.fd, hostName.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    return hostFailure(errno);
  }
  if (refused)
    if (IoFailure kind = notPlain(seen); kind.number != 0) return kind;
  // Not blocking while it opens, in case a pipe took the name meanwhile;
  // blocking again, as files are, once it is known to be a plain file.
  const int flags = (mode == OpenFor::reading ? O_RDONLY : O_RDWR) | O_NOCTTY | O_CLOEXEC | (refused ? O_NOFOLLOW : 0);
  fd = ::openat(dir.fd, hostName.c_str(), flags | O_NONBLOCK);
  if (fd < 0) return refused && errno == ELOOP ? IoFailure{kSharingViolation, kSymbolicLink} : hostFailure(errno);
  IoFailure failure;
  if (::fstat(fd, &st) != 0) failure = {kGeneralFailure, std::strerror(errno)};
  else if (refused && (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino))
    failure = {kSharingViolation, kReplacedWhileExamined};
  else failure = notPlain(st);
  if (failure.number != 0) {
    ::close(fd);
    fd = -1;
    return failure;
  }
  // The flags it was opened with are known: those, without O_NONBLOCK.
  ::fcntl(fd, F_SETFL, flags);
  return {};
}

IoFailure syncFolder(const DriveDir& dir) {
  if (::fsync(dir.fd) == 0 || errno == EINVAL) return {};
  IoFailure failure = hostFailure(errno);
  failure.reason = "flush of its folder failed: " + failure.reason;
  failure.ofFolder = true;
  return failure;
}

IoFailure lockExclusive(int fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(250);
  for (;;) {
    IoFailure failure = lockWithoutWaiting(fd, LOCK_EX);
    if (failure.number != kSharingViolation) return failure;
    // Held. A shared lock granted means only looks hold it (a status
    // report's probe, let go at once): it is let go and the exclusive lock
    // asked for again. Refused, another run holds it exclusively.
    if (lockWithoutWaiting(fd, LOCK_SH).number != 0 || Clock::now() >= deadline) return failure;
    ::flock(fd, LOCK_UN);
    const timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
    stopIfSignalled();
  }
}

IoFailure lockWithoutWaiting(int fd, int operation) {
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno == EINTR) {
      stopIfSignalled();
      continue;
    }
    if (errno == EWOULDBLOCK) return {kSharingViolation, "held by another run"};
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return {};
    return hostFailure(errno);
  }
  return {};
}

namespace {
const IoFailure kNameTaken{kAccessDenied, "the name is taken", EEXIST};
}  // namespace

IoFailure renameNoReplace(const DriveDir& fromDir, const std::string& fromHost, const DriveDir& toDir,
                          std::string_view toDosName, const std::string& toHost) {
  // The kernel's no-replace test compares names exactly; DOS names do not.
  std::string existing;
  IoFailure failure = resolveEntry(toDir, toDosName, existing);
  if (failure.number != kFileNotFound) return failure.number == 0 ? kNameTaken : failure;
  return renameHostNoReplace(fromDir, fromHost, toDir, toHost, kNameTaken);
}

IoFailure renameNoReplaceListed(const DriveDir& fromDir, const std::string& fromHost, const DriveDir& toDir,
                                const std::vector<std::string>& listed, const std::string& toHost) {
  if (!listed.empty()) return kNameTaken;
  return renameHostNoReplace(fromDir, fromHost, toDir, toHost, kNameTaken);
}

IoFailure renameHostNoReplace(const DriveDir& fromDir, const std::string& fromHost, const DriveDir& toDir,
                              const std::string& toHost, const IoFailure& taken) {
  if (::renameat2(fromDir.fd, fromHost.c_str(), toDir.fd, toHost.c_str(), RENAME_NOREPLACE) == 0) return {};
  int error = errno;
  if (error == EEXIST) return taken;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return hostFailure(error);
  // No atomic no-replace rename here: a hard link refuses an existing
  // target just as well.
  if (::linkat(fromDir.fd, fromHost.c_str(), toDir.fd, toHost.c_str(), 0) == 0)
    return ::unlinkat(fromDir.fd, fromHost.c_str(), 0) == 0 ? IoFailure{} : hostFailure(errno);
  error = errno;
  if (error == EEXIST) return taken;
  if (error != EPERM && error != EOPNOTSUPP && error != EMLINK) return hostFailure(error);
  // Neither: the best left is to look before renaming.
  struct stat st {};
  if (::fstatat(toDir.fd, toHost.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return taken;
  if (::renameat(fromDir.fd, fromHost.c_str(), toDir.fd, toHost.c_str()) != 0) return hostFailure(errno);
  return {};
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
