/*
 * Runs a restore twice over a backup with a lower-case name and a converted file in a separate
 * folder. The first run must move the backup into place and remove the converted file, and the
 * second must fail without touching anything.
 */
#include "companions/restore_backup.h"

#include <gtest/gtest.h>

#include "records/catch_record.h"
#include "support/companion_report.h"
#include "support/test_files.h"

namespace qf {
namespace {

// Captures the status, text and error lines of one restoreBackup call.
test::Report restore(const std::string& base, const std::string& folder, const std::string& newFolder) {
  return test::runReport([&](ReportOut& out) { return restoreBackup(base, folder, newFolder, out); });
}

// The backup gets the log's upper-case DOS name back, whatever the case of
// its own; the next restore finds no backup and changes nothing.
TEST(RestoreBackup, PutsTheBackupBackOnceThenFindsNone) {
  test::TempDir folder, newFolder;
  std::vector<std::uint8_t> old = test::oldFile(2);
  test::writeBytes(folder.file("catch91.old"), old);
  test::writeBytes(newFolder.file("CATCH91.DAT"), test::convertedFile(old));

  test::Report first = restore("CATCH91", folder.path, newFolder.path);
  EXPECT_EQ(first.status, 0) << first.message << first.hostDetail;
  // A single entry shows both that the name is now upper case and that catch91.old is gone.
  EXPECT_EQ(test::sortedListing(folder.path), std::vector<std::string>{"CATCH91.DAT"});
  EXPECT_EQ(test::readBytes(folder.file("CATCH91.DAT")), old);
  EXPECT_TRUE(test::sortedListing(newFolder.path).empty());

  const auto before = test::everyEntry(folder.path);
  test::Report second = restore("CATCH91", folder.path, newFolder.path);
  // The first restore used up the backup, so this one stops with error 002, file not found.
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.message, "Runtime error 002 at open CATCH91.OLD.");
  EXPECT_EQ(second.hostDetail, "qfconvert: " + folder.file("CATCH91.OLD") + ": No such file or directory");
  EXPECT_EQ(second.text, "");
  EXPECT_EQ(test::everyEntry(folder.path), before);
}

}  // namespace
}  // namespace qf
