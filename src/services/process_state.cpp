#include "services/process_state.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "services/program_end.h"

namespace qf {
namespace {

volatile sig_atomic_t gStopSignal = 0;
int gWakePipe[2] = {-1, -1};  // a signal's byte wakes the wait at once
volatile sig_atomic_t gRepaint = 0;
volatile sig_atomic_t gSuspend = 0;  // the suspending signal noted, 0 for none

// The terminal the program holds, -1 for none, and what the crash handler
// gives back on it, prepared while it was safe to do so.
int gTerminalFd = -1;
termios gCrashModes{};
bool gHaveCrashModes = false;

// The leave sequence the handler writes, in two buffers: a new one (after
// a resize) is made in the one the handler does not use, then made the one
// it uses in a single store, so that a crash at any moment finds a whole
// sequence.
char gLeaveSequences[2][256] = {};
volatile sig_atomic_t gLeaveLengths[2] = {0, 0};
volatile sig_atomic_t gLeaveInUse = 0;

// The crash handler's own stack: a stack overflow leaves none to run on.
alignas(16) char gCrashStack[64 * 1024];

constexpr int kSuspendSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kCrashSignals[] = {SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGTRAP, SIGSYS};
// Stops that are a stop even when the program was started with them ignored.
constexpr int kAlwaysStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int kOtherStopSignals[] = {
    SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
    SIGXCPU,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

void wake() {
  int saved = errno;
  if (gWakePipe[1] >= 0) (void)!::write(gWakePipe[1], "x", 1);
  errno = saved;
}

void onStopSignal(int) {
  noteStopSignal();
  wake();
}

void onRepaintSignal(int) {
  gRepaint = 1;
  wake();
}

void install(int signo, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signo, &action, nullptr);
}

// Stops the process as signo's default action does, from within its
// handler, and takes the handler back once continued.
void stopHere(int signo) {
  struct sigaction held {};
  ::sigaction(signo, nullptr, &held);
  install(signo, SIG_DFL, 0);
  sigset_t only, before;
  sigemptyset(&only);
  sigaddset(&only, signo);
  ::sigprocmask(SIG_UNBLOCK, &only, &before);
  ::raise(signo);  // stopped here until continued
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(signo, &held, nullptr);
}

// In the foreground with the terminal held, the wait is woken to give the
// terminal back before the stop. Otherwise the stop comes at once: in the
// background (TTIN and TTOU are how the system stops a background job that
// touches the terminal) the terminal is not the program's to give back or
// set, and the call that touched it goes on once the job is in the
// foreground again.
void onSuspendSignal(int signo) {
  int saved = errno;
  if (gTerminalFd >= 0 && ::tcgetpgrp(gTerminalFd) == ::getpgrp()) {
    gSuspend = signo;
    wake();
  } else {
    stopHere(signo);
  }
  errno = saved;
}

void onCrashSignal(int signo) {
  int saved = errno;
  if (gTerminalFd >= 0) {
    int k = gLeaveInUse;
    if (gLeaveLengths[k] > 0)
      (void)!::write(gTerminalFd, gLeaveSequences[k], static_cast<std::size_t>(gLeaveLengths[k]));
    if (gHaveCrashModes) ::tcsetattr(gTerminalFd, TCSANOW, &gCrashModes);
  }
  errno = saved;
  // SA_RESETHAND has put the default action back: the signal raised again
  // ends the process once this handler returns (a fault recurs at once).
  ::raise(signo);
}

bool startedIgnored(int signo) {
  struct sigaction now {};
  return ::sigaction(signo, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

void noteStopSignal() { gStopSignal = 1; }

bool stopSignalled() { return gStopSignal != 0; }

void stopIfSignalled() {
  if (stopSignalled()) throw ProgramEnd{kStopStatus, ""};
}

void installSignalHandlers() {
  if (gWakePipe[0] < 0 && ::pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) != 0) gWakePipe[0] = gWakePipe[1] = -1;

  // No SA_RESTART: a blocking wait or call ends for the signal, and the
  // file services' retries look at the stop.
  for (int s : kAlwaysStopSignals) install(s, onStopSignal, 0);
  for (int s : kOtherStopSignals)
    if (!startedIgnored(s)) install(s, onStopSignal, 0);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
    if (!startedIgnored(s)) install(s, onStopSignal, 0);

  for (int s : {SIGWINCH, SIGCONT}) install(s, onRepaintSignal, SA_RESTART);
  for (int s : kSuspendSignals) install(s, onSuspendSignal, SA_RESTART);

  stack_t stack{};
  stack.ss_sp = gCrashStack;
  stack.ss_size = sizeof gCrashStack;
  bool ownStack = ::sigaltstack(&stack, nullptr) == 0;
  for (int s : kCrashSignals) install(s, onCrashSignal, SA_RESETHAND | (ownStack ? SA_ONSTACK : 0));

  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

int signalWakeFd() { return gWakePipe[0]; }

void drainSignalWake() {
  char drain[64];
  if (gWakePipe[0] >= 0)
    while (::read(gWakePipe[0], drain, sizeof drain) > 0) {
    }
}

bool takeRepaint() {
  if (!gRepaint) return false;
  gRepaint = 0;
  return true;
}

int takeSuspend() {
  int signo = gSuspend;
  gSuspend = 0;
  return signo;
}

void suspendProcess(int signo) {
  install(signo, SIG_DFL, 0);
  ::raise(signo);  // the process stops here until it is continued
  install(signo, onSuspendSignal, SA_RESTART);
}

void prepareCrashRestore(int fd, const termios* saved) {
  gTerminalFd = -1;  // not used half prepared
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gHaveCrashModes = saved != nullptr;
  if (saved != nullptr) gCrashModes = *saved;
  setCrashLeaveSequence({});
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gTerminalFd = fd;
}

void setCrashLeaveSequence(std::string_view bytes) {
  int next = 1 - gLeaveInUse;
  // A sequence too long for the buffer is not sent at all: half of one
  // could leave the terminal in the middle of an escape.
  std::size_t n = bytes.size() <= sizeof gLeaveSequences[next] ? bytes.size() : 0;
  if (n > 0) std::memcpy(gLeaveSequences[next], bytes.data(), n);  // an empty one has no bytes to copy
  gLeaveLengths[next] = static_cast<sig_atomic_t>(n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gLeaveInUse = next;
}

}  // namespace qf
