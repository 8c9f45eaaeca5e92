#include "services/files/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>


namespace qf {
namespace {

// Room a temporary name needs beyond NAME: the leading dot, a dot and six
// characters.
constexpr std::size_t kTempExtra = 8;
constexpr std::size_t kNameMax = 255;

// Six characters of the 62 letters and digits, at random.
std::string randomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  // Without GRND_NONBLOCK this could wait at early boot; the clock and process id serve instead,
  // as a clash only costs makeTemporary another try.
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mixed = static_cast<unsigned long long>(now.tv_nsec) * 2654435761u ^
                               static_cast<unsigned long long>(::getpid()) << 20 ^
                               static_cast<unsigned long long>(now.tv_sec);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mixed);
      mixed = mixed >> 8 | mixed << 56;
    }
  }
  std::string suffix;
  // sizeof counts the closing zero, hence the - 1: byte 200 gives 200 % 62 = 14, 'O'.
  for (unsigned char b : bytes) suffix += kChars[b % (sizeof kChars - 1)];
  return suffix;
}

// The path /proc/self/fd/N by which a writer that opens a file by name
// opens fd's file itself, whatever its name now is; empty when /proc does
// not give it.
std::string pathOfDescriptor(int fd) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  struct stat byPath {}, byFd {};
  if (::stat(path.c_str(), &byPath) == 0 && ::fstat(fd, &byFd) == 0 && byPath.st_dev == byFd.st_dev &&
      byPath.st_ino == byFd.st_ino)
    return path;
  return "";
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd >= 0) ::close(fd);
  if (!tempName.empty() && dir.fd >= 0) ::unlinkat(dir.fd, tempName.c_str(), 0);
}

IoFailure openOutput(std::string_view path, OutputFile& file) {
  std::string folder;
  splitHostPath(path, folder, file.name);
  IoFailure failure = openFolder(folder, file.dir);
  // Set before the failure is looked at, so that a message has a path even then.
  file.hostPath = hostPathOf(file.dir, file.name);
  if (failure.number != 0) return failure;
  const IoFailure exists{kFileExists, kNameExists};
  if (file.name.empty() || file.name == "." || file.name == "..") return exists;
  struct stat st {};
  // Not following links makes a dangling link count as taken too.
  if (::fstatat(file.dir.fd, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exists;
  if (errno != ENOENT) return hostFailure(errno);
  return {};
}

IoFailure makeTemporary(OutputFile& file) {
  int unnamed = ::openat(file.dir.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    // Linked, and opened by the workbook's library, by its /proc path:
    // without one it is given up for a named file.
    std::string path = pathOfDescriptor(unnamed);
    if (!path.empty()) {
      file.fd = unnamed;
      file.unnamed = true;
      file.tempPath = path;
      return {};
    }
    ::close(unnamed);
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return hostFailure(errno);  // what a named file would meet too: no room, no right to write
  }
  std::string base(1, '.');
  base.append(file.name, 0, kNameMax - kTempExtra);
  base += '.';
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = base + randomSuffix();
    int fd = ::openat(file.dir.fd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file.fd = fd;
      file.tempName = temp;
      // Opened by the workbook's library by its /proc path where there is
      // one, so that it writes this file even should its name in the folder
      // come to be another's, a link to another file among them.
      file.tempPath = pathOfDescriptor(fd);
      if (file.tempPath.empty()) file.tempPath = hostPathOf(file.dir, temp);
      return {};
    }
    if (errno != EEXIST) return hostFailure(errno);
  }
  return hostFailure(EEXIST);
}

IoFailure flushOutput(OutputFile& file) {
  if (::fsync(file.fd) != 0 && errno != EINVAL) return hostFailure(errno);
  if (file.unnamed) return {};  // kept open: it is linked by its descriptor
  int fd = file.fd;
  file.fd = -1;
  // Some file systems (NFS) tell of a failed write only at the close.
  if (::close(fd) != 0 && errno != EINTR) return hostFailure(errno);
  return {};
}

IoFailure nameOutput(OutputFile& file) {
  if (file.unnamed) {
    // Linked by its /proc path, which needs no privilege (AT_EMPTY_PATH on
    // the descriptor would); a link never replaces an entry.
    if (::linkat(AT_FDCWD, file.tempPath.c_str(), file.dir.fd, file.name.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return errno == EEXIST ? IoFailure{kFileExists, kNameExists} : hostFailure(errno);
    ::close(file.fd);  // flushed already: nothing is left to tell
    file.fd = -1;
    file.unnamed = false;
  } else {
    IoFailure failure = renameHostNoReplace(file.dir, file.tempName, file.dir, file.name, {kFileExists, kNameExists});
    if (failure.number != 0) return failure;
    file.tempName.clear();
  }
  file.named = true;
  return syncFolder(file.dir);
}

}  // namespace qf
