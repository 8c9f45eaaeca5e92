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
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "services/case_folding.h"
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

namespace {

// The DOS names of a folder as its last listing found them, kept while the
// folder's modification and change times say nothing changed in it since,
// and brought up to date with the program's own renames and creates: a run
// over many logs lists each folder once, not once a name it looks for.
struct FolderListing {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t modifiedNs = -1, changedNs = -1;
  // Each DOS name, canonical, with its host entries in byte order.
  std::unordered_map<std::string, std::vector<std::string>> hosts;
};

constexpr std::size_t kListingsKept = 4;
FolderListing gListings[kListingsKept];
std::size_t gNextListing = 0;

bool sameFolder(const FolderListing& listing, const struct stat& st) {
  return listing.device == st.st_dev && listing.inode == st.st_ino;
}

bool unchanged(const FolderListing& listing, const struct stat& st) {
  return sameFolder(listing, st) && listing.modifiedNs == nanoseconds(st.st_mtim) &&
         listing.changedNs == nanoseconds(st.st_ctim);
}

void stamp(FolderListing& listing, const struct stat& st) {
  listing.device = st.st_dev;
  listing.inode = st.st_ino;
  listing.modifiedNs = nanoseconds(st.st_mtim);
  listing.changedNs = nanoseconds(st.st_ctim);
}

// The folder's listing, kept or made afresh (fresh tells which); its times
// are taken before it is read, so that a change while it is read is seen
// next time. With again, a kept listing is dropped and the folder read. A
// folder has one listing at most, made afresh in its own place, so that
// noteOwnChange finds the one that is kept.
const FolderListing* listingOf(const DriveDir& dir, IoFailure& failure, bool& fresh, bool again = false) {
  struct stat st {};
  if (::fstat(dir.fd, &st) != 0) {
    failure = hostFailure(errno);
    return nullptr;
  }
  fresh = false;
  FolderListing* slot = nullptr;
  for (FolderListing& listing : gListings) {
    if (!sameFolder(listing, st)) continue;
    if (!again && unchanged(listing, st)) return &listing;
    slot = &listing;
    break;
  }
  if (slot == nullptr) {
    slot = &gListings[gNextListing];
    gNextListing = (gNextListing + 1) % kListingsKept;
  }
  fresh = true;
  FolderListing& listing = *slot;
  listing = FolderListing{};
  failure = forEachDosEntry(dir, [&](std::string_view entry, unsigned char) {
    listing.hosts[canonicalDosName(entry)].emplace_back(entry);
  });
  if (failure.number != 0) {
    listing.hosts.clear();
    return nullptr;
  }
  for (auto& [name, hosts] : listing.hosts) std::sort(hosts.begin(), hosts.end());
  stamp(listing, st);
  return &listing;
}

// Whether what a kept listing says of a DOS name is still so, as far as a
// look at the names themselves tells: each host entry it holds is there;
// for a name it does not hold, neither its upper- nor its lower-case
// spelling is. A folder's times change in coarse steps (a few milliseconds,
// a second or two on some file systems), so a change made in the same step
// as the listing leaves them as they were: this look finds it.
bool stillSo(const DriveDir& dir, std::string_view dosName, const std::vector<std::string>* hosts) {
  struct stat st {};
  if (hosts != nullptr) {
    for (const std::string& host : *hosts)
      if (::fstatat(dir.fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return true;
  }
  std::string upper = canonicalDosName(dosName), lower = asciiLowerCase(upper);
  for (const std::string& name : {upper, lower})
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  return true;
}

}  // namespace

struct stat folderTimes(const DriveDir& dir) {
  struct stat st {};
  if (::fstat(dir.fd, &st) != 0) st.st_ino = 0;
  return st;
}

void noteOwnChange(const DriveDir& dir, const struct stat& before, std::string_view removed, std::string_view added) {
  for (FolderListing& listing : gListings) {
    if (!sameFolder(listing, before)) continue;
    struct stat after {};
    if (!unchanged(listing, before) || ::fstat(dir.fd, &after) != 0 || !sameFolder(listing, after)) {
      listing = FolderListing{};  // not known to be whole: listed again when next asked
      return;
    }
    auto take = [&](std::string_view host) {
      if (host.empty() || !isDosName(host)) return;
      auto at = listing.hosts.find(canonicalDosName(host));
      if (at == listing.hosts.end()) return;
      std::erase(at->second, std::string(host));
      if (at->second.empty()) listing.hosts.erase(at);
    };
    auto give = [&](std::string_view host) {
      if (host.empty() || !isDosName(host)) return;
      std::vector<std::string>& hosts = listing.hosts[canonicalDosName(host)];
      hosts.insert(std::lower_bound(hosts.begin(), hosts.end(), host), std::string(host));
    };
    take(removed);
    give(added);
    stamp(listing, after);
    return;
  }
}

IoFailure resolveEntry(const DriveDir& dir, std::string_view dosName, std::string& hostName) {
  IoFailure failure;
  bool fresh = false;
  const std::string wanted = canonicalDosName(dosName);
  const std::vector<std::string>* hosts = nullptr;
  for (bool again : {false, true}) {
    const FolderListing* listing = listingOf(dir, failure, fresh, again);
    if (listing == nullptr) {
      // The stop names the entry looked for; the folder is what failed.
      failure.reason = "reading its folder failed: " + failure.reason;
      return failure;
    }
    auto found = listing->hosts.find(wanted);
    hosts = found == listing->hosts.end() ? nullptr : &found->second;
    if (fresh || stillSo(dir, dosName, hosts)) break;
  }
  if (hosts == nullptr) return hostFailure(ENOENT);
  hostName = hosts->front();
  if (hosts->size() > 1) return {kAccessDenied, kAmbiguousName};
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

namespace {

IoFailure renameHostOnly(const DriveDir& fromDir, const std::string& fromHost, const DriveDir& toDir,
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

}  // namespace

IoFailure renameHostNoReplace(const DriveDir& fromDir, const std::string& fromHost, const DriveDir& toDir,
                              const std::string& toHost, const IoFailure& taken) {
  struct stat fromBefore = folderTimes(fromDir), toBefore = folderTimes(toDir);
  IoFailure failure = renameHostOnly(fromDir, fromHost, toDir, toHost, taken);
  if (failure.number != 0) return failure;
  if (fromBefore.st_dev == toBefore.st_dev && fromBefore.st_ino == toBefore.st_ino) {
    noteOwnChange(toDir, toBefore, fromHost, toHost);
  } else {
    noteOwnChange(fromDir, fromBefore, fromHost, {});
    noteOwnChange(toDir, toBefore, {}, toHost);
  }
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
