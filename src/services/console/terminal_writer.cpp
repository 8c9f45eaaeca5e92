#include "services/console/terminal_writer.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "services/process_state.h"

namespace qf {
namespace {

int gFd = -1;
long long gSent = 0;

// How long output still waits for a terminal that takes nothing once a
// stop is noted; past it the terminal is stalled.
constexpr long long kStopOutputGraceMs = 250;
long long gStopSeenAt = -1;
bool gStalled = false;

bool gWakeTaken = false;

// The leave sequence last sent, to be offered again after a flush.
std::string gLeave;

// Waits until the terminal may take more output, or a signal comes; false
// when output is to be given up instead: the terminal is stalled.
bool waitForRoom() {
  if (gStalled) return false;
  int timeout = -1;
  if (stopSignalled()) {
    long long now = nowMs();
    if (gStopSeenAt < 0) gStopSeenAt = now;
    timeout = static_cast<int>(gStopSeenAt + kStopOutputGraceMs - now);
    if (timeout <= 0) {
      gStalled = true;
      return false;
    }
  }
  int wakeFd = signalWakeFd();
  // Without the wake-up pipe a signal could not end the wait: look often.
  if (wakeFd < 0 && (timeout < 0 || timeout > 100)) timeout = 100;
  // The stop is looked at above before the wait, and a stop that comes
  // after the look writes its byte to the pipe: either way the wait ends.
  pollfd fds[2] = {{gFd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
  if (::poll(fds, wakeFd >= 0 ? 2 : 1, timeout) > 0 && (fds[1].revents & POLLIN)) {
    drainSignalWake();
    gWakeTaken = true;
  }
  return true;
}

}  // namespace

void attachTerminalOutput(int fd) {
  gFd = fd;
  // A terminal taken afresh has not stalled; one given back stays as it
  // was, for what the program still says as it ends.
  if (fd >= 0) {
    gStalled = false;
    gStopSeenAt = -1;
  }
}

void sendToTerminal(std::string_view bytes) {
  std::size_t sent = 0;
  while (gFd >= 0 && sent < bytes.size()) {
    ssize_t n = ::write(gFd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      gSent += n;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && waitForRoom()) {
      continue;
    } else {
      break;  // stalled, or the terminal has gone
    }
  }
}

bool terminalStalled() { return gStalled; }

void writeClosingText(int fd, std::string_view bytes) {
  std::size_t done = 0;
  long long lastTaken = nowMs();
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      lastTaken = nowMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && !gStalled) {
      long long left = lastTaken + kStopOutputGraceMs - nowMs();
      if (left > 0) {
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, static_cast<int>(left));
        continue;
      }
      // Stalled: it loses what it has not shown, so that the leave and
      // this line are what it shows should it take output again; what is
      // still to be said after this line is offered only once.
      gStalled = true;
      ::tcflush(fd, TCOFLUSH);
      if (!gLeave.empty()) (void)!::write(fd, gLeave.data(), gLeave.size());
      continue;
    }
    return;
  }
}

void dropUntakenOutput() {
  if (gFd >= 0 && gStalled) ::tcflush(gFd, TCOFLUSH);
}

void keepLeaveSequence(std::string_view bytes) { gLeave.assign(bytes); }

bool takeOutputWake() {
  bool taken = gWakeTaken;
  gWakeTaken = false;
  return taken;
}

long long terminalBytesSent() { return gSent; }

long long nowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace qf
