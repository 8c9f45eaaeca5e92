// Faults in a real terminal on real file systems: full disks, size limits,
// read-only mounts, failing and refused system calls, kills at every file
// system call, odd entries on the drive, and no root. Each scenario checks
// the exit status, the message and the bytes left on disk. Scenarios that
// need root, mounts or strace say so and are skipped where those are absent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "records/catch_record.h"
#include "services/console/escaped_text.h"
#include "services/files/record_blocks.h"
#include "support/pasted_command.h"
#include "support/session_test.h"
#include "support/syscall_trace.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Skips the test, from its own body, when need gives a reason.
#define SKIP_UNLESS(need)                           \
  do {                                              \
    std::string missing = (need);                   \
    if (!missing.empty()) GTEST_SKIP() << missing;  \
  } while (0)

// A mount for the life of the object.
struct Mount {
  std::string target;
  bool ok = false;
  Mount(const char* source, const std::string& at, const char* type, unsigned long flags,
        const char* data)
      : target(at) {
    ok = ::mount(source, at.c_str(), type, flags, data) == 0;
  }
  ~Mount() {
    if (ok) ::umount2(target.c_str(), MNT_DETACH);
  }
};

// What one run of the program did.
struct Outcome {
  int status = -1;
  bool sawCompletion = false;
  bool sawRenameError = false;
  std::string transcript;
};

// Plays the user: answers A: and B:, chooses the first name, leaves with Esc
// at the completion prompt, and after a rename error screen presses a key
// and then Ctrl-C at the drive prompt. Works whenever the program stops.
Outcome drive(test::TmuxSession& s) {
  Outcome out;
  bool sentSource = false, sentDestination = false, sentEnter = false, sentEsc = false;
  bool sentErrorKey = false, sentBreak = false;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    out.status = s.exitStatus(std::chrono::milliseconds(0));
    if (out.status >= 0) break;
    std::string screen = s.screen();
    if (!sentSource && screen.find("C: etc.): ") != std::string::npos) {
      s.type("A");
      s.send({"Enter"});
      sentSource = true;
    } else if (sentSource && !sentDestination && screen.find("will be made: ") != std::string::npos) {
      s.type("B");
      s.send({"Enter"});
      sentDestination = true;
    } else if (!sentEnter && screen.find("Press ESC to end....") != std::string::npos) {
      s.send({"Enter"});
      sentEnter = true;
    } else if (!sentEsc && screen.find("Press ESC to EXIT") != std::string::npos) {
      out.sawCompletion = true;
      s.send({"Escape"});
      sentEsc = true;
    } else if (!sentErrorKey && screen.find("**** ERROR") != std::string::npos) {
      out.sawRenameError = true;
      s.send({"x"});
      sentErrorKey = true;
    } else if (sentErrorKey && !sentBreak && screen.find("SOURCE data base") != std::string::npos) {
      s.send({"C-c"});
      sentBreak = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  out.transcript = s.transcript();
  return out;
}

struct FaultTest : test::SessionTest {
  std::string wrapper;
  std::string program;  // the binary to run, when not the build's
  std::vector<std::string> environment;
  std::vector<std::unique_ptr<Mount>> mounts;

  void SetUp() override {
    old = test::oldFile(3);
    SessionTest::SetUp();
    environment = drives();
  }
  // The runs from here on under strace, with the descriptors' paths and
  // 16 bytes of each string, and options (-e trace=...); the trace's path.
  std::string traced(const std::string& options) {
    std::string trace = home.file("trace");
    wrapper = "strace -o " + trace + " -y -s 16" + options;
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    return trace;
  }
  void setRecords(int n) {
    old = test::oldFile(n);
    test::writeBytes(a.file("CATCH91.DAT"), old);
  }
  // Empty drives, then the log and the drive table as at the start.
  void freshDrives() {
    for (const std::string& d : {a.path, b.path}) {
      fs::remove_all(d);
      fs::create_directory(d);
    }
    SetUp();
  }
  // Each gives why a scenario cannot run here, or "" when it can; the test
  // body skips on it with SKIP_UNLESS, so nothing after it runs.
  static std::string root() { return ::geteuid() == 0 ? "" : "needs root for mounts and users"; }
  static std::string strace() { return have("strace") ? "" : "strace is not installed"; }
  std::string mount(const char* source, const std::string& at, const char* type, unsigned long flags,
                    const char* data = nullptr) {
    mounts.push_back(std::make_unique<Mount>(source, at, type, flags, data));
    if (mounts.back()->ok) return "";
    return "cannot mount on " + at + ": " + std::strerror(errno);
  }
  Outcome run() {
    std::vector<std::string> env = environment;
    // The leak checker of a sanitized build cannot run under ptrace.
    if (wrapper.find("strace") != std::string::npos) env.push_back("ASAN_OPTIONS=detect_leaks=0");
    test::TmuxSession s(home.path, env, wrapper, 80, 25, program);
    return drive(s);
  }
  // The original bytes exist unchanged under one of their two names.
  bool originalKept(const test::TempDir& drive) {
    return (test::exists(drive.file("CATCH91.DAT")) && test::readBytes(drive.file("CATCH91.DAT")) == old) ||
           (test::exists(drive.file("CATCH91.OLD")) && test::readBytes(drive.file("CATCH91.OLD")) == old);
  }
  // The destination holds whole converted records of the old file and
  // nothing else; returns how many.
  std::size_t wholeRecordsWritten() {
    std::vector<std::uint8_t> written = test::readBytes(b.file("CATCH91.DAT"));
    EXPECT_EQ(written.size() % kNewRecordSize, 0u) << "a partial record was left";
    std::size_t n = written.size() / kNewRecordSize;
    std::vector<std::uint8_t> prefix(old.begin(), old.begin() + static_cast<long>(n * kOldRecordSize));
    EXPECT_EQ(written, test::convertedFile(prefix));
    return n;
  }
};

bool says(const Outcome& o, const std::string& text) {
  return o.transcript.find(text) != std::string::npos;
}

// The stop's line, and the line naming the host file ("qfconvert: PATH:
// REASON") after it.
bool saysStop(const Outcome& o, const std::string& message, const std::string& host) {
  std::size_t stop = o.transcript.find(message + "\n");
  return stop != std::string::npos &&
         o.transcript.find("\nqfconvert: " + host + "\n", stop) != std::string::npos;
}

TEST_F(FaultTest, DestinationFullStopsWith101AndLeavesWholeRecords) {
  SKIP_UNLESS(root());
  SKIP_UNLESS(mount("tmpfs", b.path, "tmpfs", 0, "size=64k"));
  // One page of room: seven records fit, the eighth does not.
  test::writeBytes(b.file("FILLER"), std::vector<std::uint8_t>(15 * 4096, 'f'));
  setRecords(8);
  Outcome o = run();
  EXPECT_EQ(o.status, 101);
  EXPECT_TRUE(says(o, "Runtime error 101 at write B:CATCH91.DAT.")) << o.transcript;
  EXPECT_FALSE(o.sawCompletion);
  EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), old);
  std::size_t n = wholeRecordsWritten();
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, 8u);
}

TEST_F(FaultTest, FileSizeLimitStopsWith101NotASignal) {
  wrapper = "ulimit -f 4;";  // 2,048 bytes: three records and part of a fourth
  setRecords(5);
  Outcome o = run();
  EXPECT_EQ(o.status, 101);
  EXPECT_TRUE(says(o, "Runtime error 101 at write B:CATCH91.DAT.")) << o.transcript;
  EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), old);
  EXPECT_EQ(wholeRecordsWritten(), 3u);
}

TEST_F(FaultTest, ReadOnlyDestinationStopsWith150) {
  SKIP_UNLESS(root());
  SKIP_UNLESS(mount(b.path.c_str(), b.path, nullptr, MS_BIND));
  SKIP_UNLESS(mount(nullptr, b.path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY));
  Outcome o = run();
  EXPECT_EQ(o.status, 150);
  EXPECT_TRUE(saysStop(o, "Runtime error 150 at create B:CATCH91.DAT.",
                       b.file("CATCH91.DAT") + ": Read-only file system"))
      << o.transcript;
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old) << "found before the rename: the log keeps its name";
  EXPECT_FALSE(test::exists(a.file("CATCH91.OLD")));
  EXPECT_FALSE(test::exists(b.file("CATCH91.DAT")));
}

TEST_F(FaultTest, FailingFlushesStopWith162BeforeAnyReportOfSuccess) {
  SKIP_UNLESS(strace());
  struct Case {
    int fsync;  // which fsync fails
    const char* message;
    std::string host;
  } cases[] = {
      // The third is the new file's, at its close; the second is the create's.
      // (The first, the flush of the folder the rename stays in, is a stop
      // before the first record: see below.)
      {3, "Runtime error 162 at close B:CATCH91.DAT.", b.file("CATCH91.DAT") + ": Input/output error"},
  };
  for (const Case& c : cases) {
    freshDrives();
    wrapper = "strace -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=" + std::to_string(c.fsync);
    Outcome o = run();
    EXPECT_EQ(o.status, 162) << c.fsync;
    EXPECT_TRUE(saysStop(o, c.message, c.host)) << c.fsync << "\n" << o.transcript;
    EXPECT_FALSE(o.sawCompletion) << c.fsync;
    EXPECT_FALSE(o.sawRenameError) << c.fsync;
    EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), old) << c.fsync;
  }
}

TEST_F(FaultTest, RefusedAtomicRenameFallsBackAndStillRefusesBackups) {
  SKIP_UNLESS(strace());
  wrapper = "strace -o /dev/null -e trace=renameat2 -e inject=renameat2:error=EINVAL";
  Outcome o = run();
  EXPECT_EQ(o.status, 0) << o.transcript;
  EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), old);
  EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), test::convertedFile(old));

  for (const char* backup : {"CATCH91.OLD", "catch91.old", "Catch91.Old"}) {
    test::TempDir drive;
    test::writeBytes(drive.file("CATCH91.DAT"), old);
    test::writeBytes(drive.file(backup), {'k'});
    environment = {"QF_DRIVE_A=" + drive.path, "QF_DRIVE_B=" + b.path};
    Outcome refused = run();
    EXPECT_TRUE(refused.sawRenameError) << backup;
    EXPECT_EQ(refused.status, 255) << backup;
    EXPECT_EQ(test::readBytes(drive.file("CATCH91.DAT")), old) << backup;
    EXPECT_EQ(test::readBytes(drive.file(backup)), std::vector<std::uint8_t>{'k'}) << backup;
  }
}

TEST_F(FaultTest, AnyExistingBackupEntryShowsTheRenameError) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"NAME.OLD", [](const std::string& d) { test::writeBytes(d + "/CATCH91.OLD", {'k'}); }},
      {"name.old", [](const std::string& d) { test::writeBytes(d + "/catch91.old", {'k'}); }},
      {"Name.Old", [](const std::string& d) { test::writeBytes(d + "/Catch91.Old", {'k'}); }},
      {"a folder", [](const std::string& d) { fs::create_directory(d + "/CATCH91.OLD"); }},
      {"a symlink", [](const std::string& d) {
         test::writeBytes(d + "/target", {'k'});
         fs::create_symlink("target", d + "/CATCH91.OLD");
       }},
      {"a dangling symlink", [](const std::string& d) { fs::create_symlink("nowhere", d + "/catch91.old"); }},
  };
  for (const Case& c : cases) {
    test::TempDir drive;
    test::writeBytes(drive.file("CATCH91.DAT"), old);
    c.make(drive.path);
    std::vector<std::string> before = test::sortedListing(drive.path);
    environment = {"QF_DRIVE_A=" + drive.path, "QF_DRIVE_B=" + b.path};
    Outcome o = run();
    EXPECT_TRUE(o.sawRenameError) << c.what;
    EXPECT_EQ(o.status, 255) << c.what;
    EXPECT_EQ(test::sortedListing(drive.path), before) << c.what;
    EXPECT_EQ(test::readBytes(drive.file("CATCH91.DAT")), old) << c.what;
    EXPECT_FALSE(test::exists(b.file("CATCH91.DAT"))) << c.what;
  }
}

TEST_F(FaultTest, OddDrivesStopOrListNothingAndChangeNothing) {
  static const std::string kNotFound = "No such file or directory";
  struct Case {
    const char* what;
    std::function<void(FaultTest&)> make;
    int status;
    const char* message;
    std::function<std::string(FaultTest&)> host;  // the host file and why
  } cases[] = {
      {"a folder named x.dat", [](FaultTest& t) { fs::create_directory(t.a.file("x.dat")); }, 5,
       "Runtime error 005 at open A:X.DAT.",
       [](FaultTest& t) { return t.a.file("x.dat") + ": Is a directory"; }},
      {"an ambiguous name", [](FaultTest& t) { test::writeBytes(t.a.file("catch91.dat"), {'d'}); }, 5,
       "Runtime error 005 at open A:CATCH91.DAT.",
       [](FaultTest& t) { return t.a.file("CATCH91.DAT") + ": another entry differs from it only in case"; }},
      {"no qf.exe", [](FaultTest& t) { fs::remove(t.home.file("qf.exe")); }, 2,
       "Runtime error 002 at open qf.exe.",
       [](FaultTest& t) { return fs::canonical(t.home.path).string() + "/qf.exe: " + kNotFound; }},
      {"a drive folder that does not exist",
       [](FaultTest& t) { t.environment[0] = "QF_DRIVE_A=" + t.a.file("missing"); }, 3,
       "Runtime error 003 at open A:.", [](FaultTest& t) { return t.a.file("missing") + ": " + kNotFound; }},
      {"one whose name holds control bytes",
       [](FaultTest& t) { t.environment[0] = "QF_DRIVE_A=" + t.a.file("gone\033[2J\x9b"); }, 3,
       "Runtime error 003 at open A:.",
       [](FaultTest& t) { return t.a.file("gone\\033[2J\\x9b") + ": " + kNotFound; }},
  };
  for (const Case& c : cases) {
    SetUp();
    c.make(*this);
    std::vector<std::string> before = test::sortedListing(a.path);
    Outcome o = run();
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_TRUE(saysStop(o, c.message, c.host(*this))) << c.what << "\n" << o.transcript;
    EXPECT_EQ(test::sortedListing(a.path), before) << c.what;
    EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old) << c.what;
    fs::remove_all(a.file("x.dat"));
    fs::remove(a.file("catch91.dat"));
  }
}

TEST_F(FaultTest, PermissionDeniedIs5WithoutRoot) {
  SKIP_UNLESS(root());
  SKIP_UNLESS(have("setpriv") ? "" : "setpriv is not installed");
  wrapper = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  for (const std::string& d : {home.path, a.path, b.path}) fs::permissions(d, fs::perms(0755));
  // The build may lie in a folder the user cannot reach (a 0700 home): run a
  // copy from the test's own folder.
  program = home.file("qfconvert");
  fs::copy_file(std::string(QF_BINARY_DIR) + "/qfconvert", program);
  fs::permissions(program, fs::perms(0755));
  if (::access(fs::temp_directory_path().c_str(), X_OK) != 0 ||
      (fs::status(fs::temp_directory_path()).permissions() & fs::perms::others_exec) == fs::perms::none)
    GTEST_SKIP() << "the temporary folder is not open to other users";
  fs::permissions(home.file("qf.exe"), fs::perms(0666));
  // The log belongs to root and is not the user's to open.
  fs::permissions(a.file("CATCH91.DAT"), fs::perms(0644));
  Outcome o = run();
  EXPECT_EQ(o.status, 5);
  EXPECT_TRUE(saysStop(o, "Runtime error 005 at open A:CATCH91.DAT.",
                       a.file("CATCH91.DAT") + ": Permission denied"))
      << o.transcript;
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old);

  // The user's own log, a destination folder the user may not write in.
  ASSERT_EQ(::chown(a.path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(a.file("CATCH91.DAT").c_str(), 65534, 65534), 0);
  o = run();
  EXPECT_EQ(o.status, 5);
  EXPECT_TRUE(saysStop(o, "Runtime error 005 at create B:CATCH91.DAT.",
                       b.file("CATCH91.DAT") + ": Permission denied"))
      << o.transcript;
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old) << "found before the rename: the log keeps its name";
  EXPECT_FALSE(test::exists(a.file("CATCH91.OLD")));
}

// A drive folder whose read fails after it was opened (an I/O error from
// getdents64) stops the program with 162 and names the folder: when the
// list is made, when a later page is first drawn, when the chosen name is
// looked up. Never a shorter list, never "file not found"; nothing changes.
TEST_F(FaultTest, AFolderWhoseReadFailsPartWayStopsWith162) {
  SKIP_UNLESS(strace());
  for (int i = 0; i < 60; ++i) test::writeBytes(a.file("LOG" + std::to_string(i) + ".DAT"), old);
  const std::string ioError = "Input/output error";
  struct Case {
    const char* what;
    int when;                        // which read of A:'s folder fails
    std::vector<std::string> keys;  // pressed once the list is shown
    std::string message, host;
  } cases[] = {
      // The list's scan reads the folder twice (its entries, then the end).
      {"the list", 2, {}, "Runtime error 162 at read A:.", a.path + ": " + ioError},
      {"a later page", 4, {"NPage"}, "Runtime error 162 at read A:.", a.path + ": " + ioError},
      // NAME: the first name listed, which Enter chooses.
      {"the chosen name", 3, {"Enter"}, "Runtime error 162 at open A:NAME.",
       a.file("NAME") + ": reading its folder failed: " + ioError},
  };
  auto named = [](std::string text, const std::string& name) {
    std::size_t at = text.find("NAME");
    return at == std::string::npos ? text : text.replace(at, 4, name);
  };
  const auto before = test::everyEntry(a.path);
  for (const Case& c : cases) {
    std::vector<std::string> env = environment;
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    test::TmuxSession s(home.path, env,
                        "strace -o /dev/null -P " + a.path +
                            " -e trace=getdents64 -e inject=getdents64:error=EIO:when=" + std::to_string(c.when));
    ASSERT_TRUE(s.answerDrives("A", "B")) << c.what << "\n" << s.screen();
    std::string first;
    if (!c.keys.empty()) {
      std::string list = s.screenWith("Press ESC to end....");
      ASSERT_FALSE(list.empty()) << c.what << "\n" << s.screen();
      std::istringstream row(test::line(list, 6).substr(std::strlen(" \xe2\x86\x92")));
      row >> first;
      s.send(c.keys);
    }
    EXPECT_EQ(s.exitStatus(), 162) << c.what << "\n" << s.transcript();
    Outcome o;
    o.transcript = s.transcript();
    EXPECT_TRUE(saysStop(o, named(c.message, first), named(c.host, first))) << c.what << "\n" << o.transcript;
    EXPECT_EQ(test::everyEntry(a.path), before) << c.what;
    EXPECT_TRUE(fs::is_empty(b.path)) << c.what;
  }
}

// The companion commands: a folder whose read fails part-way stops them with
// 162 before a line is written; a log whose read fails is a line of its own
// in --status, and the report goes on. Nothing changes.
TEST(CompanionFaultTest, ReadsThatFailAreStopsOrLinesNeverAShorterReport) {
  if (!have("strace")) GTEST_SKIP() << "strace is not installed";
  std::vector<std::uint8_t> old = test::oldFile(2);
  test::TempDir home, qf;
  test::writeBytes(qf.file("CATCH91.OLD"), old);
  test::writeBytes(qf.file("CATCH91.DAT"), test::convertedFile(old));
  test::writeBytes(qf.file("TROUT89.DAT"), old);
  const std::string folderStop =
      "Runtime error 162 at read " + qf.path + ".\nqfconvert: " + qf.path + ": Input/output error\n";
  struct Case {
    const char* what;
    std::string command, traced, inject;  // the command's arguments, the path traced, the call failed
    int status;
    std::string out, err;
  } cases[] = {
      {"--status, its folder", "--status " + qf.path, qf.path, "getdents64:error=EIO:when=2", 162, "",
       folderStop},
      {"--restore, its folder", "--restore CATCH91 " + qf.path, qf.path, "getdents64:error=EIO:when=2", 162,
       "", folderStop},
      {"--status, a log's read", "--status " + qf.path, qf.file("TROUT89.DAT"), "pread64:error=EIO", 10,
       "CATCH91.DAT   converted: 2 of 2 records\n"
       "TROUT89.DAT   cannot be read: Input/output error\n"
       "2 logs: 1 converted or used since, 1 still to convert or to look at\n",
       ""},
      {"--status, a backup's read", "--status " + qf.path, qf.file("CATCH91.OLD"), "pread64:error=EIO", 10,
       "CATCH91.DAT   cannot be compared with CATCH91.OLD: Input/output error\n"
       "TROUT89.DAT   old layout: not converted yet\n"
       "2 logs: 0 converted or used since, 2 still to convert or to look at\n",
       ""},
  };
  const auto before = test::everyEntry(qf.path);
  for (const Case& c : cases) {
    std::string trace = c.inject.substr(0, c.inject.find(':'));
    std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -o /dev/null -P " + c.traced + " -e trace=" + trace +
                          " -e inject=" + c.inject + " " + QF_BINARY_DIR "/qfconvert " + c.command + " >" +
                          home.file("out") + " 2>" + home.file("err");
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.what;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.what;
    EXPECT_EQ(test::readText(home.file("out")), c.out) << c.what;
    EXPECT_EQ(test::readText(home.file("err")), c.err) << c.what;
    EXPECT_EQ(test::everyEntry(qf.path), before) << c.what;
  }
}

// The destination is the log itself, or another log, under a second name:
// nothing may be truncated, and the log keeps its name.
TEST_F(FaultTest, DestinationThatIsALogUnderAnotherNameIsRefusedWith32) {
  struct Case {
    const char* what;
    std::function<void(FaultTest&)> make;
    std::function<std::string(FaultTest&)> keeper;  // where the log's bytes must be after
  } cases[] = {
      {"B:CATCH91.DAT a hard link to A:CATCH91.DAT",
       [](FaultTest& t) { fs::create_hard_link(t.a.file("CATCH91.DAT"), t.b.file("CATCH91.DAT")); },
       [](FaultTest& t) { return t.a.file("CATCH91.DAT"); }},
      {"B:CATCH91.DAT a symlink to A:CATCH91.OLD",
       [](FaultTest& t) { fs::create_symlink(t.a.file("CATCH91.OLD"), t.b.file("CATCH91.DAT")); },
       [](FaultTest& t) { return t.a.file("CATCH91.DAT"); }},
      {"B:CATCH91.DAT a symlink to another log",
       [](FaultTest& t) {
         test::writeBytes(t.home.file("BASS90.DAT"), t.old);
         fs::create_symlink(t.home.file("BASS90.DAT"), t.b.file("CATCH91.DAT"));
       },
       [](FaultTest& t) { return t.home.file("BASS90.DAT"); }},
      {"A:CATCH91.DAT a symlink to the log on B:",
       [](FaultTest& t) {
         fs::rename(t.a.file("CATCH91.DAT"), t.b.file("CATCH91.DAT"));
         fs::create_symlink(t.b.file("CATCH91.DAT"), t.a.file("CATCH91.DAT"));
       },
       [](FaultTest& t) { return t.b.file("CATCH91.DAT"); }},
      {"B:CATCH91.DAT a hard link to another log",
       [](FaultTest& t) {
         test::writeBytes(t.home.file("OTHER.DAT"), t.old);
         fs::create_hard_link(t.home.file("OTHER.DAT"), t.b.file("CATCH91.DAT"));
       },
       [](FaultTest& t) { return t.home.file("OTHER.DAT"); }},
  };
  for (const Case& c : cases) {
    freshDrives();
    c.make(*this);
    Outcome o = run();
    EXPECT_EQ(o.status, 32) << c.what;
    EXPECT_TRUE(says(o, "Runtime error 032 at create B:CATCH91.DAT.")) << c.what << "\n" << o.transcript;
    EXPECT_FALSE(o.sawCompletion) << c.what;
    EXPECT_EQ(test::readBytes(c.keeper(*this)), old) << c.what;
    EXPECT_FALSE(test::exists(a.file("CATCH91.OLD"))) << c.what << ": nothing renamed";
  }
}

// A stop that comes after the rename but before any record is written
// gives the log its own name back, lower-case as it was, and says so: a
// signal during the rename or during the emptying of the new file, a
// folder flush after the rename that fails.
TEST_F(FaultTest, AStopBeforeTheFirstRecordPutsTheLogBack) {
  SKIP_UNLESS(strace());
  struct Case {
    const char* what;
    std::string inject;
    int status;
    std::string stop;  // the stop's line, "" for none
  } cases[] = {
      {"SIGTERM during the rename", "renameat2:signal=SIGTERM:when=1", 255, ""},
      {"SIGTERM during the emptying", "ftruncate:signal=SIGTERM:when=1", 255, ""},
      {"EIO at the folder flush after the rename", "fsync:error=EIO:when=1", 162,
       "Runtime error 162 at rename A:CATCH91.OLD."},
  };
  for (const Case& c : cases) {
    freshDrives();
    fs::rename(a.file("CATCH91.DAT"), a.file("catch91.dat"));
    std::string call = c.inject.substr(0, c.inject.find(':'));
    wrapper = "strace -o /dev/null -e trace=" + call + " -e inject=" + c.inject;
    Outcome o = run();
    EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.transcript;
    if (!c.stop.empty()) {
      EXPECT_TRUE(saysStop(o, c.stop, a.file("CATCH91.OLD") +
                                           ": renamed, but flush of its folder failed: Input/output error"))
          << c.what << "\n" << o.transcript;
    }
    EXPECT_FALSE(o.sawRenameError) << c.what;
    EXPECT_EQ(test::sortedListing(a.path), std::vector<std::string>{"catch91.dat"}) << c.what;
    EXPECT_EQ(test::readBytes(a.file("catch91.dat")), old) << c.what;
    EXPECT_TRUE(fs::is_empty(b.path)) << c.what << ": nothing left at the destination";
    EXPECT_TRUE(says(o, "qfconvert: " + a.file("catch91.dat") + " keeps its name; nothing was converted."))
        << c.what << "\n" << o.transcript;
  }
}

// Whether some process holds a lock on the file, as the kernel's table of
// locks says: a look that takes no lock itself, so it never makes the
// program's own lock fail.
bool lockedByAnyone(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // The table names a file by its device (major:minor, in hex) and inode:
  // an inode number alone may be another file system's.
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%llu ", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::string inode = id;
  std::istringstream locks(test::readText("/proc/locks"));
  for (std::string line; std::getline(locks, line);)
    if (line.find(inode) != std::string::npos) return true;
  return false;
}

// A destination another program writes without a lock after it was judged
// remakeable is never emptied, whenever the write lands: the run stops with
// 080, the bytes written are all still there, and the log keeps its name.
TEST_F(FaultTest, ADestinationChangedAfterItsComparisonIsNeverEmptied) {
  SKIP_UNLESS(strace());
  struct Case {
    const char* what;
    std::string wrapper;  // widens the moment the write lands in
  } cases[] = {
      {"during the rename", "strace -o /dev/null -e trace=renameat2 -e inject=renameat2:delay_enter=3000000:when=1"},
  };
  const std::vector<std::uint8_t> appended(42, 'x');
  for (const Case& c : cases) {
    freshDrives();
    test::writeBytes(b.file("CATCH91.DAT"), {});  // a prefix of the conversion
    wrapper = c.wrapper;
    // The other program: waits until the run holds the destination, then
    // appends without taking a lock.
    std::thread writer([&] {
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < end) {
        if (lockedByAnyone(b.file("CATCH91.DAT"))) {
          int fd = ::open(b.file("CATCH91.DAT").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
          ASSERT_GE(fd, 0);
          EXPECT_EQ(::write(fd, appended.data(), appended.size()), 42);
          ::close(fd);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    Outcome o = run();
    writer.join();
    EXPECT_EQ(o.status, 80) << c.what << "\n" << o.transcript;
    EXPECT_TRUE(saysStop(o, "Runtime error 080 at create B:CATCH91.DAT.",
                         b.file("CATCH91.DAT") + ": changed since it was examined"))
        << c.what << "\n" << o.transcript;
    EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), appended) << c.what;
    EXPECT_EQ(test::sortedListing(a.path), std::vector<std::string>{"CATCH91.DAT"}) << c.what;
    EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old) << c.what;
  }
}

// A destination the comparison reads: one longer than the whole conversion
// is refused (080) on its length alone, not one byte of it read; one it must
// read is read no faster than a slow disk, and a stop during the reading
// ends the run at once. Either way the log keeps its name, and the
// destination is left as it was.
TEST_F(FaultTest, ADestinationIsReadOnlyAsFarAsItMustBeAndAStopEndsTheReading) {
  SKIP_UNLESS(strace());
  const std::string destination = b.file("CATCH91.DAT");
  struct Case {
    const char* what;
    int records;                         // of the log
    std::function<std::string()> make;   // the destination; "" when made, else why it cannot be here
    std::string wrapper;
    std::vector<int> signals;            // sent once the comparison reads; none: it ends by itself
    int status;
  } cases[] = {
      {"20 GB of holes, longer than the whole conversion", 3,
       [&] { return test::makeSparse(destination, {}, 20'000'000'000); },
       "strace -o " + home.file("trace") + " -y -e trace=pread64", {}, 80},
      // 4.5 MB of zeros, a zero tail as long as the conversion: 32 reads of
      // it, half a second each.
      {"zeros as long as the conversion, read slowly", 8000,
       [&] {
         test::writeBytes(destination, std::vector<std::uint8_t>(8000 * kNewRecordSize, 0));
         return std::string();
       },
       "strace -o /dev/null -P " + destination + " -e trace=pread64 -e inject=pread64:delay_exit=500000",
       {SIGINT, SIGTERM, SIGHUP}, 255},
  };
  for (const Case& c : cases) {
    for (std::size_t turn = 0; turn < std::max<std::size_t>(1, c.signals.size()); ++turn) {
      std::string what = c.what + (c.signals.empty() ? "" : ", signal " + std::to_string(c.signals[turn]));
      freshDrives();
      setRecords(c.records);
      std::string cannot = c.make();
      if (!cannot.empty()) GTEST_SKIP() << what << ": " << cannot;
      struct stat made {};
      ASSERT_EQ(::stat(destination.c_str(), &made), 0);
      std::vector<std::string> env = environment;
      env.push_back("ASAN_OPTIONS=detect_leaks=0");
      test::TmuxSession s(home.path, env, c.wrapper);
      ASSERT_TRUE(s.answerDrives("A", "B")) << what << "\n" << s.screen();
      ASSERT_TRUE(s.waitFor("Press ESC to end....")) << what << "\n" << s.screen();
      s.send({"Enter"});
      auto sent = std::chrono::steady_clock::now();
      if (!c.signals.empty()) {
        // The destination is locked, then compared.
        while (!lockedByAnyone(destination) && std::chrono::steady_clock::now() - sent < std::chrono::seconds(10))
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(lockedByAnyone(destination)) << what << "\n" << s.screen();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        if (c.signals[turn] == SIGINT) s.send({"C-c"});
        else s.signal(c.signals[turn]);
        sent = std::chrono::steady_clock::now();
      }
      // A second on an idle machine, five on a loaded one.
      EXPECT_EQ(s.exitStatus(std::chrono::seconds(5)), c.status) << what << "\n" << s.transcript();
      EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5)) << what;
      if (c.status == 80) {
        EXPECT_TRUE(saysStop({c.status, false, false, s.transcript()}, "Runtime error 080 at create B:CATCH91.DAT.",
                             destination + ": holds records this run cannot make again"))
            << what << "\n" << s.transcript();
        std::string trace = test::readText(home.file("trace"));
        EXPECT_NE(trace.find("pread64("), std::string::npos) << what << ": the log was read, traced";
        EXPECT_EQ(trace.find(fs::canonical(destination).string() + ">"), std::string::npos)
            << what << ": the destination was read";
      }
      EXPECT_EQ(test::sortedListing(a.path), std::vector<std::string>{"CATCH91.DAT"}) << what;
      EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old) << what;
      struct stat after {};
      ASSERT_EQ(::stat(destination.c_str(), &after), 0) << what;
      EXPECT_EQ(after.st_size, made.st_size) << what;
      EXPECT_EQ(after.st_blocks, made.st_blocks) << what;
      EXPECT_TRUE(after.st_mtim.tv_sec == made.st_mtim.tv_sec && after.st_mtim.tv_nsec == made.st_mtim.tv_nsec)
          << what << ": the destination was changed";
    }
  }
}

// One run per file: while one run converts a log into B:, a second run
// converting a copy of it into the same B:CATCH91.DAT is refused at the
// destination, whose bytes so far are even the very ones it would write,
// and changes nothing; the first goes on to the end.
TEST_F(FaultTest, ASecondRunIntoADestinationBeingWrittenIsRefused) {
  setRecords(6);
  test::TempDir c;
  test::writeBytes(c.file("CATCH91.DAT"), old);
  environment.push_back("QF_DRIVE_C=" + c.path);
  test::TmuxSession first(home.path, environment);
  ASSERT_TRUE(first.answerDrives("A", "B")) << first.screen();
  ASSERT_TRUE(first.waitFor("Press ESC to end....")) << first.screen();
  first.send({"Enter"});
  ASSERT_TRUE(first.waitFor("Converting record 1 of 6")) << first.screen();

  test::TmuxSession second(home.path, environment);
  ASSERT_TRUE(second.answerDrives("C", "B")) << second.screen();
  ASSERT_TRUE(second.waitFor("Press ESC to end....")) << second.screen();
  second.send({"Enter"});
  EXPECT_EQ(second.exitStatus(), 32);
  std::string told = second.transcript();
  EXPECT_NE(told.find("Runtime error 032 at create B:CATCH91.DAT."), std::string::npos) << told;
  EXPECT_NE(told.find(b.file("CATCH91.DAT") + ": held by another run"), std::string::npos) << told;
  EXPECT_EQ(test::sortedListing(c.path), std::vector<std::string>{"CATCH91.DAT"});
  EXPECT_EQ(test::readBytes(c.file("CATCH91.DAT")), old);

  EXPECT_TRUE(first.waitFor("Press ESC to EXIT", std::chrono::seconds(15))) << first.screen();
  first.send({"Escape"});
  EXPECT_EQ(first.exitStatus(), 0);
  EXPECT_EQ(test::readBytes(a.file("CATCH91.OLD")), old);
  EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), test::convertedFile(old));
}

// Reads that a signal interrupts over and over (a flaky share) still give
// way to a stop at the next retry.
TEST_F(FaultTest, AStormOfInterruptedReadsStillStops) {
  SKIP_UNLESS(strace());
  wrapper = "strace -o /dev/null -P " + a.file("CATCH91.DAT") + " -e trace=pread64 -e inject=pread64:error=EINTR";
  environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  test::TmuxSession s(home.path, environment, wrapper);
  ASSERT_TRUE(s.answerDrives("A", "B")) << s.screen();
  ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
  s.send({"Enter"});
  ASSERT_TRUE(s.waitFor("Please wait...checking file integrity.")) << s.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  s.signal(SIGTERM);
  auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(s.exitStatus(), 255);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(4));
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old);
  EXPECT_FALSE(test::exists(a.file("CATCH91.OLD")));
  EXPECT_TRUE(fs::is_empty(b.path));
}

// A large file checked slowly (each read made slow) shows the check's wait
// text, and a stop during the check ends the program before anything is
// renamed or created.
TEST_F(FaultTest, StopDuringASlowCheckRenamesAndCreatesNothing) {
  SKIP_UNLESS(strace());
  setRecords(2000);  // 820,000 bytes: ten reads of the check, half a second each
  wrapper = "strace -o /dev/null -P " + a.file("CATCH91.DAT") +
            " -e trace=pread64 -e inject=pread64:delay_exit=500000";
  environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    test::TmuxSession s(home.path, environment, wrapper);
    ASSERT_TRUE(s.answerDrives("A", "B")) << s.screen();
    ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
    s.send({"Enter"});
    // The wait text is on the terminal while the check runs.
    std::string checking = s.screenWith("Please wait...checking file integrity.", std::chrono::seconds(3));
    ASSERT_FALSE(checking.empty()) << s.screen();
    EXPECT_EQ(test::line(checking, 25), "Please wait...checking file integrity.");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (signo == SIGINT) s.send({"C-c"});
    else s.signal(signo);
    auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(s.exitStatus(), 255) << signo;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(4))
        << signo << ": the check did not run on to its end";
    EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old) << signo;
    EXPECT_FALSE(test::exists(a.file("CATCH91.OLD"))) << signo;
    EXPECT_TRUE(fs::is_empty(b.path)) << signo;
  }
}

// The check reads the log once through as cat reads a file: reads of
// 128 KiB, each from where the last one ended (so each on a page of the
// file, none read twice), and one read that finds the end.
TEST_F(FaultTest, TheCheckReadsTheLogThroughInReadsOf128KiB) {
  SKIP_UNLESS(strace());
  setRecords(2000);  // 820,000 bytes: six whole reads and a short one
  std::string trace = traced(" -e trace=pread64");
  {
    test::TmuxSession s(home.path, environment, wrapper);
    ASSERT_TRUE(s.answerDrives("A", "B")) << s.screen();
    ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
    s.send({"Enter"});
    ASSERT_TRUE(s.waitFor("Converting record")) << s.screen();
    s.signal(SIGTERM);  // before the first record is written: the log gets its name back
    EXPECT_EQ(s.exitStatus(), 255) << s.transcript();
  }
  const std::regex read(R"(, (\d+), (\d+)\) += (-?\d+))");
  long long at = 0;
  std::size_t reads = 0;
  for (const test::TracedCall& c : test::readTrace(trace)) {
    std::smatch m;
    if (c.name != "pread64" || c.fdPath.size() < 12 || c.fdPath.compare(c.fdPath.size() - 12, 12, "/CATCH91.DAT") != 0)
      continue;
    ASSERT_TRUE(std::regex_search(c.line, m, read)) << c.line;
    ++reads;
    EXPECT_EQ(std::stoll(m[2]), at) << c.line << ": from where the last read ended";
    if (at < static_cast<long long>(old.size())) EXPECT_EQ(std::stoll(m[1]), 128 * 1024) << c.line;
    else EXPECT_EQ(std::stoll(m[3]), 0) << c.line << ": nothing past the end";
    at += std::stoll(m[3]);
  }
  EXPECT_EQ(at, static_cast<long long>(old.size()));
  EXPECT_EQ(reads, 7u + 1u) << "seven reads of the log and the one that finds its end";
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old);
}

// Kills the program at the K-th call of one system call, for K = 1, 2, ...
// until a run completes: the original bytes must exist unchanged at every
// instant, as NAME.DAT or NAME.OLD.
struct KillSweep : FaultTest, ::testing::WithParamInterface<const char*> {};

TEST_P(KillSweep, OriginalSurvivesAKillAtEveryCall) {
  SKIP_UNLESS(strace());
  setRecords(1);
  int k = 1;
  for (; k <= 300; ++k) {
    test::TempDir drive, dest;
    test::writeBytes(drive.file("CATCH91.DAT"), old);
    environment = {"QF_DRIVE_A=" + drive.path, "QF_DRIVE_B=" + dest.path};
    wrapper = std::string("strace -o /dev/null -e trace=") + GetParam() + " -e inject=" + GetParam() +
              ":signal=SIGKILL:when=" + std::to_string(k);
    Outcome o = run();
    EXPECT_TRUE(originalKept(drive)) << GetParam() << " call " << k;
    if (o.status == 0) {
      EXPECT_EQ(test::readBytes(dest.file("CATCH91.DAT")), test::convertedFile(old));
      break;
    }
    ASSERT_EQ(o.status, 128 + SIGKILL) << GetParam() << " call " << k << "\n" << o.transcript;
  }
  EXPECT_LE(k, 300) << "no run got through";
}

INSTANTIATE_TEST_SUITE_P(Calls, KillSweep,
                         ::testing::Values("openat", "renameat2", "write", "fsync", "close"));


// Reads the system calls of one conversion: the new file's flush and the
// folder flushes after the rename and the create all come before the
// completion text reaches the terminal.
TEST_F(FaultTest, EverythingIsOnDiskBeforeTheCompletionText) {
  SKIP_UNLESS(strace());
  std::string trace = home.file("trace");
  wrapper = "strace -o " + trace + " -y -s 4096 -e trace=renameat2,linkat,openat,fsync,write,pwrite64";
  Outcome o = run();
  ASSERT_EQ(o.status, 0) << o.transcript;
  std::vector<test::TracedCall> calls = test::readTrace(trace);
  auto find = [&](std::size_t from, std::initializer_list<std::string> parts) {
    return test::findCall(calls, from, parts);
  };
  std::size_t rename = find(0, {"renameat2(", "\"CATCH91.OLD\"", "= 0"});
  std::size_t syncA = find(rename, {"fsync(", "<" + a.path + ">", "= 0"});
  std::size_t create = find(0, {"openat(", "\"CATCH91.DAT\"", "O_CREAT", "<" + b.path + ">"});
  std::size_t syncB = find(create, {"fsync(", "<" + b.path + ">", "= 0"});
  std::size_t syncFile = find(0, {"fsync(", "<" + b.path + "/CATCH91.DAT>", "= 0"});
  std::size_t done = find(0, {"write(", "EXIT"});
  for (std::size_t i : {rename, syncA, create, syncB, syncFile, done})
    ASSERT_NE(i, std::string::npos) << "missing from the trace";
  EXPECT_LT(syncA, done);
  EXPECT_LT(syncB, done);
  EXPECT_LT(syncFile, done);
  EXPECT_LT(find(0, {"pwrite64(", "<" + b.path + "/CATCH91.DAT>"}), syncFile);
}

// Reads every system call of a run: a key that moves the marker in the list
// is one small write of the cells it changed, and each record of the pass
// costs one look at the backup's standing, one write of its whole screen,
// the pause's one wait and one write of the record: nothing more. The
// backup's records come from a block read before the first is written.
TEST_F(FaultTest, EachScreenUpdateIsOneWriteAndARecordFewSystemCalls) {
  SKIP_UNLESS(strace());
  setRecords(4);
  test::writeBytes(a.file("CATCH92.DAT"), old);
  std::string trace = traced("");
  {
    test::TmuxSession s(home.path, environment, wrapper);
    ASSERT_TRUE(s.answerDrives("A", "B")) << s.screen();
    ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
    s.send({"Down"});
    auto moved = [&] { return test::line(s.screen(), 7).rfind(" \xe2\x86\x92", 0) == 0; };
    for (int i = 0; i < 200 && !moved(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(moved()) << s.screen();
    s.send({"Enter"});
    ASSERT_TRUE(s.waitFor("Press ESC to EXIT", std::chrono::seconds(15))) << s.screen();
    s.send({"Escape"});
    ASSERT_EQ(s.exitStatus(), 0) << s.transcript();
  }
  std::vector<test::TracedCall> calls = test::readTrace(trace);
  auto has = [&](std::size_t i, std::initializer_list<std::string> parts) { return test::callHas(calls[i], parts); };

  // The Down key (ESC [ B) and the update that answers it.
  std::size_t key = 0;
  while (key < calls.size() && !has(key, {"read(", "</dev/tty>, \"\\33[B\""})) ++key;
  ASSERT_LT(key, calls.size()) << "the Down key is not in the trace";
  std::vector<long long> answer;
  for (std::size_t i = key + 1; i < calls.size() && !has(i, {"poll("}); ++i)
    if (has(i, {"write(", "</dev/tty>"})) answer.push_back(calls[i].ret);
  ASSERT_EQ(answer.size(), 1u) << "the marker's move in one write";
  EXPECT_GT(answer[0], 0);
  EXPECT_LE(answer[0], 32) << "only the two cells that changed, and the cursor";

  // The backup is read before its first record is written, then not again
  // from one record's write to the next.
  std::vector<std::size_t> reads, records;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (has(i, {"pread64(", ".OLD>, "})) reads.push_back(i);
    if (has(i, {"pwrite64(", "/CATCH91.DAT>, ", ", 564, "})) records.push_back(i);
  }
  ASSERT_EQ(records.size(), 4u);
  ASSERT_FALSE(reads.empty());
  EXPECT_LT(reads.front(), records[0]);
  for (std::size_t r = 0; r + 1 < records.size(); ++r) {
    std::vector<long long> writes;
    std::size_t made = records[r + 1] - records[r];
    for (std::size_t i = records[r]; i < records[r + 1]; ++i) {
      if (has(i, {"write(", "</dev/tty>"})) writes.push_back(calls[i].ret);
      EXPECT_FALSE(has(i, {"pread64(", ".OLD>, "})) << "record " << r << ": read again, not from the block";
    }
    ASSERT_EQ(writes.size(), 1u) << "record " << r << ": its screen in one write";
    EXPECT_GT(writes[0], 0) << "record " << r;
    EXPECT_LE(writes[0], 4096) << "record " << r;
    EXPECT_LE(made, 6u) << "record " << r;
  }
}

// --restore: the new file's removal and the backup's rename are each on
// disk (their folders flushed) before the line that reports them; a refused
// restore removes and renames nothing.
TEST(RestoreFaultTest, WhatARestoreReportsIsOnDiskFirst) {
  if (!have("strace")) GTEST_SKIP() << "strace is not installed";
  std::vector<std::uint8_t> old = test::oldFile(2), converted = test::convertedFile(old);
  std::vector<std::uint8_t> usedSince = converted;
  usedSince.insert(usedSince.end(), converted.begin(), converted.begin() + 564);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> newFile;
    int status;
  } cases[] = {{"partial", {converted.begin(), converted.begin() + 564}, 0}, {"used since", usedSince, 80}};
  for (const Case& c : cases) {
    test::TempDir a, b, home;
    test::writeBytes(a.file("CATCH91.OLD"), old);
    test::writeBytes(b.file("CATCH91.DAT"), c.newFile);
    std::string trace = home.file("trace");
    // LeakSanitizer cannot run under strace.
    std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -o " + trace +
                          " -y -s 256 -e trace=unlinkat,renameat2,fsync,write " +
                          QF_BINARY_DIR "/qfconvert --restore CATCH91 " + a.path + " " + b.path + " >" +
                          home.file("out") + " 2>&1";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.what;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.what << test::readText(home.file("out"));
    std::vector<test::TracedCall> calls = test::readTrace(trace);
    auto find = [&](std::initializer_list<std::string> parts) { return test::findCall(calls, 0, parts); };
    std::size_t removed = find({"unlinkat(", "<" + b.path + ">", "\"CATCH91.DAT\"", "= 0"});
    std::size_t renamed = find({"renameat2(", "\"CATCH91.OLD\"", "\"CATCH91.DAT\"", "= 0"});
    std::size_t line = find({"write(1", "estored"});
    if (c.status != 0) {
      EXPECT_EQ(removed, std::string::npos) << c.what;
      EXPECT_EQ(renamed, std::string::npos) << c.what;
      EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), c.newFile) << c.what;
      continue;
    }
    std::size_t syncB = find({"fsync(", "<" + b.path + ">", "= 0"});
    std::size_t syncA = find({"fsync(", "<" + a.path + ">", "= 0"});
    for (std::size_t i : {removed, syncB, renamed, syncA, line}) ASSERT_NE(i, std::string::npos) << c.what;
    EXPECT_LT(removed, syncB);
    EXPECT_LT(syncB, renamed) << "the new file is gone on disk before the backup takes the name";
    EXPECT_LT(renamed, syncA);
    EXPECT_LT(syncA, line);
    EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old);
  }
}

// Each entry below a folder by its path relative to it: a folder as "/", a
// file as its length and a hash of its bytes, so that a failure shows
// short lines.
std::map<std::string, std::string> entriesInBrief(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& [path, bytes] : test::everyEntry(folder)) {
    if (bytes == "/") {
      entries[path] = bytes;
      continue;
    }
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    entries[path] = std::to_string(bytes.size()) + " bytes, " + std::to_string(hash);
  }
  return entries;
}

// A --convert stopped part-way, its log in a folder whose name would trip
// up a shell or a terminal and its new file in another, in a UTF-8 locale
// and in C: the --restore command the stop prints, pasted into the shell,
// puts the log back byte for byte and leaves nothing else changed (no file
// a $(...) in a name would make).
struct PastedRestore : ::testing::TestWithParam<std::string> {};

TEST_P(PastedRestore, TheRestoreAStopPrintsPutsTheLogBack) {
  const std::string& shell = GetParam();
  if (!have("strace")) GTEST_SKIP() << "strace is not installed";
  if (test::shellPath(shell).empty()) GTEST_SKIP() << shell << " is not installed: this check did not run";
  const std::vector<std::string>& names = test::hostileNames();
  const std::string bases[] = {"CATCH91", "-X", "$(A)'", "-"};  // DOS names, a shell's words too
  // More records than one block holds: the stop comes after the first block
  // is written.
  const std::vector<std::uint8_t> old = test::oldFile(static_cast<int>(recordsPerBlock(kOldRecordSize)) + 5);
  const std::string tail = " puts the log back; then convert it again.\n";
  for (const char* locale : {"C.UTF-8", "C"}) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      test::TempDir root;
      const std::string& base = bases[i % 4];
      const std::string& folderName = names[i];
      const std::string& newFolderName = names[(i + 1) % names.size()];
      const std::string folder = root.file(folderName), newFolder = root.file(newFolderName);
      const std::string what = std::string(locale) + ", " + escapedForTerminal(folderName) + " and " +
                               escapedForTerminal(newFolderName);
      fs::create_directory(folder);
      fs::create_directory(newFolder);
      test::writeBytes(folder + "/" + base + ".DAT", old);
      const auto before = entriesInBrief(root.path);
      test::Ran stop = test::runIn(root.path, locale,
                                   {"strace", "-f", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                                    "inject=pwrite64:signal=SIGTERM:when=1", "qfconvert", "--convert", "--",
                                    folderName, newFolderName});
      ASSERT_EQ(stop.status, 255) << what << "\n" << stop.out << stop.err;
      std::size_t end = stop.err.find(tail);
      ASSERT_NE(end, std::string::npos) << what << "\n" << stop.err;
      std::size_t start = stop.err.rfind('\n', end) + 1;  // npos + 1: the first line
      ASSERT_EQ(stop.err.compare(start, 11, "qfconvert: "), 0) << what << "\n" << stop.err;
      const std::string command = stop.err.substr(start + 11, end - start - 11);
      const std::size_t written = test::readBytes(newFolder + "/" + base + ".DAT").size();
      ASSERT_GT(written, 0u) << what << ": the stop came before the first record";
      ASSERT_LT(written, test::convertedFile(old).size()) << what << ": the stop came after the last record";
      test::Ran pasted = test::pasteInto(shell, command, locale, root.path);
      EXPECT_EQ(pasted.status, 0) << what << ": " << command << "\n" << pasted.err;
      EXPECT_EQ(entriesInBrief(root.path), before) << what << ": " << command;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, PastedRestore, ::testing::ValuesIn(test::pasteShells()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// --summary and a workbook's --export read each log twice, first for its
// choices (day order, units of bare numbers), then for its facts and rows:
// a log another program changes during the first reading, or between the
// two, stops them with 032 at read; nothing is written on standard output
// and no OUT is made. The log's reads are slowed, or its closes, so the
// change lands during the first reading or once it has closed the log,
// before the second opens it.
TEST(SummaryFaultTest, ALogChangedDuringOrBetweenTheReadingsStopsTheCommand) {
  if (!have("strace")) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::uint8_t> old = test::oldFile(20);
  struct Case {
    const char* what;
    bool workbook;          // --export to a workbook, else --summary
    const char* slowed;     // the call strace delays
    const char* landsAfter; // the change lands once the trace shows it
  } cases[] = {
      {"--summary, during the first reading", false, "pread64", "pread64("},
      {"--summary, between the readings", false, "close", "close("},
      {"a workbook, between the readings", true, "close", "close("},
  };
  for (const Case& c : cases) {
    test::TempDir dir, home;
    std::string log = dir.file("CATCH91.DAT"), trace = home.file("trace");
    test::writeBytes(log, old);
    std::string run = c.workbook ? "--export " + log + " --output " + dir.file("out.xlsx") : "--summary " + log;
    std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -o " + trace + " -P " + log +
                          " -e trace=pread64,close -e inject=" + c.slowed + ":delay_exit=1000000 " QF_BINARY_DIR
                          "/qfconvert " + run + " >" + home.file("out") + " 2>" + home.file("err");
    int raw = -1;
    std::thread program([&] { raw = std::system(command.c_str()); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto landed = [&] {
      std::string traced = test::readText(trace);
      std::size_t read = traced.find("pread64(");
      return read != std::string::npos && traced.find(c.landsAfter, read) != std::string::npos;
    };
    while (std::chrono::steady_clock::now() < deadline && !landed())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int fd = ::open(log.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> zeros(old.size(), 0);
    EXPECT_EQ(::pwrite(fd, zeros.data(), zeros.size(), 0), static_cast<ssize_t>(zeros.size()));
    ::close(fd);
    program.join();
    ASSERT_TRUE(WIFEXITED(raw)) << c.what;
    EXPECT_EQ(WEXITSTATUS(raw), 32) << c.what;
    EXPECT_EQ(test::readText(home.file("err")),
              "Runtime error 032 at read " + log + ".\nqfconvert: " + log + ": changed since it was checked\n")
        << c.what;
    EXPECT_EQ(test::readText(home.file("out")), "") << c.what;
    EXPECT_EQ(test::sortedListing(dir.path), (std::vector<std::string>{"CATCH91.DAT"})) << c.what << ": no OUT";
  }
}

// --export: a log another program changes while its rows are read, zeroed
// in place or cut short, stops the export with 032 at read, naming the log;
// a log replaced after it was judged, before its rows are read, with 032 at
// open. OUT is never made. Each read of the first log is slowed, so the
// change lands while the export is under way.
TEST(ExportFaultTest, ALogChangedWhileItIsReadStopsTheExport) {
  if (!have("strace")) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::uint8_t> old = test::oldFile(2000);  // 16 blocks of 128 records
  enum class Change { zeroed, cutShort, replacedLater };
  struct Case {
    const char* what;
    const char* out;
    Change change;
    std::string stop;  // the operation, then the host line's reason
  } cases[] = {
      {"zeroed, CSV", "out.csv", Change::zeroed, "read: changed since it was checked"},
      {"zeroed, workbook", "out.xlsx", Change::zeroed, "read: changed since it was checked"},
      {"cut short, CSV", "out.csv", Change::cutShort, "read: shrank since it was checked"},
      {"the next log replaced, CSV", "out.csv", Change::replacedLater, "open: replaced since it was checked"},
  };
  for (const Case& c : cases) {
    test::TempDir dir, home;
    std::string log = dir.file("CATCH91.DAT"), later = dir.file("TROUT89.DAT"), trace = home.file("trace");
    test::writeBytes(log, old);
    test::writeBytes(later, test::oldFile(2));
    std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -o " + trace + " -P " + log +
                          " -e trace=pread64 -e inject=pread64:delay_exit=200000 " QF_BINARY_DIR
                          "/qfconvert --export " + log + " " + later + " --output " + dir.file(c.out) + " 2>" +
                          home.file("err");
    int raw = -1;
    std::thread run([&] { raw = std::system(command.c_str()); });
    // The other program: once the export has read a block, changes the log
    // as an editor saving in place would, cuts it to half, or saves the next
    // log under a new name and renames it over the old.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           test::readText(trace).find("pread64(") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (c.change == Change::replacedLater) {
      test::writeBytes(dir.file("saved"), test::oldFile(3));
      EXPECT_EQ(std::rename(dir.file("saved").c_str(), later.c_str()), 0);
    } else {
      int fd = ::open(log.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      std::vector<std::uint8_t> zeros(old.size(), 0);
      if (c.change == Change::cutShort)
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(old.size() / 2)), 0);
      else
        EXPECT_EQ(::pwrite(fd, zeros.data(), zeros.size(), 0), static_cast<ssize_t>(zeros.size()));
      ::close(fd);
    }
    run.join();
    std::string named = c.change == Change::replacedLater ? later : log;
    std::string operation = c.stop.substr(0, c.stop.find(':')), reason = c.stop.substr(c.stop.find(':') + 2);
    ASSERT_TRUE(WIFEXITED(raw)) << c.what;
    EXPECT_EQ(WEXITSTATUS(raw), 32) << c.what;
    EXPECT_EQ(test::readText(home.file("err")), "Runtime error 032 at " + operation + " " + named +
                                                    ".\nqfconvert: " + named + ": " + reason + "\n")
        << c.what;
    EXPECT_EQ(test::sortedListing(dir.path), (std::vector<std::string>{"CATCH91.DAT", "TROUT89.DAT"}))
        << c.what << ": no OUT";
  }
}

// --export to a file system without room: for a workbook and the library's
// temporary sheets (both in OUT's folder), as they are estimated from the
// records; for a CSV, the least its rows take. 101 before anything is
// written, with what is needed and what is free; a workbook that fits is
// made.
TEST(ExportFaultTest, AnOutWithoutRoomStopsBeforeAnythingIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  test::TempDir dir, small;
  Mount mounted("tmpfs", small.path, "tmpfs", 0, "size=1m");
  if (!mounted.ok) GTEST_SKIP() << "cannot mount a tmpfs on " << small.path << ": " << std::strerror(errno);
  test::writeBytes(dir.file("SMALL.DAT"), test::oldFile(300));   // about 700 KB of sheets at the most
  test::writeBytes(dir.file("MIDDLE.DAT"), test::oldFile(5000));  // 11 MB of sheets
  test::writeBytes(dir.file("LARGE.DAT"), test::oldFile(50000));  // 25 bytes a row at the least: 1.2 MB of CSV
  struct Case {
    const char* log;
    const char* out;
    std::string said;  // the start of the reason; none: made
  } cases[] = {
      {"MIDDLE.DAT", "catches.xlsx", "the workbook and the library's temporary sheets need about "},
      {"LARGE.DAT", "catches.csv", "the CSV needs at least 1,250,"},
      {"SMALL.DAT", "catches.xlsx", ""},
  };
  for (const Case& c : cases) {
    std::string out = small.file(c.out);
    std::string command = QF_BINARY_DIR "/qfconvert --export " + dir.file(c.log) + " --output " + out + " 2>" +
                          dir.file("err");
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    std::string said = test::readText(dir.file("err"));
    if (c.said.empty()) {
      EXPECT_EQ(WEXITSTATUS(raw), 0) << said;
      EXPECT_EQ(test::sortedListing(small.path), std::vector<std::string>{c.out});
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(raw), 101) << c.log;
    EXPECT_TRUE(said.starts_with("Runtime error 101 at write " + out + ".\nqfconvert: " + out + ": " + c.said))
        << said;
    EXPECT_TRUE(said.ends_with(" bytes, 1,048,576 are free on " + small.path + "\n")) << said;
    EXPECT_EQ(test::sortedListing(small.path), std::vector<std::string>{}) << c.log << ": nothing written";
  }
}

}  // namespace
}  // namespace qf
