// End-to-end: the real program in a real terminal (tmux, 80 x 25).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "records/catch_record.h"
#include "services/cp437.h"
#include "support/session_test.h"

namespace qf {
namespace {

using test::line;

// The log's host name is in lower case, as a copy from a DOS disk often is.
struct TerminalSessionTest : test::SessionTest {
  // The names that the tests look for are in upper case, so each test using this log also covers
  // finding a lower-case file and naming it the DOS way.
  TerminalSessionTest() { logName = "catch91.dat"; }
};

// The drives are answered once as a bare letter and once with a colon, in either case, as the
// program takes all of these. The log goes from folder a to folder b, and the old bytes stay in a
// as CATCH91.OLD.
TEST_F(TerminalSessionTest, HappyPathToAnotherDrive) {
  auto s = start();
  // screenWith hands back the screen that held the text, and an empty string if it never came. The
  // lines are then checked on that one copy, not on a screen that may have moved on.
  std::string prompt = s->screenWith("SOURCE data base file(s)");
  ASSERT_FALSE(prompt.empty()) << s->screen();
  EXPECT_EQ(line(prompt, 1), "Quillfin ][ data base file conversion program");
  EXPECT_EQ(line(prompt, 3), "Please enter the letter designating the disk drive where your");
  ASSERT_TRUE(s->answerDrives("a", "B:")) << s->screen();
  std::string grid = s->screenWith("CATCH91.DAT ***");
  ASSERT_FALSE(grid.empty()) << s->screen();
  EXPECT_EQ(line(grid, 6), " →CATCH91.DAT ***");
  EXPECT_EQ(line(grid, 9), "") << "nothing of the drive prompts is left";
  s->send({"Enter"});
  std::string record;
  // The program counts records from 0, so a log of three shows 0, 1 and 2. Each screen must be
  // caught in turn, and record keeps the last of them, so the date checked after the loop is that
  // of record 2.
  for (int k = 0; k < 3; ++k) {
    record = s->screenWith("Converting record " + std::to_string(k) + " of 3");
    ASSERT_FALSE(record.empty()) << s->screen();
  }
  EXPECT_EQ(line(record, 1), std::string(22, ' ') + "DATE: 06/12/1991");
  std::string done = s->screenWith("has been converted for use");
  ASSERT_FALSE(done.empty()) << s->screen();
  EXPECT_EQ(line(done, 1), "Your Quillfin data base file CATCH91.DAT has been converted for use");
  EXPECT_EQ(line(done, 3), "or any other key to continue converting data base files.");
  // Esc ends the program here, where another key would go on converting. The files are read only
  // after exitStatus has seen the end.
  s->send({"Escape"});
  EXPECT_EQ(s->exitStatus(), 0);
  EXPECT_TRUE(s->terminalRestored());
  EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), old);
  EXPECT_FALSE(test::exists(a.file("catch91.dat")));
  EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), test::convertedFile(old));
}

// "A:" and "a" name one drive, so the backup and the new file must share a folder. The old bytes
// have to be under the .OLD name before CATCH91.DAT can take the new ones.
TEST_F(TerminalSessionTest, SameDriveLeavesTheNewFileBesideItsBackup) {
  auto s = start();
  ASSERT_TRUE(s->answerDrives("A:", "a")) << s->screen();
  ASSERT_TRUE(s->waitFor("CATCH91.DAT")) << s->screen();
  s->send({"Enter"});
  ASSERT_TRUE(s->waitFor("Press ESC to EXIT", std::chrono::seconds(15))) << s->screen();
  s->send({"Escape"});
  EXPECT_EQ(s->exitStatus(), 0);
  EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), old);
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), test::convertedFile(old));
}

// --pause 0: a log of 60 records, 30 seconds at the usual half second a
// record, converts in a fraction of that.
TEST_F(TerminalSessionTest, PauseZeroConvertsALargeLogWithoutTheWait) {
  std::vector<std::uint8_t> large = test::oldFile(60);
  test::writeBytes(a.file("catch91.dat"), large);
  // The option goes into a small script because the session is given the path of a program. With
  // exec the program takes the shell's place, so the status the session sees is the program's own.
  std::string program = home.file("qfconvert-pause-0");
  // The stream is a temporary that closes at the end of this statement, so the script is whole on
  // disk before it is made executable and run. The single quotes keep a build folder with blanks
  // in its name one word.
  std::ofstream(program) << "#!/bin/sh\nexec '" QF_BINARY_DIR "/qfconvert' --pause 0\n";
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  test::TmuxSession s(home.path, {"QF_DRIVE_A=" + a.path, "QF_DRIVE_B=" + b.path}, "", 80, 25, program);
  ASSERT_TRUE(s.answerDrives("A", "B")) << s.screen();
  ASSERT_TRUE(s.waitFor("CATCH91.DAT")) << s.screen();
  s.send({"Enter"});
  // The limit is what proves the option: 60 records at half a second each need 30 seconds, so a
  // pause that was not taken as 0 would run past these 20.
  ASSERT_TRUE(s.waitFor("Press ESC to EXIT", std::chrono::seconds(20))) << s.screen();
  s.send({"Escape"});
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), test::convertedFile(large));
}

TEST_F(TerminalSessionTest, ExistingBackupShowsTheErrorScreenAndTouchesNothing) {
  // On a file system that tells case apart these are two different files, but to DOS they are one
  // name. Either must stop the conversion, and each round has its own folder and session.
  for (const char* backup : {"CATCH91.OLD", "catch91.old"}) {
    test::TempDir drive;
    test::writeBytes(drive.file("CATCH91.DAT"), old);
    // Three bytes that no log begins with: if the backup were replaced, the comparison at the end
    // of the round would show it.
    test::writeBytes(drive.file(backup), {'o', 'l', 'd'});
    test::TmuxSession s(home.path, {"QF_DRIVE_A=" + drive.path, "QF_DRIVE_B=" + b.path});
    ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
    ASSERT_TRUE(s.waitFor("CATCH91.DAT")) << s.screen();
    s.send({"Enter"});
    std::string error = s.screenWith("**** ERROR");
    ASSERT_FALSE(error.empty()) << s.screen();
    EXPECT_EQ(line(error, 3), "Apparently, CATCH91.OLD  already exists.");
    // A key leaves the error screen for the drive prompt, not for the end of the program. Ctrl-C
    // at that prompt then ends it with 255, the same status as an interrupted conversion.
    s.send({"x"});
    ASSERT_TRUE(s.waitFor("SOURCE data base file(s)")) << s.screen();
    s.send({"C-c"});
    EXPECT_EQ(s.exitStatus(), 255);
    EXPECT_EQ(test::readBytes(drive.file("CATCH91.DAT")), old) << backup;
    EXPECT_EQ(test::readBytes(drive.file(backup)), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  }
}

TEST_F(TerminalSessionTest, WarningsRingAndReturnToThePicker) {
  test::TempDir drive;
  // Two files, one for each warning: 77 bytes that form no record, and a single record already in
  // the new format.
  test::writeBytes(drive.file("NOTES.DAT"), std::vector<std::uint8_t>(77, 'x'));
  NewRecordBytes marked = encodeNew(convertRecord(test::sampleOldRecord(1)));
  test::writeBytes(drive.file("NEW.DAT"), std::vector<std::uint8_t>(marked.begin(), marked.end()));
  test::TmuxSession s(home.path, {"QF_DRIVE_A=" + drive.path});
  ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
  // Choose each name in turn; the directory decides their order.
  for (int entry = 0; entry < 2; ++entry) {
    std::string list = s.screenWith("Press ESC to end....");
    ASSERT_FALSE(list.empty()) << s.screen();
    // The first names stand one to a row from row 6 down, so round 0 reads row 6 and round 1 reads
    // row 7.
    std::string name = line(list, 6 + entry);
    // Skipping to the first capital letter passes over the blanks and, on the chosen row, the
    // bytes of the marker. The name then ends at the next blank.
    name = name.substr(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    name = name.substr(0, name.find(' '));
    // The picker starts again at the first name after a warning, so the second round needs one
    // Down and the first none.
    for (int i = 0; i < entry; ++i) s.send({"Down"});
    s.send({"Enter"});
    const char* warning = name == "NOTES.DAT"
        ? "This file is not a QUILLFIN compatible file. Press any key to select another"
        : "This file may have already been converted! Press any key to select another";
    std::string screen = s.screenWith(warning);
    ASSERT_FALSE(screen.empty()) << s.screen();
    // The warning belongs on the bottom row alone. Had it wrapped or scrolled the screen, row 24
    // would hold text.
    EXPECT_EQ(line(screen, 24), "") << name;
    EXPECT_EQ(line(screen, 25), warning) << name;
    s.send({"x"});
  }
  ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
  s.send({"Escape"});
  EXPECT_EQ(s.exitStatus(), 0) << s.screen();
  std::string output = s.output();
  // A bell leaves nothing on the screen, so it is counted in the raw bytes the program sent.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\a'), 2) << "one bell for each warning";
  EXPECT_EQ(test::readBytes(drive.file("NOTES.DAT")).size(), 77u);
  EXPECT_EQ(test::readBytes(drive.file("NEW.DAT")).size(), 564u);
}

TEST_F(TerminalSessionTest, MarkerMovesOnAGridOfTwentyNames) {
  // With the fixture's own log these make 20 names. A column holds 18, so the second has just two,
  // on rows 6 and 7, and Down then Right from the first name lands on the last.
  for (int i = 0; i < 19; ++i) test::writeBytes(a.file("F" + std::to_string(i) + ".DAT"), {});
  auto s = start();
  ASSERT_TRUE(s->answerDrives("a", "b")) << s->screen();
  ASSERT_TRUE(s->waitFor("Press ESC to end....")) << s->screen();
  s->send({"Down"});
  s->send({"Right"});
  // Entry 20: second column, row 7.
  auto markerAt = [&](int row, int column) {
    std::string text = line(s->screen(), row);
    return text.size() >= static_cast<std::size_t>(column) + 2 &&
           text.compare(static_cast<std::size_t>(column) - 1, 3, "→") == 0;
  };
  bool moved = false;
  // A moved marker brings no new text to wait for, so the screen is polled, 200 times with 10 ms
  // between, for at least two seconds before giving up.
  for (int i = 0; i < 200 && !moved; ++i) {
    moved = markerAt(7, 27);
    if (!moved) usleep(10000);
  }
  ASSERT_TRUE(moved) << s->screen();
  // This copy of the screen keeps its colour sequences. The last one that starts before the arrow
  // is the one that colours it.
  std::string coloured = line(s->screen(true), 7);
  std::size_t arrow = coloured.find("→");
  ASSERT_NE(arrow, std::string::npos);
  std::size_t sgr = coloured.rfind("\033[", arrow);
  ASSERT_NE(sgr, std::string::npos);
  std::string colour = coloured.substr(sgr, arrow - sgr);
  // Bright yellow can be sent as colour 93 or as colour 33 with bold, depending on the terminal
  // type, so both are accepted.
  EXPECT_TRUE(colour.find("93") != std::string::npos ||
              (colour.find("33") != std::string::npos && colour.find('1') != std::string::npos))
      << "the marker is yellow: " << colour.substr(1);
  // Alt with a key, and sequences the program has no key for, are no Esc.
  s->send({"M-x", "C-Up", "F12"});
  // These bytes are typed raw and begin with the one that Esc sends. If that byte were taken
  // alone, the picker would end, so the Up that follows must still move the marker to row 6.
  s->type("\033[99~");
  s->send({"Up"});
  for (int i = 0; i < 200 && !markerAt(6, 27); ++i) usleep(10000);
  EXPECT_TRUE(markerAt(6, 27)) << s->screen();
  // With no time to wait, exitStatus gives -1 for a program that has not ended. The Escape below
  // then shows that a real Esc is still heard.
  EXPECT_EQ(s->exitStatus(std::chrono::milliseconds(0)), -1) << "still running";
  s->send({"Escape"});
  EXPECT_EQ(s->exitStatus(), 0);
}

TEST_F(TerminalSessionTest, PgDnReachesTheSixtiethNameOnThePageAfter) {
  // The fixture's log makes 61 names, so the first page is full with 54 and the second has 7. One
  // record in each keeps the conversion short whichever is chosen.
  for (int i = 0; i < 60; ++i) test::writeBytes(a.file("LOG" + std::to_string(i) + ".DAT"), test::oldFile(1));
  auto s = start();
  ASSERT_TRUE(s->answerDrives("a", "b")) << s->screen();
  ASSERT_TRUE(s->waitFor("Names 1 to 54 of 61.")) << s->screen();
  // Five steps down from entry 1 reach entry 6. NPage is tmux's name for PgDn, which keeps the
  // slot and changes the page: 6 + 54 = 60.
  for (int i = 0; i < 5; ++i) s->send({"Down"});
  s->send({"NPage"});
  std::string page = s->screenWith("Names 55 to 61 of 61.");
  ASSERT_FALSE(page.empty()) << s->screen();
  // Entry 60 is slot 6 of page 2: row 11 of the first column.
  std::string slot = line(page, 11);
  // The four bytes are a blank and the three of the arrow, so the name starts at offset 4. It is
  // read from the screen because the directory's order decides which log stands there.
  ASSERT_EQ(slot.substr(0, 4), " →") << page;
  std::string name = slot.substr(4, slot.find(' ', 4) - 4);
  s->send({"Enter"});
  ASSERT_TRUE(s->waitFor("Your Quillfin data base file " + name + " has been converted", std::chrono::seconds(15)))
      << s->screen();
  s->send({"Escape"});
  EXPECT_EQ(s->exitStatus(), 0);
  EXPECT_TRUE(test::exists(b.file(name))) << name;
}

TEST_F(TerminalSessionTest, MissingProgramFileStopsWithError2OnTheRestoredTerminal) {
  // The file is gone before the start, yet the program still asks for its drives: the failure
  // comes only after both are answered.
  std::remove(home.file("qf.exe").c_str());
  auto s = start();
  ASSERT_TRUE(s->answerDrives("a", "b")) << s->screen();
  EXPECT_EQ(s->exitStatus(), 2);
  std::string transcript = s->transcript();
  EXPECT_NE(transcript.find("Runtime error 002 at open qf.exe.\n"), std::string::npos) << transcript;
  EXPECT_TRUE(s->terminalRestored());
  // tmux gives 1 here while a program holds the alternate screen, so 0 means the user's own screen
  // is back, with the error message readable on it.
  EXPECT_EQ(s->tmux("display -p -t t '#{alternate_on}'"), "0\n");
}

// Whatever the terminal type, the "^C" is seen, on a line of its own above
// what standard error says, and the shell's line after it is clean.
TEST_F(TerminalSessionTest, InterruptDuringTheConversionEndsWith255AndKeepsTheBackup) {
  struct Case {
    const char* what;
    int signo;  // 0: Ctrl-C typed
    bool oneFolder;
    const char* term;  // nullptr: tmux's own
    int rows = 25;     // the terminal's height
  } cases[] = {{"Ctrl-C", 0, false, nullptr},
               {"SIGTERM", SIGTERM, false, nullptr},
               {"SIGHUP", SIGHUP, false, nullptr},
               {"Ctrl-C, one folder", 0, true, nullptr},
               {"Ctrl-C, vt100", 0, false, "vt100"},
               {"SIGTERM, vt220", SIGTERM, false, "vt220"},
               {"SIGHUP, linux", SIGHUP, false, "linux"},
               {"Ctrl-C, tmux-256color", 0, false, "tmux-256color"},
               {"Ctrl-C, linux, 24 rows", 0, false, "linux", 24}};
  for (const Case& c : cases) {
    // With one folder, dest is made but stays empty, and newDir is a second name for drive. The
    // checks below can then look in newDir in both cases.
    test::TempDir drive, dest;
    const test::TempDir& newDir = c.oneFolder ? drive : dest;
    test::writeBytes(drive.file("CATCH91.DAT"), old);
    std::vector<std::string> environment = {"QF_DRIVE_A=" + drive.path, "QF_DRIVE_B=" + dest.path};
    if (c.term != nullptr) environment.push_back(std::string("TERM=") + c.term);
    // The shell prints its prompt and waits until the file "go" exists. That holds the terminal
    // still after the program's end, so the test can read what was left on it.
    test::TempDir control;
    test::TmuxSession s(home.path, environment, test::shellPrompt(control.file("go")));
    // One row fewer than the 25 the program draws, so the closing messages must also come out
    // right when its screen does not fit.
    if (c.rows != 25) s.resize(80, c.rows);
    ASSERT_TRUE(s.answerDrives("a", c.oneFolder ? "a" : "b")) << s.screen();
    ASSERT_TRUE(s.waitFor("CATCH91.DAT")) << s.screen();
    s.send({"Enter"});
    // Record 0 is written once record 1 shows: the backup is kept.
    ASSERT_TRUE(s.waitFor("Converting record 1 of 3")) << s.screen();
    if (c.signo == 0) {
      s.send({"C-c"});
    } else {
      s.signal(c.signo);
    }
    ASSERT_TRUE(s.waitFor("SHELL>")) << c.what << "\n" << s.screen();
    // The lines that scrolled off above the screen and the screen, as the
    // shell left them, before tmux adds its own.
    std::string told = s.tmux("capture-pane -p -J -S - -t t");
    // Each pass takes away one blank before a line's end, which may bare another, so the loop runs
    // until none is left: two blanks take two passes.
    for (std::size_t at; (at = told.find(" \n")) != std::string::npos;) told.erase(at, 1);  // blanks kept by -J
    // Creating the empty file lets the waiting shell go on and end. It must come after the capture
    // and before exitStatus, which would otherwise wait for a shell that is still held.
    std::ofstream{control.file("go")};
    EXPECT_EQ(s.exitStatus(), 255) << c.what;
    EXPECT_TRUE(s.terminalRestored()) << c.what;
    EXPECT_EQ(test::readBytes(drive.file("CATCH91.OLD")), old) << c.what;
    // How far the conversion got depends on timing, so the count in the message is worked out from
    // the file itself: one record's bytes give "1 of 3". All three would mean that the interrupt
    // came too late to test anything.
    std::size_t written = test::readBytes(newDir.file("CATCH91.DAT")).size();
    EXPECT_LT(written, 3 * kNewRecordSize) << c.what;
    // Standard error says where the log is and what puts it back.
    EXPECT_NE(told.find("qfconvert: " + drive.file("CATCH91.OLD") + " is the whole log; " +
                        newDir.file("CATCH91.DAT") + " holds " + std::to_string(written / kNewRecordSize) +
                        " of 3 records."),
              std::string::npos)
        << c.what << "\n" << told;
    // The command names the second folder only when the new file went to a different one.
    std::string command = "qfconvert --restore CATCH91 " + drive.path + (c.oneFolder ? "" : " " + dest.path);
    std::string last = "qfconvert: " + command + " puts the log back; then convert it again.";
    EXPECT_NE(told.find(last), std::string::npos) << c.what << "\n" << told;
    // Finding "^C", the line break and the message as one piece proves that nothing came between
    // them. The check of the byte before, a line break or the very start, proves that nothing
    // shares the line.
    std::size_t caret = told.find("^C\nqfconvert: " + drive.file("CATCH91.OLD") + " is the whole log; ");
    EXPECT_TRUE(caret != std::string::npos && (caret == 0 || told[caret - 1] == '\n'))
        << c.what << ": \"^C\" on a line of its own, on the screen given back\n" << told;
    EXPECT_NE(told.find(last + "\nSHELL>"), std::string::npos) << c.what << ": the shell's line\n" << told;
  }
}

// A rerun that chooses the new file a stopped conversion left beside its
// backup is warned, and the end names its state and a command that, pasted
// into a shell, puts the log back, spaces in the folder's name and all.
TEST_F(TerminalSessionTest, ARerunChoosingAPartialFileEndsWithTheCommandThatPutsItBack) {
  test::TempDir root;
  std::string folder = root.file("my logs");
  std::filesystem::create_directory(folder);
  std::vector<std::uint8_t> converted = test::convertedFile(old);
  test::writeBytes(folder + "/CATCH91.OLD", old);
  // Exactly one of the three converted records, as a conversion stopped after its first would
  // leave it. Its new format is what brings the warning, and the whole backup beside it is what
  // makes it partial.
  test::writeBytes(folder + "/CATCH91.DAT", {converted.begin(), converted.begin() + kNewRecordSize});
  test::TmuxSession s(home.path, {"QF_DRIVE_A=" + folder, "QF_DRIVE_B=" + b.path});
  ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
  ASSERT_TRUE(s.waitFor("CATCH91.DAT")) << s.screen();
  s.send({"Enter"});
  ASSERT_TRUE(s.waitFor("This file may have already been converted!")) << s.screen();
  s.send({"x"});
  ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
  s.send({"Escape"});
  EXPECT_EQ(s.exitStatus(), 0);
  std::string told = s.transcript();
  EXPECT_NE(told.find("qfconvert: " + folder + "/CATCH91.DAT: partial: 1 of 3 records"), std::string::npos) << told;
  std::string said = "qfconvert: qfconvert --restore CATCH91 '" + folder + "' puts the log back";
  std::size_t at = told.find(said);
  ASSERT_NE(at, std::string::npos) << told;
  // The 11 characters of "qfconvert: " are cut from the front and the closing words from the end.
  // What is left is the command as a person would copy it, quotes included, taken from the
  // program's output.
  std::string command = told.substr(at + 11, said.size() - 11 - std::string(" puts the log back").size());
  // The command has the bare program name, so the build folder goes first in PATH for this one
  // run. The shell takes the quotes off, which tests that a folder with a blank stays one
  // argument.
  std::string shell = "PATH=" + std::string(QF_BINARY_DIR) + ":$PATH " + command + " >/dev/null";
  EXPECT_EQ(std::system(shell.c_str()), 0) << command;
  // The backup must have gone back to being the log, not been copied: only one name is left, and
  // it holds the old bytes.
  EXPECT_EQ(test::sortedListing(folder), std::vector<std::string>{"CATCH91.DAT"});
  EXPECT_EQ(test::readBytes(folder + "/CATCH91.DAT"), old);
}

// A catch log holding every byte value and some well-known escape attacks
// is shown only as code page 437 glyphs: no title change, no clearing, no
// clipboard, no bell but the program's own.
TEST_F(TerminalSessionTest, DataBytesNeverReachTheTerminalRaw) {
  OldCatchRecord attack{};
  // The literal is split before "2J" because a hex escape takes in every hex digit that follows,
  // so the 2 would become part of \x9b.
  std::string osc = "\x1b]0;PWNED\x07\x1b[2J\x1b]52;c;SGVsbG8=\x07\x9b" "2J";
  assign(attack.comments, osc);
  assign(attack.date, "\x1b[H\x1b[31m");
  OldCatchRecord every{};
  int next = 0;
  // The fields are filled in layout order, each up to its capacity, with the next byte values,
  // until 0 to 255 have each been used once. Fields after that get length 0.
  for (const auto& f : kOldLayout) {
    TextSlot slot = f.slot(every);
    std::size_t n = 0;
    while (n < f.capacity && next < 256) slot.chars[n++] = static_cast<std::uint8_t>(next++);
    *slot.length = static_cast<std::uint8_t>(n);
  }
  // If the layout had room for fewer than 256 bytes, some values would go untested without a word,
  // so the test stops here.
  ASSERT_EQ(next, 256);
  OldRecordBytes r0 = encodeOld(attack), r1 = encodeOld(every);
  std::vector<std::uint8_t> log(2 * kOldRecordSize);
  std::copy(r0.begin(), r0.end(), log.begin());
  std::copy(r1.begin(), r1.end(), log.begin() + kOldRecordSize);
  test::writeBytes(a.file("catch91.dat"), log);
  // A blank, letters outside ASCII and control bytes, none of them allowed in a listed name. The
  // grid must show the fixture's log alone, and the word in the last name is looked for in the
  // output at the end.
  for (const char* bad : {"bad name.dat", "\xc3\xa9t\xc3\xa9.dat", "\x1b]0;EVIL\x07.dat"})
    test::writeBytes(a.file(bad), {});

  auto s = start();
  ASSERT_TRUE(s->waitFor("SOURCE data base file(s)")) << s->screen();
  // Taken before any data from the log is shown, to be compared once the program has ended.
  std::string title = s->tmux("display -p -t t '#{pane_title}'");
  ASSERT_TRUE(s->answerDrives("a", "b")) << s->screen();
  std::string grid = s->screenWith("Press ESC to end....");
  ASSERT_FALSE(grid.empty()) << s->screen();
  EXPECT_EQ(line(grid, 6), " →CATCH91.DAT ***");
  EXPECT_EQ(line(grid, 7), "") << "names that are not DOS names are not listed";
  s->send({"Enter"});

  std::string first = s->screenWith("Converting record 0 of 2");
  ASSERT_FALSE(first.empty()) << s->screen();
  EXPECT_EQ(line(first, 1), std::string(22, ' ') + "DATE: " + cp437ToUtf8("\x1b[H\x1b[31m"));
  EXPECT_EQ(line(first, 21), std::string(18, ' ') + "COMMENTS: " + cp437ToUtf8(osc));
  EXPECT_EQ(line(first, 2).substr(17), "CAUGHT BY:") << "nothing cleared or moved";

  std::string second = s->screenWith("Converting record 1 of 2");
  ASSERT_FALSE(second.empty()) << s->screen();
  // The rows are joined without line breaks, so a value that runs on from one row into the next is
  // found whole. Each row's start is found by counting line breaks from the top: row 3 starts
  // after the second.
  std::string flat;
  for (int r = 1; r <= 25; ++r) {
    std::size_t at = 0;
    for (int i = 1; i < r; ++i) at = second.find('\n', at) + 1;
    flat += second.substr(at, second.find('\n', at) - at);
  }
  for (const auto& f : kOldLayout) {
    if (f.name == "trailingText") continue;  // never shown
    TextSlot slot = f.slot(every);
    // The length is given because the values include a zero byte, at which a plain C string would
    // end.
    std::string value(reinterpret_cast<const char*>(slot.chars), *slot.length);
    EXPECT_NE(flat.find(cp437ToUtf8(value)), std::string::npos) << f.name;
  }

  ASSERT_TRUE(s->waitFor("Press ESC to EXIT")) << s->screen();
  s->send({"Escape"});
  EXPECT_EQ(s->exitStatus(), 0);
  EXPECT_EQ(s->tmux("display -p -t t '#{pane_title}'"), title);
  // tmux keeps what a program puts on the clipboard as a buffer, so an empty list shows that the
  // sequence in the comments had no effect.
  EXPECT_EQ(s->tmux("list-buffers"), "") << "no clipboard was set";
  std::string output = s->output();
  // The two records hold bell bytes of their own, which would raise this count if they were sent
  // as they are.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\a'), 1) << "only the completion bell";
  EXPECT_EQ(output.find("PWNED\a"), std::string::npos);
  EXPECT_EQ(output.find("EVIL"), std::string::npos);
}

// --convert on a terminal: each log's line filled by its bar and count,
// ended by its verdict, the terminal's modes as they were.
TEST_F(TerminalSessionTest, ConvertingAFolderShowsEachLogsProgress) {
  test::TempDir folder, newFolder;
  test::writeBytes(folder.file("BASS90.DAT"), test::oldFile(3));
  test::writeBytes(folder.file("CATCH91.DAT"), test::oldFile(40));
  // As with --pause, the arguments go in through a script. No key is sent in this test: the
  // program works through the folder and ends by itself.
  std::string script = home.file("convert.sh");
  std::ofstream(script) << "#!/bin/sh\nexec " << QF_BINARY_DIR << "/qfconvert --convert " << folder.path << " "
                        << newFolder.path << "\n";
  std::filesystem::permissions(script, std::filesystem::perms(0755));
  test::TmuxSession s(home.path, {}, "", 80, 25, script);
  EXPECT_EQ(s.exitStatus(), 0);
  std::string shown = s.transcript();
  // The transcript has the line in its last state, with the bar full and the count at its end. The
  // names are padded to one width, so the bars of both logs start in the same column.
  EXPECT_NE(shown.find("BASS90.DAT   [##################]  3/3  converted"), std::string::npos) << shown;
  EXPECT_NE(shown.find("CATCH91.DAT  [##################]  40/40  converted"), std::string::npos) << shown;
  EXPECT_NE(shown.find("2 logs: 2 converted or used since, 0 still to convert or to look at"), std::string::npos)
      << shown;
  EXPECT_TRUE(s.terminalRestored());
  EXPECT_EQ(test::readBytes(newFolder.file("CATCH91.DAT")), test::convertedFile(test::oldFile(40)));
}

}  // namespace
}  // namespace qf
