// The companion commands as the program runs them: their reports on
// standard output, their stops on standard error, and how a failed output
// and Ctrl-C end them.
#include "interaction/companion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "interaction/started_program.h"
#include "records/catch_record.h"
#include "test_support.h"

namespace qf {
namespace {

using test::Started;

struct CompanionTest : ::testing::Test {
  test::TempDir dir;
  std::string err = dir.file("stderr");
};

TEST_F(CompanionTest, ReportOnStandardOutputStopOnStandardErrorEscaped) {
  std::filesystem::create_directory(dir.file("qf"));
  test::writeBytes(dir.file("qf/CATCH91.DAT"), test::oldFile(1));
  Started status({"--status", dir.file("qf")}, err);
  EXPECT_EQ(status.readAll(),
            "CATCH91.DAT   old layout: not converted yet\n"
            "1 log: 0 converted or used since, 1 still to convert or to look at\n");
  EXPECT_EQ(status.status(), 10);
  EXPECT_EQ(test::readText(err), "");

  std::string odd = dir.file("x\033]0;y\a");
  Started missing({"--status", odd}, err);
  EXPECT_EQ(missing.readAll(), "");
  EXPECT_EQ(missing.status(), 3);
  std::string shown = dir.file("x\\033]0;y\\007");
  EXPECT_EQ(test::readText(err), "Runtime error 003 at open " + shown + ".\nqfconvert: " + shown +
                                     ": No such file or directory\n");
}

// Nothing but --restore changes a file: read-only logs in a read-only
// folder are reported and exported.
TEST_F(CompanionTest, ReadOnlyCopiesAreReportedAndExported) {
  std::string qf = dir.file("qf");
  std::filesystem::create_directory(qf);
  std::vector<std::uint8_t> old = test::oldFile(2);
  test::writeBytes(qf + "/CATCH91.OLD", old);
  test::writeBytes(qf + "/CATCH91.DAT", test::convertedFile(old));
  for (const char* name : {"/CATCH91.OLD", "/CATCH91.DAT"}) ::chmod((qf + name).c_str(), 0444);
  ::chmod(qf.c_str(), 0555);
  Started status({"--status", qf}, err);
  EXPECT_EQ(status.readAll().rfind("CATCH91.DAT   converted: 2 of 2 records\n1 log:", 0), 0u);
  EXPECT_EQ(status.status(), 0) << test::readText(err);
  Started exported({"--export", qf + "/catch91.dat"}, err);
  std::string csv = exported.readAll();
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << "the header and two records: " << csv;
  EXPECT_EQ(exported.status(), 0) << test::readText(err);
  ::chmod(qf.c_str(), 0755);
}

TEST_F(CompanionTest, AFailedWriteToStandardOutputEndsWithStatus1) {
  test::writeBytes(dir.file("CATCH91.DAT"), test::oldFile(3));
  for (std::vector<std::string> args : {std::vector<std::string>{"--status", dir.path},
                                        std::vector<std::string>{"--export", dir.file("CATCH91.DAT")}}) {
    Started run(args, err, "/dev/full");
    EXPECT_EQ(run.status(), 1) << args[0];
    EXPECT_EQ(test::readText(err), "qfconvert: standard output: No space left on device\n") << args[0];
  }
}

// Ctrl-C while the report waits for its reader ends it with 255 and no
// message of a failed write.
TEST_F(CompanionTest, CtrlCEndsACommandWith255) {
  test::writeBytes(dir.file("BIG.DAT"), test::oldFile(2000));  // far more CSV than a pipe holds
  Started run({"--export", dir.file("BIG.DAT")}, err);
  char first[64];
  ASSERT_EQ(::read(run.out, first, sizeof first), static_cast<ssize_t>(sizeof first))
      << "running, handlers set";
  ::kill(run.pid, SIGINT);
  EXPECT_EQ(run.status(), 255);
  EXPECT_EQ(test::readText(err), "");
}

}  // namespace
}  // namespace qf
