/*
 * Takes destination files through hold, create, empty, write and removal on a mapped drive A, and
 * checks the stop and the bytes on disk after each refusal. holdDestination examines and holds an
 * entry that is there, createEmpty then takes the held file or makes a new one, and emptyFile cuts
 * the old bytes, so content survives until that last step. One RecordFile carries the state
 * between the calls, with fd at -1 while nothing is open. stopOf turns a stop into a ProgramEnd,
 * so a test can go on and look at the folder.
 */
#include "services/files/destination_file.h"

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

struct DestinationFileTest : ::testing::Test, test::DriveA {};

TEST_F(DestinationFileTest, CreateMakesUpperCaseNameOrTakesTheEntryItHolds) {
  RecordFile f;
  // With no entry to hold, this call neither stops nor creates anything; the createEmpty after it
  // makes the file.
  holdDestination(f, a("new.dat"), 564);
  EXPECT_EQ(f.fd, -1) << "nothing there to hold";
  createEmpty(f, a("new.dat"), 564);
  closeFile(f);
  test::writeBytes(drive.file("old.dat"), std::vector<std::uint8_t>(100, 'x'));
  holdDestination(f, a("OLD.DAT"), 564);
  createEmpty(f, a("OLD.DAT"), 564);
  EXPECT_EQ(test::readBytes(drive.file("old.dat")).size(), 100u) << "held, not yet emptied";
  emptyFile(f);
  closeFile(f);
  // The new entry is made in upper case though asked for as new.dat, while the entry that was
  // there keeps its lower-case name.
  EXPECT_EQ(test::sortedListing(drive.path), (std::vector<std::string>{"NEW.DAT", "old.dat"}));
  EXPECT_TRUE(test::readBytes(drive.file("old.dat")).empty());

  // Bytes added after the examination (by a writer that takes no lock) are
  // never cut away.
  holdDestination(f, a("OLD.DAT"), 564);
  createEmpty(f, a("OLD.DAT"), 564);
  // The file was empty when it was held, so its 42 bytes now show that it changed, and emptyFile
  // must stop rather than cut them.
  test::writeBytes(drive.file("old.dat"), std::vector<std::uint8_t>(42, 'w'));
  ProgramEnd changed = test::stopOf([&] { emptyFile(f); });
  EXPECT_EQ(changed.message, "Runtime error 080 at create A:OLD.DAT.");
  EXPECT_EQ(changed.hostDetail, test::hostLine(drive.file("old.dat"), "changed since it was examined"));
  EXPECT_EQ(test::readBytes(drive.file("old.dat")).size(), 42u);
  closeFile(f);

  // A name taken since it was examined is never emptied by a create.
  test::writeBytes(drive.file("taken.dat"), {'t'});
  // No holdDestination comes first here, so createEmpty has no held file to take and must treat
  // the entry it meets as someone else's.
  ProgramEnd end = test::stopOf([&] { createEmpty(f, a("TAKEN.DAT"), 564); });
  EXPECT_EQ(end.message, "Runtime error 080 at create A:TAKEN.DAT.");
  EXPECT_EQ(end.hostDetail, test::hostLine(drive.file("taken.dat"), "another file took the name"));
  EXPECT_EQ(test::readBytes(drive.file("taken.dat")), std::vector<std::uint8_t>{'t'});
}

// The entry this run created goes again while it is empty; a file with
// bytes, or one the run did not create, keeps its entry.
TEST_F(DestinationFileTest, RemoveCreatedTakesBackOnlyAnEmptyEntryOfThisRun) {
  RecordFile made, filled, found;
  createEmpty(made, a("MADE.DAT"), 4);
  removeCreated(made);
  createEmpty(filled, a("FILLED.DAT"), 4);
  seekRecord(filled, 0);
  // The record size is 4, so the four letters are written without the literal's closing null.
  writeRecord(filled, reinterpret_cast<const std::uint8_t*>("rec1"));
  removeCreated(filled);
  test::writeBytes(drive.file("FOUND.DAT"), {});
  // Holding the entry first marks it as one that was there before, so removeCreated leaves it
  // although it is empty.
  holdDestination(found, a("FOUND.DAT"), 4);
  createEmpty(found, a("FOUND.DAT"), 4);
  removeCreated(found);
  EXPECT_EQ(test::sortedListing(drive.path), (std::vector<std::string>{"FILLED.DAT", "FOUND.DAT"}));
  EXPECT_EQ(made.fd, -1);
  EXPECT_EQ(filled.fd, -1);
}

TEST_F(DestinationFileTest, CreateRefusesAnAmbiguousName) {
  test::writeBytes(drive.file("X.DAT"), {1});
  test::writeBytes(drive.file("x.dat"), {2});
  RecordFile f;
  // Both entries are the same DOS name, and an exact match in case does not settle which one is
  // meant.
  ProgramEnd end = test::stopOf([&] { createEmpty(f, a("X.DAT"), 564); });
  EXPECT_EQ(end.status, 5);
  EXPECT_EQ(end.hostDetail, test::hostLine(drive.file("X.DAT"), test::kAmbiguous));
  EXPECT_EQ(test::readBytes(drive.file("X.DAT")).size(), 1u) << "nothing truncated by guess";
  EXPECT_EQ(test::readBytes(drive.file("x.dat")).size(), 1u);
}

// A destination is examined without following it or opening anything
// that is not a plain file, and nothing is truncated.
TEST_F(DestinationFileTest, DestinationThatIsNoPlainFileOfItsOwnIsRefusedUntouched) {
  const std::vector<std::uint8_t> log = {'l', 'o', 'g'};
  test::writeBytes(drive.file("LOG.OLD"), log);
  test::writeBytes(drive.file("OTHER.DAT"), log);
  test::writeBytes(drive.file("notes.txt"), log);
  test::writeBytes(drive.file("held.dat"), log);
  std::filesystem::create_symlink(drive.file("LOG.OLD"), drive.file("TOLOG.DAT"));
  std::filesystem::create_symlink("notes.txt", drive.file("NOTES.DAT"));
  // A check that followed this link would find nothing and take the name for a free one.
  std::filesystem::create_symlink("nowhere", drive.file("DANGLING.DAT"));
  std::filesystem::create_symlink("/dev/null", drive.file("DEVICE.DAT"));
  std::filesystem::create_hard_link(drive.file("OTHER.DAT"), drive.file("LINKED.DAT"));
  std::filesystem::create_directory(drive.file("FOLDER.DAT"));
  // Opening a pipe can wait for its other end, so a hold that opened before looking at the kind
  // could hang the test.
  ASSERT_EQ(::mkfifo(drive.file("PIPE.DAT").c_str(), 0644), 0);
  RecordFile source, holder;
  openExisting(source, a("LOG.OLD"), 1);
  // The holder stays open through the loop, so the lock it keeps is met by a second hold from this
  // same process.
  holdDestination(holder, a("HELD.DAT"), 564, &source);  // another run's, as far as the lock tells
  struct Case {
    const char* name;
    int status;
    const char* reason;
  } cases[] = {
      {"LOG.OLD", 32, "the same file as the log"},
      {"TOLOG.DAT", 32, "a symbolic link"},
      {"NOTES.DAT", 32, "a symbolic link"},
      {"DANGLING.DAT", 32, "a symbolic link"},
      {"DEVICE.DAT", 32, "a symbolic link"},
      {"LINKED.DAT", 32, "has other names (hard links)"},
      {"HELD.DAT", 32, "held by another run"},
      {"FOLDER.DAT", 5, "a folder"},
      {"PIPE.DAT", 5, "not a plain file"},
  };
  for (const Case& c : cases) {
    RecordFile f;
    // source is passed as the log, which is what lets LOG.OLD be refused as the same file.
    ProgramEnd end = test::stopOf([&] { holdDestination(f, a(c.name), 564, &source); });
    char number[8];
    // The stop message pads its number to three digits: 5 reads 005 and 32 reads 032.
    std::snprintf(number, sizeof number, "%03d", c.status);
    EXPECT_EQ(end.message, "Runtime error " + std::string(number) + " at create A:" + c.name + ".") << c.name;
    // The message keeps the name as asked for, while the host line gives the entry as it is
    // spelled on disk.
    std::string host = c.name == std::string("HELD.DAT") ? "held.dat" : c.name;
    EXPECT_EQ(end.hostDetail, test::hostLine(drive.file(host), c.reason)) << c.name << ": a link is named itself";
    EXPECT_EQ(f.fd, -1) << c.name;
  }
  closeFile(source);
  // LOG.OLD and notes.txt are also link targets, so their bytes show that no link was followed and
  // emptied.
  for (const char* name : {"LOG.OLD", "OTHER.DAT", "notes.txt", "held.dat"})
    EXPECT_EQ(test::readBytes(drive.file(name)), log) << name;
  EXPECT_TRUE(std::filesystem::is_symlink(drive.file("DANGLING.DAT")));
}

}  // namespace
}  // namespace qf
