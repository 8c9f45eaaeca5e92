// Runs the real program on a pseudo-terminal the test holds itself, for what
// tmux cannot do: stop reading the program's output, or type faster than
// the program reads. The test is the terminal: it reads what the program
// sends (raw bytes, escape sequences and all) and writes the keys.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

namespace qf::test {

struct PtySession {
  // Starts qfconvert (or program) with arguments in folder, on a new
  // 80 x 25 pseudo-terminal that is its controlling terminal, with
  // TERM=xterm (unless the entries name another), LC_ALL=C.UTF-8 and the
  // given entries ("QF_DRIVE_A=/path"), the given signals blocked, and no
  // core file.
  PtySession(const std::string& folder, const std::vector<std::string>& environment,
             const std::vector<std::string>& arguments = {}, const std::vector<int>& blockedSignals = {},
             const std::string& program = "");
  ~PtySession();  // kills the program if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Reads what the program sends until text shows after the end of the
  // last text waited for, and nothing past the read that brought it; false
  // after the timeout.
  bool readUntil(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads whatever the program has sent, without waiting: until the
  // terminal is empty, which a program writing as fast may never let it be.
  void drain();
  // One read of what the program has sent, without waiting; false when
  // there was nothing.
  bool readOnce();
  // Writes bytes as typed keys, reading the program's output meanwhile so
  // that neither side waits on the other; false when not all were taken
  // within the timeout.
  bool type(const std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The exit status (128 + N after signal N); -1 if the program did not
  // end within the timeout.
  int exitStatus(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Closes the terminal's other side, as a window that is closed does.
  void hangUp();
  // Gives the terminal another size, as a window dragged does (the system
  // tells the program with SIGWINCH).
  void resize(int columns, int rows);
  // The terminal's modes now, read on the terminal's own side.
  termios modes() const;
  termios found{};  // its modes before the program started

  pid_t pid = -1;
  int master = -1;
  int slave = -1;      // the test's own descriptor of the program's terminal
  std::string output;  // everything read from the program so far
  std::size_t mark = 0;  // where the next readUntil looks from
  int status = -1;
};

// Whether two sets of terminal modes are the same.
bool sameModes(const termios& a, const termios& b);

}  // namespace qf::test
