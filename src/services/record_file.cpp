#include "services/record_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "services/cp437.h"
#include "services/program_end.h"

namespace qf {
namespace {

// An open host folder: the current directory of one drive.
struct DriveDir {
  int fd = -1;
  ~DriveDir() {
    if (fd >= 0) ::close(fd);
  }
};

int openDrive(std::string_view designator, DriveDir& dir) {
  std::optional<std::string> folder = driveFolder(designator);
  if (!folder) return kPathNotFound;
  dir.fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) return errno == ENOENT ? kPathNotFound : dosErrorFromErrno(errno);
  return 0;
}

// Calls fn with each host entry of the folder whose name is a DOS name.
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
    if (isDosName(entry->d_name)) fn(std::string_view(entry->d_name));
  }
  ::closedir(stream);
  return 0;
}

// Finds the one host entry a DOS name stands for: 0 and its host name,
// kFileNotFound when there is none, kAccessDenied when several entries
// differ only in case and the name would be a guess.
int resolveEntry(const DriveDir& dir, std::string_view dosName, std::string& hostName) {
  std::string wanted = canonicalDosName(dosName);
  int matches = 0;
  int status = forEachDosEntry(dir, [&](std::string_view entry) {
    if (canonicalDosName(entry) == wanted) {
      ++matches;
      hostName = std::string(entry);
    }
  });
  if (status != 0) return status;
  if (matches == 0) return kFileNotFound;
  return matches == 1 ? 0 : kAccessDenied;
}

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim),
                      nanoseconds(st.st_ctim)};
}

// Opens the entry for reading and writing; only plain files are record
// files (a folder is access denied, and so is a device or pipe, which could
// otherwise block the program). st receives what the open file is.
int openEntry(const DriveDir& dir, const std::string& hostName, int& fd, struct stat& st) {
  fd = ::openat(dir.fd, hostName.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return dosErrorFromErrno(errno);
  int status = 0;
  if (::fstat(fd, &st) != 0) status = kGeneralFailure;
  else if (!S_ISREG(st.st_mode)) status = kAccessDenied;
  if (status != 0) {
    ::close(fd);
    fd = -1;
    return status;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

int syncFolder(const DriveDir& dir) {
  return ::fsync(dir.fd) == 0 || errno == EINVAL ? 0 : dosErrorFromErrno(errno);
}

void requireOpen(const RecordFile& file, std::string_view operation) {
  if (file.fd < 0) fatalIoStop(kFileNotOpen, operation, file.path.text());
}

// Fills the read-ahead block from the current position. Returns 0, or the
// failure number of a read that found nothing at all.
int fillAhead(RecordFile& file) {
  file.aheadStart = file.position;
  file.aheadSize = 0;
  while (file.aheadSize < file.ahead.size()) {
    ssize_t n = ::pread(file.fd, file.ahead.data() + file.aheadSize, file.ahead.size() - file.aheadSize,
                        static_cast<off_t>(file.aheadStart + static_cast<std::int64_t>(file.aheadSize)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return file.aheadSize == 0 ? dosErrorFromErrno(errno) : 0;
    if (n == 0) break;
    file.aheadSize += static_cast<std::size_t>(n);
  }
  return 0;
}

// Reads one record straight from the system.
int readDirect(RecordFile& file, std::uint8_t* buffer) {
  std::size_t got = 0;
  while (got < file.recordSize) {
    ssize_t n = ::pread(file.fd, buffer + got, file.recordSize - got,
                        static_cast<off_t>(file.position + static_cast<std::int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return dosErrorFromErrno(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  file.position += static_cast<std::int64_t>(got);
  return got == file.recordSize ? 0 : kShortRead;
}

int readFully(RecordFile& file, std::uint8_t* buffer) {
  if (file.reading == Reading::direct) return readDirect(file, buffer);
  auto inAhead = [&] {
    return file.position >= file.aheadStart &&
           file.position + static_cast<std::int64_t>(file.recordSize) <=
               file.aheadStart + static_cast<std::int64_t>(file.aheadSize);
  };
  if (!inAhead()) {
    int status = fillAhead(file);
    if (status != 0) return status;
  }
  std::size_t offset = static_cast<std::size_t>(file.position - file.aheadStart);
  std::size_t available = std::min(file.recordSize, file.aheadSize - std::min(offset, file.aheadSize));
  std::memcpy(buffer, file.ahead.data() + offset, available);
  file.position += static_cast<std::int64_t>(available);
  return available == file.recordSize ? 0 : kShortRead;
}

// A record file about to be opened: nothing read, nothing written.
void reset(RecordFile& file, std::size_t recordSize, const DosPath& path, Reading reading) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  file.recordSize = recordSize;
  file.reading = reading;
  file.position = 0;
  file.length = 0;
  file.written = false;
  file.path = path;
  file.opened = FileIdentity{};
  file.aheadStart = 0;
  file.aheadSize = 0;
}

// A record file just opened: it is what st says.
void opened(RecordFile& file, const struct stat& st) {
  file.opened = identityOf(st);
  file.length = file.opened.length;
}

bool isNoRoom(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace

[[noreturn]] void fatalIoStop(int number, std::string_view operation, std::string_view path) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", number);
  std::string message = "Runtime error ";
  message.append(digits).append(" at ").append(operation);
  if (!path.empty()) message.append(" ").append(cp437ToUtf8(path));
  message.append(".");
  throw ProgramEnd{number, message};
}

int dosErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY:
    case EBUSY: return kAccessDenied;
    case EBADF: return kFileNotOpen;
    case EROFS: return kWriteProtected;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM: return kDriveNotReady;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kShortWrite;
    default: return kGeneralFailure;
  }
}

namespace {

// Opens the path's drive and finds the host entry its name stands for.
int resolvePath(const DosPath& path, DriveDir& dir, std::string& hostName) {
  int status = openDrive(path.drive, dir);
  if (status == 0 && !isDosName(path.name)) status = kPathNotFound;
  if (status == 0) status = resolveEntry(dir, path.name, hostName);
  return status;
}

}  // namespace

RecordFile::~RecordFile() {
  if (fd >= 0) ::close(fd);
}

void openExisting(RecordFile& file, const DosPath& path, std::size_t recordSize, Reading reading) {
  reset(file, recordSize, path, reading);
  DriveDir dir;
  std::string hostName;
  struct stat st {};
  int status = resolvePath(path, dir, hostName);
  if (status == 0) status = openEntry(dir, hostName, file.fd, st);
  if (status != 0) fatalIoStop(status, "open", file.path.text());
  opened(file, st);
}

void createEmpty(RecordFile& file, const DosPath& path, std::size_t recordSize, const RecordFile* other) {
  reset(file, recordSize, path, Reading::direct);
  DriveDir dir;
  std::string hostName;
  struct stat st {};
  int status = resolvePath(path, dir, hostName);
  if (status == 0) {
    status = openEntry(dir, hostName, file.fd, st);
    // Compared before anything is truncated.
    bool inUse = other != nullptr && other->fd >= 0 && identityOf(st).sameFile(other->opened);
    if (status == 0 && (inUse || st.st_nlink > 1)) status = kSharingViolation;
    if (status == 0 && ::ftruncate(file.fd, 0) != 0) status = dosErrorFromErrno(errno);
  } else if (status == kFileNotFound) {
    std::string newName = canonicalDosName(path.name);
    file.fd = ::openat(dir.fd, newName.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    status = file.fd < 0 ? dosErrorFromErrno(errno) : 0;
  }
  if (status == 0 && ::fstat(file.fd, &st) != 0) status = kGeneralFailure;
  if (status == 0) status = syncFolder(dir);
  if (status != 0) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    fatalIoStop(status, "create", file.path.text());
  }
  opened(file, st);
  file.written = true;
}

void seekRecord(RecordFile& file, std::int64_t record) {
  requireOpen(file, "seek");
  if (record < 0) fatalIoStop(kGeneralFailure, "seek", file.path.text());
  file.position = record * static_cast<std::int64_t>(file.recordSize);
}

void readRecord(RecordFile& file, std::uint8_t* buffer) {
  requireOpen(file, "read");
  int status = readFully(file, buffer);
  if (status != 0) fatalIoStop(status, "read", file.path.text());
}

int readRecordStatus(RecordFile& file, std::uint8_t* buffer) {
  if (file.fd < 0) return kFileNotOpen;
  return readFully(file, buffer);
}

void writeRecord(RecordFile& file, const std::uint8_t* buffer) {
  requireOpen(file, "write");
  file.aheadSize = 0;  // what was read ahead may be stale now
  std::size_t done = 0;
  int status = 0;
  while (done < file.recordSize) {
    ssize_t n = ::pwrite(file.fd, buffer + done, file.recordSize - done,
                         static_cast<off_t>(file.position + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      status = n < 0 && !isNoRoom(errno) ? dosErrorFromErrno(errno) : kShortWrite;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  file.written = true;
  if (status != 0) {
    // Take back the part of the record that did land past the old end.
    if (done > 0 && file.position >= file.length)
      (void)!::ftruncate(file.fd, static_cast<off_t>(file.position));
    fatalIoStop(status, "write", file.path.text());
  }
  file.position += static_cast<std::int64_t>(done);
  file.length = std::max(file.length, file.position);
}

std::int64_t fileLength(RecordFile& file) {
  requireOpen(file, "size");
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) fatalIoStop(kGeneralFailure, "size", file.path.text());
  file.length = st.st_size;
  return file.length;
}

std::int64_t recordCount(RecordFile& file) {
  return fileLength(file) / static_cast<std::int64_t>(file.recordSize);
}

bool atEnd(const RecordFile& file) {
  requireOpen(file, "size");
  return file.position >= file.length;
}

namespace {

// Whether the file's DOS name still leads to the open file fd.
bool stillNamed(const DosPath& path, int fd) {
  DriveDir dir;
  std::string hostName;
  if (resolvePath(path, dir, hostName) != 0) return false;
  struct stat byName {}, open {};
  if (::fstatat(dir.fd, hostName.c_str(), &byName, 0) != 0 || ::fstat(fd, &open) != 0) return false;
  return identityOf(byName).sameFile(identityOf(open));
}

}  // namespace

void closeFile(RecordFile& file) {
  requireOpen(file, "close");
  int fd = file.fd;
  file.fd = -1;
  int status = 0;
  if (file.written && (::fsync(fd) != 0 || !stillNamed(file.path, fd))) status = kGeneralFailure;
  if (::close(fd) != 0 && status == 0 && errno != EINTR) status = dosErrorFromErrno(errno);
  if (status != 0) fatalIoStop(status, "close", file.path.text());
}

std::int32_t packDosStamp(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return packDosStamp(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return packDosStamp(2107, 12, 31, 23, 59, 58);
  std::uint32_t date = static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day);
  std::uint32_t time = static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
  return static_cast<std::int32_t>(date << 16 | time);
}

std::int32_t modificationStamp(const RecordFile& file) {
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return 0;
  std::tm local{};
  if (::localtime_r(&st.st_mtime, &local) == nullptr) return 0;
  return packDosStamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec);
}

int renameFile(const DosPath& from, const DosPath& to, FileIdentity* judged) {
  DriveDir fromDir, toDir;
  int status = openDrive(from.drive, fromDir);
  if (status == 0) status = openDrive(to.drive, toDir);
  if (status != 0) return status;
  if (!isDosName(from.name) || !isDosName(to.name)) return kPathNotFound;

  std::string fromHost, existing;
  status = resolveEntry(fromDir, from.name, fromHost);
  if (status != 0) return status;
  // The kernel's no-replace test compares names exactly; DOS names do not.
  status = resolveEntry(toDir, to.name, existing);
  if (status != kFileNotFound) return status == 0 ? kAccessDenied : status;

  std::string toHost = canonicalDosName(to.name);
  if (::renameat2(fromDir.fd, fromHost.c_str(), toDir.fd, toHost.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return dosErrorFromErrno(error);
    // No atomic no-replace rename here: a hard link refuses an existing
    // target just as well.
    if (::linkat(fromDir.fd, fromHost.c_str(), toDir.fd, toHost.c_str(), 0) == 0) {
      if (::unlinkat(fromDir.fd, fromHost.c_str(), 0) != 0) return dosErrorFromErrno(errno);
    } else {
      error = errno;
      if (error != EPERM && error != EOPNOTSUPP && error != EMLINK) return dosErrorFromErrno(error);
      // Neither: the best left is to look before renaming.
      struct stat st {};
      if (::fstatat(toDir.fd, toHost.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return kAccessDenied;
      if (::renameat(fromDir.fd, fromHost.c_str(), toDir.fd, toHost.c_str()) != 0)
        return dosErrorFromErrno(errno);
    }
  }
  if (judged != nullptr) {
    // The rename itself changes the change time of what it renamed; a file
    // otherwise as judged keeps its standing.
    struct stat st {};
    if (::fstatat(toDir.fd, toHost.c_str(), &st, 0) == 0) {
      FileIdentity now = identityOf(st);
      now.changedNs = judged->changedNs;
      if (now == *judged) judged->changedNs = nanoseconds(st.st_ctim);
    }
  }
  // The rename is made; a folder that cannot be flushed now is a stop, not
  // a rename that failed.
  if (syncFolder(toDir) != 0 || syncFolder(fromDir) != 0) fatalIoStop(kGeneralFailure, "rename", to.text());
  return 0;
}

bool findFirst(DirSearch& search, const DosPath& pattern, int mask, std::string& name) {
  search = DirSearch{};
  DriveDir dir;
  if (openDrive(pattern.drive, dir) != 0) return false;
  std::vector<std::string> seen;
  forEachDosEntry(dir, [&](std::string_view entry) {
    if (!matchesWildcard(pattern.name, entry)) return;
    std::string key = canonicalDosName(entry);
    for (const std::string& s : seen)
      if (s == key) return;
    seen.push_back(key);
    struct stat st {};
    if (::fstatat(dir.fd, std::string(entry).c_str(), &st, 0) != 0) return;
    int attributes;
    if (S_ISDIR(st.st_mode)) {
      attributes = kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
      attributes = kAttrArchive | ((st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly);
    } else {
      return;  // pipes, sockets and devices are no DOS files
    }
    int special = attributes & (kAttrHidden | kAttrSystem | kAttrVolumeLabel | kAttrDirectory);
    if ((special & ~mask) != 0) return;
    search.names.emplace_back(entry);
  });
  return findNext(search, name);
}

bool findNext(DirSearch& search, std::string& name) {
  if (search.next >= search.names.size()) return false;
  name = search.names[search.next++];
  return true;
}

}  // namespace qf
