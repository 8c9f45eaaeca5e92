// The companion commands as the program runs them: their reports on
// standard output, their stops on standard error, and how a failed output
// and Ctrl-C end them.
#include "companions/companion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "records/catch_record.h"
#include "support/pty_session.h"
#include "support/started_program.h"
#include "support/syscall_trace.h"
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

// Whether the process sits in a call that waits for its output to be
// taken (a write, or the poll of one); true when that cannot be read.
bool waitsOnOutput(pid_t pid) {
  std::string call = test::readText("/proc/" + std::to_string(pid) + "/syscall");
  if (call.empty()) return true;
  long number = std::atol(call.c_str());
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_write || number == SYS_ppoll || number == SYS_pselect6;
}

// Waits up to ten seconds for the process to wait on its output.
bool cameToWaitOnOutput(pid_t pid) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (waitsOnOutput(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A stop ends a command whose output waits on a reader that takes nothing
// (a terminal held by Ctrl-S or never read, a pipe or socket never read)
// with 255, as at any other point, and at once.
TEST_F(CompanionTest, AStopEndsACommandWhoseOutputTakesNothing) {
  test::writeBytes(dir.file("CATCH91.DAT"), test::oldFile(20000));  // far more CSV than a pipe or terminal holds
  // A folder whose export says a line on standard error for each of many
  // files that are no catch log.
  const std::string mixed = dir.file("mixed");
  std::filesystem::create_directory(mixed);
  test::writeBytes(mixed + "/CATCH91.DAT", test::oldFile(3));
  for (int k = 0; k < 200; ++k) test::writeBytes(mixed + "/NOTES" + std::to_string(k) + ".DAT", {'n', 'o'});
  enum class Reader { terminalHeld, errorHeld, terminalUnread, pipeUnread, pipeUnreadStopInAWrite, socketUnread };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Reader reader;
  } cases[] = {
      {"--convert, its terminal held by Ctrl-S", {"--convert", dir.path}, Reader::terminalHeld},
      {"--export, its terminal held by Ctrl-S", {"--export", dir.file("CATCH91.DAT")}, Reader::terminalHeld},
      {"--export, standard error alone on a terminal held by Ctrl-S", {"--export", mixed}, Reader::errorHeld},
      {"--export, its terminal never read", {"--export", dir.file("CATCH91.DAT")}, Reader::terminalUnread},
      {"--export into a pipe never read", {"--export", dir.file("CATCH91.DAT")}, Reader::pipeUnread},
      // The signal comes as the first write begins, which the pipe takes a part of.
      {"--export into a pipe never read, stopped in its first write", {"--export", dir.file("CATCH91.DAT")},
       Reader::pipeUnreadStopInAWrite},
      // A socket cannot be opened again: its own descriptor is polled.
      {"--export into a socket never read", {"--export", dir.file("CATCH91.DAT")}, Reader::socketUnread},
  };
  const bool havePython = ::access("/usr/bin/python3", X_OK) == 0;
  const bool haveStrace = test::haveStrace();
  for (const Case& c : cases) {
    const auto limit = std::chrono::seconds(5);  // a second on an idle machine, five on a loaded one
    if (c.reader == Reader::terminalHeld || c.reader == Reader::errorHeld || c.reader == Reader::terminalUnread) {
      // A shell that starts the program once a line is typed: Ctrl-S before
      // it holds the terminal before the program writes anything.
      std::string script = std::string("read line; exec \"$0\" \"$@\"") + (c.reader == Reader::errorHeld ? " >/dev/null" : "");
      std::vector<std::string> words{"-c", script, QF_BINARY_DIR "/qfconvert"};
      words.insert(words.end(), c.args.begin(), c.args.end());
      test::PtySession s(dir.path, {}, words, {}, "/bin/sh");
      ASSERT_TRUE(s.type(c.reader == Reader::terminalUnread ? "\n" : "\x13\n")) << c.what;  // Ctrl-S: output held
      ASSERT_TRUE(cameToWaitOnOutput(s.pid)) << c.what;
      ::kill(s.pid, SIGTERM);
      auto sent = std::chrono::steady_clock::now();
      EXPECT_EQ(s.exitStatus(std::chrono::seconds(30)), 255) << c.what;
      EXPECT_LT(std::chrono::steady_clock::now() - sent, limit) << c.what;
      continue;
    }
    if (c.reader == Reader::pipeUnreadStopInAWrite && !haveStrace) {
      std::cout << "strace is not installed: " << c.what << " is not checked\n";
      continue;
    }
    if (c.reader == Reader::socketUnread && !havePython) {
      std::cout << "python3 is not installed: " << c.what << " is not checked\n";
      continue;
    }
    std::vector<std::string> wrapper;
    if (c.reader == Reader::socketUnread) {
      // Standard output one end of a socket pair, the other end held open by
      // the program itself and never read.
      wrapper = {"/usr/bin/python3", "-c",
                 "import os, socket, sys\n"
                 "a, b = socket.socketpair()\n"
                 "os.dup2(a.fileno(), 1)\n"
                 "os.set_inheritable(b.fileno(), True)\n"
                 "os.execv(sys.argv[1], sys.argv[1:])\n"};
    }
    if (c.reader == Reader::pipeUnreadStopInAWrite) {
      wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-o", "/dev/null", "-e", "trace=write",
                 "-e", "inject=write:signal=SIGTERM:when=1"};
    }
    Started run(c.args, err, nullptr, wrapper);
    auto sent = std::chrono::steady_clock::now();
    const bool signalled = c.reader == Reader::pipeUnread || c.reader == Reader::socketUnread;
    if (signalled) {
      ASSERT_TRUE(cameToWaitOnOutput(run.pid)) << c.what;
      ::kill(run.pid, SIGTERM);
      sent = std::chrono::steady_clock::now();
    }
    EXPECT_EQ(run.statusWithin(std::chrono::seconds(30)), 255) << c.what;
    if (signalled) {
      EXPECT_LT(std::chrono::steady_clock::now() - sent, limit) << c.what;
    }
    EXPECT_EQ(test::readText(err), "") << c.what;
  }
}

}  // namespace
}  // namespace qf
