#include "services/files/dos_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unordered_map>
#include <utility>

#include "services/files/drive_folder.h"

namespace qf {
namespace {

// Whether a search with the mask lists the entry, of the type the folder
// scan gave: a file or a folder, the folder only when the mask allows one.
bool listable(const DriveDir& dir, std::string_view entry, unsigned char type, int mask) {
  if (type == DT_LNK || type == DT_UNKNOWN) {
    // Only a look at what the entry leads to tells what it is.
    struct stat st {};
    if (::fstatat(dir.fd, std::string(entry).c_str(), &st, 0) != 0) return false;
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
  }
  if (type != DT_DIR && type != DT_REG) return false;  // pipes, sockets and devices are no DOS files
  // Read-only and archive never keep a name out of a search; the other
  // attributes must be allowed by the mask.
  int special = type == DT_DIR ? kAttrDirectory : 0;
  return (special & ~mask) == 0;
}

// A drive's folder that opened but could not be read to its end: the names
// found are not all there are, so the search stops the program (162 at read
// A: for an I/O error) rather than list fewer.
void stopOnFailedRead(const IoFailure& failure, std::string_view drive, const DriveDir& dir) {
  if (failure.number != 0) fatalIoStop(failure, "read", drive, hostPathOf(dir, ""));
}

}  // namespace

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

IoFailure renameEntry(const DosPath& from, const DosPath& to, FileIdentity* judged, std::string_view toHostName) {
  DriveDir fromDir, toDir;
  IoFailure failure = openDrive(from.drive, fromDir);
  if (failure.number == 0) failure = openDrive(to.drive, toDir);
  if (failure.number != 0) return failure;
  if (!isDosName(from.name) || !isDosName(to.name)) return {kPathNotFound, "not a DOS name"};

  std::string fromHost;
  failure = resolveEntry(fromDir, from.name, fromHost);
  if (failure.number != 0) return failure;
  std::string toHost = toHostName.empty() ? canonicalDosName(to.name) : std::string(toHostName);
  failure = renameNoReplace(fromDir, fromHost, toDir, to.name, toHost);
  if (failure.number != 0) return failure;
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
  // a rename that failed. One folder is flushed once.
  struct stat toStat {}, fromStat {};
  bool oneFolder = ::fstat(toDir.fd, &toStat) == 0 && ::fstat(fromDir.fd, &fromStat) == 0 &&
                   toStat.st_dev == fromStat.st_dev && toStat.st_ino == fromStat.st_ino;
  IoFailure flush = syncFolder(toDir);
  if (flush.number == 0 && !oneFolder) flush = syncFolder(fromDir);
  if (flush.number != 0)
    fatalIoStop({kGeneralFailure, "renamed, but " + flush.reason, flush.hostError, true}, "rename", to.text(),
                hostPathOf(toDir, toHost), StopSubject::backup);
  return {};
}

int renameFile(const DosPath& from, const DosPath& to, FileIdentity* judged, std::string_view toHostName) {
  return renameEntry(from, to, judged, toHostName).number;
}

bool sameEntry(const DosPath& a, const DosPath& b) {
  DriveDir aDir, bDir;
  struct stat aStat {}, bStat {};
  return canonicalDosName(a.name) == canonicalDosName(b.name) && openDrive(a.drive, aDir).number == 0 &&
         openDrive(b.drive, bDir).number == 0 && ::fstat(aDir.fd, &aStat) == 0 && ::fstat(bDir.fd, &bStat) == 0 &&
         aStat.st_dev == bStat.st_dev && aStat.st_ino == bStat.st_ino;
}

bool findFirst(DirSearch& search, const DosPath& pattern, int mask, std::string& name,
               std::size_t keepEntries) {
  search = DirSearch{};
  DriveDir dir;
  if (openDrive(pattern.drive, dir).number != 0) return false;
  // One scan of the folder: every DOS name that matches, packed, in the
  // scan's order, with a mark when the search lists its host entry.
  constexpr std::uint64_t kListable = std::uint64_t{1} << 63;
  std::vector<std::uint64_t>& matched = search.listed;
  // The first names seen, until keepEntries of them are listed: each with
  // its first host entry and how many entries share it.
  struct Early {
    FoundEntry entry;
    bool listed;
  };
  std::unordered_map<std::uint64_t, Early> early;
  std::size_t earlyListed = 0;
  IoFailure failure = forEachEntry(dir, [&](std::string_view entry, unsigned char type) {
    if (!isDosName(entry)) {
      if (matchesByExtension(pattern.name, entry) && listable(dir, entry, type, mask)) ++search.notDosNames;
      return;
    }
    if (!matchesWildcard(pattern.name, entry)) return;
    std::uint64_t packed = packDosName(entry);
    bool isListable = listable(dir, entry, type, mask);
    matched.push_back(packed | (isListable ? kListable : 0));
    if (keepEntries == 0) return;
    if (auto at = early.find(packed); at != early.end()) {
      ++at->second.entry.sharedBy;
    } else if (earlyListed < keepEntries) {
      early.emplace(packed, Early{FoundEntry{std::string(entry), 1}, isListable});
      earlyListed += isListable;
    }
  });
  stopOnFailedRead(failure, pattern.drive, dir);
  {
    // The first host entry of each DOS name decides whether the name is
    // listed, and where.
    std::vector<std::uint64_t> names(matched.size());
    std::transform(matched.begin(), matched.end(), names.begin(), [](std::uint64_t m) { return m & ~kListable; });
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<bool> seen(names.size());
    std::size_t kept = 0;
    for (std::uint64_t m : matched) {
      std::size_t at = static_cast<std::size_t>(
          std::lower_bound(names.begin(), names.end(), m & ~kListable) - names.begin());
      if (seen[at]) continue;
      seen[at] = true;
      if ((m & kListable) != 0) matched[kept++] = m & ~kListable;
    }
    matched.resize(kept);
  }
  matched.shrink_to_fit();
  for (std::size_t i = 0; i < matched.size() && i < keepEntries; ++i)
    search.firstEntries.push_back(early.at(matched[i]).entry);
  return findNext(search, name);
}

bool findNext(DirSearch& search, std::string& name) {
  if (search.next >= search.listed.size()) return false;
  name = unpackDosName(search.listed[search.next++]);
  return true;
}

void findHostEntries(std::string_view drive, std::vector<FoundEntry>& entries) {
  // The names looked for, packed and sorted, each with its place in entries.
  std::vector<std::pair<std::uint64_t, std::size_t>> wanted;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    wanted.emplace_back(packDosName(entries[i].hostName), i);
    entries[i].sharedBy = 0;
  }
  std::sort(wanted.begin(), wanted.end());
  DriveDir dir;
  if (openDrive(drive, dir).number != 0) return;
  IoFailure failure = forEachDosEntry(dir, [&](std::string_view entry, unsigned char) {
    std::uint64_t packed = packDosName(entry);
    auto at = std::lower_bound(wanted.begin(), wanted.end(), std::pair<std::uint64_t, std::size_t>{packed, 0});
    for (; at != wanted.end() && at->first == packed; ++at) {
      FoundEntry& found = entries[at->second];
      if (found.sharedBy++ == 0) found.hostName = std::string(entry);
    }
  });
  stopOnFailedRead(failure, drive, dir);
}

}  // namespace qf
