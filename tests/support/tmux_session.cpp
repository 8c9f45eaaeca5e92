/*
 * Runs a program in a tmux pane and works it through tmux commands sent to a server of the
 * session's own. The pane's shell saves the terminal modes, runs the program, then writes the
 * modes again and the exit status into work. Nothing reports events, so the waiting methods poll
 * those files or the captured screen. Keys are sent without waiting for the program to act on
 * them, so callers wait for the expected screen before the next answer. The destructor deletes
 * work, so output and status must be read before it.
 */
#include "support/tmux_session.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/test_files.h"

namespace qf::test {
namespace {

// Gives what the command printed. The exit status is dropped, so a command that failed silently
// looks like one with nothing to say.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// A single quote cannot stand inside single quotes, so each one closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. Quoting a quoted text protects it through one
// more shell.
std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}


// With the process id this keeps socket and folder names apart, both within a process and between
// test processes running at once: qfe2e-4321-0, then qfe2e-4321-1.
std::atomic<int> sessions{0};

}  // namespace

std::string line(const std::string& screen, int row) {
  std::size_t at = 0;
  for (int r = 1; r < row && at != std::string::npos; ++r) {
    at = screen.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  // A row below the last one gives "", the same as a blank row.
  if (at == std::string::npos) return "";
  std::string text = screen.substr(at, screen.find('\n', at) - at);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool haveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxSession::TmuxSession(const std::string& folder, const std::vector<std::string>& environment,
                         const std::string& wrapper, int columns, int rows, const std::string& binary) {
  int n = sessions++;
  socket = "qfe2e-" + std::to_string(::getpid()) + "-" + std::to_string(n);
  work = (std::filesystem::temp_directory_path() / socket).string();
  std::filesystem::create_directories(work);
  bool tmux256 = std::system("infocmp tmux-256color >/dev/null 2>&1") == 0;
  // remain-on-exit keeps the pane after its shell ends, so the last screen can still be captured,
  // and without the status line every row is the program's. The unnamed stream closes at the end
  // of this statement, so the file is complete when tmux reads it.
  std::ofstream(work + "/tmux.conf") << "set -g status off\n"
                                     << "set -g remain-on-exit on\n"
                                     << "set -g default-terminal "
                                     << (tmux256 ? "tmux-256color" : "screen") << "\n";
  std::string program = binary.empty() ? std::string(QF_BINARY_DIR) + "/qfconvert" : binary;
  std::string env = "LC_ALL=C.UTF-8";
  for (const std::string& e : environment) env.append(" ").append(quote(e));
  // The shell outlives a Ctrl-C meant for the program, as a login shell
  // would, so it can record how the program ended.
  std::string script = "trap : INT QUIT; stty -g > " + quote(work + "/stty.before") + "; " +
                       wrapper + " env " + env + " " +
                       quote(program) + "; s=$?; stty -g > " + quote(work + "/stty.after") +
                       "; echo $s > " + quote(work + "/status");
  // Each level of quoting is used up by one shell: popen's takes the outer one, the shell tmux
  // starts takes the next, and sh -c then gets script whole.
  tmux("-f " + quote(work + "/tmux.conf") + " new-session -d -x " + std::to_string(columns) + " -y " +
       std::to_string(rows) + " -s t -c " + quote(folder) +
       " " + quote("sh -c " + quote(script)));
  tmux("pipe-pane -o -t t " + quote("cat >> " + quote(work + "/output")));
}

TmuxSession::~TmuxSession() {
  tmux("kill-server");
  // The server leaves its socket file behind: in tmux-UID of TMUX_TMPDIR
  // or /tmp.
  const char* folder = std::getenv("TMUX_TMPDIR");
  std::string socketFile = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/tmux-" +
                           std::to_string(::getuid()) + "/" + socket;
  std::error_code ignored;
  std::filesystem::remove(socketFile, ignored);
  std::filesystem::remove_all(work, ignored);
}

std::string TmuxSession::tmux(const std::string& arguments) {
  // -L selects this session's own server, so the destructor's kill-server leaves other tmux
  // sessions running.
  return run("LC_ALL=C.UTF-8 tmux -L " + socket + " " + arguments + " 2>/dev/null");
}

std::string TmuxSession::screen(bool colours) {
  // -N keeps the spaces at the ends of rows, so a screen given to waitForScreen must have them
  // too.
  return tmux(std::string("capture-pane -p -N ") + (colours ? "-e " : "") + "-t t");
}

std::string TmuxSession::transcript() {
  // Once the program has ended, wait for the pane's shell too, so that
  // tmux has taken in everything that was written.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // An empty status means the program is still running, and then the capture is taken at once.
  while (!readText(work + "/status").empty() && tmux("display -p -t t '#{pane_dead}'") != "1\n" &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return tmux("capture-pane -p -J -S - -t t");
}

bool TmuxSession::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
  return !screenWith(text, timeout).empty();
}

std::string TmuxSession::screenWith(const std::string& text, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    std::string shown = screen();
    // The capture that held the text is the one returned, since a second capture could already
    // show something else.
    if (shown.find(text) != std::string::npos) return shown;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  } while (std::chrono::steady_clock::now() < end);
  return "";
}

bool TmuxSession::waitForScreen(const std::string& expected, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (screen() == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool TmuxSession::answerDrives(const std::string& source, const std::string& destination) {
  if (!waitFor("(A:, B:, C: etc.): ")) return false;
  type(source);
  send({"Enter"});
  // A false from here comes after the source has been typed and entered.
  if (!waitFor("file that will be made: ")) return false;
  type(destination);
  send({"Enter"});
  return true;
}

void TmuxSession::send(const std::vector<std::string>& keys) {
  std::string arguments = "send-keys -t t";
  for (const std::string& k : keys) arguments.append(" ").append(quote(k));
  tmux(arguments);
}

// -l types the text letter by letter. Without it, as in send, the word Enter would press the key.
void TmuxSession::type(const std::string& text) { tmux("send-keys -t t -l " + quote(text)); }

int TmuxSession::exitStatus(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    std::string status = readText(work + "/status");
    // The shell writes status after stty.after, so once a status is read, terminalRestored has
    // both files to compare.
    if (!status.empty()) return std::atoi(status.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  } while (std::chrono::steady_clock::now() < end);
  return -1;
}

std::string TmuxSession::output() { return readText(work + "/output"); }

bool TmuxSession::terminalRestored() {
  std::string before = readText(work + "/stty.before");
  // Without the test for empty, two absent files would count as equal modes.
  return !before.empty() && before == readText(work + "/stty.after");
}

bool TmuxSession::terminalGivenBack() {
  std::string tty = tmux("display -p -t t '#{pane_tty}'");
  tty.erase(tty.find_last_not_of('\n') + 1);
  std::string before = readText(work + "/stty.before");
  return !tty.empty() && !before.empty() && run("stty -g -F " + quote(tty)) == before;
}

int TmuxSession::programPid() {
  // The pane runs a shell; the program is the innermost process below it
  // (a wrapper such as strace stands between them).
  int shell = std::atoi(tmux("display -p -t t '#{pane_pid}'").c_str());
  int pid = shell;
  for (;;) {
    std::string p = std::to_string(pid);
    // Follows the first child at each level: from shell 100 through strace 101 to program 102,
    // whose own list is empty, which ends the walk.
    int child = std::atoi(readText("/proc/" + p + "/task/" + p + "/children").c_str());
    if (child <= 0) break;
    pid = child;
  }
  return pid == shell ? 0 : pid;
}

void TmuxSession::signal(int signo) {
  // A pid of 0 must not reach kill, which would signal the test's own process group.
  if (int pid = programPid(); pid > 0) ::kill(pid, signo);
}

void TmuxSession::resize(int columns, int rows) {
  tmux("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

}  // namespace qf::test
