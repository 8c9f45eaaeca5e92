// --convert as the program runs it: a folder of logs in every state, in one
// folder and two, a stop part-way, a log whose destination refuses it, and
// a destination that fails for every log.
#include "companions/convert_all.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "records/catch_record.h"
#include "services/console/escaped_text.h"
#include "support/pasted_command.h"
#include "support/pty_session.h"
#include "support/started_program.h"
#include "support/syscall_trace.h"
#include "support/test_files.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

using test::Ran;

// Runs qfconvert --convert with arguments, after wrapper in a shell line.
Ran convert(const test::TempDir& scratch, const std::string& arguments, const std::string& wrapper = "") {
  return test::runInShell(scratch.path, "--convert " + arguments, wrapper);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct ConvertAllTest : ::testing::Test {
  test::TempDir root, scratch;
  std::string folder = root.file("qf"), newFolder = root.file("qf-new");
  std::vector<std::uint8_t> small = test::oldFile(3), large = test::oldFile(5);

  void SetUp() override {
    fs::create_directory(folder);
    fs::create_directory(newFolder);
  }
  // The log at folder/name converted: the backup the old bytes, the new
  // file in where their conversion.
  void expectConverted(const std::string& base, const std::vector<std::uint8_t>& old, const std::string& where) {
    EXPECT_FALSE(test::exists(folder + "/" + base + ".DAT") && where != folder) << base;
    EXPECT_EQ(test::readBytes(folder + "/" + base + ".OLD"), old) << base;
    EXPECT_EQ(test::readBytes(where + "/" + base + ".DAT"), test::convertedFile(old)) << base;
  }
};

// Every log not converted yet is converted, byte for byte; every other
// file keeps its name and bytes; the logs left are listed with what to do,
// and the report of --status ends the run with its status.
TEST_F(ConvertAllTest, ConvertsEveryLogNotConvertedYetAndTouchesNothingElse) {
  const std::vector<std::uint8_t> converted = test::convertedFile(large);
  std::vector<std::uint8_t> usedSince = converted;
  usedSince.insert(usedSince.end(), converted.begin(), converted.begin() + kNewRecordSize);
  for (bool apart : {false, true}) {
    for (const std::string& d : {folder, newFolder}) {
      fs::remove_all(d);
      fs::create_directory(d);
    }
    const std::string& newFiles = apart ? newFolder : folder;
    test::writeBytes(folder + "/BASS90.DAT", small);
    test::writeBytes(folder + "/catch91.dat", large);
    test::writeBytes(folder + "/PIKE88.OLD", large);
    test::writeBytes(newFiles + "/PIKE88.DAT", {converted.begin(), converted.begin() + kNewRecordSize});
    test::writeBytes(folder + "/PERCH87.OLD", large);
    test::writeBytes(newFiles + "/PERCH87.DAT", usedSince);
    test::writeBytes(folder + "/fishing log.dat", small);
    test::writeBytes(folder + "/NOTES.DAT", {'h', 'i', '\n'});
    auto untouched = [&] {
      std::map<std::string, std::string> kept;
      for (const auto& [path, bytes] : test::everyEntry(root.path))
        if (path.find("BASS90") == std::string::npos && path.find("CATCH91") == std::string::npos &&
            path.find("catch91") == std::string::npos)
          kept[path] = bytes;
      return kept;
    };
    const auto before = untouched();
    Ran ran = apart ? convert(scratch, folder + " " + newFolder) : convert(scratch, folder);
    const char* what = apart ? "two folders" : "one folder";
    EXPECT_EQ(ran.status, 10) << what << ": a partial log and a name that is no DOS name are left";
    expectConverted("BASS90", small, newFiles);
    expectConverted("CATCH91", large, newFiles);
    EXPECT_FALSE(test::exists(folder + "/catch91.dat")) << what;
    EXPECT_EQ(untouched(), before) << what;
    std::string restore = "qfconvert --restore PIKE88 " + folder + (apart ? " " + newFolder : "");
    EXPECT_TRUE(has(ran.out, "PIKE88.DAT    partial: 1 of 5 records  (left as it is; " + restore +
                                 " puts the log back; then convert it again)\n"))
        << what << "\n" << ran.out;
    EXPECT_TRUE(has(ran.out, "fishing log.dat  not a DOS name: rename it to an 8.3 name to convert it  (left as it is)\n"))
        << what << "\n" << ran.out;
    EXPECT_FALSE(has(ran.out, "PERCH87.DAT   used since: 5 records converted, 1 added  (left")) << what;
    // The report, as --status gives it, after the work.
    std::size_t report = ran.out.find("\n\n");
    ASSERT_NE(report, std::string::npos) << what << "\n" << ran.out;
    std::string tail = ran.out.substr(report + 2);
    EXPECT_TRUE(has(tail, "BASS90.DAT    converted: 3 of 3 records\n")) << what << "\n" << tail;
    EXPECT_TRUE(has(tail, "CATCH91.DAT   converted: 5 of 5 records\n")) << what << "\n" << tail;
    EXPECT_TRUE(has(tail, "PERCH87.DAT   used since: 5 records converted, 1 added\n")) << what;
    EXPECT_TRUE(has(tail, "5 logs: 3 converted or used since, 2 still to convert or to look at; "
                          "1 other .DAT file is not a catch log\n"))
        << what << "\n" << tail;
    EXPECT_EQ(ran.err, "") << what << ": standard error is no terminal, and nothing failed";

    // Again: nothing left to convert, nothing changed.
    const auto after = test::everyEntry(root.path);
    Ran again = apart ? convert(scratch, folder + " " + newFolder) : convert(scratch, folder);
    EXPECT_EQ(again.status, 10) << what;
    EXPECT_EQ(test::everyEntry(root.path), after) << what;
  }
}

TEST_F(ConvertAllTest, ADryRunListsWhatItWouldConvertAndTouchesNothing) {
  test::writeBytes(folder + "/BASS90.DAT", small);
  test::writeBytes(folder + "/CATCH91.DAT", large);
  const auto before = test::everyEntry(root.path);
  Ran ran = convert(scratch, "--dry-run " + folder + " " + newFolder);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out,
            "BASS90.DAT    would convert: 3 records\n"
            "CATCH91.DAT   would convert: 5 records\n"
            "2 logs to convert, 4,512 bytes of new files\n");
  EXPECT_EQ(test::everyEntry(root.path), before);
}

// A log whose destination holds what this run cannot make again is left
// with its name, told with its stop and host line; the others are converted.
TEST_F(ConvertAllTest, ALogTheDestinationRefusesIsToldAndTheRunGoesOn) {
  test::writeBytes(folder + "/BASS90.DAT", small);
  test::writeBytes(folder + "/CATCH91.DAT", large);
  test::writeBytes(folder + "/TROUT89.DAT", small);
  const std::vector<std::uint8_t> other(kNewRecordSize, 'x');
  test::writeBytes(newFolder + "/CATCH91.DAT", other);
  Ran ran = convert(scratch, folder + " " + newFolder);
  EXPECT_EQ(ran.status, 10);
  expectConverted("BASS90", small, newFolder);
  expectConverted("TROUT89", small, newFolder);
  EXPECT_EQ(test::readBytes(folder + "/CATCH91.DAT"), large);
  EXPECT_FALSE(test::exists(folder + "/CATCH91.OLD"));
  EXPECT_EQ(test::readBytes(newFolder + "/CATCH91.DAT"), other);
  EXPECT_EQ(ran.err, "qfconvert: CATCH91.DAT not converted: Runtime error 080 at create\n"
                     "qfconvert: " + newFolder + "/CATCH91.DAT: holds records this run cannot make again\n");
}

// A new file the file-size limit cuts short is that log's failure alone:
// it is left partial, named with the command that puts it back, and the
// run goes on with the next log.
TEST_F(ConvertAllTest, ANewFileTooLargeForTheSizeLimitFailsThatLogAlone) {
  test::writeBytes(folder + "/BASS90.DAT", small);
  test::writeBytes(folder + "/CATCH91.DAT", test::oldFile(1));
  Ran ran = convert(scratch, folder + " " + newFolder, "ulimit -f 2;");  // 1,024 bytes: one record
  EXPECT_EQ(ran.status, 10) << ran.out << ran.err;
  EXPECT_EQ(test::readBytes(folder + "/BASS90.OLD"), small);
  const std::vector<std::uint8_t> whole = test::convertedFile(small);
  EXPECT_EQ(test::readBytes(newFolder + "/BASS90.DAT"),
            std::vector<std::uint8_t>(whole.begin(), whole.begin() + kNewRecordSize));
  expectConverted("CATCH91", test::oldFile(1), newFolder);
  EXPECT_TRUE(has(ran.err, "qfconvert: BASS90.DAT not converted: Runtime error 101 at write\n")) << ran.err;
  EXPECT_TRUE(has(ran.err, "qfconvert: " + newFolder + "/BASS90.DAT: partial: 1 of 3 records\n")) << ran.err;
  EXPECT_TRUE(has(ran.err, "qfconvert: qfconvert --restore BASS90 " + folder + " " + newFolder +
                               " puts the log back; then convert it again.\n"))
      << ran.err;
  EXPECT_TRUE(has(ran.out, "BASS90.DAT    partial: 1 of 3 records\n")) << ran.out;
}

// A destination every log would fail at (no room) ends the run after the
// log it failed for; the logs not reached are named with the command that
// goes on.
TEST_F(ConvertAllTest, ADestinationThatFailsEndsTheRunAfterThatLog) {
  if (!test::haveStrace()) GTEST_SKIP() << "strace is not installed";
  test::writeBytes(folder + "/BASS90.DAT", small);
  test::writeBytes(folder + "/CATCH91.DAT", large);
  test::writeBytes(folder + "/TROUT89.DAT", small);
  Ran ran = convert(scratch, folder + " " + newFolder,
                    "strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=ENOSPC:when=2");
  EXPECT_EQ(ran.status, 101) << ran.out << ran.err;
  expectConverted("BASS90", small, newFolder);
  EXPECT_EQ(test::readBytes(folder + "/CATCH91.DAT"), large) << "put back before its first record";
  EXPECT_FALSE(test::exists(newFolder + "/CATCH91.DAT"));
  EXPECT_EQ(test::readBytes(folder + "/TROUT89.DAT"), small) << "no further log";
  EXPECT_TRUE(has(ran.err, "qfconvert: CATCH91.DAT not converted: Runtime error 101 at write\n")) << ran.err;
  EXPECT_TRUE(has(ran.err, "qfconvert: " + folder + "/CATCH91.DAT keeps its name; nothing was converted.\n"))
      << ran.err;
  EXPECT_TRUE(has(ran.err, "qfconvert: this run converted 1 log of 3.\nqfconvert: not reached: TROUT89.DAT.\n"
                           "qfconvert: qfconvert --convert " + folder + " " + newFolder + " goes on.\n"))
      << ran.err;
  EXPECT_TRUE(has(ran.out, "TROUT89.DAT   old layout: not converted yet\n")) << ran.out;
}

// A stop ends the log under way (here before its first record: put back)
// and starts no further one; the logs before it are whole.
TEST_F(ConvertAllTest, AStopEndsTheLogUnderWayAndConvertsNoFurtherLog) {
  if (!test::haveStrace()) GTEST_SKIP() << "strace is not installed";
  const char* bases[] = {"A1", "A2", "A3", "A4", "A5"};
  for (const char* base : bases) test::writeBytes(folder + "/" + base + ".DAT", small);
  // The third log's rename to its backup, and a SIGTERM with it.
  Ran ran = convert(scratch, folder + " " + newFolder,
                    "strace -f -o /dev/null -e trace=renameat2 -e inject=renameat2:signal=SIGTERM:when=3");
  EXPECT_EQ(ran.status, 255) << ran.out << ran.err;
  expectConverted("A1", small, newFolder);
  expectConverted("A2", small, newFolder);
  for (const char* base : {"A3", "A4", "A5"}) {
    EXPECT_EQ(test::readBytes(folder + "/" + base + ".DAT"), small) << base;
    EXPECT_FALSE(test::exists(folder + "/" + std::string(base) + ".OLD")) << base;
    EXPECT_FALSE(test::exists(newFolder + "/" + std::string(base) + ".DAT")) << base;
  }
  EXPECT_TRUE(has(ran.err, "qfconvert: " + folder + "/A3.DAT keeps its name; nothing was converted.\n")) << ran.err;
  EXPECT_FALSE(has(ran.out, "logs:")) << "no report after a stop";
}

// A log whose backup's name is taken or whose rename is refused, or whose
// new file alone is refused, is told with why on standard error (here not
// a terminal) and never as converted; the run goes on with the other logs
// and its status is not 0.
TEST_F(ConvertAllTest, ALogThatCannotBeConvertedIsToldWithWhyAndTheRunGoesOn) {
  struct Case {
    const char* what;
    bool asUser;  // a permission root does not meet
    std::function<void(const std::string& folder, const std::string& newFolder)> make;
    std::vector<std::string> says;
    bool othersConverted;
  };
  const std::string again = "qfconvert --convert " + folder + " " + newFolder + " again.\n";
  const Case cases[] = {
      {"a folder at the backup's name", false,
       [](const std::string& f, const std::string&) { fs::create_directory(f + "/CATCH91.OLD"); },
       {"qfconvert: CATCH91.DAT not converted: CATCH91.OLD already exists\n",
        "qfconvert: CATCH91.OLD already exists: move it aside (mv -n " + folder + "/CATCH91.OLD " + folder +
            "/CATCH91.OLD.keep), then run " + again},
       true},
      {"a dangling link at the backup's name in lower case", false,
       [](const std::string& f, const std::string&) { fs::create_symlink("nowhere", f + "/catch91.old"); },
       {"(mv -n " + folder + "/catch91.old " + folder + "/catch91.old.keep), then run " + again}, true},
      {"a read-only new file", true,
       [](const std::string&, const std::string& n) {
         test::writeBytes(n + "/CATCH91.DAT", {});
         fs::permissions(n + "/CATCH91.DAT", fs::perms::owner_read);
       },
       {"qfconvert: CATCH91.DAT not converted: Runtime error 005 at create\n",
        "qfconvert: " + newFolder + "/CATCH91.DAT: Permission denied\n"},
       true},
      {"a log folder the user cannot write", true,
       [](const std::string& f, const std::string&) {
         fs::permissions(f, fs::perms::owner_read | fs::perms::owner_exec);
       },
       {"qfconvert: CATCH91.DAT not converted: cannot rename it\n",
        "qfconvert: cannot rename CATCH91.DAT: Permission denied\n"},
       false},
  };
  for (const Case& c : cases) {
    if (c.asUser && ::geteuid() == 0) continue;  // root writes anything; run as a user too
    for (const std::string& d : {folder, newFolder}) {
      if (fs::exists(d)) fs::permissions(d, fs::perms::owner_all);
      fs::remove_all(d);
      fs::create_directory(d);
    }
    test::writeBytes(folder + "/BASS90.DAT", small);
    test::writeBytes(folder + "/CATCH91.DAT", large);
    test::writeBytes(folder + "/TROUT89.DAT", small);
    c.make(folder, newFolder);
    Ran ran = convert(scratch, folder + " " + newFolder);
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(ran.status, 10) << c.what << "\n" << ran.err;
    EXPECT_EQ(test::readBytes(folder + "/CATCH91.DAT"), large) << c.what;
    EXPECT_FALSE(has(ran.err, "CATCH91.DAT converted")) << c.what;
    for (const std::string& line : c.says) EXPECT_TRUE(has(ran.err, line)) << c.what << "\n" << ran.err;
    EXPECT_TRUE(has(ran.out, "CATCH91.DAT   old layout: not converted yet\n")) << c.what << "\n" << ran.out;
    if (c.othersConverted) {
      expectConverted("BASS90", small, newFolder);
      expectConverted("TROUT89", small, newFolder);
    }
  }
}

// In folders whose names hold a quote and a newline (one at the end too),
// the moves printed for a taken backup name and the --convert after them,
// pasted into dash, clear the way and convert the log, and make nothing else.
TEST_F(ConvertAllTest, TheCommandsPrintedForATakenBackupNameWorkPastedIntoDash) {
  if (test::shellPath("dash").empty()) GTEST_SKIP() << "dash is not installed: this check did not run";
  for (const auto& [logs, news] : {std::pair<std::string, std::string>{"a\n'b", "it's\n"}, {"it's\n", "\n'new\n"}}) {
    const std::string what = escapedForTerminal(logs) + " and " + escapedForTerminal(news);
    test::TempDir top;
    const std::string f = top.file(logs), n = top.file(news);
    fs::create_directory(f);
    fs::create_directory(n);
    test::writeBytes(f + "/BASS90.DAT", small);
    test::writeBytes(f + "/CATCH91.DAT", large);
    fs::create_directory(f + "/CATCH91.OLD");
    Ran ran = test::runIn(top.path, "C.UTF-8", {"qfconvert", "--convert", f, n});
    ASSERT_EQ(ran.status, 10) << what << "\n" << ran.err;
    const std::string opening = "move it aside (", closing = "), then run ", ending = " again.\n";
    std::size_t from = ran.err.find(opening), to = ran.err.find(closing, from), end = ran.err.find(ending, to);
    ASSERT_NE(end, std::string::npos) << what << "\n" << ran.err;
    const std::string moves = ran.err.substr(from + opening.size(), to - from - opening.size());
    const std::string again = ran.err.substr(to + closing.size(), end - to - closing.size());

    std::map<std::string, std::string> expected = test::everyEntry(top.path);
    test::Ran moved = test::pasteInto("dash", moves, "C.UTF-8", top.path);
    EXPECT_EQ(moved.status, 0) << what << ": " << moves << "\n" << moved.err;
    expected.erase(logs + "/CATCH91.OLD");
    expected[logs + "/CATCH91.OLD.keep"] = "/";
    EXPECT_EQ(test::everyEntry(top.path), expected) << what << ": " << moves;

    test::Ran converted = test::pasteInto("dash", again, "C.UTF-8", top.path);
    EXPECT_EQ(converted.status, 0) << what << ": " << again << "\n" << converted.err;
    expected.erase(logs + "/CATCH91.DAT");
    expected[logs + "/CATCH91.OLD"] = std::string(large.begin(), large.end());
    const std::vector<std::uint8_t> made = test::convertedFile(large);
    expected[news + "/CATCH91.DAT"] = std::string(made.begin(), made.end());
    EXPECT_EQ(test::everyEntry(top.path), expected) << what << ": " << again;
  }
}

// A stop during the report, here in its write, after every log is
// converted: the status is 255 and standard error says what the run
// converted and the --status command that tells how the logs stand, which
// pasted into dash gives the report whole.
TEST_F(ConvertAllTest, AStopDuringTheReportSaysWhatTheRunConvertedAndTheCommandThatTells) {
  if (!test::haveStrace()) GTEST_SKIP() << "strace is not installed";
  if (test::shellPath("dash").empty()) GTEST_SKIP() << "dash is not installed: this check did not run";
  test::TempDir top;
  const std::string f = top.file("it's\nlogs"), n = top.file("new\n'");
  fs::create_directory(f);
  fs::create_directory(n);
  test::writeBytes(f + "/BASS90.DAT", small);
  test::writeBytes(f + "/CATCH91.DAT", large);
  Ran ran = test::runIn(top.path, "C.UTF-8",
                        {"strace", "-o", "/dev/null", "-e", "trace=write", "-e", "inject=write:signal=SIGTERM:when=1",
                         "qfconvert", "--convert", f, n});
  EXPECT_EQ(ran.status, 255) << ran.err;
  EXPECT_EQ(test::readBytes(f + "/BASS90.OLD"), small);
  EXPECT_EQ(test::readBytes(n + "/CATCH91.DAT"), test::convertedFile(large));
  test::Ran told = test::pasteTheLine(ran.err, "qfconvert: this run converted 2 logs of 2; stopped during the report: ",
                                      " tells how they stand.\n", top.path);
  EXPECT_EQ(told.status, 0) << told.err;
  EXPECT_TRUE(has(told.out, "BASS90.DAT    converted: 3 of 3 records\n")) << told.out;
  EXPECT_EQ(told.out.substr(0, ran.out.size()), ran.out) << "what the stopped report said, the report says";
}

// The program waits, its first log renamed, while the test changes what
// it has not reached yet: shell is run once folder/A1.OLD exists.
Ran convertChangedMidBatch(const test::TempDir& scratch, const std::string& arguments, const std::string& folder,
                           const std::string& shell) {
  std::string watcher = "( while [ ! -e " + folder + "/A1.OLD ]; do sleep 0.01; done; " + shell + " ) & ";
  return convert(scratch, arguments,
                 watcher + "strace -f -o /dev/null -e trace=renameat2 -e inject=renameat2:delay_exit=1500000:when=1");
}

// A log found damaged once the run reached it is not converted, and the
// run says so with a status that is not 0.
TEST_F(ConvertAllTest, ALogDamagedMidBatchIsNotConvertedAndTheStatusSaysSo) {
  if (!test::haveStrace()) GTEST_SKIP() << "strace is not installed";
  test::writeBytes(folder + "/A1.DAT", small);
  test::writeBytes(folder + "/A2.DAT", small);
  Ran ran = convertChangedMidBatch(scratch, folder + " " + newFolder, folder, "printf xx >> " + folder + "/A2.DAT");
  EXPECT_EQ(ran.status, 10) << ran.out << ran.err;
  expectConverted("A1", small, newFolder);
  EXPECT_TRUE(has(ran.err, "qfconvert: A2.DAT not converted: This file is not a QUILLFIN compatible file.\n"))
      << ran.err;
  EXPECT_FALSE(test::exists(folder + "/A2.OLD"));
}

// The new files' folder removed mid-batch ends the run with the lines of a
// stop, no second failure from the report, and a command that goes on as
// printed.
TEST_F(ConvertAllTest, TheNewFilesFolderGoneMidBatchEndsTheRunWithACommandThatWorks) {
  if (!test::haveStrace()) GTEST_SKIP() << "strace is not installed";
  test::writeBytes(folder + "/A1.DAT", small);
  test::writeBytes(folder + "/A2.DAT", small);
  Ran ran = convertChangedMidBatch(scratch, folder + " " + newFolder, folder, "rmdir " + newFolder);
  EXPECT_EQ(ran.status, 3) << ran.out << ran.err;
  EXPECT_EQ(test::readBytes(folder + "/A1.DAT"), small) << "put back before its first record";
  EXPECT_EQ(test::readBytes(folder + "/A2.DAT"), small);
  EXPECT_EQ(ran.out, "") << "no report on a folder that is gone";
  std::string goesOn = "qfconvert: " + newFolder + " is gone: make it again (mkdir -p " + newFolder +
                       "), then qfconvert --convert " + folder + " " + newFolder + " goes on.\n";
  ASSERT_TRUE(has(ran.err, "qfconvert: this run converted 0 logs of 2.\nqfconvert: not reached: A2.DAT.\n" + goesOn))
      << ran.err;
  // The command, as printed, with the program's own path.
  std::string command = "mkdir -p " + newFolder + " && " QF_BINARY_DIR "/qfconvert --convert " + folder + " " +
                        newFolder + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  expectConverted("A1", small, newFolder);
  expectConverted("A2", small, newFolder);
}

// A stop at the first of a log's two blocks, at its last, and during its
// flush: standard error says what is on disk, then what this run converted,
// the log it did not reach and the commands that go on.
TEST_F(ConvertAllTest, AStopNamesWhatItLeftAsItIsOnDisk) {
  if (!test::haveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::uint8_t> big = test::oldFile(600);  // two read-ahead blocks
  struct Case {
    const char* what;
    const char* inject;
    long long written;  // records of BIG.DAT on disk after the stop
  } cases[] = {
      {"at the first block", "pwrite64:signal=SIGTERM:when=1", 319},
      {"at the last block", "pwrite64:signal=SIGTERM:when=2", 600},
      {"during the new file's flush", "fsync:signal=SIGTERM:when=3", 600},
  };
  for (const Case& c : cases) {
    for (const std::string& d : {folder, newFolder}) {
      fs::remove_all(d);
      fs::create_directory(d);
    }
    test::writeBytes(folder + "/BIG.DAT", big);
    test::writeBytes(folder + "/SMALL.DAT", small);
    std::string call = std::string(c.inject).substr(0, std::string(c.inject).find(':'));
    Ran ran = convert(scratch, folder + " " + newFolder,
                      "strace -f -o /dev/null -e trace=" + call + " -e inject=" + c.inject);
    EXPECT_EQ(ran.status, 255) << c.what;
    EXPECT_EQ(test::readBytes(folder + "/BIG.OLD"), big) << c.what;
    std::vector<std::uint8_t> whole = test::convertedFile(big);
    EXPECT_EQ(test::readBytes(newFolder + "/BIG.DAT"),
              std::vector<std::uint8_t>(whole.begin(), whole.begin() + c.written * kNewRecordSize))
        << c.what;
    EXPECT_EQ(test::readBytes(folder + "/SMALL.DAT"), small) << c.what;
    std::string said =
        c.written < 600
            ? "qfconvert: " + folder + "/BIG.OLD is the whole log; " + newFolder + "/BIG.DAT holds 319 of 600 records.\n"
              "qfconvert: qfconvert --restore BIG " + folder + " " + newFolder +
              " puts the log back; then convert it again.\nqfconvert: this run converted 0 logs of 2.\n"
            : "qfconvert: " + newFolder + "/BIG.DAT: converted: 600 of 600 records, before the stop.\n"
              "qfconvert: this run converted 1 log of 2.\n";
    said += "qfconvert: not reached: SMALL.DAT.\nqfconvert: qfconvert --convert " + folder + " " + newFolder +
            " goes on.\n";
    EXPECT_EQ(ran.err, said) << c.what;
    EXPECT_EQ(ran.out, "") << c.what << ": no report after a stop";
  }
}

// On a terminal the progress line is redrawn in place only where it fits:
// on 80 columns each log's bar ends in its verdict; on 40 each log is one
// line, never redrawn, so no cut line is left behind.
TEST_F(ConvertAllTest, TheProgressLineFitsTheTerminalsWidth) {
  test::writeBytes(folder + "/BASS90.DAT", test::oldFile(300));
  test::writeBytes(folder + "/CATCH91.DAT", small);
  for (int columns : {80, 40}) {
    for (std::string base : {"BASS90", "CATCH91"}) {
      if (test::exists(folder + "/" + base + ".OLD")) fs::rename(folder + "/" + base + ".OLD", folder + "/" + base + ".DAT");
      fs::remove(newFolder + "/" + base + ".DAT");
    }
    test::PtySession pty(scratch.path, {},
                         {"-c", "stty cols " + std::to_string(columns) + " && exec " QF_BINARY_DIR
                                "/qfconvert --convert " + folder + " " + newFolder + " >/dev/null"},
                         {}, "/bin/sh");
    ASSERT_EQ(pty.exitStatus(std::chrono::seconds(30)), 0) << columns << "\n" << pty.output;
    pty.drain();
    // What the terminal shows: the lines as the last carriage return left them.
    std::string text = pty.output;
    std::size_t crlf;
    while ((crlf = text.find("\r\n")) != std::string::npos) text.replace(crlf, 2, "\n");
    if (columns == 80) {
      EXPECT_NE(text.find('\r'), std::string::npos) << "redrawn in place";
      EXPECT_TRUE(has(text, "\rBASS90.DAT   [##################]  300/300  converted\n")) << text;
      EXPECT_TRUE(has(text, "\rCATCH91.DAT  [##################]  3/3  converted\n")) << text;
    } else {
      EXPECT_EQ(text, "BASS90.DAT    300/300  converted\nCATCH91.DAT   3/3  converted\n");
    }
  }
}

// A run lists the folder a number of times that does not grow with its
// logs, and flushes at most three times a log in one folder (the rename,
// the create, the new file).
TEST_F(ConvertAllTest, ARunListsTheFolderOnceWhateverItsLogs) {
  if (!test::haveStrace()) GTEST_SKIP() << "strace is not installed";
  std::map<int, std::pair<int, int>> calls;  // logs: listings, flushes
  for (int logs : {5, 40}) {
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (int k = 0; k < logs; ++k) test::writeBytes(folder + "/L" + std::to_string(k) + ".DAT", small);
    std::string trace = scratch.file("trace");
    Ran ran = convert(scratch, folder, "strace -f -o " + trace + " -e trace=getdents64,fsync");
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::string text = test::readText(trace);
    auto count = [&](const std::string& call) {
      int n = 0;
      for (std::size_t at = 0; (at = text.find(call + "(", at)) != std::string::npos; ++at) ++n;
      return n;
    };
    calls[logs] = {count("getdents64"), count("fsync")};
    EXPECT_LE(calls[logs].second, 3 * logs) << logs;
  }
  EXPECT_EQ(calls[40].first, calls[5].first) << "listings of 5 logs, then of 40";
}

// Not room for every new file: nothing is renamed.
TEST_F(ConvertAllTest, NoRoomForAllTheNewFilesRenamesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  if (::mount("tmpfs", newFolder.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount tmpfs";
  test::writeBytes(folder + "/BASS90.DAT", small);
  test::writeBytes(folder + "/CATCH91.DAT", test::oldFile(40));  // 22,560 bytes new
  const auto before = test::everyEntry(root.path);
  Ran ran = convert(scratch, folder + " " + newFolder);
  ::umount2(newFolder.c_str(), MNT_DETACH);
  EXPECT_EQ(ran.status, 101);
  EXPECT_TRUE(has(ran.err, "Runtime error 101 at create " + newFolder + ".\nqfconvert: " + newFolder +
                               ": the new files need 24,252 bytes, "))
      << ran.err;
  EXPECT_TRUE(has(ran.err, "; nothing was renamed\n")) << ran.err;
  EXPECT_EQ(test::everyEntry(root.path), before);
}

}  // namespace
}  // namespace qf
