// DOS paths on a Linux host.
//
// A DOS path is a drive designator followed directly by a DOS name: A: and
// CATCH91.DAT make A:CATCH91.DAT, the file CATCH91.DAT in drive A's current
// directory. The two halves are kept apart so that a designator the user
// typed can never run into the name.
//
// The drive table: drive X's current directory is the host folder named by
// QF_DRIVE_X when that is set and not empty, else the process's current
// directory. Only a letter followed by ':' is a designator; an empty one
// means the process's current directory; anything else names no drive.
//
// A DOS name is 1-8 characters, optionally '.' and 0-3 more, each a letter,
// digit or one of ! # $ % & ' ( ) - @ ^ _ { } ~. It matches a host entry
// whatever the case of its ASCII letters. Host entries whose names are not
// DOS names do not exist for the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qf {

struct DosPath {
  std::string drive;  // "A:", "" for the current directory, or as typed
  std::string name;   // "CATCH91.DAT", or a wildcard pattern for a search
  std::string text() const { return drive + name; }
};

// What a folder scan found for one DOS name: the host entry's own name, and
// how many host entries share the DOS name (more than one: the name is
// ambiguous, and opening it is refused rather than guessed; none: the scan
// found no entry of it).
struct FoundEntry {
  std::string hostName;
  int sharedBy = 1;
};

// The host folder of a designator, or nothing when it names no drive.
std::optional<std::string> driveFolder(std::string_view designator);

// Makes drive letter the host folder given, whatever QF_DRIVE_ says, for
// the rest of the run: a command that works on folders named by their host
// paths reaches them through the same file services as the drives.
void bindDrive(char letter, std::string folder);

bool isDosName(std::string_view name);

// The name as DOS compares it: letters in upper case and a trailing '.'
// (an empty extension) dropped.
std::string canonicalDosName(std::string_view name);

// A DOS name in 63 bits: the 8 + 3 slots of a directory entry, each holding
// one of the 52 characters a slot can (a space pads a short part), as the
// digits of a number in base 52. Two names pack alike exactly when DOS
// takes them for one name; unpacking gives the name's canonical form. For
// DOS names only.
std::uint64_t packDosName(std::string_view name);
std::string unpackDosName(std::uint64_t packed);

// Letters a-z become A-Z; everything else stays.
std::string upperCaseName(std::string_view name);

// DOS wildcard match of a name against a pattern such as "*.DAT" or
// "CATCH??.*", ignoring the case of letters. Base and extension are matched
// apart: '*' matches the rest of its part, '?' any one character or none at
// the end of a part.
bool matchesWildcard(std::string_view pattern, std::string_view name);

// Whether a host name that is not a DOS name would match a pattern whose
// base is '*' ("*.DAT"): its text after its last '.' (none without a '.')
// matches the pattern's extension as matchesWildcard matches one. A pattern
// with any other base matches no such name.
bool matchesByExtension(std::string_view pattern, std::string_view hostName);

}  // namespace qf
