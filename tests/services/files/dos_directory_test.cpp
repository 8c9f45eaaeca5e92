/*
 * Checks renames, packed dates and times, and folder searches against real entries in temporary
 * folders. Tests make entries by host name, in whatever case, and reach them by DOS paths through
 * a mapped drive letter, so the matching of the two kinds of name is exercised along the way. A
 * search starts with findFirst and goes on with findNext until that returns false, the DirSearch
 * carrying its state between the calls. Names found this way can be handed to findHostEntries,
 * which ties them back to the entries on disk. Renames answer with DOS error codes, 0 for success.
 */
#include "services/files/dos_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include "support/test_files.h"

namespace qf {
namespace {

// gtest builds the fixture anew for each test; the exact listings and counts below rely on a drive
// that starts empty.
struct DosDirectoryTest : ::testing::Test, test::DriveA {};

TEST_F(DosDirectoryTest, RenameKeepsAFileAsJudgedAndTheNextLookSeesAChange) {
  test::writeBytes(drive.file("CATCH91.DAT"), {'c'});
  FileIdentity judged = test::judgedNow(a("CATCH91.DAT"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the rename's change time is later
  ASSERT_EQ(renameFile(a("CATCH91.DAT"), a("CATCH91.OLD"), &judged), 0);
  // judged went in by address and is read again here, so the file is compared with what renameFile
  // left in it, not with a copy from before the call.
  EXPECT_EQ(test::judgedNow(a("CATCH91.OLD")), judged);
  // The new content is one byte long like the old, so size cannot tell them apart; the pause gives
  // the write a later time than the rename.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  test::writeBytes(drive.file("CATCH91.OLD"), {'d'});
  EXPECT_NE(test::judgedNow(a("CATCH91.OLD")), judged);
}

TEST_F(DosDirectoryTest, RenameNeverReplacesAnyCaseVariant) {
  for (const char* existing : {"CATCH91.OLD", "catch91.old", "Catch91.Old"}) {
    test::TempDir d;
    // For this round A: leads to the round's own folder, so the three spellings never meet in one
    // place.
    test::DriveMapping m('A', d.path);
    test::writeBytes(d.file("CATCH91.DAT"), {'n', 'e', 'w'});
    test::writeBytes(d.file(existing), {'o', 'l', 'd'});
    EXPECT_EQ(renameFile(a("CATCH91.DAT"), a("CATCH91.OLD")), 5) << existing;
    EXPECT_EQ(test::readBytes(d.file("CATCH91.DAT")).size(), 3u);
    EXPECT_EQ(test::readBytes(d.file(existing)), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  }
}

TEST_F(DosDirectoryTest, RenameRefusesSymlinkTargetsEvenDangling) {
  test::writeBytes(drive.file("CATCH91.DAT"), {'x'});
  // The link leads nowhere, so a check that followed it would take the name for free; the link
  // itself has to count as the target.
  ASSERT_EQ(::symlink("nowhere", drive.file("CATCH91.OLD").c_str()), 0);
  EXPECT_EQ(renameFile(a("CATCH91.DAT"), a("CATCH91.OLD")), 5);
  EXPECT_TRUE(test::exists(drive.file("CATCH91.DAT")));
}

TEST_F(DosDirectoryTest, RenameMovesTheFileToTheUpperCaseName) {
  test::writeBytes(drive.file("catch91.dat"), {'x', 'y'});
  EXPECT_EQ(renameFile(a("CATCH91.DAT"), a("CATCH91.OLD")), 0);
  EXPECT_EQ(test::sortedListing(drive.path), std::vector<std::string>{"CATCH91.OLD"});
  EXPECT_EQ(test::readBytes(drive.file("CATCH91.OLD")), (std::vector<std::uint8_t>{'x', 'y'}));
  // The first rename used up the source. Without a new one the next call would fail with 2, file
  // not found, and say nothing about the target.
  test::writeBytes(drive.file("CATCH91.DAT"), {'z'});
  EXPECT_EQ(renameFile(a("CATCH91.DAT"), a("CATCH91.OLD")), 5) << "target now exists";
  EXPECT_EQ(renameFile(a("MISSING.DAT"), a("MISSING.OLD")), 2);
}

TEST(DosStamp, PacksDateAndTime) {
  std::int32_t stamp = packDosStamp(1991, 6, 15, 13, 45, 31);
  // The high half is the date: years since 1980, then four bits of month and five of day, so 1991
  // is stored as 11.
  EXPECT_EQ(static_cast<std::uint32_t>(stamp) >> 16, (11u << 9) | (6u << 5) | 15u);
  // Five bits hold the seconds in steps of two, so 31 becomes 15.
  EXPECT_EQ(static_cast<std::uint32_t>(stamp) & 0xFFFF, (13u << 11) | (45u << 5) | 15u);
  // A year before 1980 cannot be stored; the whole stamp becomes the earliest one, month, day and
  // time included.
  EXPECT_EQ(packDosStamp(1975, 3, 3, 3, 3, 3), packDosStamp(1980, 1, 1, 0, 0, 0));
  // 2026 is stored as 46, and 46 << 9 is 23552, which leaves the sign bit clear: comparing stamps
  // as signed numbers follows time. Two seconds is the smallest step that shows.
  EXPECT_LT(packDosStamp(2026, 1, 1, 0, 0, 0), packDosStamp(2026, 1, 1, 0, 0, 2));
}

TEST_F(DosDirectoryTest, ModificationStampIsTheLocalLastChangeTime) {
  test::writeBytes(drive.file("T.DAT"), {});
  std::tm local{};
  local.tm_year = 1991 - 1900;
  // tm counts months from 0, so this is June, the 6 expected below.
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 30;
  // Lets mktime work out daylight saving for that date, so the hour stays 13 in the machine's own
  // zone.
  local.tm_isdst = -1;
  timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, drive.file("T.DAT").c_str(), times, 0), 0);
  RecordFile f;
  openExisting(f, a("T.DAT"), 564);
  EXPECT_EQ(modificationStamp(f), packDosStamp(1991, 6, 15, 13, 45, 30));
  closeFile(f);
  EXPECT_EQ(modificationStamp(f), 0) << "unreadable when not open";
}

TEST_F(DosDirectoryTest, SearchListsDosNamesOnceAndHonoursTheMask) {
  for (const char* name : {"A.DAT", "b.dat", "B.DAT", "c.txt", "long name.dat", "toolongname.dat"})
    test::writeBytes(drive.file(name), {});
  std::filesystem::create_directory(drive.file("D.DAT"));
  auto search = [&](const std::string& drive, int mask) {
    std::vector<std::string> names;
    DirSearch s;
    std::string name;
    for (bool ok = findFirst(s, DosPath{drive, "*.DAT"}, mask, name); ok; ok = findNext(s, name))
      names.push_back(canonicalDosName(name));
    // A folder gives its entries in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(search("A:", kAttrAny), (std::vector<std::string>{"A.DAT", "B.DAT", "D.DAT"}));
  // Without the directory attribute in the mask the folder D.DAT drops out.
  EXPECT_EQ(search("A:", kAttrArchive | kAttrReadOnly), (std::vector<std::string>{"A.DAT", "B.DAT"}));
  EXPECT_TRUE(search(":", kAttrAny).empty());
  test::DriveMapping gone('G', drive.file("missing"));
  EXPECT_TRUE(search("G:", kAttrAny).empty());
}

TEST_F(DosDirectoryTest, SearchCountsTheEntriesItLeavesOutForTheirNames) {
  for (const char* name : {"A.DAT", "fishing log.dat", "Fishing Log.dat", "verylongname.DAT", "notes.data",
                           "long notes.txt"})
    test::writeBytes(drive.file(name), {});
  std::filesystem::create_directory(drive.file("old logs.dat"));
  std::filesystem::create_symlink("A.DAT", drive.file("to a log.dat"));
  std::filesystem::create_symlink("nowhere", drive.file("gone away.dat"));
  // A pipe is neither file nor folder, so like the dangling link above it adds nothing to the
  // counts.
  ASSERT_EQ(::mkfifo(drive.file("a pipe.dat").c_str(), 0600), 0);
  struct Case {
    const char* pattern;
    int mask, notDosNames;
  } cases[] = {
      {"*.DAT", kAttrAny, 5},      // both fishing logs, verylongname, the folder and the link
      {"*.DAT", kAttrArchive, 4},  // no folder
      {"A.*", kAttrAny, 0},
  };
  for (const Case& c : cases) {
    DirSearch s;
    std::string name;
    // One call is enough: the count is already complete when findFirst returns, even where no name
    // is found.
    findFirst(s, a(c.pattern), c.mask, name);
    EXPECT_EQ(s.notDosNames, c.notDosNames) << c.pattern << " " << c.mask;
  }
}

TEST_F(DosDirectoryTest, SearchTellsWhatEachLinkLeadsToAndHowManyEntriesShareAName) {
  for (const char* name : {"A.DAT", "b.dat", "B.DAT"}) test::writeBytes(drive.file(name), {});
  std::filesystem::create_directory(drive.file("FOLDER"));
  std::filesystem::create_symlink("A.DAT", drive.file("tofile.dat"));
  std::filesystem::create_symlink("FOLDER", drive.file("TODIR.DAT"));
  std::filesystem::create_symlink("nowhere", drive.file("DANGLING.DAT"));
  std::vector<FoundEntry> entries;
  DirSearch s;
  std::string name;
  for (bool ok = findFirst(s, a("*.DAT"), kAttrArchive, name); ok; ok = findNext(s, name))
    entries.push_back(FoundEntry{name, 1});
  // No entry has this name: the look-up must turn its 1 into 0 and leave the name as it is.
  entries.push_back(FoundEntry{"GONE.DAT", 1});
  findHostEntries("A:", entries);
  std::map<std::string, std::pair<std::string, int>> found;
  for (const FoundEntry& e : entries) found[canonicalDosName(e.hostName)] = {e.hostName, e.sharedBy};
  // Of the two B.DAT entries, the first the folder scan gives.
  std::string firstB;
  // Which twin comes first depends on the file system, so the expected one is taken from a scan of
  // the same unchanged folder.
  for (const auto& entry : std::filesystem::directory_iterator(drive.path))
    if (firstB.empty() && canonicalDosName(entry.path().filename().string()) == "B.DAT")
      firstB = entry.path().filename().string();
  EXPECT_EQ(found, (std::map<std::string, std::pair<std::string, int>>{{"A.DAT", {"A.DAT", 1}},
                                                                        {"B.DAT", {firstB, 2}},
                                                                        {"TOFILE.DAT", {"tofile.dat", 1}},
                                                                        {"GONE.DAT", {"GONE.DAT", 0}}}));
}

// The host entries a search keeps for its first names are those a later
// look-up finds for them, however many it keeps: case twins (counted, the
// first kept) and entries not listed included.
TEST_F(DosDirectoryTest, TheEntriesASearchKeepsForItsFirstNamesAreThoseALookUpFinds) {
  for (const char* name : {"A.DAT", "b.dat", "C.DAT", "B.DAT", "d.dat", "c.dat"}) test::writeBytes(drive.file(name), {});
  std::filesystem::create_directory(drive.file("FOLDER"));
  std::filesystem::create_symlink("FOLDER", drive.file("TODIR.DAT"));
  // The six files make four DOS names, so keep runs from nothing to past the end of the list; at 5
  // and 6 four entries are kept.
  for (std::size_t keep = 0; keep <= 6; ++keep) {
    DirSearch s;
    std::string name;
    findFirst(s, a("*.DAT"), kAttrArchive, name, keep);
    std::size_t kept = std::min(keep, s.listed.size());
    ASSERT_EQ(s.firstEntries.size(), kept) << keep;
    std::vector<FoundEntry> lookedUp;
    for (std::size_t i = 0; i < kept; ++i) lookedUp.push_back(FoundEntry{unpackDosName(s.listed[i]), 1});
    findHostEntries("A:", lookedUp);
    for (std::size_t i = 0; i < kept; ++i) {
      EXPECT_EQ(s.firstEntries[i].hostName, lookedUp[i].hostName) << keep << " " << i;
      EXPECT_EQ(s.firstEntries[i].sharedBy, lookedUp[i].sharedBy) << keep << " " << i;
    }
  }
}

// A folder's names are kept between looks while its times say nothing
// changed; another program's change made in the same step of those times
// (they move in steps of milliseconds) is still seen by the next rename,
// whichever way it goes: a backup name taken in another case, a name
// freed.
// (A tmpfs, where there is one, keeps a folder's times in the coarse steps
// of the system's clock, which shows it.)
TEST_F(DosDirectoryTest, ARenameSeesAChangeMadeRightAfterTheLastLook) {
  // mkdtemp writes the name it chose over the X's, in the string itself.
  std::string folder = "/dev/shm/qftest-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) folder = drive.file("coarse");
  std::filesystem::create_directories(folder);
  struct RemovedAtEnd {
    const std::string& folder;
    ~RemovedAtEnd() { std::filesystem::remove_all(folder); }
  } removed{folder};  // a round that fails leaves nothing in /dev/shm either
  test::DriveMapping mapping{'C', folder};
  const DosPath log{"C:", "X.DAT"}, backup{"C:", "CATCH.OLD"};
  test::writeBytes(folder + "/X.DAT", {'x'});
  // Whether two changes fall in one step of the clock is chance, so a single round could pass
  // without testing anything.
  for (int round = 0; round < 50; ++round) {
    ::close(::open((folder + "/catch.old").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    // From the second round on, the last look found no CATCH.OLD; names kept from then would let
    // this rename through.
    ASSERT_EQ(renameFile(log, backup), kAccessDenied) << "round " << round;
    ASSERT_FALSE(test::exists(folder + "/CATCH.OLD")) << "round " << round;
    ::unlink((folder + "/catch.old").c_str());
    // The opposite case: the look just made saw the name taken, and stale names would refuse it.
    ASSERT_EQ(renameFile(log, backup), 0) << "round " << round;
    // Puts the log back, so the next round starts with X.DAT in place and the backup name free.
    ASSERT_EQ(renameFile(backup, log), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace qf
