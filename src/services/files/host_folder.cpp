/*
 * Works on a folder through its open descriptor and settles what a DOS name in it stands for. A
 * scan groups host names under their canonical DOS name; a lookup in those groups then examines
 * the entry itself, so its state is as fresh as the lookup, not the scan. The stat from that look
 * goes along into opening, and the identity noted at opening is what removal compares with, so a
 * file swapped or changed between the steps can be told.
 */
#include "services/files/host_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>


namespace qf {

IoFailure scanFolder(const DriveDir& dir, FolderNames& names, std::vector<std::string>* others) {
  names.clear();
  if (others != nullptr) others->clear();
  IoFailure failure = forEachEntry(dir, [&](std::string_view entry, unsigned char) {
    if (isDosName(entry))
      names[canonicalDosName(entry)].emplace_back(entry);
    else if (others != nullptr && (matchesByExtension("*.DAT", entry) || matchesByExtension("*.OLD", entry)))
      others->emplace_back(entry);
  });
  // The system lists a folder in no set order; sorting makes front() the same entry on every scan,
  // which entryOf relies on for an ambiguous name.
  for (auto& [name, hosts] : names) std::sort(hosts.begin(), hosts.end());
  if (others != nullptr) std::sort(others->begin(), others->end());
  return failure;
}

FolderEntry hostEntry(const DriveDir& dir, const std::string& hostName) {
  FolderEntry entry;
  entry.hostName = hostName;
  entry.hostPath = hostPathOf(dir, hostName);
  struct stat st {};
  // Any failure here, not only a missing entry, leaves kind at none, with the name and path still
  // set.
  if (::fstatat(dir.fd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return entry;
  entry.kind = S_ISREG(st.st_mode) ? EntryKind::plainFile
               : S_ISLNK(st.st_mode) ? EntryKind::symbolicLink
                                     : EntryKind::notPlainFile;
  entry.what = whatEntryIs(st.st_mode);
  entry.seen = st;
  return entry;
}

FolderEntry entryOf(const DriveDir& dir, const FolderNames& names, std::string_view dosName) {
  auto found = names.find(canonicalDosName(dosName));
  if (found == names.end()) {
    FolderEntry entry;
    entry.hostPath = hostPathOf(dir, canonicalDosName(dosName));
    return entry;
  }
  if (found->second.size() == 1) return hostEntry(dir, found->second.front());
  // Case variants share one key: with log.dat and LOG.DAT both present the list has two names, and
  // hostName becomes LOG.DAT, as capitals sort first.
  FolderEntry entry;
  entry.kind = EntryKind::ambiguous;
  entry.hostName = found->second.front();
  entry.hostPath = hostPathOf(dir, entry.hostName);
  return entry;
}

std::vector<std::string> hostPathsNamed(const DriveDir& dir, std::string_view dosName) {
  FolderNames names;
  std::vector<std::string> paths;
  if (scanFolder(dir, names).number != 0) return paths;
  if (auto found = names.find(canonicalDosName(dosName)); found != names.end())
    for (const std::string& host : found->second) paths.push_back(hostPathOf(dir, host));
  return paths;
}

bool leadsToPlainFile(const DriveDir& dir, const std::string& hostName) {
  struct stat st {};
  // Flags of 0 make the stat follow links, so a link whose target is gone gives false.
  return ::fstatat(dir.fd, hostName.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

bool sameFolder(const DriveDir& a, const DriveDir& b) {
  struct stat aStat {
  }, bStat{};
  return ::fstat(a.fd, &aStat) == 0 && ::fstat(b.fd, &bStat) == 0 && aStat.st_dev == bStat.st_dev &&
         aStat.st_ino == bStat.st_ino;
}

OpenedFile::~OpenedFile() {
  if (fd >= 0) ::close(fd);
}

namespace {

IoFailure openReading(const DriveDir& dir, const std::string& hostName, bool follow, OpenedFile& file,
                      const struct stat* examined) {
  if (file.fd >= 0) ::close(file.fd);
  struct stat st {};
  IoFailure failure = openPlainFile(dir, hostName, OpenFor::reading, follow ? Links::followed : Links::refused,
                                    file.fd, st, examined);
  if (failure.number == 0) file.opened = identityOf(st);
  return failure;
}

}  // namespace

IoFailure openForReading(const DriveDir& dir, const std::string& hostName, bool follow, OpenedFile& file) {
  return openReading(dir, hostName, follow, file, nullptr);
}

IoFailure openForReading(const DriveDir& dir, const FolderEntry& entry, bool follow, OpenedFile& file) {
  // Only these kinds come with seen filled in; for none and ambiguous it is still zeroed, so no
  // stat is passed on.
  bool looked = entry.kind == EntryKind::plainFile || entry.kind == EntryKind::symbolicLink ||
                entry.kind == EntryKind::notPlainFile;
  return openReading(dir, entry.hostName, follow, file, looked ? &entry.seen : nullptr);
}

bool heldByAnotherRun(int fd, IoFailure* probed) {
  IoFailure probe = lockWithoutWaiting(fd, LOCK_SH);
  if (probe.number == kSharingViolation) {
    if (probed != nullptr) *probed = probe;
    return true;
  }
  // Unlocking drops whatever flock lock this open file has, so fd must not hold one the caller
  // still needs.
  if (probe.number == 0) ::flock(fd, LOCK_UN);
  return false;
}

IoFailure removeAsOpened(const DriveDir& dir, const std::string& hostName, const OpenedFile& file) {
  struct stat byName {
  }, open{};
  if (::fstatat(dir.fd, hostName.c_str(), &byName, AT_SYMLINK_NOFOLLOW) != 0) return hostFailure(errno);
  if (::fstat(file.fd, &open) != 0) return {kGeneralFailure, std::strerror(errno)};
  // The look by name does not follow links, so a link put in the file's place shows its own inode
  // and is refused.
  if (!identityOf(byName).sameFile(identityOf(open)))
    return {kSharingViolation, "replaced since it was judged"};
  if (identityOf(open) != file.opened) return {kSharingViolation, "changed since it was judged"};
  // Taken before the unlink, which itself alters the folder's times.
  struct stat before = folderTimes(dir);
  if (::unlinkat(dir.fd, hostName.c_str(), 0) != 0) return hostFailure(errno);
  noteOwnChange(dir, before, hostName, {});
  return syncFolder(dir);
}

}  // namespace qf
