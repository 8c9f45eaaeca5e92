// Files and folders for the tests: temporary folders as drives, file
// bytes, time stamps, and the sample logs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/catch_record.h"
#include "services/files/record_file.h"
#include "support/sample_logs.h"

namespace qf::test {

// A fresh folder under the system's temporary directory, removed (with
// everything in it) when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// Points QF_DRIVE_<letter> at a folder for the life of the object.
struct DriveMapping {
  DriveMapping(char letter, const std::string& folder);
  ~DriveMapping();
  std::string variable;
};

// Drive A: mapped to a fresh folder, for the life of the object.
struct DriveA {
  TempDir drive;
  DriveMapping mapping{'A', drive.path};
  DosPath a(const std::string& name) const { return DosPath{"A:", name}; }
};

// The names in a folder, sorted.
std::vector<std::string> sortedListing(const std::string& folder);

std::vector<std::uint8_t> readBytes(const std::string& path);
std::string readText(const std::string& path);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool exists(const std::string& path);

// Makes path a file of length bytes that holds start and then a hole (reads
// as zeros, takes no room). "" when made; else why not (the folder's file
// system keeps no holes: a first look at 64 MiB says so before any more is
// asked of it), and nothing is left at path.
std::string makeSparse(const std::string& path, const std::vector<std::uint8_t>& start, std::int64_t length);

// a's bytes followed by b's; the first n bytes of bytes.
std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b);
std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t>& bytes, std::size_t n);


// Makes a folder the process's current directory for the life of the
// object (qf.exe is looked for there).
struct WorkingDirectory {
  explicit WorkingDirectory(const std::string& folder);
  ~WorkingDirectory();
  std::string saved;
};

// The file at path as it stands now, as the integrity check would judge it.
FileIdentity judgedNow(const DosPath& path);

// Puts a stand-in for the main program, qf.exe, in folder, last changed on
// 1 March 1991 at noon: logs changed after that are marked in the list.
void placeMainProgram(const std::string& folder);

// Sets a file's last-change time to the given local date and time.
void setStamp(const std::string& path, int year, int month, int day, int hour = 12, int minute = 0);

// The catch summary's three logs (summaryCatches) in folder as LAKE91.DAT,
// BASS90.DAT and TROUT89.DAT, that one converted, each last changed on
// 1 August 1993.
void placeSummaryLogs(const std::string& folder);

// Every entry below a folder by its path relative to it: a file's bytes as
// text, a symbolic link as "-> target", a folder as "/", anything else (a
// FIFO, a device) as "|".
std::map<std::string, std::string> everyEntry(const std::string& folder);

}  // namespace qf::test
