// End-to-end: the terminals people really open. A default 80 x 24 window,
// one too small, one dragged to another size, a console without an
// alternate screen, a type that cannot move the cursor, keys typed ahead,
// a terminal that goes away, and the program at rest.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "records/catch_record.h"
#include "test_support.h"
#include "tmux_session.h"

namespace qf {
namespace {

using test::line;
using namespace std::chrono_literals;

struct HostTerminalTest : ::testing::Test {
  test::TempDir home, a, b;
  std::vector<std::uint8_t> old = test::oldFile(3);

  void SetUp() override {
    if (!test::haveTmux()) GTEST_SKIP() << "tmux is not installed";
    test::placeMainProgram(home.path);
    test::writeBytes(a.file("CATCH91.DAT"), old);
  }
  std::vector<std::string> drives(std::vector<std::string> more = {}) {
    more.push_back("QF_DRIVE_A=" + a.path);
    more.push_back("QF_DRIVE_B=" + b.path);
    return more;
  }
  // Moves the marker to name (the folder decides the order) and chooses it.
  void choose(test::TmuxSession& s, const std::string& name) {
    std::string list = s.screenWith("Press ESC to end....");
    ASSERT_FALSE(list.empty()) << s.screen();
    int row = 1;
    while (row <= 25 && line(list, row).find(name) == std::string::npos) ++row;
    ASSERT_LE(row, 25) << list;
    int first = 1;
    while (first <= 25 && line(list, first).rfind(" \xe2\x86\x92", 0) != 0) ++first;  // the marker
    for (int i = first; i < row; ++i) s.send({"Down"});
    s.send({"Enter"});
  }
  static std::string notice(int columns, int rows) {
    return "Please enlarge the terminal to 80 x 24 (it is " + std::to_string(columns) + " x " +
           std::to_string(rows) + ").";
  }
};

TEST_F(HostTerminalTest, At80By24EveryScreenShowsWhatItAsks) {
  test::writeBytes(a.file("NOTES.DAT"), std::vector<std::uint8_t>(77, 'x'));
  test::TmuxSession s(home.path, drives(), "", 80, 24);
  std::string prompt = s.screenWith("SOURCE data base file(s)");
  ASSERT_FALSE(prompt.empty()) << s.screen();
  EXPECT_EQ(line(prompt, 1), "Quillfin ][ data base file conversion program");
  ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();

  // The list leaves out its blank first row: header on top, footer at the bottom.
  std::string list = s.screenWith("Press ESC to end....");
  ASSERT_FALSE(list.empty()) << s.screen();
  EXPECT_EQ(line(list, 1), "The files listed below may need to be converted for use with Quillfin ][");
  EXPECT_EQ(line(list, 24), "converted if you have not already done so. Press ESC to end....");

  choose(s, "NOTES.DAT");
  const char* warning = "This file is not a QUILLFIN compatible file. Press any key to select another";
  std::string warned = s.screenWith(warning);
  ASSERT_FALSE(warned.empty()) << s.screen();
  EXPECT_EQ(line(warned, 24), warning);
  s.send({"x"});

  choose(s, "CATCH91.DAT");
  std::string record = s.screenWith("Converting record 0 of 3");
  ASSERT_FALSE(record.empty()) << s.screen();
  EXPECT_EQ(line(record, 1), std::string(22, ' ') + "DATE: 06/10/1991");
  EXPECT_EQ(line(record, 24), "Converting record 0 of 3");

  std::string done = s.screenWith("Press ESC to EXIT", 15s);
  ASSERT_FALSE(done.empty()) << s.screen();
  EXPECT_EQ(line(done, 1), "Your Quillfin data base file CATCH91.DAT has been converted for use");
  s.send({"Escape"});
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), test::convertedFile(old));
}

TEST_F(HostTerminalTest, KeysTypedWhileTheNoticeShowsActOnNothing) {
  test::TmuxSession s(home.path, drives(), "", 60, 20);
  ASSERT_TRUE(s.waitFor(notice(60, 20))) << s.screen();
  s.type("a");
  s.send({"Enter"});
  s.type("b");
  s.send({"Enter", "Enter"});
  std::this_thread::sleep_for(500ms);
  s.resize(80, 25);
  std::string prompt = s.screenWith("SOURCE data base file(s)");
  ASSERT_FALSE(prompt.empty()) << s.screen();
  EXPECT_EQ(line(prompt, 4), "SOURCE data base file(s) are located (A:, B:, C: etc.):") << "nothing typed";
  EXPECT_EQ(line(prompt, 6), "");
  std::string output = s.output();
  EXPECT_EQ(std::count(output.begin(), output.end(), '\a'), 5) << "a bell for each key dropped";
  s.send({"C-c"});
  EXPECT_EQ(s.exitStatus(), 255);
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old);
  EXPECT_FALSE(test::exists(a.file("CATCH91.OLD")));
}

// A record screen as the model has it: every label's colon in column 27,
// the progress line on row 24, nothing on row 25.
bool wholeRecordScreen(const std::string& screen) {
  for (int r = 1; r <= 23; ++r) {
    std::string text = line(screen, r);
    if (text.size() < 27 || text[26] != ':') return false;
  }
  return line(screen, 24).rfind("Converting record ", 0) == 0 && line(screen, 25).empty();
}

TEST_F(HostTerminalTest, ShrinkAndGrowSettleOnExactlyTheScreenOfTheModel) {
  test::writeBytes(a.file("CATCH91.DAT"), test::oldFile(8));
  test::TmuxSession s(home.path, drives());
  auto shrinkAndGrow = [&] {
    s.resize(60, 20);
    ASSERT_TRUE(s.waitFor(notice(60, 20))) << s.screen();
    s.resize(80, 25);
  };
  std::string prompt = s.screenWith("SOURCE data base file(s)");
  ASSERT_FALSE(prompt.empty());
  shrinkAndGrow();
  EXPECT_TRUE(s.waitForScreen(prompt)) << "at the drive prompt:\n" << s.screen();

  ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
  std::string list = s.screenWith("Press ESC to end....");
  ASSERT_FALSE(list.empty());
  shrinkAndGrow();
  EXPECT_TRUE(s.waitForScreen(list)) << "in the list:\n" << s.screen();

  s.send({"Enter"});
  ASSERT_TRUE(s.waitFor("Converting record 1 of 8")) << s.screen();
  shrinkAndGrow();
  std::string record;
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    record = s.screenWith("Converting record ");
    if (wholeRecordScreen(record)) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(wholeRecordScreen(record)) << "during the pass:\n" << record;

  std::string done = s.screenWith("Press ESC to EXIT", 15s);
  ASSERT_FALSE(done.empty()) << s.screen();
  for (int r = 4; r <= 25; ++r) EXPECT_EQ(line(done, r), "") << "row " << r << " of\n" << done;
  s.send({"x"});
  std::string again = s.screenWith("SOURCE data base file(s)");
  for (int r = 5; r <= 25; ++r) EXPECT_EQ(line(again, r), "") << "row " << r << " of\n" << again;
  s.send({"C-c"});
  EXPECT_EQ(s.exitStatus(), 255);
}

TEST_F(HostTerminalTest, WithoutAnAlternateScreenTheShellGetsAClearedScreen) {
  for (const char* type : {"vt100", "linux"}) {
    test::TmuxSession s(home.path, drives({std::string("TERM=") + type}));
    ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
    ASSERT_TRUE(s.waitFor("Press ESC to end....")) << type << "\n" << s.screen();
    s.send({"Escape"});
    EXPECT_EQ(s.exitStatus(), 0) << type;
    s.transcript();  // waits for the shell to finish too
    std::string after = s.screen();
    EXPECT_EQ(after.find("CATCH91.DAT"), std::string::npos) << type << ": the list is left\n" << after;
    EXPECT_EQ(after.find("Press ESC to end"), std::string::npos) << type;
  }
}

TEST_F(HostTerminalTest, ATerminalTypeThatCannotMoveTheCursorIsRefused) {
  test::TmuxSession s(home.path, drives({"TERM=dumb"}));
  EXPECT_EQ(s.exitStatus(), 1);
  EXPECT_NE(s.transcript().find("qfconvert: cannot use the terminal type TERM=dumb: it cannot move the cursor"),
            std::string::npos)
      << s.transcript();
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old);
}

TEST_F(HostTerminalTest, AnEscTypedDuringThePassIsTheEscOfTheCompletionPrompt) {
  test::TmuxSession s(home.path, drives());
  ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
  ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
  s.send({"Enter"});
  ASSERT_TRUE(s.waitFor("Converting record 0 of 3")) << s.screen();
  s.send({"Escape"});
  std::this_thread::sleep_for(200ms);  // well past the Esc delay
  s.type("x");
  EXPECT_EQ(s.exitStatus(15s), 0) << s.screen();
  EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), test::convertedFile(old));
}

// The terminal goes away and no hang-up signal reaches the program (the
// shell in between ignores it): the end of its input is a stop.
TEST_F(HostTerminalTest, ATerminalThatVanishesEndsTheProgram) {
  for (bool duringThePass : {false, true}) {
    test::TempDir drive, dest;
    test::writeBytes(drive.file("CATCH91.DAT"), old);
    test::TmuxSession s(home.path, {"QF_DRIVE_A=" + drive.path, "QF_DRIVE_B=" + dest.path}, "trap '' HUP;");
    ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
    ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
    if (duringThePass) {
      s.send({"Enter"});
      ASSERT_TRUE(s.waitFor("Converting record 1 of 3")) << s.screen();
    }
    s.tmux("kill-server");
    EXPECT_EQ(s.exitStatus(10s), 255) << duringThePass;
    if (duringThePass) {
      EXPECT_EQ(test::readBytes(drive.file("CATCH91.OLD")), old);
      EXPECT_LT(test::readBytes(dest.file("CATCH91.DAT")).size(), 3 * kNewRecordSize);
    } else {
      EXPECT_EQ(test::readBytes(drive.file("CATCH91.DAT")), old);
      EXPECT_FALSE(test::exists(drive.file("CATCH91.OLD")));
    }
  }
}

// How often the process has been given the processor, ever.
long timesRun(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long onCpu = 0, waiting = 0;
  long slices = -1;
  in >> onCpu >> waiting >> slices;
  return slices;
}

TEST_F(HostTerminalTest, WaitingForAKeyWakesNothing) {
  test::TmuxSession s(home.path, drives());
  ASSERT_TRUE(s.waitFor("(A:, B:, C: etc.): ")) << s.screen();
  std::this_thread::sleep_for(300ms);  // let the first paint settle
  int pid = s.programPid();
  ASSERT_GT(pid, 0);
  long before = timesRun(pid);
  if (before < 0) GTEST_SKIP() << "no /proc schedstat here";
  std::this_thread::sleep_for(2s);
  EXPECT_LE(timesRun(pid) - before, 1) << "wake-ups in two seconds at rest";
  s.send({"C-c"});
  EXPECT_EQ(s.exitStatus(), 255);
}

}  // namespace
}  // namespace qf
