#include "interaction/main_loop.h"

#include <gtest/gtest.h>

#include "records/catch_record.h"
#include "services/scripted_terminal.h"
#include "test_support.h"

namespace qf {
namespace {

TEST(CompleteDrive, AddsAColonWhenThereIsNone) {
  struct Case {
    const char* answer;
    const char* drive;
  } cases[] = {{"b", "b:"}, {"C:", "C:"}, {"", ":"}, {"AB", "AB"}, {":", ":"}, {"1", "1:"}};
  for (const Case& c : cases) EXPECT_EQ(completeDrive(c.answer), c.drive) << c.answer;
}

struct MainLoopTest : ::testing::Test {
  test::TempDir home, a, b;
  test::WorkingDirectory cwd{home.path};
  test::DriveMapping mapA{'A', a.path}, mapB{'B', b.path};
  ScriptedTerminal term;
  std::string message;

  void SetUp() override {
    test::writeBytes(home.file("qf.exe"), {});
    test::setStamp(home.file("qf.exe"), 1991, 3, 1);
  }
  int run(std::initializer_list<int> keys) {
    term.keys = keys;
    return runProgram(term, message);
  }
};

TEST_F(MainLoopTest, ConvertsToTheDestinationDriveAndEndsOnEsc) {
  std::vector<std::uint8_t> old = test::oldFile(3);
  test::writeBytes(a.file("catch91.dat"), old);
  EXPECT_EQ(run({'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, kKeyEsc}), 0);
  EXPECT_EQ(message, "");
  EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), old);
  EXPECT_FALSE(test::exists(a.file("catch91.dat")));
  EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), test::convertedFile(old));
  EXPECT_EQ(term.pauses.size(), 3u);
  EXPECT_EQ(term.bells, 1);
  EXPECT_EQ(rowText(term.shown, 1), "Your Quillfin data base file CATCH91.DAT has been converted for use");
  EXPECT_EQ(rowText(term.shown, 2),
            "with versions 2.5 (or newer) of Quillfin ][. Press ESC to EXIT to DOS,");
  EXPECT_EQ(rowText(term.shown, 3), "or any other key to continue converting data base files.");
  EXPECT_EQ(term.shown.cursorColumn, 57);
}

TEST_F(MainLoopTest, DrivePromptsAndCompletionScreen) {
  test::writeBytes(a.file("CATCH91.DAT"), test::oldFile(1));
  term.keys = {'a', kKeyEnter, 'a', ':', kKeyEnter, kKeyEnter, kKeyEnter, ScriptedTerminal::kCtrlBreak};
  EXPECT_EQ(runProgram(term, message), 255);
  // After Enter at the completion prompt, the drives are asked again.
  EXPECT_EQ(rowText(term.shown, 1), "Quillfin ][ data base file conversion program");
  EXPECT_EQ(rowText(term.shown, 3), "Please enter the letter designating the disk drive where your");
  EXPECT_EQ(rowText(term.shown, 4), "SOURCE data base file(s) are located (A:, B:, C: etc.): ^C");
  // Same drive: the new file beside its backup.
  EXPECT_TRUE(test::exists(a.file("CATCH91.OLD")));
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")).size(), 564u);
}

TEST_F(MainLoopTest, ExistingBackupShowsTheRenameErrorAndLeavesTheFile) {
  std::vector<std::uint8_t> old = test::oldFile(2);
  test::writeBytes(a.file("CATCH91.DAT"), old);
  test::writeBytes(a.file("catch91.old"), {'x'});
  term.keys = {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, ScriptedTerminal::kCtrlBreak};
  EXPECT_EQ(runProgram(term, message), 255);
  EXPECT_EQ(rowText(term.shown, 1), "**** ERROR");
  EXPECT_EQ(rowText(term.shown, 2), "While attempting to rename your data base file, an error occurred.");
  EXPECT_EQ(rowText(term.shown, 3), "Apparently, CATCH91.OLD  already exists.");
  EXPECT_EQ(rowText(term.shown, 4), "Press any key to continue....");
  EXPECT_EQ(rowText(term.shown, 5), "^C");
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old);
  EXPECT_EQ(test::readBytes(a.file("catch91.old")), std::vector<std::uint8_t>{'x'});
  EXPECT_FALSE(test::exists(b.file("CATCH91.DAT")));
}

TEST_F(MainLoopTest, RefusedFileGoesBackToThePicker) {
  test::writeBytes(a.file("BAD.DAT"), std::vector<std::uint8_t>(77, 'x'));
  term.keys = {'a', kKeyEnter, 'b', kKeyEnter, kKeyEnter, 'k', kKeyEsc};
  EXPECT_EQ(runProgram(term, message), 0);
  EXPECT_EQ(term.bells, 1);
  EXPECT_EQ(test::readBytes(a.file("BAD.DAT")).size(), 77u);
  EXPECT_FALSE(test::exists(a.file("BAD.OLD")));
}

TEST_F(MainLoopTest, FileFailureEndsWithTheRuntimeStop) {
  std::remove(home.file("qf.exe").c_str());
  EXPECT_EQ(run({'a', kKeyEnter, 'b', kKeyEnter}), 2);
  EXPECT_EQ(message, "Runtime error 002 at open qf.exe.");
}

}  // namespace
}  // namespace qf
