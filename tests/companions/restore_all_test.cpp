// --restore --all: every log of a folder put back after a stopped batch,
// a folder of logs in every state, a dry run, a stop between two logs and
// in one log's restore, a log whose restore fails, in one folder and two.
#include "companions/restore_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "records/catch_record.h"
#include "support/companion_report.h"
#include "support/pasted_command.h"
#include "support/started_program.h"
#include "support/syscall_trace.h"
#include "support/test_files.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct RestoreAllTest : ::testing::Test {
  test::TempDir root, scratch;
  std::string folder = root.file("qf"), newFolder = root.file("qf-new");
  std::vector<std::uint8_t> small = test::oldFile(3), large = test::oldFile(5);

  void SetUp() override { fresh(); }
  void fresh() {
    for (const std::string& d : {folder, newFolder}) {
      fs::remove_all(d);
      fs::create_directory(d);
    }
  }
  // The folders as the command's arguments give them.
  std::string folders(bool apart) const { return apart ? folder + " " + newFolder : folder; }
  // The logs A1.DAT to An.DAT of old, converted into where.
  void convertedLogs(int n, const std::vector<std::uint8_t>& old, const std::string& where) {
    for (int i = 1; i <= n; ++i) {
      std::string base = "A" + std::to_string(i);
      test::writeBytes(folder + "/" + base + ".OLD", old);
      test::writeBytes(where + "/" + base + ".DAT", test::convertedFile(old));
    }
  }
  // A log of each state a restore puts back or leaves for what it holds:
  // BASS90 converted, PIKE88 partial (1 of 5 records), TROUT89 without a
  // new file, PERCH87 used since.
  void mixedLogs(bool apart) {
    const std::string& newFiles = apart ? newFolder : folder;
    const std::vector<std::uint8_t> converted = test::convertedFile(large);
    test::writeBytes(folder + "/BASS90.OLD", small);
    test::writeBytes(newFiles + "/BASS90.DAT", test::convertedFile(small));
    test::writeBytes(folder + "/PIKE88.OLD", large);
    test::writeBytes(newFiles + "/PIKE88.DAT", test::prefix(converted, kNewRecordSize));
    test::writeBytes(folder + "/TROUT89.OLD", small);
    test::writeBytes(folder + "/PERCH87.OLD", large);
    test::writeBytes(newFiles + "/PERCH87.DAT", test::joined(converted, test::prefix(converted, kNewRecordSize)));
  }
  test::Report restoreAll(bool apart, bool dryRun) {
    return test::runReport(
        [&](ReportOut& out) { return qf::restoreAll(folder, apart ? newFolder : folder, dryRun, out); });
  }
};

// A batch --convert stopped part-way (the third log at its first block)
// leaves two logs converted, one partial and two not reached: every one is
// put back byte for byte, under its own name, and no new file is left.
TEST_F(RestoreAllTest, PutsEveryLogOfAStoppedBatchBackByteForByte) {
  if (!test::haveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::uint8_t> big = test::oldFile(400);  // two read-ahead blocks
  for (bool apart : {false, true}) {
    const char* what = apart ? "two folders" : "one folder";
    fresh();
    for (const char* base : {"A1", "A2", "A3", "A4", "A5"}) test::writeBytes(folder + "/" + base + ".DAT", big);
    const auto before = test::everyEntry(root.path);
    test::Ran stopped = test::runInShell(scratch.path, "--convert " + folders(apart),
                                         "strace -f -o /dev/null -e trace=pwrite64 "
                                         "-e inject=pwrite64:signal=SIGTERM:when=5");
    ASSERT_EQ(stopped.status, 255) << what << stopped.err;
    ASSERT_TRUE(test::exists(folder + "/A3.OLD")) << what << stopped.err;

    test::Ran ran = test::runInShell(scratch.path, "--restore --all " + folders(apart));
    EXPECT_EQ(ran.status, 10) << what << ": the logs are to convert again\n" << ran.out << ran.err;
    EXPECT_EQ(test::everyEntry(root.path), before) << what;
    std::string newFiles = apart ? newFolder : folder;
    EXPECT_TRUE(has(ran.out, "Restored " + folder + "/A1.DAT from A1.OLD; removed " + newFiles +
                                 "/A1.DAT (converted: 400 of 400 records).\n"
                                 "Restored " + folder + "/A2.DAT from A2.OLD; removed " + newFiles +
                                 "/A2.DAT (converted: 400 of 400 records).\n"
                                 "Restored " + folder + "/A3.DAT from A3.OLD; removed " + newFiles +
                                 "/A3.DAT (partial: 319 of 400 records).\n\n"))
        << what << "\n" << ran.out;
    EXPECT_TRUE(has(ran.out, "5 logs: 0 converted or used since, 5 still to convert or to look at\n")) << ran.out;
    EXPECT_EQ(ran.err, "") << what;
  }
}

// Converted, partial and not converted logs are put back, a line each;
// used since, differs, converting now and a name two host files share are
// left as they are, listed first with why; a log without a backup is not
// touched. The report of --status ends the run, with its status.
TEST_F(RestoreAllTest, RestoresWhatOneRestoreWouldAndListsTheRestWithWhy) {
  for (bool apart : {false, true}) {
    const char* what = apart ? "two folders" : "one folder";
    fresh();
    const std::string& newFiles = apart ? newFolder : folder;
    mixedLogs(apart);
    test::writeBytes(folder + "/CARP86.OLD", large);
    test::writeBytes(newFiles + "/CARP86.DAT", std::vector<std::uint8_t>(kNewRecordSize, 'x'));
    test::writeBytes(folder + "/ZANDER.OLD", small);
    test::writeBytes(folder + "/eel.old", small);
    test::writeBytes(folder + "/EEL.OLD", small);
    test::writeBytes(folder + "/CATCH91.DAT", large);
    int held = ::open((folder + "/ZANDER.OLD").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // a run converting it now
    auto kept = [&] {
      std::map<std::string, std::string> left;
      for (const auto& [path, bytes] : test::everyEntry(root.path))
        if (!has(path, "BASS90") && !has(path, "PIKE88") && !has(path, "TROUT89")) left[path] = bytes;
      return left;
    };
    const auto before = kept();
    test::Report report = restoreAll(apart, false);
    ::close(held);
    EXPECT_EQ(report.status, 10) << what << report.message << report.hostDetail;
    EXPECT_EQ(kept(), before) << what;
    for (const auto& [base, old] : {std::pair<std::string, std::vector<std::uint8_t>>{"BASS90", small},
                                    {"PIKE88", large},
                                    {"TROUT89", small}}) {
      EXPECT_EQ(test::readBytes(folder + "/" + base + ".DAT"), old) << what << " " << base;
      EXPECT_FALSE(test::exists(folder + "/" + base + ".OLD")) << what << " " << base;
      EXPECT_FALSE(apart && test::exists(newFolder + "/" + base + ".DAT")) << what << " " << base;
    }
    EXPECT_EQ(report.text.substr(0, report.text.find("\n\n") + 2),
              "CARP86.DAT    differs from CARP86.OLD at record 0  (left as it is; --restore refuses it: move the "
              "new file or CARP86.OLD aside, then look at both)\n"
              "EEL.DAT       two host files for this name  (left as it is; rename one of the two host files)\n"
              "PERCH87.DAT   used since: 5 records converted, 1 added  (left as it is; --restore refuses it: the "
              "records added since would be lost)\n"
              "ZANDER.DAT    converting now  (left as it is; let the other run finish, then ask again)\n"
              "Restored " + folder + "/BASS90.DAT from BASS90.OLD; removed " + newFiles +
                  "/BASS90.DAT (converted: 3 of 3 records).\n"
                  "Restored " + folder + "/PIKE88.DAT from PIKE88.OLD; removed " + newFiles +
                  "/PIKE88.DAT (partial: 1 of 5 records).\n"
                  "Restored " + folder + "/TROUT89.DAT from TROUT89.OLD (there was no new file).\n\n")
        << what;
    EXPECT_TRUE(has(report.text, "BASS90.DAT    old layout: not converted yet\n")) << what << report.text;
    EXPECT_TRUE(has(report.text, "PERCH87.DAT   used since: 5 records converted, 1 added\n")) << what;
    EXPECT_TRUE(has(report.text, "\n8 logs: 1 converted or used since, 7 still to convert or to look at\n"))
        << what << report.text;
    EXPECT_EQ(report.errors, "") << what;
  }
}

// A dry run lists what it would restore, and what it would leave with why,
// and touches nothing.
TEST_F(RestoreAllTest, ADryRunListsWhatItWouldRestoreAndTouchesNothing) {
  for (bool apart : {false, true}) {
    const char* what = apart ? "two folders" : "one folder";
    fresh();
    const std::string& newFiles = apart ? newFolder : folder;
    mixedLogs(apart);
    const auto before = test::everyEntry(root.path);
    test::Report report = restoreAll(apart, true);
    EXPECT_EQ(report.status, 0) << what;
    EXPECT_EQ(test::everyEntry(root.path), before) << what;
    EXPECT_EQ(report.text,
              "BASS90.DAT    converted: 3 of 3 records  (would restore BASS90.OLD; would remove " + newFiles +
                  "/BASS90.DAT)\n"
                  "PERCH87.DAT   used since: 5 records converted, 1 added  (left as it is; --restore refuses it: "
                  "the records added since would be lost)\n"
                  "PIKE88.DAT    partial: 1 of 5 records  (would restore PIKE88.OLD; would remove " + newFiles +
                  "/PIKE88.DAT)\n"
                  "TROUT89.DAT   not converted: no new file  (would restore TROUT89.OLD)\n"
                  "3 logs to restore\n")
        << what;
  }
}

// A stop while the logs are judged restores none; one between two logs
// restores no further one; one during a log's removal lets its rename be
// made, as --restore NAME does. Standard error says how many were
// restored, names those not reached and the command that goes on; no
// report follows.
TEST_F(RestoreAllTest, AStopRestoresNoFurtherLogAndSaysWhatItLeft) {
  if (!test::haveStrace()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* what;
    const char* inject;
    int restored;
  } cases[] = {
      {"while the logs are judged", "flock:signal=SIGTERM:when=1", -1},
      {"between two logs", "renameat2:signal=SIGTERM:when=2", 2},
      {"during a log's removal", "unlinkat:signal=SIGTERM:when=3", 3},
  };
  for (const Case& c : cases) {
    fresh();
    convertedLogs(5, small, newFolder);
    std::string call = std::string(c.inject).substr(0, std::string(c.inject).find(':'));
    test::Ran ran = test::runInShell(scratch.path, "--restore --all " + folders(true),
                                     "strace -o /dev/null -e trace=" + call + " -e inject=" + c.inject);
    EXPECT_EQ(ran.status, 255) << c.what << ran.err;
    std::string notReached;
    for (int i = 1; i <= 5; ++i) {
      std::string base = "A" + std::to_string(i);
      bool restored = i <= c.restored;
      EXPECT_EQ(test::exists(folder + "/" + base + ".DAT"), restored) << c.what << " " << base;
      EXPECT_EQ(test::exists(folder + "/" + base + ".OLD"), !restored) << c.what << " " << base;
      EXPECT_EQ(test::exists(newFolder + "/" + base + ".DAT"), !restored) << c.what << " " << base;
      EXPECT_EQ(has(ran.out, "Restored " + folder + "/" + base + ".DAT"), restored) << c.what << " " << base;
      if (!restored) notReached += (notReached.empty() ? "" : ", ") + base + ".DAT";
    }
    std::string goesOn = "qfconvert: qfconvert --restore --all " + folder + " " + newFolder + " goes on.\n";
    EXPECT_EQ(ran.err, c.restored < 0 ? "qfconvert: stopped before any log was restored; nothing was changed.\n" + goesOn
                                      : "qfconvert: this run restored " + std::to_string(c.restored) +
                                            " of 5 logs.\nqfconvert: not reached: " + notReached + ".\n" + goesOn)
        << c.what;
    EXPECT_FALSE(has(ran.out, "logs:")) << c.what << ": no report after a stop";
  }
}

// A stop during the report, here in its write, after every log is put
// back: the status is 255 and standard error says what the run restored
// and the --status command that tells how the logs stand, which pasted
// into dash tells them.
TEST_F(RestoreAllTest, AStopDuringTheReportSaysWhatTheRunRestoredAndTheCommandThatTells) {
  if (!test::haveStrace()) GTEST_SKIP() << "strace is not installed";
  if (test::shellPath("dash").empty()) GTEST_SKIP() << "dash is not installed: this check did not run";
  test::TempDir top;
  const std::string f = top.file("it's\nlogs"), n = top.file("new\n'");
  fs::create_directory(f);
  fs::create_directory(n);
  for (const char* base : {"A1", "A2"}) {
    test::writeBytes(f + "/" + base + ".OLD", small);
    test::writeBytes(n + "/" + base + ".DAT", test::convertedFile(small));
  }
  test::Ran ran = test::runIn(top.path, "C.UTF-8",
                              {"strace", "-o", "/dev/null", "-e", "trace=write", "-e",
                               "inject=write:signal=SIGTERM:when=1", "qfconvert", "--restore", "--all", f, n});
  EXPECT_EQ(ran.status, 255) << ran.err;
  for (const char* base : {"A1", "A2"}) EXPECT_EQ(test::readBytes(f + "/" + base + ".DAT"), small) << base;
  test::Ran told = test::pasteTheLine(ran.err, "qfconvert: this run restored 2 of 2 logs; stopped during the report: ",
                                      " tells how they stand.\n", top.path);
  EXPECT_EQ(told.status, 10) << told.err;  // logs to convert again
  EXPECT_TRUE(has(told.out, "A1.DAT        old layout: not converted yet\n")) << told.out;
}

// A log whose restore fails is named with its stop and host line, what was
// done before the failure is said, the next log is restored, and the
// status is not 0 even where the report's would be.
TEST_F(RestoreAllTest, ALogWhoseRestoreFailsIsToldAndTheRunGoesOn) {
  if (!test::haveStrace()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* what;
    const char* inject;
    const char* failed;
    std::string said, told;
  } cases[] = {
      {"its rename", "renameat2:error=EACCES:when=2", "A2",
       "Only removed " + newFolder + "/A2.DAT (converted: 3 of 3 records); A2.OLD stays as it is.\n",
       "qfconvert: A2.DAT not restored: Runtime error 005 at rename\nqfconvert: " + folder +
           "/A2.OLD: Permission denied\n"},
      {"its new file's removal", "unlinkat:error=EROFS:when=1", "A1", "",
       "qfconvert: A1.DAT not restored: Runtime error 150 at remove\nqfconvert: " + newFolder +
           "/A1.DAT: Read-only file system\n"},
  };
  for (const Case& c : cases) {
    fresh();
    convertedLogs(3, small, newFolder);
    std::string call = std::string(c.inject).substr(0, std::string(c.inject).find(':'));
    test::Ran ran = test::runInShell(scratch.path, "--restore --all " + folders(true),
                                     "strace -o /dev/null -e trace=" + call + " -e inject=" + c.inject);
    EXPECT_EQ(ran.status, 10) << c.what << ran.out << ran.err;
    EXPECT_EQ(ran.err, c.told) << c.what;
    EXPECT_TRUE(has(ran.out, c.said)) << c.what << "\n" << ran.out;
    for (const char* base : {"A1", "A2", "A3"}) {
      bool failed = std::string(base) == c.failed;
      EXPECT_EQ(test::exists(folder + "/" + std::string(base) + ".OLD"), failed) << c.what << " " << base;
      EXPECT_EQ(has(ran.out, "Restored " + folder + "/" + base + ".DAT"), !failed) << c.what << " " << base;
    }
    EXPECT_EQ(test::readBytes(folder + "/A3.DAT"), small) << c.what << ": the run went on";
  }
}

// Each folder is listed as often for 40 logs as for 2: once to judge them
// all, once for the names the renames look at (kept while the folder
// changes only by the run's own hand), and once for the report.
TEST_F(RestoreAllTest, ListsEachFolderOnceWhateverTheNumberOfLogs) {
  if (!test::haveStrace()) GTEST_SKIP() << "strace is not installed";
  auto listings = [&](int logs) {
    fresh();
    convertedLogs(logs, small, newFolder);
    std::string trace = scratch.file("trace");
    test::Ran ran = test::runInShell(scratch.path, "--restore --all " + folders(true),
                                     "strace -o " + trace + " -y -e trace=getdents64");
    EXPECT_EQ(ran.status, 10) << ran.err;
    std::map<std::string, int> calls;
    for (const test::TracedCall& call : test::readTrace(trace))
      if (call.ret > 0) ++calls[call.fdPath];
    return calls;
  };
  std::map<std::string, int> two = listings(2), forty = listings(40);
  EXPECT_EQ(forty, two);
  EXPECT_LE(forty[folder], 3);
  EXPECT_LE(forty[newFolder], 3);
}

}  // namespace
}  // namespace qf
