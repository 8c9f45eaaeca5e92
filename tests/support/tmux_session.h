// Runs the real program in a detached tmux session of exactly 80 x 25, types
// into it and reads its screen, as a person at a terminal would.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qf::test {

bool haveTmux();

// Row row (from 1) of a captured screen, trailing spaces cut.
std::string line(const std::string& screen, int row);

struct TmuxSession {
  // Starts qfconvert in folder with the given drive table entries
  // ("QF_DRIVE_A=/path"). The terminal modes are saved before and after the
  // run, and the exit status is kept, in files of the session's own.
  // wrapper, when given, stands before the program's command in the shell
  // line: "ulimit -f 4;", "strace -o /dev/null -e inject=... ".
  // program, when given, is the binary to run instead of the build's.
  TmuxSession(const std::string& folder, const std::vector<std::string>& environment,
              const std::string& wrapper = "", int columns = 80, int rows = 25,
              const std::string& program = "");
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  std::string screen(bool colours = false);
  // The screen with the lines scrolled off above it, a line the terminal
  // wrapped joined again.
  std::string transcript();
  // Waits until the screen shows text; false after the timeout.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the screen shows text and gives that screen; "" after the
  // timeout.
  std::string screenWith(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the screen is exactly expected; false after the timeout.
  bool waitForScreen(const std::string& expected, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Answers the two drive prompts; false when one did not show in time.
  bool answerDrives(const std::string& source, const std::string& destination);
  // tmux key names: "Enter", "Escape", "Down", "C-c", or literal text.
  void send(const std::vector<std::string>& keys);
  void type(const std::string& text);
  // Waits for the program to end; -1 if it did not within the timeout
  // (a zero timeout looks once).
  int exitStatus(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Everything the program sent to the terminal since it started.
  std::string output();
  bool terminalRestored();  // stty modes after the run equal those before
  // The pane terminal's stty modes now, read from outside the pane, equal
  // those before the run: the program, stopped, has given the terminal back.
  bool terminalGivenBack();
  std::string tmux(const std::string& arguments);
  void signal(int signo);  // sends a signal to the program, inside any wrapper
  int programPid();        // the program's process, inside any wrapper; 0 if none
  void resize(int columns, int rows);

  std::string socket;
  std::string work;  // the session's own scratch folder
};

}  // namespace qf::test
