/*
 * Gives tests their files: temporary folders, whole-file reading and writing, set file times, and
 * ready-made folders of logs. TempDir, DriveMapping and WorkingDirectory change the system in
 * their constructors and undo it in their destructors, so they must live as long as the test needs
 * the change. The environment and the working directory belong to the whole process.
 */
#include "support/test_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "services/program_end.h"

namespace qf::test {

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in this string itself, so afterwards it holds the real
  // folder's name.
  std::string pattern = (std::filesystem::temp_directory_path() / "qftest-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

namespace {

// Opens the folder at path, and every folder in it, to its owner (never
// following a link), so that all of it can be removed: tests shut folders
// to see a refusal, and a normal user cannot list a folder shut to it.
void openToOwner(const std::filesystem::path& path) {
  std::error_code ignored;
  // symlink_status looks at a link itself, so a link to a folder stops here and its target keeps
  // its permissions.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) return;
  // This comes before the listing below, which needs the permissions it adds.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  for (std::filesystem::directory_iterator it(path, ignored), end; !ignored && it != end; it.increment(ignored))
    openToOwner(it->path());
}

}  // namespace

TempDir::~TempDir() {
  // Takes the errors of the removal, so that a failure does not throw out of the destructor.
  std::error_code ignored;
  openToOwner(path);
  std::filesystem::remove_all(path, ignored);
}

DriveMapping::DriveMapping(char letter, const std::string& folder)
    : variable(std::string("QF_DRIVE_") + letter) {
  ::setenv(variable.c_str(), folder.c_str(), 1);
}

// Removes the variable and does not put back an earlier value, so two mappings of one letter must
// not overlap.
DriveMapping::~DriveMapping() { ::unsetenv(variable.c_str()); }

std::vector<std::uint8_t> readBytes(const std::string& path) {
  // A file that cannot be opened gives no bytes, the same as an empty one.
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> sortedListing(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A folder is listed in no set order, so the names are sorted to compare alike.
  std::sort(names.begin(), names.end());
  return names;
}

std::string readText(const std::string& path) {
  std::vector<std::uint8_t> bytes = readBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link whose target is gone still exists here.
  return ::lstat(path.c_str(), &st) == 0;
}

// Returns an empty string on success; otherwise the reason, with the file removed.
std::string makeSparse(const std::string& path, const std::vector<std::uint8_t>& start, std::int64_t length) {
  writeBytes(path, start);
  const auto written = static_cast<std::int64_t>(start.size());
  std::string why;
  // Grows the file in two steps, so that a file system that fills the gap is found out after 64
  // MiB and not at the full length. A length below that gives the same size twice.
  for (std::int64_t size : {std::min(length, written + (std::int64_t{64} << 20)), length}) {
    struct stat st {};
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0 || ::stat(path.c_str(), &st) != 0) {
      why = "cannot make a file of " + std::to_string(size) + " bytes: " + std::strerror(errno);
      break;
    }
    // st_blocks counts units of 512 bytes. The space used may pass the bytes written by 1 MiB: for
    // a start of 410 bytes the limit is 1048986.
    if (static_cast<std::int64_t>(st.st_blocks) * 512 > written + (std::int64_t{1} << 20)) {
      why = "the temporary folder's file system keeps no sparse files";
      break;
    }
  }
  if (!why.empty()) ::unlink(path.c_str());
  return why;
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t>& bytes, std::size_t n) {
  // n must not be more than the size of bytes.
  return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n));
}


// The old folder is saved before the change; if the change throws, the destructor does not run and
// nothing needs undoing.
WorkingDirectory::WorkingDirectory(const std::string& folder)
    : saved(std::filesystem::current_path().string()) {
  std::filesystem::current_path(folder);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(saved, ignored);
}

void setStamp(const std::string& path, int year, int month, int day, int hour, int minute) {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so March 1991 is 91 and 2.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // Lets mktime work out whether summer time holds on that local date.
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  timespec times[2] = {{when, 0}, {when, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat");
}

void placeMainProgram(const std::string& folder) {
  writeBytes(folder + "/qf.exe", {});
  setStamp(folder + "/qf.exe", 1991, 3, 1);
}

void placeSummaryLogs(const std::string& folder) {
  writeBytes(folder + "/LAKE91.DAT", oldLog(summaryCatches(SummaryLogName::lake91)));
  writeBytes(folder + "/BASS90.DAT", oldLog(summaryCatches(SummaryLogName::bass90)));
  std::vector<NewCatchRecord> trout;
  for (const OldCatchRecord& record : summaryCatches(SummaryLogName::trout89)) trout.push_back(convertRecord(record));
  writeBytes(folder + "/TROUT89.DAT", newLog(trout));
  // Stamped after the writing, which would itself set the time to now.
  for (const char* name : {"/LAKE91.DAT", "/BASS90.DAT", "/TROUT89.DAT"}) setStamp(folder + name, 1993, 8, 1);
}

FileIdentity judgedNow(const DosPath& path) {
  RecordFile file;
  openExisting(file, path, kNewRecordSize);
  // The identity is taken while the file is open, before closeFile is given the record.
  FileIdentity identity = file.opened;
  closeFile(file);
  return identity;
}

std::map<std::string, std::string> everyEntry(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    std::string path = std::filesystem::relative(e.path(), folder).string();
    // Links are tested first, because is_directory and is_regular_file follow them and would
    // answer for the target.
    if (e.is_symlink()) entries[path] = "-> " + std::filesystem::read_symlink(e.path()).string();
    else if (e.is_directory()) entries[path] = std::string(1, '/');
    else if (!e.is_regular_file()) entries[path] = std::string(1, '|');  // a FIFO, a device: never opened
    else entries[path] = readText(e.path().string());
  }
  return entries;
}

}  // namespace qf::test
