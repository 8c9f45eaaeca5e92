#include "interaction/file_picker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "services/console/screen_view.h"
#include "services/files/dos_directory.h"
#include "services/program_end.h"
#include "support/scripted_terminal.h"
#include "support/stop_of.h"
#include "support/test_files.h"

namespace qf {
namespace {

constexpr int kUp = test::ScriptedTerminal::extended(kScanUp);
constexpr int kDown = test::ScriptedTerminal::extended(kScanDown);
constexpr int kRight = test::ScriptedTerminal::extended(kScanRight);
constexpr int kPgUp = test::ScriptedTerminal::extended(kScanPageUp);
constexpr int kPgDn = test::ScriptedTerminal::extended(kScanPageDown);

// What the grid shows in slot k (1-based) of the page: a name and its
// " ***", or "".
std::string slotText(const Screen& screen, int k) {
  std::size_t column = 3 + 25 * static_cast<std::size_t>((k - 1) / 18);
  std::string text = test::rowText(screen, 6 + (k - 1) % 18);
  if (text.size() < column) return "";
  text = text.substr(column - 1, 24);  // up to the next column's marker
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The slots the marker is drawn in.
std::vector<int> markerSlots(const Screen& screen) {
  std::vector<int> slots;
  for (int k = 1; k <= 54; ++k)
    if (screen.at(2 + 25 * ((k - 1) / 18), 6 + (k - 1) % 18).code == 26) slots.push_back(k);
  return slots;
}

// The upper-case .DAT names of the drive in the order of its folder scan.
std::vector<std::string> scanOrder(const std::string& designator) {
  std::vector<std::string> names;
  DirSearch search;
  std::string name;
  for (bool more = findFirst(search, DosPath{designator, "*.DAT"}, kAttrAny, name); more;
       more = findNext(search, name))
    names.push_back(upperCaseName(name));
  return names;
}

struct FilePickerTest : ::testing::Test {
  test::TempDir home, drive;
  test::WorkingDirectory cwd{home.path};
  test::DriveMapping mapping{'A', drive.path};
  test::ScriptedTerminal term;
  Console console{term};

  void SetUp() override {
    test::placeMainProgram(home.path);
  }
  // LOG00.DAT, LOG01.DAT, ... up to n names in folder, none marked.
  static void addFiles(const test::TempDir& folder, int n) {
    for (int i = 0; i < n; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "LOG%02d.DAT", i);
      test::writeBytes(folder.file(name), {});
      test::setStamp(folder.file(name), 1990, 1, 1);
    }
  }
  void addFiles(int n) { addFiles(drive, n); }
  std::string pick(std::vector<int> keys) {
    term.keys.assign(keys.begin(), keys.end());
    return pickSourceFile(console, "A:").text();
  }
  // Picks on a terminal of its own with keys and then Enter; gives the name
  // chosen and keeps the screen shown at the end.
  static std::string pickOn(const std::string& designator, const std::vector<int>& keys, Screen& shown) {
    test::ScriptedTerminal t;
    Console c{t};
    t.keys.assign(keys.begin(), keys.end());
    t.keys.push_back(kKeyEnter);
    std::string chosen = pickSourceFile(c, designator).text();
    shown = t.shown;
    return chosen;
  }
  // The name the grid shows at entry k (1-based).
  std::string nameAt(int k) const {
    std::string name = slotText(term.shown, k);
    return name.substr(0, name.find(' '));
  }
};

TEST_F(FilePickerTest, ListsUpperCaseNamesAndMarksThoseNewerThanTheProgram) {
  test::writeBytes(drive.file("catch91.dat"), {});
  test::setStamp(drive.file("catch91.dat"), 1991, 6, 1);
  EXPECT_EQ(pick({kKeyEnter}), "CATCH91.DAT");
  EXPECT_EQ(test::rowText(term.shown, 6), " \x1a" "CATCH91.DAT ***");
  EXPECT_EQ(term.shown.at(2, 6).foreground, kColorYellow);
  EXPECT_EQ(term.shown.at(3, 6).foreground, kColorLightGrey);
  EXPECT_EQ(test::rowText(term.shown, 2),
            "The files listed below may need to be converted for use with Quillfin ][");
  EXPECT_EQ(test::rowText(term.shown, 3),
            "version 2.8. Use arrow keys to move the \x1a mark up, down left or right.");
  EXPECT_EQ(term.shown.at(41, 3).foreground, kColorYellow);
  EXPECT_EQ(test::rowText(term.shown, 4), "Press ENTER to select the indicated file for conversion.");
  EXPECT_EQ(test::rowText(term.shown, 24),
            "Files marked with \"***\" have recently been updated but still may need to be");
  EXPECT_EQ(test::rowText(term.shown, 25), "converted if you have not already done so. Press ESC to end....");
}

TEST_F(FilePickerTest, SameStampAsTheProgramIsNotMarked) {
  test::writeBytes(drive.file("CATCH90.DAT"), {});
  test::setStamp(drive.file("CATCH90.DAT"), 1991, 3, 1);
  test::writeBytes(drive.file("NOTES.TXT"), {});
  pick({kKeyEnter});
  EXPECT_EQ(test::rowText(term.shown, 6), " \x1a" "CATCH90.DAT");
  EXPECT_EQ(test::rowText(term.shown, 7), "");
}

TEST(MarkerMovement, FollowsTheGrid) {
  constexpr int kF1 = 59;
  constexpr int kPgUp = kScanPageUp, kPgDn = kScanPageDown;
  struct Case {
    int count;
    int from;  // the entry the marker starts on
    std::vector<int> scans;
    int entry;  // where the marker ends
  } cases[] = {
      {20, 1, {kScanDown, kScanRight}, 20},             // entry 2 -> 20 in the second column
      {20, 1, {kScanDown, kScanDown, kScanRight}, 3},   // no entry 21: refused
      {20, 1, {kScanRight, kScanUp}, 19},               // Up stops at the top of a column
      {20, 1, {kScanRight, kScanLeft}, 1},
      {18, 1, std::vector<int>(18, kScanDown), 18},     // Down on the last name does nothing
      {20, 1, std::vector<int>(18, kScanDown), 19},     // Down at row 23 goes on at the next column's top
      {20, 1, {kScanDown, kScanUp, kScanUp}, 1},
      {5, 1, {kF1, 71, 0, kScanDown}, 2},                // keys the grid has no move for
      {40, 1, {kScanRight, kScanRight, kScanRight, kScanDown}, 38},
      {54, 1, std::vector<int>(60, kScanDown), 54},
      {54, 1, {kScanRight, kScanRight, kScanRight, kScanLeft, kScanLeft, kScanLeft}, 1},
      {0, 1, {kScanDown, kScanRight, kScanUp, kScanLeft}, 1},  // an empty list
      // Pages of 54: 130 names make pages 1-54, 55-108 and 109-130.
      {130, 54, {kScanDown}, 55},                 // Down on a page's last slot: the next page's first
      {130, 55, {kScanUp}, 54},                   // Up on a later page's first slot: the previous page's last
      {130, 56, {kScanUp, kScanUp}, 54},
      {130, 1, {kScanUp, kPgUp}, 1},              // nothing before the first page
      {130, 73, {kScanUp}, 73},                   // the top of a later column stops Up on any page
      {130, 72, {kScanDown}, 73},
      {130, 55, {kScanLeft}, 55},                 // Left never leaves the page
      {130, 108, {kScanLeft, kScanRight, kScanRight}, 108},
      {130, 110, {kScanRight}, 128},              // the last page's second column
      {130, 114, {kScanRight}, 114},              // ... has no name in that row
      {130, 30, {kPgDn}, 84},                     // PgDn and PgUp keep the slot
      {130, 84, {kPgDn}, 130},                    // slot 30 is empty on the last page: its last entry
      {130, 130, {kPgUp}, 76},
      {130, 109, {kPgDn, kScanDown}, 110},        // PgDn on the last page does nothing
      {130, 3, {kPgDn, kPgDn, kPgUp, kPgUp}, 3},
      {108, 60, {kPgDn}, 60},                     // two full pages
      {109, 60, {kPgDn}, 109},
      {0, 1, {kPgDn, kPgUp}, 1},
  };
  for (const Case& c : cases) {
    int entry = c.from;
    for (int scan : c.scans) entry = moveMarker(entry, scan, c.count);
    EXPECT_EQ(entry, c.entry) << c.count << " names, from " << c.from;
  }
}

TEST_F(FilePickerTest, TheMarkerIsDrawnWhereItStandsAndErasedWhereItWas) {
  addFiles(20);
  std::string chosen = pick({kDown, kRight, 'x', 9, test::ScriptedTerminal::extended(kScanF1), kKeyEnter});
  EXPECT_EQ(chosen, nameAt(20));
  EXPECT_EQ(term.shown.at(27, 7).code, 26);
  EXPECT_EQ(term.shown.at(27, 7).foreground, kColorYellow);
  for (auto [column, row] : {std::pair{2, 6}, {2, 7}}) EXPECT_EQ(term.shown.at(column, row).code, ' ');
}

TEST_F(FilePickerTest, MoreThan54NamesFillTheFirstPage) {
  addFiles(60);
  std::vector<int> keys(53, kDown);
  keys.push_back(kKeyEnter);
  std::string chosen = pick(keys);
  EXPECT_EQ(chosen, nameAt(54));
  EXPECT_FALSE(chosen.empty());
  EXPECT_NE(test::rowText(term.shown, 23).find(".DAT", 50), std::string::npos);
  EXPECT_EQ(test::rowText(term.shown, 24).substr(0, 5), "Files");
}

TEST_F(FilePickerTest, PagesOf54ShowEveryNameInTheOrderOfTheScan) {
  addFiles(130);
  std::vector<std::string> order = scanOrder("A:");
  ASSERT_EQ(order.size(), 130u);
  test::setStamp(drive.file(order[60]), 1991, 6, 1);  // entry 61: slot 7 of page 2
  std::vector<int> down54(54, kDown), down54up = down54;
  down54up.push_back(kUp);
  struct Case {
    const char* what;
    std::vector<int> keys;
    int entry;  // chosen, and the page shown is its page
  } cases[] = {
      {"Down from 54 shows page 2 with the marker on slot 1", down54, 55},
      {"Up from 55 goes back to slot 54 of page 1", down54up, 54},
      {"PgDn from a slot empty on the last page lands on its last entry", {kRight, kRight, kPgDn, kPgDn}, 130},
      {"Enter on page 3", {kPgDn, kPgDn, kDown}, 110},
      {"PgUp keeps the slot", {kPgDn, kPgDn, kDown, kPgUp}, 56},
      {"PgUp on page 1 does nothing", {kPgUp, kDown}, 2},
      {"PgDn on the last page does nothing", {kPgDn, kPgDn, kPgDn}, 109},
  };
  for (const Case& c : cases) {
    Screen shown;
    EXPECT_EQ(pickOn("A:", c.keys, shown), order[static_cast<std::size_t>(c.entry - 1)]) << c.what;
    int first = (c.entry - 1) / 54 * 54 + 1, last = std::min(first + 53, 130);
    EXPECT_EQ(test::rowText(shown, 5), "  Names " + std::to_string(first) + " to " + std::to_string(last) + " of 130.")
        << c.what;
    EXPECT_EQ(shown.at(3, 5).foreground, kColorLightGrey) << c.what;
    for (int k = 1; k <= 54; ++k) {
      int entry = first + k - 1;
      std::string expected = entry > last ? "" : order[static_cast<std::size_t>(entry - 1)];
      if (entry == 61) expected += " ***";
      EXPECT_EQ(slotText(shown, k), expected) << c.what << ", slot " << k;
    }
    EXPECT_EQ(markerSlots(shown), std::vector<int>{(c.entry - 1) % 54 + 1}) << c.what;
    EXPECT_EQ(shown.at(3, 6).foreground, kColorLightGrey) << c.what;
    EXPECT_EQ(test::rowText(shown, 4), "Press ENTER to select the indicated file for conversion.") << c.what;
    EXPECT_EQ(test::rowText(shown, 25), "converted if you have not already done so. Press ESC to end....") << c.what;
  }
}

// A name two host entries share (differing in case) is listed once, and
// refused (005) when its page is first drawn and its file opened for the
// stamp: the pages before it are drawn and chosen from as ever.
TEST_F(FilePickerTest, ASharedNameIsRefusedOnlyWhenItsPageIsDrawn) {
  addFiles(130);
  std::vector<std::string> before = scanOrder("A:");
  ASSERT_EQ(before.size(), 130u);
  // A lower-case twin for a name of the last page, one that leaves the name
  // past page 1 (where a name stands is where its first entry does).
  std::vector<std::string> order;
  std::size_t shared = 0;
  for (std::size_t at = 108; at < 130 && shared < 54; ++at) {
    std::string twin = drive.file("log" + before[at].substr(3));
    test::writeBytes(twin, {});
    order = scanOrder("A:");
    shared = static_cast<std::size_t>(std::find(order.begin(), order.end(), before[at]) - order.begin());
    if (shared < 54) std::filesystem::remove(twin);
  }
  ASSERT_GE(shared, 54u);
  ASSERT_EQ(order.size(), 130u) << "the shared name once";
  int sharedPage = static_cast<int>(shared / 54);
  for (int page = 0; page < 3; ++page) {
    std::vector<int> keys(static_cast<std::size_t>(page), kPgDn);
    if (page < sharedPage) {
      Screen shown;
      EXPECT_EQ(pickOn("A:", keys, shown), order[static_cast<std::size_t>(page * 54)]) << page;
      int first = page * 54 + 1;
      EXPECT_EQ(test::rowText(shown, 5), "  Names " + std::to_string(first) + " to " + std::to_string(first + 53) + " of 130.")
          << page;
    } else {
      ProgramEnd end = test::stopOf([&] {
        Screen shown;
        pickOn("A:", keys, shown);
      });
      EXPECT_EQ(end.status, 5) << page;
      EXPECT_EQ(end.message, "Runtime error 005 at open A:" + order[shared] + ".") << page;
    }
  }
}

TEST_F(FilePickerTest, OnePageLeavesRow5EmptyAndASecondPageStartsAt55) {
  struct Case {
    int files;
    std::string row5;
    int entry;  // where 54 Downs leave the marker
  } cases[] = {
      {54, "", 54},
      {55, "  Names 55 to 55 of 55.", 55},
  };
  for (const Case& c : cases) {
    addFiles(c.files);
    Screen shown;
    std::string chosen = pickOn("A:", std::vector<int>(54, kDown), shown);
    EXPECT_EQ(chosen, scanOrder("A:")[static_cast<std::size_t>(c.entry - 1)]) << c.files;
    EXPECT_EQ(test::rowText(shown, 5), c.row5) << c.files;
    EXPECT_EQ(markerSlots(shown), std::vector<int>{(c.entry - 1) % 54 + 1}) << c.files;
  }
}

TEST_F(FilePickerTest, Row5TellsOfDatNamesThatAreNotDosNames) {
  auto make = [](const test::TempDir& d, std::initializer_list<const char*> names) {
    for (const char* name : names) test::writeBytes(d.file(name), {});
  };
  auto many = [](const test::TempDir& d, int n) {
    for (int i = 0; i < n; ++i) test::writeBytes(d.file("fishing log " + std::to_string(i) + ".dat"), {});
  };
  struct Case {
    const char* what;
    int dosNames;
    std::function<void(const test::TempDir&)> others;
    std::vector<int> keys;
    std::string row5;
    int listed;  // names in the grid
  } cases[] = {
      {"one", 2, [&](const test::TempDir& d) { make(d, {"fishing log.dat", "notes.txt"}); }, {},
       "  1 .DAT name is not a DOS name and is not listed.", 2},
      {"what the search would list: a hidden name and a folder; no pipe, dangling link or other extension", 1,
       [&](const test::TempDir& d) {
         make(d, {"fishing log.dat", "verylongname.DAT", ".hidden.dat", "long notes.txt", "x.data", "dat"});
         std::filesystem::create_directory(d.file("old logs.dat"));
         ::mkfifo(d.file("a pipe.dat").c_str(), 0600);
         std::filesystem::create_symlink("nowhere", d.file("gone away.dat"));
       },
       {}, "  4 .DAT names are not DOS names and are not listed.", 1},
      {"no DOS names at all", 0, [&](const test::TempDir& d) { make(d, {"a b.dat", "c d.dat"}); }, {},
       "  2 .DAT names are not DOS names and are not listed.", 0},
      {"after the page text", 60, [&](const test::TempDir& d) { make(d, {"a b.dat", "c d.dat"}); }, {},
       "  Names 1 to 54 of 60.  2 .DAT names are not DOS names and are not listed.", 54},
      {"cut at column 79", 130, [&](const test::TempDir& d) { many(d, 100); }, {kPgDn, kPgDn},
       "  Names 109 to 130 of 130.  100 .DAT names are not DOS names and are not listed", 22},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    test::DriveMapping b('B', d.path);
    addFiles(d, c.dosNames);
    c.others(d);
    Screen shown;
    std::string chosen = pickOn("B:", c.keys, shown);
    EXPECT_EQ(chosen.empty(), c.dosNames == 0) << c.what;
    EXPECT_EQ(test::rowText(shown, 5), c.row5) << c.what;
    EXPECT_EQ(shown.at(80, 5).code, ' ') << c.what;
    EXPECT_EQ(test::rowText(shown, 6).substr(0, 2), " \x1a") << c.what << ": nothing wrapped onto the grid";
    int listed = 0;
    for (int k = 1; k <= 54; ++k) listed += slotText(shown, k).empty() ? 0 : 1;
    EXPECT_EQ(listed, c.listed) << c.what;
    ScreenView view = chooseView(shown, 24, 80);
    EXPECT_TRUE(view.firstRow <= 5 && 5 < view.firstRow + view.rows) << c.what << ": row 5 is shown at 80 x 24";
  }
}

TEST_F(FilePickerTest, EmptyDriveReturnsTheEmptyName) {
  EXPECT_EQ(pick({kDown, kRight, kKeyEnter}), "");
  EXPECT_EQ(term.shown.at(2, 6).code, 26);
}

TEST_F(FilePickerTest, EscClearsTheScreenAndEndsWithStatusZero) {
  addFiles(2);
  term.keys = {kDown, kKeyEsc};
  EXPECT_EQ(test::stopOf([&] { pickSourceFile(console, "A:"); }).status, 0);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(test::rowText(console.screen, r), "");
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
