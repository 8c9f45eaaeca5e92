#include "services/console/terminal_writer.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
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

// What a wait for room came to.
enum class Room {
  maybe,   // the descriptor may take more, or a signal came: try again
  givenUp  // a stop's grace is over: the output is stalled
};

// Waits until fd may take more output, or a signal comes, or (once a stop
// is noted) the grace runs out; a stalled output only looks, without
// waiting. ready tells whether poll found room.
Room waitForRoom(int fd, bool& ready) {
  ready = false;
  int timeout = -1;
  if (gStalled) {
    timeout = 0;
  } else if (stopSignalled()) {
    long long now = nowMs();
    if (gStopSeenAt < 0) gStopSeenAt = now;
    timeout = static_cast<int>(gStopSeenAt + kStopOutputGraceMs - now);
    if (timeout <= 0) {
      gStalled = true;
      timeout = 0;
    }
  }
  int wakeFd = signalWakeFd();
  // Without the wake-up pipe a signal could not end the wait: look often.
  if (wakeFd < 0 && (timeout < 0 || timeout > 100)) timeout = 100;
  // The stop is looked at above before the wait, and a stop that comes
  // after the look writes its byte to the pipe: either way the wait ends.
  pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
  if (::poll(fds, wakeFd >= 0 ? 2 : 1, timeout) > 0) {
    if (fds[1].revents & POLLIN) {
      drainSignalWake();
      gWakeTaken = true;
    }
    // An error or a hang-up is room too: the write tells what it is.
    ready = fds[0].revents != 0;
  }
  return ready || !gStalled ? Room::maybe : Room::givenUp;
}

// A description of the program's own, not blocking, of a descriptor it was
// given (a pipe, a terminal): setting O_NONBLOCK on the one it was given
// would set it for the shell and every other program that shares it.
// Known by the descriptor's number and what it is, so that a number given
// to another file is opened afresh.
struct OwnDescription {
  int given = -1;
  dev_t device = 0;
  ino_t inode = 0;
  int own = -1;  // -1: none could be opened, the given one is polled
};
OwnDescription gOwn[4];

int ownDescriptionOf(int fd, const struct stat& st) {
  OwnDescription* slot = nullptr;
  for (OwnDescription& d : gOwn) {
    if (d.given == fd) {
      if (d.device == st.st_dev && d.inode == st.st_ino) return d.own;
      slot = &d;
      break;
    }
    if (slot == nullptr && d.given < 0) slot = &d;
  }
  if (slot == nullptr) slot = &gOwn[0];
  if (slot->own >= 0) ::close(slot->own);
  *slot = OwnDescription{fd, st.st_dev, st.st_ino, -1};
  // /proc/self/fd/N opens the pipe or device anew: a description of the
  // program's own. Not where /proc is missing, nor for a socket, nor where
  // the file's permissions do not let the program open it again.
  int own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat ownSt {};
  if (own >= 0 && (::fstat(own, &ownSt) != 0 || ownSt.st_dev != st.st_dev || ownSt.st_ino != st.st_ino)) {
    ::close(own);
    own = -1;
  }
  slot->own = own;
  return own;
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
  bool room = false;
  while (gFd >= 0 && sent < bytes.size()) {
    ssize_t n = ::write(gFd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      gSent += n;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && !gStalled && waitForRoom(gFd, room) == Room::maybe) {
      continue;
    } else {
      break;  // stalled, or the terminal has gone
    }
  }
}

bool terminalStalled() { return gStalled; }

int writeWaiting(int fd, std::string_view bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  // A file, or a device that is no terminal (/dev/null), takes its bytes
  // without waiting on a reader.
  bool mayWait = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (S_ISCHR(st.st_mode) && ::isatty(fd) == 1);
  int own = mayWait ? ownDescriptionOf(fd, st) : -1;
  std::size_t done = 0;
  bool room = false;
  while (done < bytes.size()) {
    std::size_t piece = bytes.size() - done;
    if (mayWait && own < 0) {
      // The given descriptor blocks: it is written only once poll finds
      // room, and a pipe's room is promised for PIPE_BUF bytes alone.
      if (!room) {
        if (waitForRoom(fd, room) == Room::givenUp) return kOutputGivenUp;
        continue;
      }
      if (piece > PIPE_BUF) piece = PIPE_BUF;
      room = false;
    }
    ssize_t n = ::write(own >= 0 ? own : fd, bytes.data() + done, piece);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR && !stopSignalled()) continue;
    if (n < 0 && (errno == EAGAIN || errno == EINTR) && mayWait) {
      if (waitForRoom(own >= 0 ? own : fd, room) == Room::givenUp) return kOutputGivenUp;
      continue;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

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
