#include "services/files/host_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "support/test_files.h"

namespace qf {
namespace {

// A new file's entry is looked at once, and opening it checks the file
// opened is the one that look saw: whatever took the name in between (a
// pipe included, which the open must not wait on) is refused unread.
TEST(HostFolder, AnEntryReplacedSinceItWasLookedAtIsRefusedNeverWaitedOn) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> replace;
    int number;
    const char* reason;
  } cases[] = {
      {"as it was", [](const std::string&) {}, 0, ""},
      {"another plain file",
       [](const std::string& path) {
         test::writeBytes(path + ".new", {1, 2, 3});
         ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       kSharingViolation, "replaced while it was examined"},
      {"a pipe",
       [](const std::string& path) {
         // The file kept under another name, so that its inode is not the pipe's.
         ASSERT_EQ(std::rename(path.c_str(), (path + ".old").c_str()), 0);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       kSharingViolation, "replaced while it was examined"},
      {"a symbolic link to the same file",
       [](const std::string& path) {
         ASSERT_EQ(std::rename(path.c_str(), (path + ".moved").c_str()), 0);
         ASSERT_EQ(::symlink((path + ".moved").c_str(), path.c_str()), 0);
       },
       kSharingViolation, "a symbolic link"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::writeBytes(dir.file("CATCH91.DAT"), {9, 9});
    DriveDir folder;
    ASSERT_EQ(openFolder(dir.path, folder).number, 0);
    FolderEntry entry = hostEntry(folder, "CATCH91.DAT");
    ASSERT_EQ(entry.kind, EntryKind::plainFile) << c.what;
    c.replace(dir.file("CATCH91.DAT"));
    OpenedFile file;
    IoFailure failure = openForReading(folder, entry, false, file);
    EXPECT_EQ(failure.number, c.number) << c.what;
    EXPECT_EQ(failure.reason, c.reason) << c.what;
    EXPECT_EQ(file.fd >= 0, c.number == 0) << c.what;
  }
}

}  // namespace
}  // namespace qf
