/*
 * Runs the conversion program through runProgram with scripted keys and checks the files, screens,
 * exit status and stop texts it leaves; one small table tests completeDrive by itself. Temporary
 * folders stand in for the drives. A script answers in a fixed order: source drive, destination
 * drive, a file from the picker, then whatever prompt follows. The script has to end the run with
 * Esc or a break unless a file failure ends it first. The later tests stop or disturb a conversion
 * in its pauses, then check that the log and the destination are as promised and that the closing
 * lines say so.
 */
#include "interaction/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <optional>
#include <thread>

#include "companions/account_lines.h"
#include "records/catch_record.h"
#include "services/files/destination_file.h"
#include "support/pasted_command.h"
#include "support/scripted_terminal.h"
#include "support/test_files.h"

namespace qf {
namespace {

// The rows pin more than single letters: an empty answer becomes a lone colon, a lone colon is not
// doubled, and the two-character "AB" comes back unchanged although it has no colon.
TEST(CompleteDrive, AddsAColonWhenThereIsNone) {
  struct Case {
    const char* answer;
    const char* drive;
  } cases[] = {{"b", "b:"}, {"C:", "C:"}, {"", ":"}, {"AB", "AB"}, {":", ":"}, {"1", "1:"}};
  for (const Case& c : cases) EXPECT_EQ(completeDrive(c.answer), c.drive) << c.answer;
}

// Declaration order matters here. The working directory and the mappings are built from the
// folders' paths, so the folders have to be constructed first, and they are destroyed last.
struct MainLoopTest : ::testing::Test {
  test::TempDir home, a, b;
  test::WorkingDirectory cwd{home.path};
  test::DriveMapping mapA{'A', a.path}, mapB{'B', b.path};
  // One terminal serves all runs of a test. Its keys are replaced for a new run, but a pending
  // stop and the onPause hook stay set until the test clears them.
  test::ScriptedTerminal term;
  std::string message, hostDetail;

  void SetUp() override {
    // The program opens qf.exe in the current directory once both drives are answered, so without
    // this step the runs would end there with status 2, as FileFailureEndsWithTheRuntimeStop
    // shows.
    test::placeMainProgram(home.path);
  }
  // Replaces the scripted keys and leaves the rest of the terminal's state alone, so a hook set
  // beforehand takes effect. The two texts land in the fixture's members, where the test reads
  // them after the call. The pause length stays at its default and no account is collected.
  int run(std::initializer_list<int> keys) {
    term.keys = keys;
    return runProgram(term, message, hostDetail);
  }
};

TEST_F(MainLoopTest, ConvertsToTheDestinationDriveAndEndsOnEsc) {
  std::vector<std::uint8_t> old = test::oldFile(3);
  // The log is written in lower case while its backup and new file are expected in upper case:
  // names on a drive are matched without regard to case, and the program makes its own in
  // capitals.
  test::writeBytes(a.file("catch91.dat"), old);
  // The keys are source a, destination b, Enter on the file the picker offers, and Esc at the
  // completion prompt.
  EXPECT_EQ(run({'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, kKeyEsc}), 0);
  EXPECT_EQ(message, "");
  EXPECT_EQ(hostDetail, "") << "Esc is no file stop";
  EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), old);
  EXPECT_FALSE(test::exists(a.file("catch91.dat")));
  EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), test::convertedFile(old));
  // One pause for each of the three records.
  EXPECT_EQ(term.pauses.size(), 3u);
  EXPECT_EQ(term.bells, 1);
  // The last key read is the Esc, so this copy of the screen still holds the completion prompt.
  // The terminal's final screen, checked below, has already been cleared.
  const Screen& prompt = term.atLastKey;
  EXPECT_EQ(test::rowText(prompt, 1), "Your Quillfin data base file CATCH91.DAT has been converted for use");
  EXPECT_EQ(test::rowText(prompt, 2), "with versions 2.5 (or newer) of Quillfin ][. Press ESC to EXIT to DOS,");
  EXPECT_EQ(test::rowText(prompt, 3), "or any other key to continue converting data base files.");
  // The third line is 56 characters long, so the cursor waits in the column just after it.
  EXPECT_EQ(prompt.cursorColumn, 57);
  for (int r = 1; r <= kRows; ++r)
    EXPECT_EQ(test::rowText(term.shown, r), "") << "the screen cleared for Esc reaches the terminal";
}

TEST_F(MainLoopTest, AnyKeyButEscAtTheCompletionPromptAsksForTheDrivesAgain) {
  test::writeBytes(a.file("CATCH91.DAT"), test::oldFile(1));
  // The second answer is typed with its own colon and names the same drive. The fourth Enter is
  // the key at the completion prompt, and the break then ends the run at the source question.
  term.keys = {'a', kKeyEnter, 'a', ':', kKeyEnter, kKeyEnter, kKeyEnter, test::ScriptedTerminal::kCtrlBreak};
  EXPECT_EQ(runProgram(term, message, hostDetail), 255);
  // After Enter at the completion prompt, the drives are asked again.
  EXPECT_EQ(test::rowText(term.shown, 1), "Quillfin ][ data base file conversion program");
  EXPECT_EQ(test::rowText(term.shown, 3), "Please enter the letter designating the disk drive where your");
  EXPECT_EQ(test::rowText(term.shown, 4), "SOURCE data base file(s) are located (A:, B:, C: etc.): ^C");
  // Same drive: the new file beside its backup.
  EXPECT_TRUE(test::exists(a.file("CATCH91.OLD")));
  // One old record of 410 bytes has become one new record of 564.
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")).size(), 564u);
}

// The pause length is an argument of the run, so a second log converted in the same run must get
// it too, not the default.
TEST_F(MainLoopTest, EveryConversionOfTheRunPausesAsLongAsAsked) {
  test::writeBytes(a.file("CATCH91.DAT"), test::oldFile(2));
  test::writeBytes(a.file("BASS90.DAT"), test::oldFile(1));
  // Both rounds use the same picker key. The first conversion leaves its log in A: as a .OLD and
  // puts the new file on B:, so the other log is the one .DAT left to pick.
  term.keys = {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, 'x',  // the first log, then any key
               'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, kKeyEsc};
  EXPECT_EQ(runProgram(term, message, hostDetail, 0), 0) << message;
  // Two records of one log and one of the other make three pauses; since the lengths are equal,
  // the order of the logs does not matter.
  EXPECT_EQ(term.pauses, (std::vector<int>{0, 0, 0})) << "both logs' records";
  EXPECT_EQ(test::sortedListing(b.path), (std::vector<std::string>{"BASS90.DAT", "CATCH91.DAT"}));
}

TEST_F(MainLoopTest, ExistingBackupShowsTheRenameErrorAndLeavesTheFile) {
  std::vector<std::uint8_t> old = test::oldFile(2);
  test::writeBytes(a.file("CATCH91.DAT"), old);
  // The backup name is taken in lower case. On the host that is a different name from CATCH91.OLD,
  // so a plain host rename would not collide; the program has to find it by DOS rules.
  test::writeBytes(a.file("catch91.old"), {'x'});
  // The break is read at the "Press any key" prompt, which keeps the error text on the final
  // screen for the checks below.
  term.keys = {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, test::ScriptedTerminal::kCtrlBreak};
  EXPECT_EQ(runProgram(term, message, hostDetail), 255);
  EXPECT_EQ(test::rowText(term.shown, 1), "**** ERROR");
  EXPECT_EQ(test::rowText(term.shown, 2), "While attempting to rename your data base file, an error occurred.");
  EXPECT_EQ(test::rowText(term.shown, 3), "Apparently, CATCH91.OLD  already exists.");
  EXPECT_EQ(test::rowText(term.shown, 4), "Press any key to continue....");
  EXPECT_EQ(test::rowText(term.shown, 5), "^C");
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old);
  EXPECT_EQ(test::readBytes(a.file("catch91.old")), std::vector<std::uint8_t>{'x'});
  // A refused rename must not leave a new file behind at the destination.
  EXPECT_FALSE(test::exists(b.file("CATCH91.DAT")));
}

// Where entries of the backup's name in three cases refuse the rename, the
// moves the end of the run prints, pasted into a shell, clear the way: the
// next run converts the log.
TEST_F(MainLoopTest, TheMovesPrintedForATakenBackupNameClearTheWay) {
  // The printed commands are tried in a real shell, since comparing their text would not show that
  // they work.
  if (test::shellPath("dash").empty()) GTEST_SKIP() << "dash is not installed: this check did not run";
  std::vector<std::uint8_t> old = test::oldFile(2);
  test::writeBytes(a.file("CATCH91.DAT"), old);
  // On a host that tells case apart these are three separate files, and each of them blocks the
  // one DOS name.
  for (const char* name : {"CATCH91.OLD", "Catch91.Old", "catch91.old"}) test::writeBytes(a.file(name), {'k'});
  term.keys = {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, test::ScriptedTerminal::kCtrlBreak};
  RunAccount account;
  EXPECT_EQ(runProgram(term, message, hostDetail, kRecordPauseMs, &account), kStopStatus);
  std::vector<std::string> lines = accountLines(account, false);
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    // Cuts the command out from between its parentheses: from is the opening one, and from + 1
    // with length to - from - 1 drops both. Searching backwards for the closing one keeps a
    // parenthesis inside the path from ending the command early.
    std::size_t from = line.find("(mv -n "), to = line.rfind(')');
    ASSERT_NE(from, std::string::npos) << line;
    test::Ran moved = test::pasteInto("dash", line.substr(from + 1, to - from - 1), "C.UTF-8", home.path);
    EXPECT_EQ(moved.status, 0) << line << moved.err;
  }
  // The moves add .keep to each entry's own spelling, so the three stay apart and none overwrites
  // another.
  EXPECT_EQ(test::sortedListing(a.path), (std::vector<std::string>{"CATCH91.DAT", "CATCH91.OLD.keep",
                                                                    "Catch91.Old.keep", "catch91.old.keep"}));
  // The break of the first run is still pending in the shared terminal and would end the second
  // run as well.
  term.stop = false;  // the next run
  term.keys = {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, kKeyEsc};
  EXPECT_EQ(runProgram(term, message, hostDetail), 0) << message;
  EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), old);
  EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), test::convertedFile(old));
}

TEST_F(MainLoopTest, RefusedFileGoesBackToThePicker) {
  test::writeBytes(a.file("BAD.DAT"), std::vector<std::uint8_t>(77, 'x'));
  // The 'k' answers the warning about the file. The Esc after it is read by the picker, which ends
  // the run with status 0, so no drive is asked for again.
  term.keys = {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, 'k', kKeyEsc};
  EXPECT_EQ(runProgram(term, message, hostDetail), 0);
  EXPECT_EQ(term.bells, 1);
  EXPECT_EQ(test::readBytes(a.file("BAD.DAT")).size(), 77u);
  EXPECT_FALSE(test::exists(a.file("BAD.OLD")));
}

TEST_F(MainLoopTest, FileFailureEndsWithTheRuntimeStop) {
  std::remove(home.file("qf.exe").c_str());
  // No key is scripted for the picker, because the run stops right after the second drive answer.
  EXPECT_EQ(run({'a', kKeyEnter, 'b', kKeyEnter}), 2);
  EXPECT_EQ(message, "Runtime error 002 at open qf.exe.");
  EXPECT_EQ(hostDetail, "qfconvert: " + std::filesystem::current_path().string() +
                            "/qf.exe: No such file or directory");
}


// What is at the destination before the run decides: the conversion's own
// bytes, whole or cut short, are replaced; anything else stops the run
// before the log is renamed, and every file stays as it was.
TEST_F(MainLoopTest, AnExistingDestinationIsReplacedOnlyWhenNothingIsLost) {
  using Bytes = std::vector<std::uint8_t>;
  // Three records give 1230 old bytes and 1692 new ones; the sizes in the table build on these.
  const Bytes old = test::oldFile(3);
  const Bytes converted = test::convertedFile(old);
  auto cut = [&](std::size_t n) { return Bytes(converted.begin(), converted.begin() + static_cast<long>(n)); };
  auto withZeros = [](Bytes bytes, std::size_t n) {
    bytes.resize(bytes.size() + n, 0);
    return bytes;
  };
  Bytes other = old;
  // One flipped bit in the first old record is enough to make this a different log, whose
  // conversion must not be overwritten.
  other[5] ^= 1;
  Bytes usedSince = converted;
  // A fourth record follows the three, 2256 bytes in all. It repeats record 1's predecessor byte
  // for byte, yet it still counts as something the conversion would not bring back.
  usedSince.insert(usedSince.end(), converted.begin(), converted.begin() + 564);
  Bytes padded = converted, shortened = converted;
  // This pair separates bytes that count from bytes that do not. A byte beyond a field's stated
  // length is not part of its text, so a difference there loses nothing; a changed length byte
  // alters the text itself and must stop the run.
  padded[564 + 100] = 'x';  // past record 1's one character of number caught
  shortened[564 + 35] = 6;  // record 1's species cut by its length byte
  // Status 0 means the existing file was replaced, 80 that the run refused. The zero-filled rows
  // mark the limit: 564 + 1128 = 1692 bytes is exactly the full length and passes, while 1692 +
  // 564 = 2256 runs past it and is refused.
  struct Case {
    const char* what;
    std::optional<Bytes> existing;  // B:CATCH91.DAT before the run
    int status;
    const char* stop;  // the stop line, or nothing
  } cases[] = {
      {"nothing there", std::nullopt, 0, ""},
      {"an empty file", Bytes{}, 0, ""},
      {"one record of this conversion", cut(564), 0, ""},
      {"cut inside a record", cut(700), 0, ""},
      {"one record and zeros to the full length", withZeros(cut(564), 1128), 0, ""},
      {"the whole conversion, from an earlier run", converted, 0, ""},
      {"the whole conversion but a byte past a field's length", padded, 0, ""},
      {"the whole conversion but a length byte", shortened, 80, "Runtime error 080 at create b:CATCH91.DAT."},
      {"the conversion and a record added since", usedSince, 80, "Runtime error 080 at create b:CATCH91.DAT."},
      {"zeros past the full length", withZeros(converted, 564), 80, "Runtime error 080 at create b:CATCH91.DAT."},
      {"another log's conversion", test::convertedFile(other), 80, "Runtime error 080 at create b:CATCH91.DAT."},
      {"a text file", Bytes{'n', 'o', 't', 'e', 's'}, 80, "Runtime error 080 at create b:CATCH91.DAT."},
  };
  for (const Case& c : cases) {
    // Each case gets fresh folders, and the inner mappings stand in for the fixture's A and B
    // while it lasts. Nothing from one case can then decide the next.
    test::TempDir src, dest;
    test::DriveMapping mapSource{'A', src.path}, mapDest{'B', dest.path};
    test::writeBytes(src.file("catch91.dat"), old);
    if (c.existing) test::writeBytes(dest.file("CATCH91.DAT"), *c.existing);
    test::ScriptedTerminal t;
    t.keys = {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, kKeyEsc};
    std::string said, host;
    EXPECT_EQ(runProgram(t, said, host), c.status) << c.what;
    EXPECT_EQ(said, c.stop) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(test::readBytes(src.file("CATCH91.OLD")), old) << c.what;
      EXPECT_EQ(test::readBytes(dest.file("CATCH91.DAT")), converted) << c.what;
    } else {
      EXPECT_EQ(host, "qfconvert: " + dest.file("CATCH91.DAT") + ": holds records this run cannot make again")
          << c.what;
      // The lower-case name is still there and no backup exists, which shows that the refusal came
      // before the rename.
      EXPECT_EQ(test::sortedListing(src.path), std::vector<std::string>{"catch91.dat"}) << c.what;
      EXPECT_EQ(test::readBytes(src.file("catch91.dat")), old) << c.what;
      EXPECT_EQ(test::readBytes(dest.file("CATCH91.DAT")), *c.existing) << c.what;
    }
  }
}

// Where the new file cannot be made, nothing is renamed; drive letters that
// lead to one folder are one drive, and a file another run holds is refused.
TEST_F(MainLoopTest, ARunThatCannotMakeItsNewFileLeavesTheLogItsName) {
  const std::vector<std::uint8_t> old = test::oldFile(2);
  test::writeBytes(a.file("catch91.dat"), old);
  {
    // The folder behind D: does not exist, so the new file cannot be made. The log must still have
    // its own name afterwards.
    test::DriveMapping missing{'D', b.file("missing")};
    EXPECT_EQ(run({'a', kKeyEnter, 'd', kKeyEnter, kKeyEnter}), 3);
    EXPECT_EQ(message, "Runtime error 003 at create d:CATCH91.DAT.");
    EXPECT_EQ(test::sortedListing(a.path), std::vector<std::string>{"catch91.dat"});
  }
  {
    RecordFile other;  // another run's hold on the new file
    test::writeBytes(b.file("CATCH91.DAT"), {});
    // Takes the same hold a second run of the program would have on its new file.
    holdDestination(other, DosPath{"B:", "CATCH91.DAT"}, kNewRecordSize);
    EXPECT_EQ(run({'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter}), 32);
    EXPECT_EQ(hostDetail, "qfconvert: " + b.file("CATCH91.DAT") + ": held by another run");
    EXPECT_EQ(test::sortedListing(a.path), std::vector<std::string>{"catch91.dat"});
    // Ends the hold; the blocks below convert to this same name and would otherwise be refused
    // with 32 too.
    closeFile(other);
  }
  {
    // A stop during the first record's pause: nothing written, the log back
    // under its own name, an earlier run's new file as it was.
    std::vector<std::uint8_t> earlier = test::convertedFile(old);
    // The first of two records, 564 of 1128 bytes: a beginning of this log's own conversion, which
    // a run may replace.
    earlier.resize(564);
    test::writeBytes(b.file("CATCH91.DAT"), earlier);
    // The hook runs inside the pause, before the first record is written. By then the log has been
    // renamed, so the run has to undo that and must not yet have emptied the earlier file.
    term.onPause = [&] { term.stop = true; };
    EXPECT_EQ(run({'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter}), 255);
    term.onPause = nullptr;
    term.stop = false;
    EXPECT_EQ(test::sortedListing(a.path), std::vector<std::string>{"catch91.dat"});
    EXPECT_EQ(test::readBytes(a.file("catch91.dat")), old);
    EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), earlier);
    // With the earlier file gone the run makes the new one itself, and a stop must then remove it
    // again instead of leaving it empty.
    std::filesystem::remove(b.file("CATCH91.DAT"));
    test::writeBytes(b.file("NEW.TXT"), {});  // B: not empty, and the new file made there
    term.onPause = [&] { term.stop = true; };
    EXPECT_EQ(run({'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter}), 255);
    term.onPause = nullptr;
    term.stop = false;
    EXPECT_EQ(test::sortedListing(a.path), std::vector<std::string>{"catch91.dat"});
    EXPECT_EQ(test::sortedListing(b.path), std::vector<std::string>{"NEW.TXT"}) << "the empty new file taken back";
  }
  {
    // An earlier run's new file that another program changes after it was
    // judged is not emptied: the run stops and the log gets its name back.
    std::vector<std::uint8_t> earlier = test::convertedFile(old);
    earlier.resize(564);
    test::writeBytes(b.file("CATCH91.DAT"), earlier);
    std::vector<std::uint8_t> changed = earlier;
    // One more byte makes 565, so the file differs in length as well as in its time stamp.
    changed.push_back('+');
    // The pause lies between the judging of the destination and the first write to it, the gap in
    // which another program could still change the file.
    term.onPause = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later time stamp
      test::writeBytes(b.file("CATCH91.DAT"), changed);
    };
    EXPECT_EQ(run({'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter}), 80);
    term.onPause = nullptr;
    EXPECT_EQ(message, "Runtime error 080 at create b:CATCH91.DAT.");
    EXPECT_EQ(hostDetail, "qfconvert: " + b.file("CATCH91.DAT") + ": changed since it was examined");
    EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), changed);
    EXPECT_EQ(test::sortedListing(a.path), std::vector<std::string>{"catch91.dat"});
    std::filesystem::remove(b.file("CATCH91.DAT"));
  }
  // Two letters for the log's own folder: the log is renamed away first.
  test::DriveMapping sameFolder{'E', a.path};
  // The new file's name is the log's present name here. Emptying it before the rename would
  // destroy the log, so the backup is compared with the old bytes below.
  EXPECT_EQ(run({'a', kKeyEnter, 'e', kKeyEnter, kKeyEnter, kKeyEsc}), 0) << message << hostDetail;
  EXPECT_EQ(test::sortedListing(a.path), (std::vector<std::string>{"CATCH91.DAT", "CATCH91.OLD"}));
  EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), old);
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), test::convertedFile(old));
}

// Each of the three folders holds one .DAT with a name of its own, so the name shown in the picker
// tells which folder an answer led to. PARENT.DAT must not turn up for "..".
TEST_F(MainLoopTest, BadDriveAnswersNeverReachAFolderOutsideTheDriveTable) {
  test::writeBytes(home.file("HOME.DAT"), {});           // the current directory
  test::writeBytes(a.file("CATCH91.DAT"), {});           // drive A
  test::writeBytes(home.file("../PARENT.DAT"), {});      // next to it
  constexpr int kF1 = test::ScriptedTerminal::extended(kScanF1);
  constexpr int kUp = test::ScriptedTerminal::extended(kScanUp);
  struct Case {
    std::string what;
    std::vector<int> keys;
    std::string listed;  // the name on row 6, "" for none
  } cases[] = {
      {"..", {'.', '.'}, ""},
      {"/", {'/'}, ""},
      {"~", {'~'}, ""},
      {"\\", {'\\'}, ""},
      {":", {':'}, ""},
      {"1:", {'1', ':'}, ""},
      {"empty", {}, ""},
      {"a then 125 more", {}, ""},
      {"a: then 124 more", {}, "CATCH91.DAT"},
      {"control keys then a", {1, 9, 127, kUp, kF1, 'a'}, "CATCH91.DAT"},
      {"an unmapped drive is the current directory", {'c'}, "HOME.DAT"},
  };
  // Rows 7 and 8 are filled in by index, so a row inserted above them means changing these
  // numbers. Both answers come to 126 characters: 'a' and 125 more, or "a:" and 124 more. Only the
  // second has its colon in second place, and only it lists drive A.
  cases[7].keys.push_back('a');
  cases[7].keys.insert(cases[7].keys.end(), 125, 'x');
  cases[8].keys = {'a', ':'};
  cases[8].keys.insert(cases[8].keys.end(), 124, '/');
  for (const Case& c : cases) {
    test::ScriptedTerminal t;
    t.keys.assign(c.keys.begin(), c.keys.end());
    // The destination is b in each case, and the Esc is read by the picker, so the screen kept at
    // the last key is the list itself.
    for (int k : {kKeyEnter, static_cast<int>('b'), kKeyEnter, kKeyEsc}) t.keys.push_back(k);
    std::string ignored;
    EXPECT_EQ(runProgram(t, ignored, ignored), 0) << c.what;
    std::string row = test::rowText(t.atLastKey, 6);
    // The \x1a mark stands on the row even when nothing is listed; a listed name follows it
    // directly and ends in " ***".
    EXPECT_EQ(row, c.listed.empty() ? " \x1a" : " \x1a" + c.listed + " ***") << c.what;
  }
  // This file lies beside the temporary home folder, not inside it, so it is removed by hand.
  std::remove(home.file("../PARENT.DAT").c_str());
}

// The lines on standard error once the run ends: where a stopped
// conversion left the log and the command that puts it back, and how each
// log the run converted, or was warned about beside its backup, stands.
TEST_F(MainLoopTest, TheEndAccountsForEveryLogTheRunMet) {
  const std::vector<std::uint8_t> old = test::oldFile(4), converted = test::convertedFile(old);
  // One record of four, as a conversion stopped after its first record would leave it.
  const std::vector<std::uint8_t> partial(converted.begin(), converted.begin() + 564);
  constexpr int kBreak = test::ScriptedTerminal::kCtrlBreak;
  // This folder lies inside drive A's, so the cleaning step and the listing check below both have
  // to make an exception for it.
  const std::string spaced = a.file("my logs");
  std::filesystem::create_directory(spaced);
  struct Case {
    const char* what;
    std::string folder;  // drive A's
    std::function<void(const std::string&)> make;
    std::vector<int> keys;
    // Counted from 0. The pause comes before its record is written, so a stop in pause 2 leaves
    // records 0 and 1 in the file: "holds 2 of 4 records". A stop in pause 0 leaves nothing
    // written, and the log gets its name back.
    int stopAtPause;  // the pause a stop lands in, -1 for none
    int status;
    std::vector<std::string> lines;
    std::vector<std::string> listingA;
  } cases[] = {
      {"a stop at record 2, two folders", a.path,
       [&](const std::string& d) { test::writeBytes(d + "/CATCH91.DAT", old); },
       {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter}, 2, 255,
       {"qfconvert: " + a.file("CATCH91.OLD") + " is the whole log; " + b.file("CATCH91.DAT") +
            " holds 2 of 4 records.",
        "qfconvert: qfconvert --restore CATCH91 " + a.path + " " + b.path +
            " puts the log back; then convert it again."},
       {"CATCH91.OLD"}},
      {"a stop at record 1, one folder with a space in its name", spaced,
       [&](const std::string& d) { test::writeBytes(d + "/CATCH91.DAT", old); },
       {'a', kKeyEnter, 'a', kKeyEnter, kKeyEnter}, 1, 255,
       {"qfconvert: " + spaced + "/CATCH91.OLD is the whole log; " + spaced + "/CATCH91.DAT holds 1 of 4 records.",
        "qfconvert: qfconvert --restore CATCH91 '" + spaced + "' puts the log back; then convert it again."},
       {"CATCH91.DAT", "CATCH91.OLD"}},
      {"a stop before the first record", a.path,
       [&](const std::string& d) { test::writeBytes(d + "/catch91.dat", old); },
       {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter}, 0, 255,
       {"qfconvert: " + a.file("catch91.dat") + " keeps its name; nothing was converted."},
       {"catch91.dat"}},
      {"converted, then Esc", a.path,
       [&](const std::string& d) { test::writeBytes(d + "/CATCH91.DAT", old); },
       {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, kKeyEsc}, -1, 0,
       {"qfconvert: " + b.file("CATCH91.DAT") + ": converted: 4 of 4 records"}, {"CATCH91.OLD"}},
      {"warned about a partial conversion beside its backup", a.path,
       [&](const std::string& d) {
         // The new layout's marks in the .DAT make the source check warn; 'x' answers that warning
         // and Esc leaves the picker. The backup beside it is what lets the end of the run count
         // the records.
         test::writeBytes(d + "/CATCH91.OLD", old);
         test::writeBytes(d + "/CATCH91.DAT", partial);
       },
       {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, 'x', kKeyEsc}, -1, 0,
       {"qfconvert: " + a.file("CATCH91.DAT") + ": partial: 1 of 4 records",
        "qfconvert: qfconvert --restore CATCH91 " + a.path + " puts the log back; then convert it again."},
       {"CATCH91.DAT", "CATCH91.OLD"}},
      {"warned about a file that differs from its backup's conversion", a.path,
       [&](const std::string& d) {
         std::vector<std::uint8_t> edited = converted;
         edited[564 + 1] = '#';  // in the first field's text of record 1
         test::writeBytes(d + "/CATCH91.OLD", old);
         test::writeBytes(d + "/CATCH91.DAT", edited);
       },
       {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, 'x', kKeyEsc}, -1, 0,
       {"qfconvert: " + a.file("CATCH91.DAT") + ": differs from CATCH91.OLD at record 1",
        "qfconvert: --restore refuses it: move it or " + a.file("CATCH91.OLD") + " aside, then look at both."},
       {"CATCH91.DAT", "CATCH91.OLD"}},
      {"warned about a converted file without a backup", a.path,
       [&](const std::string& d) { test::writeBytes(d + "/CATCH91.DAT", converted); },
       {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, 'x', kKeyEsc}, -1, 0, {}, {"CATCH91.DAT"}},
      {"warned, then a stop: nothing read again", a.path,
       [&](const std::string& d) {
         // The same files as in the partial case above, but the run ends by a break. The line then
         // says "may be" and points to --status instead of giving a count.
         test::writeBytes(d + "/CATCH91.OLD", old);
         test::writeBytes(d + "/CATCH91.DAT", partial);
       },
       {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, 'x', kBreak}, -1, 255,
       {"qfconvert: " + a.file("CATCH91.DAT") + " may be a stopped conversion: qfconvert --status " + a.path +
        " tells."},
       {"CATCH91.DAT", "CATCH91.OLD"}},
      {"a backup name taken in lower case", a.path,
       [&](const std::string& d) {
         test::writeBytes(d + "/CATCH91.DAT", old);
         test::writeBytes(d + "/catch91.old", {'k'});
       },
       {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, 'x', kBreak}, -1, 255,
       {"qfconvert: " + a.file("catch91.old") + " already exists: move it aside (mv -n " + a.file("catch91.old") +
        " " + a.file("catch91.old") + ".keep), then convert CATCH91.DAT again."},
       {"CATCH91.DAT", "catch91.old"}},
      {"a backup name taken by two entries, each its own move", a.path,
       [&](const std::string& d) {
         // The two entries are written in one order and reported in the other, capitals first. The
         // advice to convert again stands on the last line alone, once both moves have been given.
         test::writeBytes(d + "/CATCH91.DAT", old);
         test::writeBytes(d + "/catch91.old", {'k'});
         test::writeBytes(d + "/Catch91.Old", {'K'});
       },
       {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, 'x', kBreak}, -1, 255,
       {"qfconvert: " + a.file("Catch91.Old") + " already exists: move it aside (mv -n " + a.file("Catch91.Old") +
            " " + a.file("Catch91.Old") + ".keep).",
        "qfconvert: " + a.file("catch91.old") + " already exists too: move it aside (mv -n " +
            a.file("catch91.old") + " " + a.file("catch91.old") + ".keep), then convert CATCH91.DAT again."},
       {"CATCH91.DAT", "Catch91.Old", "catch91.old"}},
  };
  for (const Case& c : cases) {
    // The cases share these folders, so what the last one left must go first. The spaced folder
    // itself is spared while drive A's is emptied, or the loop's third round would find no folder
    // to read.
    for (const std::string& d : {a.path, b.path, spaced})
      for (const auto& entry : std::filesystem::directory_iterator(d))
        if (entry.path() != spaced) std::filesystem::remove_all(entry.path());
    c.make(c.folder);
    test::DriveMapping drive{'A', c.folder};
    int pauses = 0;
    // Numbers the pauses from 0 and raises the stop in the chosen one; -1 matches none. A stop
    // already pending is kept, and the counter then stands still because the right-hand side is
    // not evaluated.
    term.onPause = [&] { term.stop = term.stop || pauses++ == c.stopAtPause; };
    // A stop left by the case before would otherwise end this run at once.
    term.stop = false;
    term.keys.assign(c.keys.begin(), c.keys.end());
    RunAccount account;
    EXPECT_EQ(runProgram(term, message, hostDetail, kRecordPauseMs, &account), c.status) << c.what;
    // The second argument is false after a stop. That keeps the account from reading files again
    // when the user has asked the program to end.
    EXPECT_EQ(accountLines(account, c.status != kStopStatus), c.lines) << c.what;
    std::vector<std::string> listing = test::sortedListing(c.folder);
    listing.erase(std::remove(listing.begin(), listing.end(), "my logs"), listing.end());
    EXPECT_EQ(listing, c.listingA) << c.what;
    // Looks for the exact upper-case name, so the one-byte files planted as catch91.old or
    // Catch91.Old are not compared with the log.
    const std::string backup = c.folder + "/CATCH91.OLD";
    if (test::exists(backup)) {
      EXPECT_EQ(test::readBytes(backup), old) << c.what;
    }
  }
  // The hook refers to locals of the loop that are gone by now, while the terminal lives on in the
  // fixture.
  term.onPause = nullptr;
  term.stop = false;
}

}  // namespace
}  // namespace qf
