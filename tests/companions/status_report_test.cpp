/*
 * Fills temporary folders with logs, backups and other entries, runs reportStatus on them and
 * compares the report word for word. The tests cover which entries get a line and in what order,
 * how the summary counts them, and when the status is 0 or 10. They also cover what happens when a
 * file or a folder cannot be read, and that a huge new file is not read to its end. Where file
 * permissions matter, the outcome depends on the user, so those tests switch user or drop a case.
 */
#include "companions/status_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <utility>

#include "companions/restore_backup.h"
#include "records/catch_record.h"
#include "support/companion_report.h"
#include "support/test_files.h"

namespace qf {
namespace {

// Captures one reportStatus call; passing the same folder twice stands for a conversion done in
// place.
test::Report status(const std::string& folder, const std::string& newFolder) {
  return test::runReport([&](ReportOut& out) { return reportStatus(folder, newFolder, out); });
}

// Every backup and every .DAT entry of both folders, whatever its name or
// case, in name order: the logs with their states, and the files that are no
// catch logs counted apart; other names are not listed, and nothing changes.
TEST(StatusReport, ListsEveryDatEntryInNameOrder) {
  test::TempDir root;
  std::string folder = root.file("qf"), newFolder = root.file("qf-new");
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(newFolder);
  auto in = [](const std::string& f, const std::string& name) { return f + "/" + name; };
  std::vector<std::uint8_t> old = test::oldFile(3);
  test::writeBytes(in(folder, "CATCH91.OLD"), old);
  // Lower case in the other folder, yet it pairs with CATCH91.OLD and is listed under the
  // upper-case name.
  test::writeBytes(in(newFolder, "catch91.dat"), test::convertedFile(old));
  test::writeBytes(in(folder, "bass90.old"), test::oldFile(2));
  // The order follows the whole name: '!' sorts before '.', while comparing only the bases would
  // put A before A!.
  test::writeBytes(in(folder, "A!.OLD"), test::oldFile(1));  // "A!.DAT" comes before "A.DAT"
  test::writeBytes(in(folder, "A.DAT"), test::oldFile(1));
  test::writeBytes(in(folder, "TROUT89.DAT"), test::oldFile(2));
  // Zero bytes is a whole number of records in either layout; it is reported as the old one and
  // counts as still to convert.
  test::writeBytes(in(folder, "EMPTY.DAT"), {});
  test::writeBytes(in(folder, "HELD.DAT"), test::oldFile(1));
  test::writeBytes(in(folder, "NEWLOG.DAT"), test::convertedFile(test::oldFile(2)));
  test::writeBytes(in(folder, "NOMARKS.DAT"), std::vector<std::uint8_t>(2 * 564, 'x'));  // no 410s
  test::writeBytes(in(folder, "NOTES.DAT"), std::vector<std::uint8_t>(77, 'x'));
  // 3 * 410 - 7 = 1223 bytes, no multiple of 410 or of 564, so it counts among the files that are
  // no catch logs.
  test::writeBytes(in(folder, "SHORT91.DAT"), test::prefix(old, 3 * 410 - 7));  // an old log cut short
  test::writeBytes(in(folder, "README.TXT"), test::oldFile(1));
  test::writeBytes(in(folder, "fishing log.dat"), test::oldFile(1));
  test::writeBytes(in(folder, "verylongname.Dat"), test::oldFile(1));
  // The name holds control characters, which the report must show as \033 and \007 rather than
  // send to the terminal.
  test::writeBytes(in(folder, "bad\033]0;x\007.dat"), test::oldFile(1));
  test::writeBytes(in(folder, "long notes.dat"), std::vector<std::uint8_t>(5, 'x'));
  // A backup with no DOS name has no .DAT name to go under, so its line shows the backup's own
  // name.
  test::writeBytes(in(folder, "kept back.old"), test::oldFile(1));
  std::filesystem::create_directory(in(folder, "DIR.OLD"));  // no backup, and no DIR.DAT
  std::filesystem::create_directory(in(folder, "old folder.old"));
  ASSERT_EQ(::symlink("nowhere", in(folder, "GONE.OLD").c_str()), 0);
  std::filesystem::create_directory(in(folder, "FOLDER.DAT"));
  ASSERT_EQ(::symlink("nowhere", in(folder, "gone.dat").c_str()), 0);
  ASSERT_EQ(::symlink(in(folder, "A.DAT").c_str(), in(folder, "LINKED.DAT").c_str()), 0);  // followed
  // Opening a FIFO for reading normally waits for a writer, so a report that simply opened each
  // entry would hang here.
  ASSERT_EQ(::mkfifo(in(folder, "PIPE.DAT").c_str(), 0600), 0);
  // A device, where one may be made.
  bool device = ::mknod(in(folder, "NUL.DAT").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
  // Only in the new files' folder; a name in both is FOLDER's line.
  test::writeBytes(in(newFolder, "ONLYNEW.DAT"), test::convertedFile(test::oldFile(1)));
  // In FOLDER this name is an old-layout log, so the line for A.DAT tells which of the two was
  // used.
  test::writeBytes(in(newFolder, "A.DAT"), test::convertedFile(test::oldFile(1)));
  test::writeBytes(in(newFolder, "new notes.dat"), {'x'});
  test::writeBytes(in(newFolder, "APART.OLD"), test::oldFile(1));  // no backup of FOLDER's
  // A descriptor of its own, so its lock conflicts with the report's even within one process. It
  // stays open until the report is done.
  int held = ::open(in(folder, "HELD.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // a run checking it now
  const auto before = test::everyEntry(root.path);

  test::Report report = status(folder, newFolder);
  ::close(held);
  // Names sort without regard to case. The four counted as converted are CATCH91, NEWLOG, NOMARKS
  // and ONLYNEW; the four that are no catch logs are long notes, new notes, NOTES and SHORT91. The
  // other 14 are still to be looked at, making 18 logs, or 15 and 19 where the device could be
  // made.
  EXPECT_EQ(report.text,
            "A!.DAT        not converted: no new file\n"
            "A.DAT         old layout: not converted yet\n"
            "bad\\033]0;x\\007.dat  not a DOS name: rename it to an 8.3 name to convert it\n"
            "BASS90.DAT    not converted: no new file\n"
            "CATCH91.DAT   converted: 3 of 3 records\n"
            "EMPTY.DAT     old layout: not converted yet\n"
            "fishing log.dat  not a DOS name: rename it to an 8.3 name to convert it\n"
            "FOLDER.DAT    a folder\n"
            "GONE.DAT      a symbolic link\n"
            "HELD.DAT      converting now\n"
            "kept back.old  not a DOS name: rename it to an 8.3 name to compare or restore it\n"
            "LINKED.DAT    old layout: not converted yet\n"
            "long notes.dat  not a catch log: 5 bytes is no whole number of 410-byte records\n"
            "new notes.dat  not a catch log: 1 byte is no whole number of 410-byte records\n"
            "NEWLOG.DAT    new layout, no backup to compare with\n"
            "NOMARKS.DAT   new layout, no backup to compare with\n"
            "NOTES.DAT     not a catch log: 77 bytes is no whole number of 410-byte records\n" +
                std::string(device ? "NUL.DAT       a device\n" : "") +
                "ONLYNEW.DAT   new layout, no backup to compare with\n"
                "PIPE.DAT      a FIFO\n"
                "SHORT91.DAT   not a catch log: 1,223 bytes is no whole number of 410-byte records\n"
                "TROUT89.DAT   old layout: not converted yet\n"
                "verylongname.Dat  not a DOS name: rename it to an 8.3 name to convert it\n" +
                (device ? "19" : "18") + " logs: 4 converted or used since, " + (device ? "15" : "14") +
                " still to convert or to look at; 4 other .DAT files are not catch logs\n");
  EXPECT_EQ(report.status, 10);
  EXPECT_EQ(report.message, "");
  EXPECT_EQ(test::everyEntry(root.path), before);
}

// The status is 0 only when every log is converted or used since: a
// new-layout log without a backup counts as converted, and a file that is
// no catch log changes nothing.
TEST(StatusReport, IsZeroOnlyWhenEveryLogIsConvertedOrUsedSince) {
  using Files = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;
  std::vector<std::uint8_t> old = test::oldFile(2);
  std::vector<std::uint8_t> used = test::convertedFile(old), partial = test::convertedFile(old);
  // One record more than the two converted, so used reads as used since beside a backup, and as
  // plain new layout without one.
  used.insert(used.end(), partial.begin(), partial.begin() + 564);
  // Cut to one record of two, the partial conversion.
  partial.resize(564);
  // A finished pair that most cases start from, so that what they add decides the result.
  const Files converted = {{"ONE.OLD", old}, {"ONE.DAT", test::convertedFile(old)}};
  struct Case {
    const char* what;
    Files files;
    std::string summary;
    int status;
  } cases[] = {
      {"no logs", {}, "0 logs: 0 converted or used since, 0 still to convert or to look at", 0},
      {"converted and used since", {converted[0], converted[1], {"TWO.OLD", old}, {"TWO.DAT", used}},
       "2 logs: 2 converted or used since, 0 still to convert or to look at", 0},
      {"one partial", {converted[0], converted[1], {"TWO.OLD", old}, {"TWO.DAT", partial}},
       "2 logs: 1 converted or used since, 1 still to convert or to look at", 10},
      {"a new-layout log without a backup", {converted[0], converted[1], {"NEW.DAT", used}},
       "2 logs: 2 converted or used since, 0 still to convert or to look at", 0},
      {"files that are no catch logs", {converted[0], converted[1], {"A.DAT", {'x'}}, {"b c.dat", {'x'}}},
       "1 log: 1 converted or used since, 0 still to convert or to look at; 2 other .DAT files are not catch logs",
       0},
      {"only a file that is no catch log", {{"A.DAT", {'x'}}},
       "0 logs: 0 converted or used since, 0 still to convert or to look at; 1 other .DAT file is not a catch log",
       0},
      {"a log whose name is not a DOS name", {converted[0], converted[1], {"two logs.dat", old}},
       "2 logs: 1 converted or used since, 1 still to convert or to look at", 10},
  };
  for (const Case& c : cases) {
    test::TempDir folder;
    for (const auto& [name, bytes] : c.files) test::writeBytes(folder.file(name), bytes);
    test::Report report = status(folder.path, folder.path);
    EXPECT_EQ(report.status, c.status) << c.what;
    // Takes the last line. The search starts before the final newline, so it finds the one that
    // ends the line above. A report of one line has none there: rfind gives npos, and adding 1
    // wraps to 0, the start of the text.
    EXPECT_EQ(report.text.substr(report.text.rfind('\n', report.text.size() - 2) + 1), c.summary + "\n")
        << c.what << ": " << report.text;
  }
}

// The effective user for the life of the object: with root, one that the
// permission bits hold back (nobody); a user is held back as it is.
struct HeldBackByPermissions {
  // Only root tries to switch, and changed stays false if the switch fails, so the destructor
  // undoes just what was done. The real user is still root, which is why seteuid(0) can work
  // afterwards.
  bool changed = ::geteuid() == 0 && ::seteuid(65534) == 0;
  ~HeldBackByPermissions() {
    if (changed) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }
};

// A file it may not open is a line of its own with the reason, and the
// report goes on; --restore still stops on it.
TEST(StatusReport, AFileItCannotReadIsALineOfItsOwn) {
  namespace fs = std::filesystem;
  test::TempDir root;
  std::string folder = root.file("qf"), newFolder = root.file("qf-new");
  fs::create_directory(folder);
  fs::create_directory(newFolder);
  // The user switched to must be able to list and enter all three folders, whatever mode they were
  // created with; only the files below are shut.
  for (const std::string& f : {root.path, folder, newFolder}) fs::permissions(f, fs::perms(0755));
  std::vector<std::uint8_t> old = test::oldFile(2);
  test::writeBytes(folder + "/LOCKED.DAT", old);
  test::writeBytes(folder + "/locked log.dat", old);
  test::writeBytes(folder + "/CATCH91.OLD", old);  // the backup it may not read
  test::writeBytes(folder + "/BASS90.OLD", old);
  test::writeBytes(newFolder + "/BASS90.DAT", test::convertedFile(old));  // the new file
  // Readable, and last in name order, so its line shows that the report went on past the four
  // failures.
  test::writeBytes(folder + "/TROUT89.DAT", old);
  for (const char* shut : {"/LOCKED.DAT", "/locked log.dat", "/CATCH91.OLD"})
    fs::permissions(folder + shut, fs::perms::none);
  fs::permissions(newFolder + "/BASS90.DAT", fs::perms::none);
  const auto before = test::everyEntry(root.path);
  // Declared outside the block so that they outlast the switched user. The checks, the second
  // snapshot and the removal of the folder then run as the user who made the files.
  test::Report report, restore;
  {
    HeldBackByPermissions user;
    if (::access(folder.c_str(), R_OK | X_OK) != 0) GTEST_SKIP() << "the temporary folder is shut to other users";
    report = status(folder, newFolder);
    restore = test::runReport([&](ReportOut& out) { return restoreBackup("CATCH91", folder, newFolder, out); });
  }
  EXPECT_EQ(report.text,
            "BASS90.DAT    new file cannot be read: Permission denied\n"
            "CATCH91.DAT   CATCH91.OLD cannot be read: Permission denied\n"
            "locked log.dat  cannot be read: Permission denied\n"
            "LOCKED.DAT    cannot be read: Permission denied\n"
            "TROUT89.DAT   old layout: not converted yet\n"
            "5 logs: 0 converted or used since, 5 still to convert or to look at\n");
  EXPECT_EQ(report.status, 10);
  EXPECT_EQ(report.message, "");
  EXPECT_EQ(restore.status, 5);
  EXPECT_EQ(restore.message, "Runtime error 005 at open CATCH91.OLD.");
  EXPECT_EQ(restore.hostDetail, "qfconvert: " + folder + "/CATCH91.OLD: Permission denied");
  EXPECT_EQ(test::everyEntry(root.path), before);
}

// A new file of 10 GB, most of it a hole, is judged on the conversion's
// length of it: the records past it are only counted, never read.
TEST(StatusReport, ANewFileLongerThanTheConversionIsReadNoFurtherThanItsLength) {
  const std::vector<std::uint8_t> old = test::oldFile(3), full = test::convertedFile(old);
  // 10,000,000,000 / 564 rounds down to 17,730,496 whole records, so the length stays a multiple
  // of 564. The count needs no more than 32 bits, but the byte length does.
  const std::int64_t added = 10'000'000'000 / 564;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> start;
    // A hole reads as zeros. After the full conversion it is simply more records, but with nothing
    // written at the start record 0 already differs. The file is longer than the conversion, and
    // is not taken for a partial one.
    std::string line;
  } cases[] = {
      {"the conversion, then a hole of whole records", full,
       "used since: 3 records converted, " + std::to_string(added) + " added"},
      {"a hole of whole records", {}, "differs from CATCH91.OLD at record 0"},
  };
  for (const Case& c : cases) {
    test::TempDir folder;
    test::writeBytes(folder.file("CATCH91.OLD"), old);
    // The length is the conversion's 1692 bytes plus the added records. A returned text is the
    // reason no sparse file could be made, and the test is then skipped rather than writing 10 GB
    // for real.
    std::string unsparse = test::makeSparse(folder.file("CATCH91.DAT"), c.start, 1692 + added * 564);
    if (!unsparse.empty()) GTEST_SKIP() << unsparse;
    // Started after the file is made, so only the report is timed.
    auto start = std::chrono::steady_clock::now();
    test::Report report = status(folder.path, folder.path);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(report.text.substr(0, report.text.find('\n')), "CATCH91.DAT   " + c.line) << c.what;
    // A second on an idle machine, five on a loaded one; the whole file
    // takes some 15 s to read.
    EXPECT_LT(took, std::chrono::seconds(5)) << c.what;
  }
}

TEST(StatusReport, AFolderThatCannotBeReadStopsNamingIt) {
  test::TempDir root;
  test::writeBytes(root.file("plain"), {});
  // Its mode becomes write and search without read, so the folder can be entered but not listed.
  std::filesystem::create_directory(root.file("shut"));
  ::chmod(root.file("shut").c_str(), 0300);
  struct Case {
    // The path the error must name: in the second case it is the new files' folder, since either
    // folder can stop the report.
    std::string folder, newFolder, shown;
    int status;
    std::string reason;
  };
  std::vector<Case> cases = {
      {root.file("missing"), root.path, root.file("missing"), 3, "No such file or directory"},
      {root.path, root.file("missing"), root.file("missing"), 3, "No such file or directory"},
      {root.file("plain"), root.path, root.file("plain"), 3, "Not a directory"},
  };
  // Root may list the folder despite its mode, so this case would not fail for root and is added
  // for other users only.
  if (::geteuid() != 0)
    cases.push_back({root.file("shut"), root.path, root.file("shut"), 5, "Permission denied"});
  for (const Case& c : cases) {
    test::Report report = status(c.folder, c.newFolder);
    EXPECT_EQ(report.status, c.status) << c.folder;
    // The error number is shown with three digits; the two zeros put in front suit the
    // single-digit statuses here, 3 giving 003. A missing folder and a plain file share 003, and
    // only the host detail tells them apart.
    EXPECT_EQ(report.message, "Runtime error 00" + std::to_string(c.status) + " at open " + c.shown + ".");
    EXPECT_EQ(report.hostDetail, "qfconvert: " + c.shown + ": " + c.reason);
    EXPECT_EQ(report.text, "") << "no line before the stop";
  }
}

}  // namespace
}  // namespace qf
