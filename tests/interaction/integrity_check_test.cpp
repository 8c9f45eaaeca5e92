#include "interaction/integrity_check.h"

#include <gtest/gtest.h>

#include "records/catch_record.h"
#include "services/program_end.h"
#include "support/scripted_terminal.h"
#include "support/stop_of.h"
#include "support/test_files.h"

namespace qf {
namespace {

// The bell is the first character, so comparisons with the screen start at warning + 1. The hex
// escape ends at the T; a text beginning with A to F would be swallowed into it.
constexpr const char* kNotCompatible =
    "\x07This file is not a QUILLFIN compatible file. Press any key to select another";
constexpr const char* kConverted =
    "\x07This file may have already been converted! Press any key to select another";

// The records stand one after another with no header. Two of them make 1,128 bytes, which is no
// multiple of 410, so the length cannot also fit the old layout.
std::vector<std::uint8_t> newFile(int records) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < records; ++i) {
    NewRecordBytes b = encodeNew(convertRecord(test::sampleOldRecord(i)));
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

// The check reads 128 KiB at a time: kBlockWindows 564-byte windows lie
// wholly in its first read, and the next one across the first two.
constexpr std::size_t kRead = RecordFile::kReadAhead;
constexpr std::size_t kBlockWindows = kRead / kNewRecordSize;

// The bytes with the new layout's marks, " " in time, tide, comments2 and
// comments3, planted in the given 564-byte windows.
std::vector<std::uint8_t> marked(std::vector<std::uint8_t> bytes, std::initializer_list<std::size_t> windows) {
  // The bytes come in by value, so the caller's copy stays unmarked. Each window must lie whole
  // within them, as nothing here checks the range: window 100 writes from byte 56,708 to byte
  // 56,873.
  for (std::size_t window : windows) {
    std::size_t base = window * kNewRecordSize;
    for (std::size_t offset : {308u, 319u, 406u, 472u}) {
      // A length byte of 1 followed by its one character, a blank.
      bytes[base + offset] = 1;
      bytes[base + offset + 1] = ' ';
    }
  }
  return bytes;
}

// The extra bytes spoil the whole number of windows, to show that marks do not count when the
// length is wrong.
std::vector<std::uint8_t> windowsOfZeros(std::size_t windows, std::size_t extra = 0) {
  return std::vector<std::uint8_t>(windows * kNewRecordSize + extra, 0);
}

// The folder is declared before the mapping because members are built in that order and the
// mapping needs its path.
struct IntegrityCheckTest : ::testing::Test {
  test::TempDir drive;
  test::DriveMapping mapping{'A', drive.path};
};

TEST_F(IntegrityCheckTest, VerdictsFollowLengthAndMarks) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool accepted;
    const char* warning;  // row 25 after a refusal
  } cases[] = {
      {"empty file", {}, true, nullptr},
      {"old file of 3 records", test::oldFile(3), true, nullptr},
      {"old file of 1 record", test::oldFile(1), true, nullptr},
      {"564 bytes without marks", std::vector<std::uint8_t>(564, 0), false, kNotCompatible},
      {"a trailing piece", std::vector<std::uint8_t>(410 * 2 + 7, 0), false, kNotCompatible},
      {"text file", std::vector<std::uint8_t>(77, 'x'), false, kNotCompatible},
      // 282 old records: 115,620 bytes, also 205 whole windows.
      {"282 old records, no window marked", test::oldFile(282), true, nullptr},
      {"282 old records, one window marked", marked(test::oldFile(282), {100}), false, kConverted},
      // 564 old records: 410 whole windows, over two reads.
      {"564 old records, no window marked", test::oldFile(564), true, nullptr},
      {"the window across 64 KiB marked", marked(test::oldFile(564), {65536 / kNewRecordSize}), false, kConverted},
      {"the last window of the first read marked", marked(test::oldFile(564), {kBlockWindows - 1}), false,
       kConverted},
      {"the window across the first two reads marked", marked(test::oldFile(564), {kBlockWindows}), false,
       kConverted},
      {"the first window of the second read marked", marked(test::oldFile(564), {kBlockWindows + 1}), false,
       kConverted},
      // 846 old records: 615 whole windows, over three reads.
      {"the window across the second and third reads marked",
       marked(test::oldFile(846), {2 * kRead / kNewRecordSize}), false, kConverted},
      {"the last window marked", marked(test::oldFile(564), {409}), false, kConverted},
      {"the first read's whole windows, the last marked",
       marked(windowsOfZeros(kBlockWindows), {kBlockWindows - 1}), false, kConverted},
      {"the first read's whole windows and a byte",
       marked(windowsOfZeros(kBlockWindows, 1), {kBlockWindows - 1}), false, kNotCompatible},
      {"the first read's whole windows and one more, that one marked",
       marked(windowsOfZeros(kBlockWindows + 1), {kBlockWindows}), false, kConverted},
      {"written by the conversion", newFile(2), false, kConverted},
      {"one converted record", newFile(1), false, kConverted},
  };
  for (const Case& c : cases) {
    test::writeBytes(drive.file("CATCH91.DAT"), c.bytes);
    test::ScriptedTerminal term;
    Console console(term);
    term.keys = {'k'};
    console.moveCursor(1, 24);
    console.write("picker text on row 24");
    RecordFile log;
    EXPECT_EQ(checkSourceFile(console, "A:", "CATCH91.DAT", log), c.accepted) << c.what;
    EXPECT_EQ(log.fd >= 0, c.accepted) << c.what << ": an accepted file stays open, a refused one is closed";
    EXPECT_EQ(log.opened, test::judgedNow(DosPath{"A:", "CATCH91.DAT"})) << c.what;
    EXPECT_EQ(log.opened.length, static_cast<std::int64_t>(c.bytes.size())) << c.what;
    EXPECT_EQ(test::readBytes(drive.file("CATCH91.DAT")), c.bytes) << c.what << ": only read";
    if (c.accepted) {
      EXPECT_EQ(term.bells, 0) << c.what;
      EXPECT_EQ(term.keys.size(), 1u) << c.what << ": no key read";
      EXPECT_EQ(test::rowText(console.screen, 24), "") << c.what;
      EXPECT_EQ(test::rowText(console.screen, 25), "Please wait...checking file integrity.") << c.what;
    } else {
      EXPECT_EQ(term.bells, 1) << c.what;
      EXPECT_TRUE(term.keys.empty()) << c.what << ": waits for a key";
      EXPECT_EQ(test::rowText(console.screen, 24), "") << c.what;
      // The bell takes no cell: the text starts in column 1.
      EXPECT_EQ(test::rowText(console.screen, 25), std::string(c.warning + 1)) << c.what;
    }
  }
}

// A terminal that counts how often it is looked at for a stop, and has one
// pending from its stopAt-th look on.
struct LookedAtTerminal : test::ScriptedTerminal {
  int looks = 0;
  int stopAt = 0;  // 0: never
  bool stopRequested() override {
    // The count goes up before the comparison, so it is at least 1 here and a stopAt of 0 can
    // never match.
    if (++looks == stopAt) stop = true;
    return stop;
  }
};

TEST_F(IntegrityCheckTest, AStopIsLookedForAtEveryBlockAndEndsTheCheckWithTheFileAsItWas) {
  // Three reads of whole windows and a short tail.
  std::vector<std::uint8_t> bytes = test::oldFile(static_cast<int>(3 * kRead / 410 + 1));
  ASSERT_GT(bytes.size(), 3 * kRead);
  ASSERT_LE(bytes.size() / kNewRecordSize * kNewRecordSize, 3 * kRead) << "a fourth read brings no whole window";
  test::writeBytes(drive.file("CATCH91.DAT"), bytes);
  {
    LookedAtTerminal term;
    Console console(term);
    RecordFile log;
    EXPECT_TRUE(checkSourceFile(console, "A:", "CATCH91.DAT", log));
    // The wait text's write, then one look per read and one for the tail:
    // not one per record.
    EXPECT_EQ(term.looks, 1 + 3 + 1);
  }
  LookedAtTerminal term;
  term.stopAt = 3;  // at the second read
  Console console(term);
  RecordFile log;
  ProgramEnd end = test::stopOf([&] { checkSourceFile(console, "A:", "CATCH91.DAT", log); });
  EXPECT_EQ(end.status, 255);
  EXPECT_EQ(term.looks, 3) << "ended at the look that saw the stop";
  EXPECT_EQ(test::rowText(term.shown, 24), "Please wait...checking file integrity.^C");
  EXPECT_EQ(term.bells, 0) << "no verdict";
  EXPECT_EQ(test::readBytes(drive.file("CATCH91.DAT")), bytes);
  EXPECT_EQ(test::sortedListing(drive.path), std::vector<std::string>{"CATCH91.DAT"});
}

TEST_F(IntegrityCheckTest, MissingOrEmptyNameStops) {
  test::ScriptedTerminal term;
  Console console(term);
  struct Case {
    const char* name;
    int status;
  } cases[] = {{"NOPE.DAT", 2}, {"", 3}};
  // An empty name has its own status, 3, and is not reported as a missing file.
  for (const Case& c : cases) {
    RecordFile log;
    EXPECT_EQ(test::stopOf([&] { checkSourceFile(console, "A:", c.name, log); }).status, c.status) << c.name;
  }
}

// One run per file: a log another run has open for its conversion is
// refused, and the check's own hold refuses a second one until it closes.
TEST_F(IntegrityCheckTest, ALogAnotherRunHoldsIsRefusedWith32) {
  // The entry is in lower case on disk, which separates the two texts below: the message gives the
  // name asked for, the host detail the real path.
  test::writeBytes(drive.file("catch91.dat"), test::oldFile(2));
  test::ScriptedTerminal term;
  Console console(term);
  // Both checks run in this one process, so the hold has to tell two opens apart and not merely
  // two processes.
  RecordFile first, second;
  ASSERT_TRUE(checkSourceFile(console, "A:", "CATCH91.DAT", first));
  ProgramEnd end = test::stopOf([&] { checkSourceFile(console, "A:", "CATCH91.DAT", second); });
  EXPECT_EQ(end.status, 32);
  EXPECT_EQ(end.message, "Runtime error 032 at open A:CATCH91.DAT.");
  EXPECT_EQ(end.hostDetail, "qfconvert: " + drive.file("catch91.dat") + ": held by another run");
  // Closing the log is what gives up the hold, and the same RecordFile that was refused can then
  // be used again.
  closeFile(first);
  EXPECT_TRUE(checkSourceFile(console, "A:", "CATCH91.DAT", second)) << "free again once closed";
}

}  // namespace
}  // namespace qf
