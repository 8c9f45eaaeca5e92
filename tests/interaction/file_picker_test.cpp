#include "interaction/file_picker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "services/program_end.h"
#include "services/scripted_terminal.h"
#include "stop_of.h"
#include "test_support.h"

namespace qf {
namespace {

constexpr int kUp = ScriptedTerminal::extended(kScanUp);
constexpr int kDown = ScriptedTerminal::extended(kScanDown);
constexpr int kLeft = ScriptedTerminal::extended(kScanLeft);
constexpr int kRight = ScriptedTerminal::extended(kScanRight);

struct FilePickerTest : ::testing::Test {
  test::TempDir home, drive;
  test::WorkingDirectory cwd{home.path};
  test::DriveMapping mapping{'A', drive.path};
  ScriptedTerminal term;
  Console console{term};

  void SetUp() override {
    test::placeMainProgram(home.path);
  }
  void addFiles(int n) {
    for (int i = 0; i < n; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "LOG%02d.DAT", i);
      test::writeBytes(drive.file(name), {});
      test::setStamp(drive.file(name), 1990, 1, 1);
    }
  }
  std::string pick(std::vector<int> keys) {
    term.keys.assign(keys.begin(), keys.end());
    return pickSourceFile(console, "A:").text();
  }
  // The name the grid shows at entry k (1-based).
  std::string nameAt(int k) const {
    int column = 3 + 25 * ((k - 1) / 18);
    int row = 6 + (k - 1) % 18;
    std::string text = rowText(term.shown, row);
    std::string name = text.size() > static_cast<std::size_t>(column - 1) ? text.substr(column - 1, 12) : "";
    return name.substr(0, name.find(' '));
  }
};

TEST_F(FilePickerTest, ListsUpperCaseNamesAndMarksThoseNewerThanTheProgram) {
  test::writeBytes(drive.file("catch91.dat"), {});
  test::setStamp(drive.file("catch91.dat"), 1991, 6, 1);
  EXPECT_EQ(pick({kKeyEnter}), "CATCH91.DAT");
  EXPECT_EQ(rowText(term.shown, 6), " \x1a" "CATCH91.DAT ***");
  EXPECT_EQ(term.shown.at(2, 6).foreground, kColorYellow);
  EXPECT_EQ(term.shown.at(3, 6).foreground, kColorLightGrey);
  EXPECT_EQ(rowText(term.shown, 2),
            "The files listed below may need to be converted for use with Quillfin ][");
  EXPECT_EQ(rowText(term.shown, 3),
            "version 2.8. Use arrow keys to move the \x1a mark up, down left or right.");
  EXPECT_EQ(term.shown.at(41, 3).foreground, kColorYellow);
  EXPECT_EQ(rowText(term.shown, 4), "Press ENTER to select the indicated file for conversion.");
  EXPECT_EQ(rowText(term.shown, 24),
            "Files marked with \"***\" have recently been updated but still may need to be");
  EXPECT_EQ(rowText(term.shown, 25), "converted if you have not already done so. Press ESC to end....");
}

TEST_F(FilePickerTest, SameStampAsTheProgramIsNotMarked) {
  test::writeBytes(drive.file("CATCH90.DAT"), {});
  test::setStamp(drive.file("CATCH90.DAT"), 1991, 3, 1);
  test::writeBytes(drive.file("NOTES.TXT"), {});
  pick({kKeyEnter});
  EXPECT_EQ(rowText(term.shown, 6), " \x1a" "CATCH90.DAT");
  EXPECT_EQ(rowText(term.shown, 7), "");
}

TEST(MarkerMovement, FollowsTheGrid) {
  constexpr int kF1 = 59;
  struct Case {
    int count;
    std::vector<int> scans;
    int entry;  // where the marker ends, starting from entry 1
  } cases[] = {
      {20, {kScanDown, kScanRight}, 20},             // entry 2 -> 20 in the second column
      {20, {kScanDown, kScanDown, kScanRight}, 3},   // no entry 21: refused
      {20, {kScanRight, kScanUp}, 19},               // Up stops at the top of a column
      {20, {kScanRight, kScanLeft}, 1},
      {18, std::vector<int>(18, kScanDown), 18},     // Down on the last name does nothing
      {20, std::vector<int>(18, kScanDown), 19},     // Down at row 23 goes on at the next column's top
      {20, {kScanDown, kScanUp, kScanUp}, 1},
      {5, {kF1, 71, 0, kScanDown}, 2},                // keys the grid has no move for
      {40, {kScanRight, kScanRight, kScanRight, kScanDown}, 38},
      {54, std::vector<int>(60, kScanDown), 54},
      {54, {kScanRight, kScanRight, kScanRight, kScanLeft, kScanLeft, kScanLeft}, 1},
      {0, {kScanDown, kScanRight, kScanUp, kScanLeft}, 1},  // an empty list
  };
  for (const Case& c : cases) {
    int entry = 1;
    for (int scan : c.scans) entry = moveMarker(entry, scan, c.count);
    EXPECT_EQ(entry, c.entry) << c.count << " names";
  }
}

TEST_F(FilePickerTest, TheMarkerIsDrawnWhereItStandsAndErasedWhereItWas) {
  addFiles(20);
  std::string chosen = pick({kDown, kRight, 'x', 9, ScriptedTerminal::extended(59), kKeyEnter});
  EXPECT_EQ(chosen, nameAt(20));
  EXPECT_EQ(term.shown.at(27, 7).code, 26);
  EXPECT_EQ(term.shown.at(27, 7).foreground, kColorYellow);
  for (auto [column, row] : {std::pair{2, 6}, {2, 7}}) EXPECT_EQ(term.shown.at(column, row).code, ' ');
}

TEST_F(FilePickerTest, MoreThan54NamesFillTheGridAndNoMore) {
  addFiles(60);
  std::vector<int> keys(53, kDown);
  keys.push_back(kKeyEnter);
  std::string chosen = pick(keys);
  EXPECT_EQ(chosen, nameAt(54));
  EXPECT_FALSE(chosen.empty());
  EXPECT_NE(rowText(term.shown, 23).find(".DAT", 50), std::string::npos);
  EXPECT_EQ(rowText(term.shown, 24).substr(0, 5), "Files");
}

TEST_F(FilePickerTest, EmptyDriveReturnsTheEmptyName) {
  EXPECT_EQ(pick({kDown, kRight, kKeyEnter}), "");
  EXPECT_EQ(term.shown.at(2, 6).code, 26);
}

TEST_F(FilePickerTest, EscClearsTheScreenAndEndsWithStatusZero) {
  addFiles(2);
  term.keys = {kDown, kKeyEsc};
  EXPECT_EQ(test::stopOf([&] { pickSourceFile(console, "A:"); }).status, 0);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(rowText(console.screen, r), "");
}

TEST_F(FilePickerTest, MissingProgramStopsWithError2) {
  std::remove(home.file("qf.exe").c_str());
  ProgramEnd end = test::stopOf([&] { pick({kKeyEnter}); });
  EXPECT_EQ(end.status, 2);
  EXPECT_EQ(end.message, "Runtime error 002 at open qf.exe.");
}

TEST_F(FilePickerTest, ListedFolderStopsWithAccessDenied) {
  std::filesystem::create_directory(drive.file("X.DAT"));
  EXPECT_EQ(test::stopOf([&] { pick({kKeyEnter}); }).status, 5);
}

}  // namespace
}  // namespace qf
