// The companion commands as the program runs them: their reports on
// standard output, their stops on standard error, and how a failed output
// and Ctrl-C end them.
#include "companions/companion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "records/catch_record.h"
#include "support/started_program.h"
#include "support/test_files.h"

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

// Every command that writes on standard output tells a write of it that
// fails: status 1 and the reason, once whatever it did is done (--convert
// has converted). A run-time stop that came first keeps its status and its
// lines.
TEST_F(CompanionTest, AFailedWriteToStandardOutputEndsWithStatus1) {
  test::writeBytes(dir.file("CATCH91.DAT"), test::oldFile(3));
  test::writeBytes(dir.file("NOTES.TXT"), {'n', 'o'});
  std::string newFolder = dir.file("new");
  std::filesystem::create_directory(newFolder);
  const std::string noSpace = "qfconvert: standard output: No space left on device\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--help"}, 1, noSpace},
      {{"--version"}, 1, noSpace},
      {{"--status", dir.path}, 1, noSpace},
      {{"--export", dir.file("CATCH91.DAT")}, 1, noSpace},
      {{"--export", dir.file("MISSING.DAT")}, 2,
       "Runtime error 002 at open " + dir.file("MISSING.DAT") + ".\nqfconvert: " + dir.file("MISSING.DAT") +
           ": No such file or directory\n"},
      {{"--export", dir.file("NOTES.TXT")}, 65,
       "qfconvert: " + dir.file("NOTES.TXT") + ": This file is not a QUILLFIN compatible file.\n"},
      {{"--summary", dir.file("CATCH91.DAT")}, 1, noSpace},
      {{"--summary", dir.file("NOTES.TXT")}, 65,
       "qfconvert: " + dir.file("NOTES.TXT") + ": This file is not a QUILLFIN compatible file.\n"},
      {{"--convert", dir.path, newFolder}, 1, noSpace},
  };
  for (const Case& c : cases) {
    Started run(c.args, err, "/dev/full");
    EXPECT_EQ(run.status(), c.status) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(test::readText(err), c.err) << c.args[0] << " " << c.args.back();
  }
  EXPECT_TRUE(test::exists(newFolder + "/CATCH91.DAT")) << "--convert converted before its report failed";
}

// The bytes the process has read so far (/proc/PID/io's rchar), -1 when
// that cannot be read.
long long bytesRead(pid_t pid) {
  std::string io = test::readText("/proc/" + std::to_string(pid) + "/io");
  std::size_t at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 7);
}

// Every name in a folder with its size, the files' bytes unread.
std::map<std::string, std::uintmax_t> sizes(const std::string& folder) {
  std::map<std::string, std::uintmax_t> found;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    found[e.path().filename().string()] = e.is_regular_file() ? e.file_size() : 0;
  return found;
}

// Ctrl-C, SIGTERM or SIGHUP ends a command with 255 and no message at once,
// whether it waits for its reader or reads a file of many GB (holes, read as
// zeros, some 30 s to the end), and changes nothing.
TEST_F(CompanionTest, AStopEndsACommandWith255AtOnce) {
  const std::int64_t oldLength = 410 * std::int64_t{50'000'000};  // 20.5 GB of empty old records
  // Makes a case's files in its folder: "" when made, else why they cannot
  // be made here.
  using Make = std::function<std::string(const std::string& folder)>;
  const Make backupAndZeros = [&](const std::string& folder) {
    std::string why = test::makeSparse(folder + "/CATCH91.OLD", {}, oldLength);
    return why.empty() ? test::makeSparse(folder + "/CATCH91.DAT", {}, oldLength / 410 * 564) : why;
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after the command, the case's folder stands for "@"
    Make make;
    bool waitsForReader;  // else it is reading its file when stopped
  } cases[] = {
      {"--export waiting for its reader", {"--export", "@/BIG.DAT"},
       [](const std::string& folder) {
         test::writeBytes(folder + "/BIG.DAT", test::oldFile(2000));  // far more CSV than a pipe holds
         return std::string();
       },
       true},
      {"--export looking for a new record's marks", {"--export", "@/BOTH.DAT"},
       [](const std::string& folder) {
         return test::makeSparse(folder + "/BOTH.DAT", {}, 115'620 * std::int64_t{180'000});
       },
       false},
      {"--summary reading a log's records", {"--summary", "@/CATCH91.DAT"},
       [&](const std::string& folder) { return test::makeSparse(folder + "/CATCH91.DAT", {}, oldLength); }, false},
      {"--status judging a log without a backup", {"--status", "@"},
       [&](const std::string& folder) { return test::makeSparse(folder + "/CATCH91.DAT", {}, oldLength); }, false},
      {"--status comparing a new file of zeros with its backup", {"--status", "@"}, backupAndZeros, false},
      {"--restore comparing the same", {"--restore", "CATCH91", "@"}, backupAndZeros, false},
  };
  for (const Case& c : cases) {
    test::TempDir folder;
    std::string cannot = c.make(folder.path);
    if (!cannot.empty()) GTEST_SKIP() << c.what << ": " << cannot;
    std::vector<std::string> args = c.args;
    for (std::string& arg : args)
      if (arg[0] == '@') arg = folder.path + arg.substr(1);
    const auto before = sizes(folder.path);
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
      std::string what = std::string(c.what) + ", signal " + std::to_string(signo);
      Started run(args, err);
      if (c.waitsForReader) {
        char first[64];
        ASSERT_EQ(::read(run.out, first, sizeof first), static_cast<ssize_t>(sizeof first))
            << what << ": running, handlers set";
      } else {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bytesRead(run.pid) < (64 << 20) && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(bytesRead(run.pid), 64 << 20) << what << ": reading its file";
      }
      ::kill(run.pid, signo);
      auto sent = std::chrono::steady_clock::now();
      EXPECT_EQ(run.status(), 255) << what;
      // A second on an idle machine, five on a loaded one.
      EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5)) << what;
      EXPECT_EQ(test::readText(err), "") << what;
      EXPECT_EQ(sizes(folder.path), before) << what;
    }
  }
}

}  // namespace
}  // namespace qf
