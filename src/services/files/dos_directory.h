// The directory side of the DOS file services: searching a drive for names,
// renaming without ever replacing, and last-change stamps.
//
// Durability: a rename flushes both folders; a rename that was made but
// whose flush then fails stops the program (162 at rename).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/dos_path.h"
#include "services/files/record_file.h"

namespace qf {

// The last-change time of an open file as a DOS packed date-time, in local
// time; a time before 1980 counts as 1980-01-01 00:00:00; 0 when unreadable.
std::int32_t modificationStamp(const RecordFile& file);
std::int32_t packDosStamp(int year, int month, int day, int hour, int minute, int second);

// Renames without ever replacing an existing entry, whatever the case of its
// name. Returns 0 or the failure number of the rename; a rename that was
// made but whose folder flush then fails stops the program (162 at rename).
// judged, when given, is how the check found the file: the rename's own
// touch of the file's change time is taken into it, so that a file still as
// judged stays so. toHostName, when given, is the host name the entry gets
// (a log's own, lower-case say); else it is to's upper-case DOS name.
int renameFile(const DosPath& from, const DosPath& to, FileIdentity* judged = nullptr,
               std::string_view toHostName = {});
// The same rename, its refusal told whole: the number, the reason, and the
// errno (EEXIST where the name is taken, whatever its case).
IoFailure renameEntry(const DosPath& from, const DosPath& to, FileIdentity* judged = nullptr,
                      std::string_view toHostName = {});

// Whether two DOS paths name one entry: the same DOS name in the same drive
// folder, judged by the folder itself (device and inode), however many
// letters lead to it.
bool sameEntry(const DosPath& a, const DosPath& b);

// Attribute bits of a directory entry.
constexpr int kAttrReadOnly = 0x01;
constexpr int kAttrHidden = 0x02;
constexpr int kAttrSystem = 0x04;
constexpr int kAttrVolumeLabel = 0x08;
constexpr int kAttrDirectory = 0x10;
constexpr int kAttrArchive = 0x20;
constexpr int kAttrAny = 0x3F;

// A search of a drive's folder. The names it lists are kept packed
// (packDosName), eight bytes each, and without their host entries, so that
// a folder of any size costs little: findHostEntries finds the entries of
// the few names about to be opened.
struct DirSearch {
  std::vector<std::uint64_t> listed;  // the names listed, packed, in the scan's order
  std::size_t next = 0;
  // The host entries of the first names listed, as many as findFirst was
  // asked to keep, as findHostEntries would find them: so that the names
  // shown first need no second scan.
  std::vector<FoundEntry> firstEntries;
  // Host entries the search would list but for their names, which are not
  // DOS names: those matchesByExtension takes, of a kind the mask allows.
  int notDosNames = 0;
};

// The DOS names in the pattern's drive that match its wildcard and whose
// attributes the mask allows, in the host's directory order, upper case; a
// name shared by several host entries (differing in case) appears once,
// where its first entry stands, and only when that entry is one the mask
// allows. The same scan counts the entries left out for their names in
// notDosNames. A drive whose folder cannot be opened finds nothing; a folder
// that opened but whose read then fails stops the program ("Runtime error
// 162 at read A:." for an I/O error, the host line naming the folder), as a
// shorter list would pass for the whole one. The host entries of the first
// keepEntries names listed are kept in firstEntries.
bool findFirst(DirSearch& search, const DosPath& pattern, int mask, std::string& name,
               std::size_t keepEntries = 0);
bool findNext(DirSearch& search, std::string& name);

// The host entries behind DOS names of a drive, found in one scan of its
// folder: each entry's hostName comes in as a DOS name and leaves as the
// name of the first host entry of that DOS name in the scan's order, and
// sharedBy tells how many host entries have it (0: none, the DOS name is
// kept, and opening it finds no file). A read of the folder that fails
// stops the program as findFirst's does.
void findHostEntries(std::string_view drive, std::vector<FoundEntry>& entries);

}  // namespace qf
