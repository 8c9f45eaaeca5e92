/*
 * Runs a program on a pseudo-terminal and plays the terminal's side: it gathers what the program
 * writes, types to it, resizes or hangs up, and collects its exit status. The constructor sets up
 * the terminal and starts the child; the other methods work through the two descriptors and pid.
 * Output grows in one string, and mark keeps successive searches in order. Nothing is read in the
 * background, so a program that fills the terminal's buffer waits until a method reads.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace qf::test {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, which poll would take as a wait without end.
int remainingMs(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtySession::PtySession(const std::string& folder, const std::vector<std::string>& environment,
                       const std::vector<std::string>& arguments, const std::vector<int>& blockedSignals,
                       const std::string& binary) {
  // O_CLOEXEC keeps the master out of the child; a copy there would keep hangUp from hanging up.
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  std::string slaveName = ::ptsname(master);
  winsize size{};
  // Set before the fork, so the program finds 25 rows of 80 columns from its start.
  size.ws_row = 25;
  size.ws_col = 80;
  ::ioctl(master, TIOCSWINSZ, &size);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  // The parent keeps this side open so that modes can be read even after the program has ended.
  slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open " + slaveName);
  ::tcgetattr(slave, &found);

  // Everything the child needs is made before the fork.
  std::string program = binary.empty() ? std::string(QF_BINARY_DIR) + "/qfconvert" : binary;
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  bool typeGiven = false;
  for (const std::string& e : environment) typeGiven = typeGiven || e.rfind("TERM=", 0) == 0;
  // The child gets this list alone, not the parent's environment.
  std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
  if (!typeGiven) env.push_back("TERM=xterm");
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
  env.insert(env.end(), environment.begin(), environment.end());
  // These point into args and env, so neither may change from here on.
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signo : blockedSignals) sigaddset(&blocked, signo);
  rlimit noCore{0, 0};

  pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A session of its own, whose controlling terminal is the new one.
    ::setsid();
    // After setsid the child has no controlling terminal and can take this one. Exit status 126
    // means the setup failed, 127 that the program could not be run.
    int fd = ::open(slaveName.c_str(), O_RDWR);
    if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) ::_exit(126);
    for (int to = 0; to < 3; ++to) ::dup2(fd, to);
    if (fd > 2) ::close(fd);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

PtySession::~PtySession() {
  // Once a status was collected the pid may belong to another process, so it is no longer
  // signalled.
  if (pid > 0 && status < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (master >= 0) ::close(master);
  if (slave >= 0) ::close(slave);
}

bool PtySession::readOnce() {
  char buffer[65536];
  ssize_t n = ::read(master, buffer, sizeof buffer);
  // The master does not block, so false covers nothing waiting, the end and an error alike.
  if (n <= 0) return false;
  output.append(buffer, static_cast<std::size_t>(n));
  return true;
}

void PtySession::drain() {
  while (readOnce()) {
  }
}

bool PtySession::readUntil(const std::string& text, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  // One read at a time, looked at after each: a program that writes as
  // fast as it is read is not read past the text, so what follows it is
  // left in the terminal's buffer for as long as the caller reads nothing.
  std::size_t from = mark;
  for (;;) {
    bool read = readOnce();
    // For a text of 4 bytes and 10 bytes of output without it, the next search starts at 7,
    // keeping the 3 that may begin it.
    if (std::size_t at = output.find(text, from); at != std::string::npos) {
      mark = at + text.size();
      return true;
    }
    // The text may yet end in what the next read brings.
    if (output.size() + 1 > from + text.size()) from = output.size() + 1 - text.size();
    if (read) continue;
    if (Clock::now() >= end) return false;
    pollfd fd{master, POLLIN, 0};
    ::poll(&fd, 1, std::min(remainingMs(end), 50));
  }
}

bool PtySession::type(const std::string& bytes, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (Clock::now() >= end) return false;
    pollfd fd{master, POLLIN | POLLOUT, 0};
    ::poll(&fd, 1, std::min(remainingMs(end), 50));
    // A program blocked on its own output would not take input, so output is read while typing.
    if (fd.revents & POLLIN) readOnce();
    if (fd.revents & POLLOUT) {
      ssize_t n = ::write(master, bytes.data() + sent, std::min<std::size_t>(bytes.size() - sent, 4096));
      if (n > 0) sent += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
  }
  return true;
}

int PtySession::exitStatus(std::chrono::milliseconds timeout) {
  if (status >= 0) return status;
  auto end = Clock::now() + timeout;
  // The status is looked at once even with a timeout of zero.
  do {
    int raw = 0;
    if (::waitpid(pid, &raw, WNOHANG) == pid) {
      // A death by signal is given as shells do: signal 9 becomes 137. It is kept because waitpid
      // yields it only once.
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (Clock::now() < end);
  return -1;
}

void PtySession::hangUp() {
  ::close(master);
  ::close(slave);
  // Keeps the destructor from closing them again.
  master = slave = -1;
}

void PtySession::resize(int columns, int rows) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master, TIOCSWINSZ, &size);
}

// Both sides share one set of modes, so the slave shows what the program has set. Not for use
// after hangUp.
termios PtySession::modes() const {
  termios now{};
  ::tcgetattr(slave, &now);
  return now;
}

// Compared by field, since the bytes of the whole structure may include padding.
bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

}  // namespace qf::test
