// End-to-end: the terminals people really open. A default 80 x 24 window,
// one too small, one dragged to another size, a console without an
// alternate screen, a type that cannot move the cursor, keys typed ahead,
// a terminal that goes away, the program at rest; and what happens to the
// terminal around it: signals, Ctrl-S, Ctrl-Z, sizes exported in the
// environment, Alt chords, escapes in messages, no descriptors left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "records/catch_record.h"
#include "support/pty_session.h"
#include "support/session_test.h"

namespace qf {
namespace {

using test::line;
using namespace std::chrono_literals;

struct HostTerminalTest : test::SessionTest {
  static std::string notice(int columns, int rows) {
    return "Please enlarge the terminal to 80 x 24 (it is " + std::to_string(columns) + " x " +
           std::to_string(rows) + ").";
  }
};

TEST_F(HostTerminalTest, At80By24EveryScreenShowsWhatItAsks) {
  test::writeBytes(a.file("NOTES.DAT"), std::vector<std::uint8_t>(77, 'x'));
  test::TmuxSession s(home.path, drives(), "", 80, 24);
  std::string prompt = s.screenWith("SOURCE data base file(s)");
  ASSERT_FALSE(prompt.empty()) << s.screen();
  EXPECT_EQ(line(prompt, 1), "Quillfin ][ data base file conversion program");
  ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();

  // The list leaves out its blank first row: header on top, footer at the bottom.
  std::string list = s.screenWith("Press ESC to end....");
  ASSERT_FALSE(list.empty()) << s.screen();
  EXPECT_EQ(line(list, 1), "The files listed below may need to be converted for use with Quillfin ][");
  EXPECT_EQ(line(list, 24), "converted if you have not already done so. Press ESC to end....");

  choose(s, "NOTES.DAT");
  const char* warning = "This file is not a QUILLFIN compatible file. Press any key to select another";
  std::string warned = s.screenWith(warning);
  ASSERT_FALSE(warned.empty()) << s.screen();
  EXPECT_EQ(line(warned, 24), warning);
  s.send({"x"});

  choose(s, "CATCH91.DAT");
  std::string record = s.screenWith("Converting record 0 of 3");
  ASSERT_FALSE(record.empty()) << s.screen();
  EXPECT_EQ(line(record, 1), std::string(22, ' ') + "DATE: 06/10/1991");
  EXPECT_EQ(line(record, 24), "Converting record 0 of 3");

  std::string done = s.screenWith("Press ESC to EXIT", 15s);
  ASSERT_FALSE(done.empty()) << s.screen();
  EXPECT_EQ(line(done, 1), "Your Quillfin data base file CATCH91.DAT has been converted for use");
  s.send({"Escape"});
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), test::convertedFile(old));
}

TEST_F(HostTerminalTest, KeysTypedWhileTheNoticeShowsActOnNothing) {
  test::TmuxSession s(home.path, drives(), "", 60, 20);
  ASSERT_TRUE(s.waitFor(notice(60, 20))) << s.screen();
  s.type("a");
  s.send({"Enter"});
  s.type("b");
  s.send({"Enter", "Enter"});
  std::this_thread::sleep_for(500ms);
  s.resize(80, 25);
  std::string prompt = s.screenWith("SOURCE data base file(s)");
  ASSERT_FALSE(prompt.empty()) << s.screen();
  EXPECT_EQ(line(prompt, 4), "SOURCE data base file(s) are located (A:, B:, C: etc.):") << "nothing typed";
  EXPECT_EQ(line(prompt, 6), "");
  std::string output = s.output();
  EXPECT_EQ(std::count(output.begin(), output.end(), '\a'), 5) << "a bell for each key dropped";
  s.send({"C-c"});
  EXPECT_EQ(s.exitStatus(), 255);
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old);
  EXPECT_FALSE(test::exists(a.file("CATCH91.OLD")));
}

// A record screen as the model has it: every label's colon in column 27,
// the progress line on row 24, nothing on row 25.
bool wholeRecordScreen(const std::string& screen) {
  for (int r = 1; r <= 23; ++r) {
    std::string text = line(screen, r);
    if (text.size() < 27 || text[26] != ':') return false;
  }
  return line(screen, 24).rfind("Converting record ", 0) == 0 && line(screen, 25).empty();
}

TEST_F(HostTerminalTest, ShrinkAndGrowSettleOnExactlyTheScreenOfTheModel) {
  test::writeBytes(a.file("CATCH91.DAT"), test::oldFile(8));
  test::TmuxSession s(home.path, drives());
  auto shrinkAndGrow = [&] {
    s.resize(60, 20);
    ASSERT_TRUE(s.waitFor(notice(60, 20))) << s.screen();
    s.resize(80, 25);
  };
  std::string prompt = s.screenWith("SOURCE data base file(s)");
  ASSERT_FALSE(prompt.empty());
  shrinkAndGrow();
  EXPECT_TRUE(s.waitForScreen(prompt)) << "at the drive prompt:\n" << s.screen();

  ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
  std::string list = s.screenWith("Press ESC to end....");
  ASSERT_FALSE(list.empty());
  shrinkAndGrow();
  EXPECT_TRUE(s.waitForScreen(list)) << "in the list:\n" << s.screen();

  s.send({"Enter"});
  ASSERT_TRUE(s.waitFor("Converting record 1 of 8")) << s.screen();
  shrinkAndGrow();
  std::string record;
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    record = s.screenWith("Converting record ");
    if (wholeRecordScreen(record)) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(wholeRecordScreen(record)) << "during the pass:\n" << record;

  std::string done = s.screenWith("Press ESC to EXIT", 15s);
  ASSERT_FALSE(done.empty()) << s.screen();
  for (int r = 4; r <= 25; ++r) EXPECT_EQ(line(done, r), "") << "row " << r << " of\n" << done;
  s.send({"x"});
  std::string again = s.screenWith("SOURCE data base file(s)");
  for (int r = 5; r <= 25; ++r) EXPECT_EQ(line(again, r), "") << "row " << r << " of\n" << again;
  s.send({"C-c"});
  EXPECT_EQ(s.exitStatus(), 255);
}

TEST_F(HostTerminalTest, WithoutAnAlternateScreenTheShellGetsAClearedScreen) {
  for (const char* type : {"vt100", "linux"}) {
    test::TmuxSession s(home.path, drives({std::string("TERM=") + type}));
    ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
    ASSERT_TRUE(s.waitFor("Press ESC to end....")) << type << "\n" << s.screen();
    s.send({"Escape"});
    EXPECT_EQ(s.exitStatus(), 0) << type;
    s.transcript();  // waits for the shell to finish too
    std::string after = s.screen();
    EXPECT_EQ(after.find("CATCH91.DAT"), std::string::npos) << type << ": the list is left\n" << after;
    EXPECT_EQ(after.find("Press ESC to end"), std::string::npos) << type;
  }
}

// Every way out of the file list, on types with and without an alternate
// screen, leaves the shell a clean line: where there is none, the start of
// the bottom row, crash or not, of the terminal's size at the time; where
// there is one, the line after the "^C" written again there, so that it
// is seen.
TEST_F(HostTerminalTest, EveryWayOutOfTheFileListGivesTheShellACleanLine) {
  struct Row {
    const char* term;
    const char* how;
    int signo;  // 0: Ctrl-C typed
    int status;
    bool alternateScreen;
    int rows = 25;  // the terminal's height when the program ends
  } rows[] = {
      {"vt100", "Ctrl-C", 0, 255, false},
      {"vt220", "SIGTERM", SIGTERM, 255, false},
      {"linux", "SIGHUP", SIGHUP, 255, false},
      {"tmux-256color", "Ctrl-C", 0, 255, true},
      {"vt100", "SIGSEGV", SIGSEGV, 128 + SIGSEGV, false},
      {"ansi", "SIGSEGV", SIGSEGV, 128 + SIGSEGV, false},
      {"vt100", "SIGSEGV after a resize to 30 rows", SIGSEGV, 128 + SIGSEGV, false, 30},
  };
  for (const Row& row : rows) {
    std::string what = std::string(row.term) + ", " + row.how;
    test::TempDir control;
    test::TmuxSession s(home.path, drives({std::string("TERM=") + row.term}),
                        "ulimit -c 0; " + test::shellPrompt(control.file("go")));
    ASSERT_TRUE(s.answerDrives("a", "b")) << what << "\n" << s.screen();
    ASSERT_TRUE(s.waitFor("Press ESC to end....")) << what << "\n" << s.screen();
    if (row.rows != 25) {
      // The repaint tells the resize was taken in, the crash sequence made
      // anew with it.
      std::size_t sent = s.output().size();
      s.resize(80, row.rows);
      for (auto end = std::chrono::steady_clock::now() + 10s;
           s.output().size() == sent && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
      ASSERT_GT(s.output().size(), sent) << what << ": no repaint";
    }
    if (row.signo == 0) s.send({"C-c"});
    else s.signal(row.signo);
    std::string after = s.screenWith("SHELL>");
    std::ofstream{control.file("go")};
    EXPECT_EQ(s.exitStatus(), row.status) << what;
    int shell = 1;
    while (shell < row.rows && line(after, shell).find("SHELL>") == std::string::npos) ++shell;
    EXPECT_EQ(line(after, shell), "SHELL>") << what << ": the shell's line holds only what it printed\n" << after;
    if (!row.alternateScreen) {
      EXPECT_EQ(shell, row.rows) << what << "\n" << after;
    } else {
      EXPECT_EQ(line(after, shell - 1), "^C") << what << "\n" << after;
    }
    if (row.status == 255) {
      EXPECT_NE(after.find("^C"), std::string::npos) << what << "\n" << after;
    }
  }
}

// vt100's description pads its cursor moves and resets with NULs for the
// terminal of its day; a pseudo-terminal is sent the strings without, and
// the sequence a crash writes on the way out holds no padding request.
TEST_F(HostTerminalTest, APseudoTerminalIsSentNoPadding) {
  for (bool crash : {false, true}) {
    test::TmuxSession s(home.path, drives({"TERM=vt100"}), "ulimit -c 0;");
    ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
    ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
    if (crash) s.signal(SIGSEGV);
    else s.send({"Escape"});
    EXPECT_EQ(s.exitStatus(), crash ? 128 + SIGSEGV : 0);
    std::string sent = s.output();
    EXPECT_NE(sent.find("\x1b["), std::string::npos) << "the output was captured";
    EXPECT_EQ(sent.find('\0'), std::string::npos) << crash << ": padding sent to a pseudo-terminal";
    EXPECT_EQ(sent.find("$<"), std::string::npos) << crash << ": a padding request sent as text";
  }
}

TEST_F(HostTerminalTest, ATerminalTypeThatCannotMoveTheCursorIsRefused) {
  struct Case {
    const char* term;
    const char* said;
  } cases[] = {
      {"TERM=dumb", "qfconvert: cannot use the terminal type TERM=dumb: it cannot move the cursor"},
      {"TERM=", "qfconvert: TERM is not set"},
  };
  for (const Case& c : cases) {
    test::TmuxSession s(home.path, drives({c.term}));
    EXPECT_EQ(s.exitStatus(), 1) << c.term;
    EXPECT_NE(s.transcript().find(c.said), std::string::npos) << c.term << "\n" << s.transcript();
    EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old) << c.term;
  }
}

TEST_F(HostTerminalTest, AnEscTypedDuringThePassIsTheEscOfTheCompletionPrompt) {
  test::TmuxSession s(home.path, drives());
  ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
  ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
  s.send({"Enter"});
  ASSERT_TRUE(s.waitFor("Converting record 0 of 3")) << s.screen();
  s.send({"Escape"});
  std::this_thread::sleep_for(200ms);  // well past the Esc delay
  s.type("x");
  EXPECT_EQ(s.exitStatus(15s), 0) << s.screen();
  EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), test::convertedFile(old));
}

// The terminal goes away and no hang-up signal reaches the program (the
// shell in between ignores it): the end of its input is a stop.
TEST_F(HostTerminalTest, ATerminalThatVanishesEndsTheProgram) {
  for (bool duringThePass : {false, true}) {
    test::TempDir drive, dest;
    test::writeBytes(drive.file("CATCH91.DAT"), old);
    test::TmuxSession s(home.path, {"QF_DRIVE_A=" + drive.path, "QF_DRIVE_B=" + dest.path}, "trap '' HUP;");
    ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
    ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
    if (duringThePass) {
      s.send({"Enter"});
      ASSERT_TRUE(s.waitFor("Converting record 1 of 3")) << s.screen();
    }
    s.tmux("kill-server");
    EXPECT_EQ(s.exitStatus(10s), 255) << duringThePass;
    if (duringThePass) {
      EXPECT_EQ(test::readBytes(drive.file("CATCH91.OLD")), old);
      EXPECT_LT(test::readBytes(dest.file("CATCH91.DAT")).size(), 3 * kNewRecordSize);
    } else {
      EXPECT_EQ(test::readBytes(drive.file("CATCH91.DAT")), old);
      EXPECT_FALSE(test::exists(drive.file("CATCH91.OLD")));
    }
  }
}

// How often the process has been given the processor, ever.
long timesRun(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long onCpu = 0, waiting = 0;
  long slices = -1;
  in >> onCpu >> waiting >> slices;
  return slices;
}

TEST_F(HostTerminalTest, WaitingForAKeyWakesNothing) {
  test::TmuxSession s(home.path, drives());
  ASSERT_TRUE(s.waitFor("(A:, B:, C: etc.): ")) << s.screen();
  std::this_thread::sleep_for(300ms);  // let the first paint settle
  int pid = s.programPid();
  ASSERT_GT(pid, 0);
  long before = timesRun(pid);
  if (before < 0) GTEST_SKIP() << "no /proc schedstat here";
  std::this_thread::sleep_for(2s);
  EXPECT_LE(timesRun(pid) - before, 1) << "wake-ups in two seconds at rest";
  s.send({"C-c"});
  EXPECT_EQ(s.exitStatus(), 255);
}

// The state letter of /proc/<pid>/stat: 'T' while stopped.
char processState(int pid) {
  std::string stat = test::readText("/proc/" + std::to_string(pid) + "/stat");
  std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

bool becomesStopped(int pid) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (processState(pid) == 'T') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Each signal that would end the program: at a drive prompt, a stop ends it
// with 255, a crash signal with the shell's 128 + N once its default action
// has run; either way the terminal's modes are as the shell had them and
// the alternate screen is left.
TEST_F(HostTerminalTest, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
  struct Row {
    const char* name;
    int signo;
    int status;
  };
  std::vector<Row> rows = {
      {"HUP", SIGHUP, 255},       {"INT", SIGINT, 255},           {"QUIT", SIGQUIT, 255},
      {"TERM", SIGTERM, 255},     {"USR1", SIGUSR1, 255},         {"USR2", SIGUSR2, 255},
      {"ALRM", SIGALRM, 255},     {"VTALRM", SIGVTALRM, 255},     {"PROF", SIGPROF, 255},
      {"IO", SIGIO, 255},         {"PWR", SIGPWR, 255},           {"XCPU", SIGXCPU, 255},
      {"STKFLT", SIGSTKFLT, 255}, {"RTMIN", SIGRTMIN, 255},       {"RTMIN+1", SIGRTMIN + 1, 255},
      {"RTMAX", SIGRTMAX, 255},   {"ILL", SIGILL, 128 + SIGILL},  {"ABRT", SIGABRT, 128 + SIGABRT},
      {"BUS", SIGBUS, 128 + SIGBUS}, {"FPE", SIGFPE, 128 + SIGFPE}, {"SEGV", SIGSEGV, 128 + SIGSEGV},
      {"TRAP", SIGTRAP, 128 + SIGTRAP}, {"SYS", SIGSYS, 128 + SIGSYS},
  };
  // All at once, each in a terminal of its own; no core files.
  std::vector<std::unique_ptr<test::TmuxSession>> sessions;
  for (std::size_t i = 0; i < rows.size(); ++i)
    sessions.push_back(std::make_unique<test::TmuxSession>(home.path, drives(), "ulimit -c 0;"));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(sessions[i]->waitFor("(A:, B:, C: etc.): ")) << rows[i].name << "\n" << sessions[i]->screen();
    sessions[i]->signal(rows[i].signo);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    test::TmuxSession& s = *sessions[i];
    EXPECT_EQ(s.exitStatus(), rows[i].status) << rows[i].name;
    EXPECT_TRUE(s.terminalRestored()) << rows[i].name;
    EXPECT_EQ(s.tmux("display -p -t t '#{alternate_on}'"), "0\n") << rows[i].name;
  }
  EXPECT_EQ(test::readBytes(a.file("CATCH91.DAT")), old);
}

// Ctrl-S is a key like any other: ignored at a drive prompt; during the
// pass the screen goes on changing after it, and, typed ahead, it is the
// completion prompt's "any other key".
TEST_F(HostTerminalTest, CtrlSFreezesNothing) {
  test::TmuxSession s(home.path, drives());
  ASSERT_TRUE(s.waitFor("(A:, B:, C: etc.): ")) << s.screen();
  s.send({"C-s"});
  ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
  std::string list = s.screenWith("Press ESC to end....");
  ASSERT_FALSE(list.empty()) << s.screen();
  EXPECT_EQ(line(list, 6), " \xe2\x86\x92" "CATCH91.DAT ***");
  s.send({"Enter"});
  ASSERT_TRUE(s.waitFor("Converting record 0 of 3")) << s.screen();
  s.send({"C-s"});
  EXPECT_TRUE(s.waitFor("Converting record 2 of 3")) << s.screen();
  EXPECT_TRUE(s.waitFor("SOURCE data base file(s)", 15s)) << s.screen();
  s.send({"C-c"});
  EXPECT_EQ(s.exitStatus(), 255);
  EXPECT_TRUE(s.terminalRestored()) << "flow control as it was";
  EXPECT_EQ(test::readBytes(b.file("CATCH91.DAT")), test::convertedFile(old));
}

// Ctrl-Z, and TTIN and TTOU, stop the program with the terminal given back
// (modes, main screen); fg brings it back, the terminal taken again as the
// program had it, flow control still off.
TEST_F(HostTerminalTest, AStoppedProgramGivesTheTerminalBackAndTakesItAgain) {
  for (int signo : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    // A job-control shell runs the program, and brings it back with fg
    // once told to (the file go): without one, a process group of the
    // pane's shell would be orphaned, and the system does not stop it.
    test::TempDir control;
    std::string go = control.file("go");
    std::string jobShell = "sh -mc '\"$0\" \"$@\"; s=$?; if [ $s -gt 128 ]; then while [ ! -e " + go +
                           " ]; do sleep 0.05; done; fg >/dev/null; s=$?; fi; exit $s'";
    test::TmuxSession s(home.path, drives(), jobShell);
    ASSERT_TRUE(s.waitFor("(A:, B:, C: etc.): ")) << s.screen();
    int pid = s.programPid();
    ASSERT_GT(pid, 0);
    if (signo == SIGTSTP) s.send({"C-z"});
    else s.signal(signo);
    ASSERT_TRUE(becomesStopped(pid)) << signo;
    EXPECT_TRUE(s.terminalGivenBack()) << signo;
    EXPECT_EQ(s.tmux("display -p -t t '#{alternate_on}'"), "0\n") << signo;
    std::ofstream{go};
    ASSERT_TRUE(s.waitFor("(A:, B:, C: etc.): ")) << signo << "\n" << s.screen();
    s.send({"C-s"});
    ASSERT_TRUE(s.answerDrives("a", "b")) << signo << "\n" << s.screen();
    ASSERT_TRUE(s.waitFor("Press ESC to end....")) << signo << "\n" << s.screen();
    s.send({"Escape"});
    EXPECT_EQ(s.exitStatus(), 0) << signo;
    EXPECT_TRUE(s.terminalRestored()) << signo;
  }
}

// LINES and COLUMNS exported for another window size change nothing: the
// size is the terminal's own.
TEST_F(HostTerminalTest, SizesInTheEnvironmentAreNotTheTerminals) {
  {
    test::TmuxSession s(home.path, drives({"LINES=25", "COLUMNS=80"}), "", 60, 20);
    EXPECT_TRUE(s.waitFor(notice(60, 20))) << s.screen();
    s.send({"C-c"});
    EXPECT_EQ(s.exitStatus(), 255);
  }
  {
    test::TmuxSession s(home.path, drives({"LINES=10"}));
    ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
    ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
    s.send({"Escape"});
    EXPECT_EQ(s.exitStatus(), 0);
  }
}

// Alt+] (Esc ] in one burst) at a warning is one key: the warning goes and
// the list is back, waiting, with no scan code 27 read there as Esc.
TEST_F(HostTerminalTest, AnAltChordAtAWarningIsTakenWhole) {
  test::writeBytes(a.file("NOTES.DAT"), std::vector<std::uint8_t>(77, 'x'));
  test::TmuxSession s(home.path, drives());
  ASSERT_TRUE(s.answerDrives("a", "b")) << s.screen();
  choose(s, "NOTES.DAT");
  ASSERT_TRUE(s.waitFor("This file is not a QUILLFIN compatible file.")) << s.screen();
  s.send({"M-]"});
  ASSERT_TRUE(s.waitFor("Press ESC to end....")) << s.screen();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(s.exitStatus(0ms), -1) << "the list waits for a key";
  s.send({"Escape"});
  EXPECT_EQ(s.exitStatus(), 0);
}

// Escapes in $TERM and in an argument reach standard error only escaped:
// no ESC, no BEL.
TEST_F(HostTerminalTest, EscapesInTermAndInAnArgumentReachStandardErrorEscaped) {
  std::string program = home.file("odd-argument");
  std::ofstream(program) << "#!/bin/sh\nexec '" QF_BINARY_DIR "/qfconvert' \"$(printf 'x\\033]2;X\\007')\"\n";
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  struct Row {
    const char* what;
    std::vector<std::string> environment;
    std::string program;
    int status;
    std::string start;  // how standard error begins
  } rows[] = {
      {"TERM", {"TERM=\033]0;X\a"}, "", 1,
       "qfconvert: cannot use the terminal type TERM=\\033]0;X\\007: terminfo has no entry for it\n"},
      {"argument", {}, program, 64, "qfconvert: unknown argument 'x\\033]2;X\\007'; usage: "},
  };
  for (const Row& row : rows) {
    test::TempDir errors;
    test::TmuxSession s(home.path, drives(row.environment), "2>'" + errors.file("stderr") + "'", 80, 25,
                        row.program);
    EXPECT_EQ(s.exitStatus(), row.status) << row.what;
    std::string error = test::readText(errors.file("stderr"));
    EXPECT_EQ(error.substr(0, row.start.size()), row.start) << row.what;
    EXPECT_EQ(error.find_first_of("\033\a"), std::string::npos) << row.what;
    EXPECT_TRUE(s.terminalRestored()) << row.what;
  }
}

// With no descriptor left, opening /dev/tty (a limit of 5: the wake-up pipe
// takes the last two) or starting curses on it (6: nothing left to read
// terminfo with) says so, with the DOS number for it; the terminal type is
// not blamed.
TEST_F(HostTerminalTest, NoDescriptorLeftIsTooManyOpenFiles) {
  for (int limit : {5, 6}) {
    test::TempDir errors;
    std::string wrapper = "2>'" + errors.file("stderr") + "' sh -c 'ulimit -n " + std::to_string(limit) +
                          "; exec \"$0\" \"$@\"'";
    // A sanitized build's leak check at exit needs descriptors of its own.
    test::TmuxSession s(home.path, drives({"ASAN_OPTIONS=detect_leaks=0"}), wrapper);
    EXPECT_EQ(s.exitStatus(), 4) << limit;
    EXPECT_EQ(test::readText(errors.file("stderr")), "qfconvert: cannot open the terminal: too many open files\n")
        << limit;
    EXPECT_TRUE(s.terminalRestored()) << limit;
  }
}

// The program on a pseudo-terminal the test holds: a home folder with the
// main program's stand-in and two empty drives.
struct PtyTerminalTest : ::testing::Test {
  test::TempDir home, a, b;
  void SetUp() override { test::placeMainProgram(home.path); }
  std::vector<std::string> drives() const { return {"QF_DRIVE_A=" + a.path, "QF_DRIVE_B=" + b.path}; }
  // Answers the drive prompts and chooses the first log of the list.
  static void startPass(test::PtySession& s) {
    ASSERT_TRUE(s.readUntil("C: etc.): ")) << s.output;
    ASSERT_TRUE(s.type("A\r"));
    ASSERT_TRUE(s.readUntil("will be made:")) << s.output;
    ASSERT_TRUE(s.type("B\r"));
    ASSERT_TRUE(s.readUntil("Press ESC to end....")) << s.output;
    ASSERT_TRUE(s.type("\r"));
    ASSERT_TRUE(s.readUntil("Converting record ")) << s.output;
  }
};

// A terminal that stops taking the program's output (a stalled remote
// session): the pass fills the terminal's buffer and waits on it. A stop
// (Ctrl-C typed, SIGTERM) still ends the program at once, with 255, and a
// crash with its signal; the terminal's modes are as they were found, the
// files as a stop during the pass leaves them.
TEST_F(PtyTerminalTest, ATerminalThatStopsReadingDoesNotHoldAStop) {
  struct Row {
    const char* what;
    std::function<void(test::PtySession&)> stop;
    int status;
  } rows[] = {
      {"Ctrl-C", [](test::PtySession& s) { ASSERT_EQ(::write(s.master, "\x03", 1), 1); }, 255},
      {"SIGTERM", [](test::PtySession& s) { ::kill(s.pid, SIGTERM); }, 255},
      {"SIGSEGV", [](test::PtySession& s) { ::kill(s.pid, SIGSEGV); }, 128 + SIGSEGV},
  };
  std::vector<std::uint8_t> old = test::oldFile(2000);
  for (const Row& row : rows) {
    test::TempDir drive, dest;
    test::writeBytes(drive.file("CATCH91.DAT"), old);
    test::PtySession s(home.path, {"QF_DRIVE_A=" + drive.path, "QF_DRIVE_B=" + dest.path}, {"--pause", "0"});
    ASSERT_NO_FATAL_FAILURE(startPass(s)) << row.what;
    // Nothing is read from here on: the pass goes on until the terminal
    // takes no more, then waits.
    std::string made = dest.file("CATCH91.DAT");
    std::size_t size = 0;
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(500ms);
      std::size_t now = test::readBytes(made).size();
      if (now == size && now > 0) break;
      size = now;
    }
    ASSERT_GT(size, 0u) << row.what;
    ASSERT_LT(size, old.size() / kOldRecordSize * kNewRecordSize) << row.what << ": the pass ran to its end";

    row.stop(s);
    auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(s.exitStatus(10s), row.status) << row.what;
    auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_LT(took, 5s) << row.what << ": a second is meant; a loaded machine is allowed five";
    RecordProperty(std::string("stop_ms_") + row.what,
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_TRUE(test::sameModes(s.modes(), s.found)) << row.what << ": the modes as they were found";
    EXPECT_EQ(test::readBytes(drive.file("CATCH91.OLD")), old) << row.what;
    std::vector<std::uint8_t> written = test::readBytes(made);
    ASSERT_EQ(written.size() % kNewRecordSize, 0u) << row.what << ": a partial record was left";
    std::size_t records = written.size() / kNewRecordSize;
    EXPECT_EQ(written, test::convertedFile(test::prefix(old, records * kOldRecordSize))) << row.what;
    // What the end of a stopped run tells reaches the terminal, which the
    // program left with room for it.
    if (row.status == 255) {
      EXPECT_TRUE(s.readUntil(" is the whole log; ", 5s)) << row.what;
    }
  }
}

// Keys typed ahead past what the program holds wait in the terminal's
// queue, and the terminal is still watched meanwhile: closing it ends the
// program, even with no hang-up signal delivered.
TEST_F(PtyTerminalTest, AHangUpIsSeenWhileTypedAheadKeysWait) {
  std::vector<std::uint8_t> old = test::oldFile(20);
  test::writeBytes(a.file("CATCH91.DAT"), old);
  test::PtySession s(home.path, drives(), {}, {SIGHUP});
  ASSERT_NO_FATAL_FAILURE(startPass(s));
  ASSERT_TRUE(s.type(std::string(16 * 1024, 'x')));
  std::this_thread::sleep_for(200ms);
  s.hangUp();
  auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(s.exitStatus(), 255);
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 5s);
  EXPECT_TRUE(test::readBytes(a.file("CATCH91.DAT")) == old || test::readBytes(a.file("CATCH91.OLD")) == old);
  EXPECT_LT(test::readBytes(b.file("CATCH91.DAT")).size(), old.size() / kOldRecordSize * kNewRecordSize);
}

// 3 MB pasted during a pass: the program holds a few KiB of it and leaves
// the rest in the terminal's queue, and every key still answers, in order,
// the prompts that come after. The paste goes on to the completion prompt
// (x: another turn), the drive prompts (A, then a million Down keys that
// must each be read whole, or an Esc would clear the entry; B) and the list
// (Enter: the other log).
TEST_F(PtyTerminalTest, APasteIsHeldInTheTerminalsQueueAndAnswersInOrder) {
  std::vector<std::uint8_t> old = test::oldFile(3);
  for (const char* name : {"CATCH91.DAT", "CATCH92.DAT"}) test::writeBytes(a.file(name), old);
  test::PtySession s(home.path, drives());
  ASSERT_NO_FATAL_FAILURE(startPass(s));
  std::string paste = "xA";
  for (int i = 0; i < 1000000; ++i) paste += "\033[B";
  paste += "\rB\r\r";
  ASSERT_TRUE(s.type(paste, 120s)) << "the paste was not all taken";
  for (int turn = 1; turn <= 2; ++turn)
    ASSERT_TRUE(s.readUntil("Press ESC to EXIT", 30s)) << turn << "\n" << s.output.substr(s.mark);
  std::string status = test::readText("/proc/" + std::to_string(s.pid) + "/status");
  std::size_t at = status.find("VmHWM:");
  ASSERT_NE(at, std::string::npos);
  long peakKib = std::atol(status.c_str() + at + 6);
  RecordProperty("peak_resident_kib", static_cast<int>(peakKib));
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(peakKib, 8 * 1024) << "peak resident KiB";
#endif
  ASSERT_TRUE(s.type("\033"));
  EXPECT_EQ(s.exitStatus(), 0);
  for (const char* name : {"CATCH91", "CATCH92"}) {
    EXPECT_EQ(test::readBytes(a.file(std::string(name) + ".OLD")), old) << name;
    EXPECT_EQ(test::readBytes(b.file(std::string(name) + ".DAT")), test::convertedFile(old)) << name;
  }
}

}  // namespace
}  // namespace qf
