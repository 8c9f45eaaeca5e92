/*
 * Sets up a backup, CATCH91.OLD, with new files in various states, and checks how the log is
 * judged and what a restore then does. The first test goes through reportStatus and restoreBackup
 * and compares the whole folder tree before and after. The other two fill a LogFolders with
 * openLogFolders, hand it to judgeBackup and look at the standing it returns. Locks of another run
 * are played by a separate descriptor in the same process.
 */
#include "companions/log_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "companions/restore_backup.h"
#include "companions/status_report.h"
#include "support/companion_report.h"
#include "support/test_files.h"

namespace qf {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::prefix;
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A lock another run holds on a file, for the life of the object.
struct HeldByAnotherRun {
  int fd;
  // flock locks belong to the open file, not to the process, so this separate open conflicts with
  // a lock the tested code tries to take on the same file. A failed open leaves fd at -1, which
  // the flock check below reports too. LOCK_NB makes an unexpected conflict fail the test instead
  // of hanging it.
  explicit HeldByAnotherRun(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
  }
  // Closing the only descriptor drops the lock, so no explicit unlock is needed.
  ~HeldByAnotherRun() { ::close(fd); }
};

// Every state a log can be in after a conversion, through --status and
// --restore, in one folder and in two: the line, the status, and the bytes
// of every file after.
TEST(LogState, EveryStateThroughStatusAndRestore) {
  const Bytes old = test::oldFile(3);
  // A converted record is 564 bytes, so full is 3 * 564 = 1692 bytes long.
  const Bytes full = test::convertedFile(old);
  // Records count from 0: record 1 covers bytes 564 to 1127, and both edits, at 604 and 664, fall
  // inside it. Only the first may change the judgement.
  Bytes changed = full;
  changed[564 + 40] ^= 1;  // record 1 edited since
  Bytes padded = full;
  padded[564 + 100] = 'x';  // past record 1's one character of number caught: read by no one
  enum Held { none, newFile, backup };
  // How --restore ends: restored puts the backup back and removes the new file; refused explains
  // itself in the report text; stopped gives a runtime error message and no text. The last two
  // leave the folders as they were.
  enum Outcome { restored, refused, stopped };
  // The partial cases rest on 564-byte records: 1128 bytes are two whole records, and 800 are one
  // and 236 bytes of the next. The zero tail has the full 1692 bytes, yet its last two records are
  // all zero and count as not converted, leaving 1 of 3.
  struct State {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> newFiles;  // the new folder's files
    bool linked;  // CATCH91.DAT is a symbolic link to a file holding full
    Held held;
    std::string line;
    // The two statuses are independent: a partial file gives 10 but restores with 0, while a used
    // one gives 0 and is refused with 80.
    int status, restoreStatus;
    Outcome outcome;
    std::string why;  // of a stop, its message
  } states[] = {
      {"no new file", {}, false, none, "not converted: no new file", 10, 0, restored, ""},
      {"partial at a record boundary", {{"CATCH91.DAT", prefix(full, 1128)}}, false, none,
       "partial: 2 of 3 records", 10, 0, restored, ""},
      {"partial inside a record", {{"CATCH91.DAT", prefix(full, 800)}}, false, none,
       "partial: 1 of 3 records", 10, 0, restored, ""},
      {"partial with a zero tail", {{"CATCH91.DAT", test::joined(prefix(full, 564), Bytes(1128, 0))}}, false,
       none, "partial: 1 of 3 records", 10, 0, restored, ""},
      {"exact", {{"CATCH91.DAT", full}}, false, none, "converted: 3 of 3 records", 0, 0, restored, ""},
      {"exact but a byte past a field's length", {{"CATCH91.DAT", padded}}, false, none,
       "converted: 3 of 3 records", 0, 0, restored, ""},
      {"used since", {{"CATCH91.DAT", test::joined(full, prefix(full, 1128))}}, false, none,
       "used since: 3 records converted, 2 added", 0, 80, refused, ""},
      {"differs", {{"CATCH91.DAT", changed}}, false, none, "differs from CATCH91.OLD at record 1", 10, 80,
       refused, ""},
      {"ambiguous name", {{"CATCH91.DAT", full}, {"catch91.dat", prefix(full, 564)}}, false, none,
       "two host files for this name", 10, 5, stopped, "Runtime error 005 at open CATCH91.DAT."},
      {"symlinked new file", {}, true, none, "new file is a symbolic link", 10, 32, stopped,
       "Runtime error 032 at open CATCH91.DAT."},
      {"new file held by a running conversion", {{"CATCH91.DAT", prefix(full, 564)}}, false, newFile,
       "converting now", 10, 32, stopped, "Runtime error 032 at open CATCH91.DAT."},
      {"backup held by a running conversion", {{"CATCH91.DAT", prefix(full, 564)}}, false, backup,
       "converting now", 10, 32, stopped, "Runtime error 032 at open CATCH91.OLD."},
  };
  for (bool apart : {false, true}) {
    for (const State& state : states) {
      std::string what = std::string(apart ? "two folders, " : "one folder, ") + state.what;
      test::TempDir root;
      std::string folder = root.file("qf"), newFolder = apart ? root.file("qf-new") : folder;
      std::filesystem::create_directories(folder);
      std::filesystem::create_directories(newFolder);
      test::writeBytes(folder + "/CATCH91.OLD", old);
      for (const auto& [name, bytes] : state.newFiles) test::writeBytes(newFolder + "/" + name, bytes);
      if (state.linked) {
        // The link's target lies outside both log folders but under root, so the snapshots also
        // show whether it was touched.
        test::writeBytes(root.file("elsewhere"), full);
        ASSERT_EQ(::symlink(root.file("elsewhere").c_str(), (newFolder + "/CATCH91.DAT").c_str()), 0);
      }
      // Taken only once the files exist, and built in place, since a copy would close the same
      // descriptor twice. Declared after root, it is released before the folder goes.
      std::optional<HeldByAnotherRun> hold;
      if (state.held != none)
        hold.emplace(state.held == backup ? folder + "/CATCH91.OLD" : newFolder + "/CATCH91.DAT");
      const auto before = test::everyEntry(root.path);

      // Status runs first because it must leave everything alone; the restore then meets the same
      // state.
      test::Report status =
          test::runReport([&](ReportOut& out) { return reportStatus(folder, newFolder, out); });
      EXPECT_EQ(status.status, state.status) << what;
      EXPECT_EQ(status.text.substr(0, status.text.find('\n')), "CATCH91.DAT   " + state.line) << what;
      EXPECT_EQ(test::everyEntry(root.path), before) << what << ": --status changes nothing";

      test::Report restore =
          test::runReport([&](ReportOut& out) { return restoreBackup("CATCH91", folder, newFolder, out); });
      EXPECT_EQ(restore.status, state.restoreStatus) << what;
      // Starts as the unchanged tree. Only the restored case edits it, so a refusal or a stop must
      // leave every entry as it was.
      auto after = before;
      std::string newPath = newFolder + "/CATCH91.DAT";
      switch (state.outcome) {
        case restored:
          after.erase("qf/CATCH91.OLD");
          // With one folder this is the very key set on the next line, so the erase has to come
          // first. With no new file there is no such key, and erase does nothing.
          after.erase(std::filesystem::relative(newPath, root.path).string());
          after["qf/CATCH91.DAT"] = text(old);
          EXPECT_EQ(restore.text,
                    "Restored " + folder + "/CATCH91.DAT from CATCH91.OLD" +
                        (state.newFiles.empty() ? std::string(" (there was no new file).")
                                                : "; removed " + newPath + " (" + state.line + ").") +
                        "\n")
              << what;
          break;
        case refused:
          EXPECT_EQ(restore.text, "Nothing restored: " + newPath + ": " + state.line +
                                      "; it holds what converting CATCH91.OLD cannot make again.\n")
              << what;
          break;
        case stopped:
          EXPECT_EQ(restore.message, state.why) << what;
          EXPECT_EQ(restore.text, "") << what;
          break;
      }
      EXPECT_EQ(test::everyEntry(root.path), after) << what;
    }
  }
}

// With the backup and a NAME.DAT in FOLDER, the NAME.DAT beside the backup
// is the new file judged, whatever NEWFOLDER holds.
TEST(LogState, TheNewFileBesideTheBackupIsTheOneJudged) {
  const Bytes old = test::oldFile(2);
  const Bytes full = test::convertedFile(old);
  struct Case {
    const char* what;
    // The two files of a case would be judged differently, so the line tells which was read. In
    // the first, 564 bytes beside the backup give 1 of 2 records, where the file apart would give
    // 2 of 2.
    Bytes beside, inNewFolder;
    std::string line;
  } cases[] = {
      {"a partial file beside, the whole conversion apart", prefix(full, 564), full,
       "partial: 1 of 2 records"},
      {"the whole conversion beside, another file apart", full, Bytes(7, 'x'), "converted: 2 of 2 records"},
  };
  for (const Case& c : cases) {
    test::TempDir folder, newFolder;
    test::writeBytes(folder.file("CATCH91.OLD"), old);
    test::writeBytes(folder.file("CATCH91.DAT"), c.beside);
    test::writeBytes(newFolder.file("CATCH91.DAT"), c.inNewFolder);
    LogFolders folders;
    openLogFolders(folder.path, newFolder.path, folders);
    LogFiles files;
    LogStanding standing = judgeBackup(folders, "CATCH91", Hold::probe, files);
    EXPECT_EQ(stateText(standing), c.line) << c.what;
    EXPECT_EQ(standing.hostPath, folder.file("CATCH91.DAT")) << c.what;
  }
}

// A log its judgement cannot settle carries the failure it met, the file
// services' own refusal, and --restore stops with just that.
TEST(LogState, AStandingCarriesTheFailureItMet) {
  const Bytes old = test::oldFile(2);
  struct Case {
    const char* what;
    const char* held;    // the file another run holds, if any
    const char* second;  // a second host file for the new file's name, if any
    LogState state;
    std::string message, host;  // the stop's lines, the host line after the path
  } cases[] = {
      {"backup held", "CATCH91.OLD", nullptr, LogState::convertingNow, "Runtime error 032 at open CATCH91.OLD.",
       "/CATCH91.OLD: held by another run"},
      {"new file held", "CATCH91.DAT", nullptr, LogState::convertingNow, "Runtime error 032 at open CATCH91.DAT.",
       "/CATCH91.DAT: held by another run"},
      {"two new files", nullptr, "catch91.dat", LogState::ambiguousName, "Runtime error 005 at open CATCH91.DAT.",
       "/CATCH91.DAT: another entry differs from it only in case"},
  };
  for (const Case& c : cases) {
    test::TempDir folder;
    test::writeBytes(folder.file("CATCH91.OLD"), old);
    // One record of two, a partial conversion that --restore would normally replace, so only the
    // lock or the second name can stop it.
    test::writeBytes(folder.file("CATCH91.DAT"), prefix(test::convertedFile(old), 564));
    // Empty, because the name alone makes the clash. It needs a file system that tells case apart;
    // elsewhere this would overwrite CATCH91.DAT.
    if (c.second != nullptr) test::writeBytes(folder.file(c.second), {});
    std::optional<HeldByAnotherRun> hold;
    if (c.held != nullptr) hold.emplace(folder.file(c.held));
    LogFolders folders;
    openLogFolders(folder.path, folder.path, folders);
    LogFiles files;
    LogStanding standing = judgeBackup(folders, "CATCH91", Hold::probe, files);
    EXPECT_EQ(standing.state, c.state) << c.what;
    // The stop is built from the standing alone, then compared with what restoreBackup reports on
    // the same folder while the lock is still held.
    ProgramEnd stop = stopOf(standing);
    EXPECT_EQ(stop.message, c.message) << c.what;
    EXPECT_EQ(stop.hostDetail, "qfconvert: " + folder.path + c.host) << c.what;
    test::Report restore =
        test::runReport([&](ReportOut& out) { return restoreBackup("CATCH91", folder.path, folder.path, out); });
    EXPECT_EQ(restore.message, c.message) << c.what;
    EXPECT_EQ(restore.hostDetail, stop.hostDetail) << c.what;
  }
}

}  // namespace
}  // namespace qf
