/*
 * Runs the status report over folders of prepared logs and compares its text, exit status and stop
 * messages. A log is a backup or an old-layout .DAT file, and its new file is looked for in a
 * second folder, which may be the same one. The report gives a line for each log and a closing
 * count; the status is 0 when nothing is outstanding and 10 otherwise. A folder that cannot be
 * read ends it with an error before any line is printed.
 */
#include "interaction/status_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "records/catch_record.h"
#include "test_support.h"

namespace qf {
namespace {

// runReport hands reportStatus the output to write to and returns what it wrote along with the
// status and messages, so the tests need not capture standard output.
test::Report status(const std::string& folder, const std::string& newFolder) {
  return test::runReport([&](ReportOut& out) { return reportStatus(folder, newFolder, out); });
}

// The logs are the backups and the old-layout .DAT files without one, in
// name order; nothing else is listed.
TEST(StatusReport, ListsTheLogsInNameOrderAndNothingElse) {
  test::TempDir folder, newFolder;
  std::vector<std::uint8_t> old = test::oldFile(3);
  test::writeBytes(folder.file("CATCH91.OLD"), old);
  // The new file is in lower case and in the other folder, and must still be paired with
  // CATCH91.OLD.
  test::writeBytes(newFolder.file("catch91.dat"), test::convertedFile(old));
  test::writeBytes(folder.file("bass90.old"), test::oldFile(2));
  // '!' is 33 and '.' is 46, so the order holds for whole file names. Sorting the names without
  // their extension would put A first.
  test::writeBytes(folder.file("A!.OLD"), test::oldFile(1));  // "A!.DAT" comes before "A.DAT"
  test::writeBytes(folder.file("A.DAT"), test::oldFile(1));
  test::writeBytes(folder.file("TROUT89.DAT"), test::oldFile(2));
  test::writeBytes(folder.file("EMPTY.DAT"), {});
  test::writeBytes(folder.file("HELD.DAT"), test::oldFile(1));
  test::writeBytes(folder.file("NEWLOG.DAT"), test::convertedFile(test::oldFile(2)));  // no backup: not a log
  test::writeBytes(folder.file("NOTES.DAT"), std::vector<std::uint8_t>(77, 'x'));
  test::writeBytes(folder.file("README.TXT"), test::oldFile(1));
  test::writeBytes(folder.file("fishing log.dat"), test::oldFile(1));  // not a DOS name
  // A folder and a dangling link, both with a backup's extension, must be passed over without
  // stopping the report.
  std::filesystem::create_directory(folder.file("DIR.OLD"));
  ASSERT_EQ(::symlink("nowhere", folder.file("GONE.OLD").c_str()), 0);
  int held = ::open(folder.file("HELD.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  // flock locks belong to the open file, not to the process, so this lock also shuts out the
  // report's own open of HELD.DAT. It must stay held until the report is done.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // a run checking it now

  test::Report report = status(folder.path, newFolder.path);
  ::close(held);
  EXPECT_EQ(report.text,
            "A!.DAT        not converted: no new file\n"
            "A.DAT         old layout: not converted yet\n"
            "BASS90.DAT    not converted: no new file\n"
            "CATCH91.DAT   converted: 3 of 3 records\n"
            "EMPTY.DAT     old layout: not converted yet\n"
            "HELD.DAT      converting now\n"
            "TROUT89.DAT   old layout: not converted yet\n"
            "7 logs: 1 converted or used since, 6 still to convert or to look at\n");
  // Six of the seven logs still need work, and one would be enough for 10.
  EXPECT_EQ(report.status, 10);
  EXPECT_EQ(report.message, "");
}

TEST(StatusReport, IsZeroOnlyWhenEveryLogIsConvertedOrUsedSince) {
  std::vector<std::uint8_t> old = test::oldFile(2);
  std::vector<std::uint8_t> used = test::convertedFile(old), partial = test::convertedFile(old);
  // Two records and one more make a file used since, 3 x 564 = 1692 bytes. Cutting partial to 564
  // below leaves one record of two.
  used.insert(used.end(), partial.begin(), partial.begin() + 564);
  partial.resize(564);
  struct Case {
    const char* what;
    std::vector<std::vector<std::uint8_t>> newFiles;  // of ONE, TWO, ...
    std::string summary;
    int status;
  } cases[] = {
      {"no logs", {}, "0 logs: 0 converted or used since, 0 still to convert or to look at", 0},
      {"converted and used since", {test::convertedFile(old), used},
       "2 logs: 2 converted or used since, 0 still to convert or to look at", 0},
      {"one partial", {test::convertedFile(old), partial},
       "2 logs: 1 converted or used since, 1 still to convert or to look at", 10},
  };
  const char* names[] = {"ONE", "TWO"};
  for (const Case& c : cases) {
    test::TempDir folder;
    for (std::size_t i = 0; i < c.newFiles.size(); ++i) {
      test::writeBytes(folder.file(std::string(names[i]) + ".OLD"), old);
      test::writeBytes(folder.file(std::string(names[i]) + ".DAT"), c.newFiles[i]);
    }
    test::Report report = status(folder.path, folder.path);
    EXPECT_EQ(report.status, c.status) << c.what;
    // The search starts before the final newline and finds the one that precedes the last line.
    // With no logs there is no such newline: npos + 1 wraps to 0 and the whole text is taken.
    EXPECT_EQ(report.text.substr(report.text.rfind('\n', report.text.size() - 2) + 1), c.summary + "\n")
        << c.what << ": " << report.text;
  }
}

// A new file of 10 GB, most of it a hole, is judged on the conversion's
// length of it: the records past it are only counted, never read.
TEST(StatusReport, ANewFileLongerThanTheConversionIsReadNoFurtherThanItsLength) {
  const std::vector<std::uint8_t> old = test::oldFile(3), full = test::convertedFile(old);
  // Rounded down to whole records: 17,730,496 of them, just under 10 GB. A length with a broken
  // record at the end would be a different case.
  const std::int64_t added = 10'000'000'000 / 564;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> start;
    std::string line;
  } cases[] = {
      {"the conversion, then a hole of whole records", full,
       "used since: 3 records converted, " + std::to_string(added) + " added"},
      {"a hole of whole records", {}, "differs from CATCH91.OLD at record 0"},
  };
  for (const Case& c : cases) {
    test::TempDir folder;
    test::writeBytes(folder.file("CATCH91.OLD"), old);
    // makeSparse returns a reason when it could not leave a hole, and the test is then skipped
    // rather than filling the disk.
    std::string unsparse = test::makeSparse(folder.file("CATCH91.DAT"), c.start, 1692 + added * 564);
    if (!unsparse.empty()) GTEST_SKIP() << unsparse;
    auto start = std::chrono::steady_clock::now();
    test::Report report = status(folder.path, folder.path);
    auto took = std::chrono::steady_clock::now() - start;
    // A hole reads as zeros. After the full conversion it counts as added records; from the start
    // of the file it already differs at record 0.
    EXPECT_EQ(report.text.substr(0, report.text.find('\n')), "CATCH91.DAT   " + c.line) << c.what;
    // A second on an idle machine, five on a loaded one; the whole file
    // takes some 15 s to read.
    EXPECT_LT(took, std::chrono::seconds(5)) << c.what;
  }
}

TEST(StatusReport, AFolderThatCannotBeReadStopsNamingIt) {
  test::TempDir root;
  test::writeBytes(root.file("plain"), {});
  std::filesystem::create_directory(root.file("shut"));
  ::chmod(root.file("shut").c_str(), 0300);
  struct Case {
    // shown is the folder the message has to name, which is the second one when that is the one
    // missing.
    std::string folder, newFolder, shown;
    int status;
    std::string reason;
  };
  std::vector<Case> cases = {
      {root.file("missing"), root.path, root.file("missing"), 3, "No such file or directory"},
      {root.path, root.file("missing"), root.file("missing"), 3, "No such file or directory"},
      {root.file("plain"), root.path, root.file("plain"), 3, "Not a directory"},
  };
  // Mode 0300 lets the owner enter and write but not list. Root is not bound by it, so the case is
  // left out there.
  if (::geteuid() != 0)
    cases.push_back({root.file("shut"), root.path, root.file("shut"), 5, "Permission denied"});
  for (const Case& c : cases) {
    test::Report report = status(c.folder, c.newFolder);
    EXPECT_EQ(report.status, c.status) << c.folder;
    EXPECT_EQ(report.message, "Runtime error 00" + std::to_string(c.status) + " at open " + c.shown + ".");
    EXPECT_EQ(report.hostDetail, "qfconvert: " + c.shown + ": " + c.reason);
    EXPECT_EQ(report.text, "") << "no line before the stop";
  }
}

}  // namespace
}  // namespace qf
