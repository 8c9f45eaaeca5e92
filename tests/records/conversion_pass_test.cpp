/*
 * Runs convertRecords over real files in two temporary folders mapped as drives A: and B:, with a
 * scripted terminal in place of a real one. Most tests write a source log, let the fixture open it
 * and note its state, run the pass, then compare the destination bytes, the recorded screens and
 * pauses, or the stop. The terminal's pause hook is the way into the middle of a pass: it measures
 * the destination, or changes files while they are open. Old records take 410 bytes and converted
 * ones 564, which the expected sizes rest on.
 */
#include "records/conversion_pass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "records/catch_record.h"
#include "services/program_end.h"
#include "support/scripted_terminal.h"
#include "support/stop_of.h"
#include "support/test_files.h"

namespace qf {
namespace {

// Member order matters: each mapping is built from its folder's path and the console from the
// terminal, so the folders and the terminal must be declared first.
struct ConversionPassTest : ::testing::Test {
  test::TempDir a, b;
  test::DriveMapping mapA{'A', a.path}, mapB{'B', b.path};
  test::ScriptedTerminal term;
  Console console{term};
  // One entry per pause, filled by the hook that SetUp installs. A test that assigns term.onPause
  // replaces that hook, and this then stays empty.
  std::vector<std::size_t> destinationSizeAtPause;

  void SetUp() override {
    term.onPause = [this] {
      destinationSizeAtPause.push_back(test::readBytes(b.file("CATCH91.DAT")).size());
    };
  }
  // Holds A:CATCH91.OLD as the check does, and judges it as it stands now.
  static void hold(ConversionFiles& files) {
    openExisting(files.log, DosPath{"A:", "CATCH91.OLD"}, kNewRecordSize, ReadMode::readAhead, nullptr,
                 Lock::exclusive);
    // The state noted at opening becomes the state judged, which is what the pass later measures
    // the source against. A change made after this line therefore counts as a change since the
    // check.
    files.judged = files.log.opened;
  }
  // Converts A:CATCH91.OLD into B:CATCH91.DAT, held first unless it is.
  void convert(ConversionFiles* held = nullptr) {
    ConversionFiles fresh;
    ConversionFiles& files = held != nullptr ? *held : fresh;
    // A caller's files that are already open are not held again: a second hold would judge the
    // source as it is now and hide the change a test made in between.
    if (files.log.fd < 0) hold(files);
    convertRecords(console, files, DosPath{"A:", "CATCH91.OLD"}, DosPath{"B:", "CATCH91.DAT"}, "CATCH91.DAT");
  }
  std::vector<std::uint8_t> destination() { return test::readBytes(b.file("CATCH91.DAT")); }
};

TEST_F(ConversionPassTest, ConvertsEveryRecordShowingEachBeforeItIsWritten) {
  std::vector<std::uint8_t> old = test::oldFile(3);
  test::writeBytes(a.file("CATCH91.OLD"), old);
  convert();
  EXPECT_EQ(destination(), test::convertedFile(old));
  EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), old) << "the source is only read";
  EXPECT_EQ(term.pauses, (std::vector<int>{500, 500, 500}));
  // With 564 bytes to a record, the sizes 0, 564 and 1128 mean that zero, one and two records had
  // been written when records 0, 1 and 2 were on screen.
  EXPECT_EQ(destinationSizeAtPause, (std::vector<std::size_t>{0, 564, 1128}))
      << "record k is written only after its pause";
  for (int k = 0; k < 3; ++k) {
    const Screen& s = term.pauseScreens[k];
    std::string n = std::to_string(k);
    EXPECT_EQ(test::rowText(s, 1), std::string(22, ' ') + "DATE: 06/1" + n + "/1991");
    EXPECT_EQ(test::rowText(s, 6), "   NUMBER CAUGHT THIS TRIP: " + n);
    EXPECT_EQ(test::rowText(s, 18), std::string(22, ' ') + "TIME:");
    EXPECT_EQ(test::rowText(s, 21), std::string(18, ' ') + "COMMENTS: Slow drift along the break, record " + n);
    EXPECT_EQ(test::rowText(s, 24), "Converting record " + n + " of 3");
    EXPECT_EQ(s.at(1, 24).foreground, kColorYellow);
    EXPECT_EQ(s.at(1, 1).foreground, kColorLightGrey);
    // Labels are right-aligned so that each colon falls in column 27: 22 blanks and the 4 letters
    // of DATE fill 26 columns, as do 18 blanks and the 8 letters of COMMENTS.
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(s.at(27, r).code, ':') << "row " << r;
  }
  // Yellow is for the progress line alone; the console must be back to light grey when the pass
  // ends, or later text would take the colour.
  EXPECT_EQ(console.screen.foreground, kColorLightGrey);
}

// --pause changes how long each screen shows, not where the pause stands:
// after the record is drawn, before it is written.
TEST_F(ConversionPassTest, ThePauseAskedForStandsBetweenTheScreenAndTheWrite) {
  std::vector<std::uint8_t> old = test::oldFile(2);
  for (int ms : {0, 1, 5000}) {
    test::writeBytes(a.file("CATCH91.OLD"), old);
    std::remove(b.file("CATCH91.DAT").c_str());
    // The terminal and the size list outlive a round, so without clearing them the second round
    // would find four entries where two are expected. A pause of 0 ms still counts as one entry.
    term.pauses.clear();
    term.pauseScreens.clear();
    destinationSizeAtPause.clear();
    ConversionFiles files;
    hold(files);
    convertRecords(console, files, DosPath{"A:", "CATCH91.OLD"}, DosPath{"B:", "CATCH91.DAT"}, "CATCH91.DAT",
                   ms);
    EXPECT_EQ(term.pauses, (std::vector<int>{ms, ms})) << ms;
    EXPECT_EQ(destinationSizeAtPause, (std::vector<std::size_t>{0, 564})) << ms;
    ASSERT_EQ(term.pauseScreens.size(), 2u);
    EXPECT_EQ(test::rowText(term.pauseScreens[1], 24), "Converting record 1 of 2") << ms;
    EXPECT_EQ(destination(), test::convertedFile(old)) << ms;
  }
}

// The count is the number of whole 410-byte records, and a shorter tail is dropped. The last case
// tells the two record sizes apart: 920 bytes hold two records of 410 and 100 bytes over, but only
// one of 564, the size the source is opened with.
TEST_F(ConversionPassTest, SourceLengthsDecideTheRecordCount) {
  struct Case {
    std::size_t sourceBytes;
    std::size_t records;
  } cases[] = {{0, 0}, {564, 1}, {1128, 2}, {410 * 2 + 100, 2}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> old = test::oldFile(3);
    // Three old records make 1230 bytes, more than any case asks for, so this only cuts and the
    // fill byte is not used.
    old.resize(c.sourceBytes, 0x20);
    test::writeBytes(a.file("CATCH91.OLD"), old);
    test::ScriptedTerminal t;
    Console con(t);
    ConversionFiles held;
    openExisting(held.log, DosPath{"A:", "CATCH91.OLD"}, kNewRecordSize);
    held.judged = held.log.opened;
    convertRecords(con, held, DosPath{"A:", "CATCH91.OLD"}, DosPath{"B:", "CATCH91.DAT"}, "CATCH91.DAT");
    EXPECT_EQ(t.pauses.size(), c.records) << c.sourceBytes;
    EXPECT_EQ(destination().size(), c.records * kNewRecordSize) << c.sourceBytes;
    EXPECT_EQ(destination(), test::convertedFile(old)) << c.sourceBytes;
  }
}

// With no record there is no record screen to replace the opening lines, so they remain below what
// the console already showed. The destination is looked up without regard to case: the lower-case
// entry is used again, and no second one appears beside it.
TEST_F(ConversionPassTest, EmptySourceLeavesTheOpeningLinesAndAnEmptyDestination) {
  test::writeBytes(a.file("CATCH91.OLD"), {});
  test::writeBytes(b.file("catch91.dat"), {});  // an earlier run of the same log
  console.write("File renamed to ");
  console.writeLine("CATCH91.OLD");
  convert();
  EXPECT_TRUE(test::readBytes(b.file("catch91.dat")).empty());
  EXPECT_EQ(test::sortedListing(b.path), std::vector<std::string>{"catch91.dat"}) << "its own entry kept";
  EXPECT_EQ(test::rowText(console.screen, 1), "File renamed to CATCH91.OLD");
  EXPECT_EQ(test::rowText(console.screen, 2), "Please wait. The CATCH91.DAT data base is being converted for");
  EXPECT_EQ(test::rowText(console.screen, 3), "use with your new version of Quillfin ][.");
}

// The label ends at column 28, leaving 52 columns, so 60 letters put 8 on the next row. That extra
// row pushes the screen up by one: DATE is lost from the top, CAUGHT BY moves to row 1 and
// COMMENTS from row 21 to row 20.
TEST_F(ConversionPassTest, LongCommentOverflowsAndScrollsTheScreen) {
  OldCatchRecord r = test::sampleOldRecord(1);
  assign(r.comments, std::string(60, 'c'));
  OldRecordBytes bytes = encodeOld(r);
  test::writeBytes(a.file("CATCH91.OLD"), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  convert();
  const Screen& s = term.pauseScreens.at(0);
  EXPECT_EQ(test::rowText(s, 1), std::string(17, ' ') + "CAUGHT BY: Ann Lake 1");
  EXPECT_EQ(test::rowText(s, 20), std::string(18, ' ') + "COMMENTS: " + std::string(52, 'c'));
  EXPECT_EQ(test::rowText(s, 21), std::string(8, 'c'));
  EXPECT_EQ(test::rowText(s, 24), "Converting record 0 of 1");
  EXPECT_EQ(test::rowText(s, 25), "");
}

// The fixture opens the source before it calls convertRecords, and only that call is given the
// destination's name.
TEST_F(ConversionPassTest, MissingSourceStopsBeforeTheDestinationIsCreated) {
  ProgramEnd end = test::stopOf([&] { convert(); });
  EXPECT_EQ(end.status, 2);
  EXPECT_EQ(end.message, "Runtime error 002 at open A:CATCH91.OLD.");
  EXPECT_EQ(end.hostDetail, "qfconvert: " + a.file("CATCH91.OLD") + ": No such file or directory");
  EXPECT_FALSE(test::exists(b.file("CATCH91.DAT")));
}

TEST_F(ConversionPassTest, PendingStopCreatesNothing) {
  test::writeBytes(a.file("CATCH91.OLD"), test::oldFile(2));
  term.stop = true;
  EXPECT_EQ(test::stopOf([&] { convert(); }).status, 255);
  EXPECT_FALSE(test::exists(b.file("CATCH91.DAT")));
}

// Another program saving the log between the check and the pass.
TEST_F(ConversionPassTest, SourceNoLongerAsJudgedCreatesNothing) {
  std::vector<std::uint8_t> old = test::oldFile(2);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    const char* reason;
  } cases[] = {
      {"replaced by another file",
       [&](const std::string& path) {
         // The new file has the very same bytes, so neither length nor content gives it away; only
         // its being another file does.
         test::writeBytes(path + ".new", old);
         std::filesystem::rename(path + ".new", path);
       },
       "replaced since it was checked"},
      {"grown", [&](const std::string& path) { test::writeBytes(path, test::oldFile(3)); },
       "grew since it was checked"},
      {"rewritten in place",
       [&](const std::string& path) {
         std::vector<std::uint8_t> edited = old;
         // One flipped bit leaves the length as it was, so a comparison of lengths alone would
         // miss this change.
         edited[1] ^= 1;
         test::writeBytes(path, edited);
       },
       "changed since it was checked"},
  };
  for (const Case& c : cases) {
    test::writeBytes(a.file("CATCH91.OLD"), old);
    ConversionFiles files;
    hold(files);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later time stamp
    c.change(a.file("CATCH91.OLD"));
    std::vector<std::uint8_t> changed = test::readBytes(a.file("CATCH91.OLD"));
    // The held files are passed in so that the pass compares against the state noted before the
    // change.
    ProgramEnd end = test::stopOf([&] { convert(&files); });
    EXPECT_EQ(end.status, 32) << c.what;
    EXPECT_EQ(end.message, "Runtime error 032 at open A:CATCH91.OLD.") << c.what;
    EXPECT_EQ(end.hostDetail, "qfconvert: " + a.file("CATCH91.OLD") + ": " + c.reason) << c.what;
    EXPECT_FALSE(test::exists(b.file("CATCH91.DAT"))) << c.what;
    EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), changed) << c.what;
  }
}

// The change comes during the second pause, when record 1 is on screen but not yet written. That
// record is still written, and the stop comes at the next read, leaving two whole records, 1128
// bytes. A source one byte short, 1229 bytes, would pass for two records and a tail if its length
// were not compared with the one judged.
TEST_F(ConversionPassTest, SourceChangingDuringThePassStopsAfterWholeRecords) {
  std::vector<std::uint8_t> old = test::oldFile(3);
  struct Case {
    const char* what;
    std::size_t newLength;
    const char* reason;
  } cases[] = {{"shrinks", 410, "shrank since it was checked"},
               {"grows", 410 * 4, "grew since it was checked"},
               {"loses a byte", 410 * 3 - 1, "shrank since it was checked"},
               {"rewritten in place at the same length", 410 * 3, "changed since it was checked"}};
  for (const Case& c : cases) {
    test::writeBytes(a.file("CATCH91.OLD"), old);
    term.pauses.clear();
    term.onPause = [&] {
      if (term.pauses.size() != 2) return;
      // A length equal to the original selects the rewrite in place; the other cases only cut or
      // extend the file.
      if (c.newLength != old.size()) {
        std::filesystem::resize_file(a.file("CATCH91.OLD"), c.newLength);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later time stamp
      std::vector<std::uint8_t> edited = old;
      edited[2 * 410 + 5] ^= 1;  // record 2, not yet read
      test::writeBytes(a.file("CATCH91.OLD"), edited);
    };
    ProgramEnd end = test::stopOf([&] { convert(); });
    EXPECT_EQ(end.status, 32) << c.what;
    EXPECT_EQ(end.message, "Runtime error 032 at read A:CATCH91.OLD.") << c.what;
    EXPECT_EQ(end.hostDetail, "qfconvert: " + a.file("CATCH91.OLD") + ": " + c.reason) << c.what;
    std::vector<std::uint8_t> firstTwo(old.begin(), old.begin() + 2 * 410);
    EXPECT_EQ(destination(), test::convertedFile(firstTwo)) << c.what << ": the records shown are written";
  }
}

// The destination is already open when its name or folder goes, and an open file can still be
// written without a name. The loss is therefore reported at the close, not at a write, and the
// pass must not end as a success.
TEST_F(ConversionPassTest, DestinationGoneFromItsNameIsNotReportedConverted) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    const char* reason;
  } cases[] = {
      {"its folder removed", [](const std::string& folder) { std::filesystem::remove_all(folder); },
       "its folder is gone"},
      {"its name removed",
       [](const std::string& folder) { std::filesystem::remove(folder + "/CATCH91.DAT"); },
       "its name no longer leads to this file"},
      {"its name given to another file",
       [](const std::string& folder) {
         test::writeBytes(folder + "/other", {'o'});
         // The name exists again after this, so checking only that it exists would not be enough:
         // it must lead to the file that was written.
         std::filesystem::rename(folder + "/other", folder + "/CATCH91.DAT");
       },
       "its name no longer leads to this file"},
  };
  for (const Case& c : cases) {
    // Each case has a folder of its own mapped as B:, since the first case deletes the folder it
    // is given.
    test::TempDir dest;
    test::DriveMapping mapDest{'B', dest.path};
    test::writeBytes(a.file("CATCH91.OLD"), test::oldFile(2));
    term.pauses.clear();
    term.onPause = [&] {
      if (term.pauses.size() == 1) c.change(dest.path);
    };
    ProgramEnd end = test::stopOf([&] { convert(); });
    EXPECT_EQ(end.status, 162) << c.what;
    EXPECT_EQ(end.message, "Runtime error 162 at close B:CATCH91.DAT.") << c.what;
    EXPECT_EQ(end.hostDetail, "qfconvert: " + dest.file("CATCH91.DAT") + ": " + c.reason) << c.what;
  }
}

// Values from a record are drawn as cells, not acted on: no bell rings, and a line feed in the
// date does not push CAUGHT BY off row 2.
TEST_F(ConversionPassTest, ControlBytesInValuesShowAsGlyphs) {
  OldCatchRecord r{};
  assign(r.date, std::string("a\a\b\n\rb", 6));
  assign(r.comments, std::string("\x1b[2J\x9b", 5));
  OldRecordBytes bytes = encodeOld(r);
  test::writeBytes(a.file("CATCH91.OLD"), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  convert();
  const Screen& s = term.pauseScreens.at(0);
  EXPECT_EQ(term.bells, 0);
  EXPECT_EQ(test::rowText(s, 1), std::string(22, ' ') + "DATE: a\a\b\n\rb");
  EXPECT_EQ(test::rowText(s, 21), std::string(18, ' ') + "COMMENTS: \x1b[2J\x9b");
  EXPECT_EQ(test::rowText(s, 2).substr(17, 10), "CAUGHT BY:") << "the next field stays on its row";
}

}  // namespace
}  // namespace qf
