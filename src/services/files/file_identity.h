// Which file a name led to and how it stood, as the system tells it: what
// the file services note at every open and compare later.
#pragma once

#include <cstdint>

namespace qf {

// Which file a name led to and how that file stood: its device and inode,
// byte length, and last-modification and change times. Two looks at a file
// that give the same identity saw the same bytes, as far as the system can
// tell.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t length = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  bool sameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator==(const FileIdentity&) const = default;
};

// How a file that stands as now no longer stands as judged: it grew, shrank
// or changed; nullptr when it stands as it did.
inline const char* changeSince(const FileIdentity& now, const FileIdentity& judged) {
  if (now == judged) return nullptr;
  return now.length > judged.length   ? "grew since it was checked"
         : now.length < judged.length ? "shrank since it was checked"
                                      : "changed since it was checked";
}

}  // namespace qf
