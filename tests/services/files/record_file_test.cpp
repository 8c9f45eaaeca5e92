/*
 * Drives the record file calls against real files in the folder mapped as drive A, and compares
 * the results with what plain host calls see. Cases open or make a file through a DosPath, then
 * seek, read, write and close, in several of them once read direct and once read ahead. A failure
 * arrives as a thrown ProgramEnd, which stopOf catches so that its status, message and host detail
 * can be compared. Some cases change state of the whole process, such as the current directory or
 * the file size limit, or hold a lock through a second descriptor, so the order of their steps
 * matters.
 */
#include "services/files/record_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <filesystem>
#include <thread>

#include "services/files/destination_file.h"
#include "services/program_end.h"
#include "support/stop_of.h"
#include "support/test_files.h"

namespace qf {
namespace {

// The members of DriveA let a case name one file in two ways: drive.file gives the host path, and
// a() gives the path on drive A that the calls under test take.
struct RecordFileTest : ::testing::Test, test::DriveA {};

TEST_F(RecordFileTest, OpensWhateverTheCaseOfTheHostName) {
  test::writeBytes(drive.file("catch91.dat"), std::vector<std::uint8_t>(1128, 'x'));
  RecordFile f;
  openExisting(f, a("CATCH91.DAT"), 564);
  // 1,128 bytes are two records of 564. Opening leaves the file at its first record, so it is not
  // at its end.
  EXPECT_EQ(recordCount(f), 2);
  EXPECT_FALSE(atEnd(f));
  closeFile(f);
}

TEST_F(RecordFileTest, OpenFailuresStopWithTheirNumbersAndNameTheHostFile) {
  // This needs a host file system that tells case apart; otherwise the second write would land in
  // the first file and the name would not be ambiguous.
  test::writeBytes(drive.file("CATCH91.DAT"), {});
  test::writeBytes(drive.file("catch91.dat"), {});
  std::filesystem::create_directory(drive.file("folder.dat"));
  // The link's target is taken from the link's own folder, so it points to itself and following it
  // never ends.
  std::filesystem::create_symlink("loop.dat", drive.file("loop.dat"));
  test::DriveMapping gone('G', drive.file("no-such-folder"));
  const std::string notFound = "No such file or directory";
  // A file missing from a folder that exists is 2. A drive or folder that cannot be reached, a
  // link loop and a name DOS could not have are 3. An entry that is there but cannot be used,
  // being ambiguous or a directory, is 5.
  struct Case {
    DosPath path;
    int status;
    std::string host;
  } cases[] = {
      {a("NOPE.DAT"), 2, test::hostLine(drive.file("NOPE.DAT"), notFound)},
      // Of two entries, the first in byte order.
      {a("CATCH91.DAT"), 5, test::hostLine(drive.file("CATCH91.DAT"), test::kAmbiguous)},
      {a("FOLDER.DAT"), 5, test::hostLine(drive.file("folder.dat"), "Is a directory")},
      {a("LOOP.DAT"), 3, test::hostLine(drive.file("loop.dat"), "Too many levels of symbolic links")},
      {{"G:", "X.DAT"}, 3, test::hostLine(drive.file("no-such-folder"), notFound)},
      {{":", "X.DAT"}, 3, "qfconvert: \":\" names no drive"},
      {{"1:", "X.DAT"}, 3, "qfconvert: \"1:\" names no drive"},
      {a("../X.DAT"), 3, test::hostLine(drive.file("../X.DAT"), "not a DOS name")},
      {a(""), 3, test::hostLine(drive.path, "no file name")},
  };
  for (const Case& c : cases) {
    RecordFile f;
    ProgramEnd end = test::stopOf([&] { openExisting(f, c.path, 564); });
    EXPECT_EQ(end.status, c.status) << c.path.text();
    EXPECT_EQ(end.hostDetail, c.host) << c.path.text();
  }
}

TEST_F(RecordFileTest, StopMessageNamesOperationAndPathAndTheHostPathIsAbsolute) {
  test::WorkingDirectory cwd(drive.path);
  // The folder is asked back from the system after the change, because it may be spelled otherwise
  // than drive.path, for example when a symbolic link lies on the way.
  std::string current = std::filesystem::current_path().string();
  RecordFile f;
  // With an empty drive the name is looked up in the current directory, and the message shows it
  // without a prefix.
  ProgramEnd end = test::stopOf([&] { openExisting(f, DosPath{"", "qf.exe"}, 564); });
  EXPECT_EQ(end.message, "Runtime error 002 at open qf.exe.");
  EXPECT_EQ(end.hostDetail, test::hostLine(current + "/qf.exe", "No such file or directory"));
  // A drive folder given relative to the current directory.
  test::DriveMapping relative('R', "sub");
  // The folder sub was not made, so the stop is 003 for the path and not 002 for the file, and the
  // host line names the folder without X.DAT.
  end = test::stopOf([&] { openExisting(f, DosPath{"R:", "X.DAT"}, 564); });
  EXPECT_EQ(end.message, "Runtime error 003 at open R:X.DAT.");
  EXPECT_EQ(end.hostDetail, test::hostLine(current + "/sub", "No such file or directory"));
}

// Root is let through whatever the permission bits say.
TEST_F(RecordFileTest, PermissionDeniedNamesTheHostFileAsItIsOrWouldBeMade) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
  test::writeBytes(drive.file("one.dat"), {});
  namespace fs = std::filesystem;
  // Reading is still allowed, yet the open must be refused: openExisting, called without a mode,
  // needs to write as well.
  fs::permissions(drive.file("one.dat"), fs::perms::owner_read);
  // This comes after the file is made, since the folder takes no new entries from here on. The
  // execute bit stays so that names in it can still be looked up.
  fs::permissions(drive.path, fs::perms::owner_read | fs::perms::owner_exec);  // no new entries
  RecordFile f;
  ProgramEnd end = test::stopOf([&] { openExisting(f, a("ONE.DAT"), 564); });
  EXPECT_EQ(end.message, "Runtime error 005 at open A:ONE.DAT.");
  EXPECT_EQ(end.hostDetail, test::hostLine(drive.file("one.dat"), "Permission denied"));
  // The message keeps the name as the caller spelled it, while the host line has the upper-case
  // name the new file would get.
  end = test::stopOf([&] { createEmpty(f, a("new.dat"), 564); });
  EXPECT_EQ(end.message, "Runtime error 005 at create A:new.dat.");
  EXPECT_EQ(end.hostDetail, test::hostLine(drive.file("NEW.DAT"), "Permission denied"));
}

TEST_F(RecordFileTest, RecordsAreReadAndWrittenAtTheirNumbers) {
  RecordFile f;
  createEmpty(f, a("R.DAT"), 4);
  const std::uint8_t one[4] = {'1', '1', '1', '1'}, two[4] = {'2', '2', '2', '2'};
  // Record 1 is written first, at byte 4 of an empty file, which leaves a gap that record 0 then
  // fills.
  seekRecord(f, 1);
  writeRecord(f, two);
  seekRecord(f, 0);
  writeRecord(f, one);
  // The position is now record 1, just after the one written, but the count is 2 because it goes
  // by the file's length.
  EXPECT_EQ(recordCount(f), 2);
  std::uint8_t buffer[4];
  seekRecord(f, 1);
  readRecord(f, buffer);
  EXPECT_TRUE(std::equal(buffer, buffer + 4, two));
  EXPECT_TRUE(atEnd(f));
  closeFile(f);
  EXPECT_EQ(test::readBytes(drive.file("R.DAT")),
            (std::vector<std::uint8_t>{'1', '1', '1', '1', '2', '2', '2', '2'}));
}

TEST_F(RecordFileTest, ShortReadIs100ReportedOrStopping) {
  // Six bytes are one whole record of 4 and a piece of 2, so record 1 exists only in part.
  test::writeBytes(drive.file("s.dat"), std::vector<std::uint8_t>(6, 'x'));
  for (ReadMode reading : {ReadMode::direct, ReadMode::readAhead}) {
    RecordFile f;
    openExisting(f, a("S.DAT"), 4, reading);
    std::uint8_t buffer[4];
    seekRecord(f, 1);
    EXPECT_EQ(readRecordStatus(f, buffer), 100);
    EXPECT_TRUE(atEnd(f)) << "the end is in bytes, not whole records";
    // The short read left the file at its end, so the record is sought again before the call that
    // stops instead of giving a status.
    seekRecord(f, 1);
    ProgramEnd end = test::stopOf([&] { readRecord(f, buffer); });
    EXPECT_EQ(end.message, "Runtime error 100 at read A:S.DAT.");
    EXPECT_EQ(end.hostDetail, test::hostLine(drive.file("s.dat"), "ends before the end of the record"));
    closeFile(f);
  }
}

// A file read ahead is seen in place, a read-ahead block of whole records
// at a time: every byte once, in order, whatever the file's length against
// the block's, the piece of a record at the end told as a short read.
TEST_F(RecordFileTest, ViewedRecordsAreTheFileInWholeRecordsBlockByBlock) {
  // One block with extra -1 is a file a byte short of a full block, so its last record is only a
  // piece. No blocks and no extra is an empty file: the loop below does not run, and no status is
  // expected.
  struct Case {
    std::size_t recordSize;
    std::size_t blocks;  // the length: so many whole blocks and extra bytes
    long extra;
  } cases[] = {
      {564, 0, 0},  {564, 0, 563}, {564, 0, 564}, {564, 1, -1}, {564, 1, 0}, {564, 1, 1},
      {564, 1, 564}, {564, 2, 100}, {410, 1, 0},   {410, 1, 409}, {4, 1, 0},
  };
  for (const Case& c : cases) {
    std::size_t block = recordsPerBlock(c.recordSize) * c.recordSize;
    // The sum is made in signed numbers so that an extra of -1 takes a byte off. It stays at zero
    // or above because the negative extra comes with a whole block.
    std::size_t length = static_cast<std::size_t>(static_cast<long>(c.blocks * block) + c.extra);
    std::string what = std::to_string(length) + " bytes of " + std::to_string(c.recordSize) + "-byte records";
    EXPECT_LE(block, RecordFile::kReadAhead) << what;
    EXPECT_GT(block + c.recordSize, RecordFile::kReadAhead) << what << ": as many records as fit";
    std::vector<std::uint8_t> bytes(length);
    // i * 13 alone repeats every 256 bytes; adding the record's number makes a record shown in
    // another's place stand out.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / c.recordSize);
    test::writeBytes(drive.file("V.DAT"), bytes);
    RecordFile f;
    openExisting(f, a("V.DAT"), c.recordSize, ReadMode::readAhead);
    std::vector<std::uint8_t> seen;
    std::vector<int> statuses;
    // atEnd is asked after a view and before the next seek, so the view itself must move the file
    // past what it showed.
    for (long long n = 0; !atEnd(f);) {
      seekRecord(f, n);
      const std::uint8_t* records = nullptr;
      std::size_t got = 0;
      int status = viewRecords(f, records, got);
      statuses.push_back(status);
      // The bytes are copied out now because records points into the block, which a later view may
      // fill again.
      seen.insert(seen.end(), records, records + got);
      if (status == 0) {
        EXPECT_EQ(got % c.recordSize, 0u) << what << ": whole records";
        EXPECT_LE(got, block) << what << ": no more than a block";
      }
      // A piece of a record gives got / recordSize = 0. The step of at least 1 keeps n from
      // staying on the same record.
      n += static_cast<long long>(std::max<std::size_t>(1, got / c.recordSize));
    }
    EXPECT_EQ(seen, bytes) << what;
    std::size_t whole = length / c.recordSize;
    // The division rounds up: with R records to a block, R + 1 whole records make (R + 1 + R - 1)
    // / R = 2 views. A piece at the end adds one more view, with status 100.
    std::vector<int> expected((whole + recordsPerBlock(c.recordSize) - 1) / recordsPerBlock(c.recordSize), 0);
    if (length % c.recordSize != 0) expected.push_back(100);
    EXPECT_EQ(statuses, expected) << what << ": one view per block, then the short tail";
    // Back to a record of an earlier block, then on across a boundary.
    if (whole >= 3) {
      for (std::size_t k : {whole - 1, std::size_t{0}, whole / 2}) {
        seekRecord(f, static_cast<std::int64_t>(k));
        const std::uint8_t* records = nullptr;
        std::size_t got = 0;
        ASSERT_EQ(viewRecords(f, records, got), 0) << what << ", record " << k;
        // A view may start in the middle of a block, so its length is not fixed here, only that
        // its bytes are the file's from record k on.
        EXPECT_TRUE(std::equal(records, records + got, bytes.begin() + static_cast<long>(k * c.recordSize)))
            << what << ", record " << k;
      }
    }
    closeFile(f);
  }
  // A file read direct has no block to show records in.
  test::writeBytes(drive.file("D.DAT"), std::vector<std::uint8_t>(564, 'd'));
  RecordFile direct;
  openExisting(direct, a("D.DAT"), 564);
  const std::uint8_t* records = nullptr;
  std::size_t got = 0;
  // The failure comes back as status 103 instead of a stop, and the length stays 0.
  EXPECT_EQ(viewRecords(direct, records, got), 103);
  EXPECT_EQ(got, 0u);
  closeFile(direct);
}

TEST_F(RecordFileTest, ClosingTwiceIsFileNotOpen) {
  RecordFile f;
  createEmpty(f, a("C.DAT"), 4);
  closeFile(f);
  ProgramEnd end = test::stopOf([&] { closeFile(f); });
  EXPECT_EQ(end.status, 103);
  // The host path must outlive the first close, or this stop could not name the file.
  EXPECT_EQ(end.hostDetail, test::hostLine(drive.file("C.DAT"), "file not open"));
}

TEST_F(RecordFileTest, WriteBeyondTheFileSizeLimitIs101AndLeavesNoPartialRecord) {
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
  // The limit holds for the whole process, so the old one is kept to be put back.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  RecordFile f;
  createEmpty(f, a("BIG.DAT"), 564);
  std::vector<std::uint8_t> record(564, 'r');
  rlimit limit = saved;
  // 1,000 bytes take the first record whole and leave room for 436 bytes of the second. Only the
  // soft limit is lowered, since an ordinary process could not raise the hard one again.
  limit.rlim_cur = 1000;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  writeRecord(f, record.data());
  // stopOf catches the stop, so the line that restores the limit is reached before anything else
  // is checked.
  ProgramEnd end = test::stopOf([&] { writeRecord(f, record.data()); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(end.status, 101);
  EXPECT_EQ(end.hostDetail, test::hostLine(drive.file("BIG.DAT"), "File too large"));
  // A size of 564 shows that none of the 436 bytes that fit under the limit were left behind.
  EXPECT_EQ(test::readBytes(drive.file("BIG.DAT")).size(), 564u);
  closeFile(f);
}

TEST_F(RecordFileTest, ReadsAnyRecordInAnyOrderEitherWay) {
  constexpr int kRecords = 300;  // 169,200 bytes: more than one read-ahead block
  std::vector<std::uint8_t> bytes(kRecords * 564);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 564);
  for (ReadMode reading : {ReadMode::direct, ReadMode::readAhead}) {
    // The file is written anew for each mode because the pass before has overwritten record 5.
    test::writeBytes(drive.file("BIG.DAT"), bytes);
    RecordFile f;
    openExisting(f, a("BIG.DAT"), 564, reading);
    std::vector<std::uint8_t> record(564);
    std::vector<int> order;
    for (int k = 0; k < kRecords; ++k) order.push_back(k);
    // After every record in order come 299, 292 and so on down to 5, which makes a file read ahead
    // go back to blocks it has already left.
    for (int k = kRecords - 1; k >= 0; k -= 7) order.push_back(k);
    for (int k : order) {
      seekRecord(f, k);
      readRecord(f, record.data());
      ASSERT_TRUE(std::equal(record.begin(), record.end(), bytes.begin() + k * 564)) << "record " << k;
    }
    // A write is seen by the next read of the same record.
    std::vector<std::uint8_t> changed(564, 0xAB);
    // Record 5 was also the last one read above, so a copy read ahead may still hold its old bytes
    // when the write comes.
    seekRecord(f, 5);
    writeRecord(f, changed.data());
    seekRecord(f, 5);
    readRecord(f, record.data());
    EXPECT_EQ(record, changed);
    closeFile(f);
  }
}

// A look at a log (a status report's shared lock, let go at once) never
// makes a conversion's lock fail; another run's exclusive lock does, at once.
TEST_F(RecordFileTest, ALookNeverMakesTheLockFailAnotherRunsLockDoesAtOnce) {
  using Clock = std::chrono::steady_clock;
  test::writeBytes(drive.file("LOG.DAT"), std::vector<std::uint8_t>(564, 'x'));
  struct Case {
    const char* what;
    int lock;        // the other holder's
    int heldMs;      // how long it holds it; -1: until the open is over
    bool granted;    // the conversion's lock
    int atMostMs;    // the time the open may take (a loaded machine allowed)
  } cases[] = {
      {"a look let go soon", LOCK_SH, 60, true, 2000},
      {"a look held long", LOCK_SH, -1, false, 2000},
      {"another run", LOCK_EX, -1, false, 200},
  };
  for (const Case& c : cases) {
    // A flock belongs to the open file, not to the process, so this separate open conflicts with
    // the one under test just as another program's would.
    int other = ::open(drive.file("LOG.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, c.lock | LOCK_NB), 0) << c.what;
    // The thread uses c and other by reference, so it must be joined before this turn of the loop
    // ends. Closing the descriptor is what lets the lock go.
    std::thread release([&] {
      if (c.heldMs < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.heldMs));
      ::close(other);
    });
    RecordFile f;
    auto start = Clock::now();
    if (c.granted) {
      openExisting(f, a("LOG.DAT"), 564, ReadMode::direct, nullptr, Lock::exclusive);
      EXPECT_GE(f.fd, 0) << c.what;
      closeFile(f);
    } else {
      ProgramEnd end = test::stopOf([&] { openExisting(f, a("LOG.DAT"), 564, ReadMode::direct, nullptr, Lock::exclusive); });
      EXPECT_EQ(end.status, 32) << c.what;
      EXPECT_EQ(end.hostDetail, test::hostLine(drive.file("LOG.DAT"), "held by another run")) << c.what;
    }
    // The time is taken before the join, so that only the open and its checks count.
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_LE(took, c.atMostMs) << c.what;
    // The two limits tell waiting from not waiting: a shared lock that stays is refused after 250
    // ms or more, while an exclusive one must be refused within 200.
    if (c.lock == LOCK_SH && !c.granted) {
      EXPECT_GE(took, 250) << c.what << ": the look is waited out a quarter of a second";
    }
    release.join();
    // The thread returned without closing when heldMs is negative, so the descriptor is closed
    // once in either case.
    if (c.heldMs < 0) ::close(other);
  }
}

}  // namespace
}  // namespace qf
