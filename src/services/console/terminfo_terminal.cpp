#include "services/console/terminfo_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>

#include "services/console/frame_painter.h"
#include "services/console/key_decoder.h"
#include "services/console/scan_codes.h"
#include "services/console/screen_view.h"
#include "services/console/terminal_device.h"
#include "services/console/terminal_writer.h"
#include "services/cp437.h"
#include "services/process_state.h"

// Last, and without the curses macros: the capability names of term.h
// (bell among them) are macros too.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>
#undef bell

namespace qf {
namespace {

// The terminal the program holds, and its modes as they were found and as
// the program runs it.
int gTtyFd = -1;
termios gSavedTermios{};
termios gProgramTermios{};
bool gHaveTermios = false;
bool gTerminfoLoaded = false;
bool gHeld = false;  // the program's modes and screen are on the terminal

bool validString(const char* value) { return value != nullptr && value != reinterpret_cast<char*>(-1); }

const char* capability(const char* name) {
  char* value = tigetstr(name);
  return validString(value) ? value : nullptr;
}

// The key strings of the terminal's description that the standard table
// may lack (the Linux console's function keys, say).
void addDescribedKeys(KeyDecoder& decoder) {
  struct Named {
    const char* capability;
    int scan;
  } keys[] = {{"kcuu1", kScanUp},     {"kcud1", kScanDown},     {"kcub1", kScanLeft},   {"kcuf1", kScanRight},
              {"khome", kScanHome},     {"kend", kScanEnd},       {"kpp", kScanPageUp},   {"knp", kScanPageDown},
              {"kich1", kScanInsert},   {"kdch1", kScanDelete},   {"kcbt", kScanBackTab}, {"kf1", kScanF1},
              {"kf2", kScanF1 + 1},     {"kf3", kScanF1 + 2},     {"kf4", kScanF1 + 3},   {"kf5", kScanF1 + 4},
              {"kf6", kScanF1 + 5},     {"kf7", kScanF1 + 6},     {"kf8", kScanF1 + 7},   {"kf9", kScanF1 + 8},
              {"kf10", kScanF10}};
  for (const Named& k : keys) {
    const char* value = capability(k.capability);
    if (value != nullptr && value[0] == '\033' && value[1] != '\0')
      decoder.sequences.push_back(KeySequence{value, PcKey{0, k.scan}});
  }
}

}  // namespace

void loadCapabilities(TerminalCapabilities& caps) {
  struct Named {
    std::string TerminalCapabilities::*field;
    const char* name;
  } strings[] = {{&TerminalCapabilities::cursorAddress, "cup"},   {&TerminalCapabilities::columnAddress, "hpa"},
                 {&TerminalCapabilities::rowAddress, "vpa"},      {&TerminalCapabilities::cursorRight, "cuf"},
                 {&TerminalCapabilities::insertCharacters, "ich"}, {&TerminalCapabilities::foreground, "setaf"},
                 {&TerminalCapabilities::background, "setab"},    {&TerminalCapabilities::cursorHome, "home"},
                 {&TerminalCapabilities::carriageReturn, "cr"},   {&TerminalCapabilities::cursorLeft, "cub1"},
                 {&TerminalCapabilities::cursorDown, "cud1"},
                 {&TerminalCapabilities::clearScreen, "clear"},   {&TerminalCapabilities::clearToLineEnd, "el"},
                 {&TerminalCapabilities::plain, "sgr0"},          {&TerminalCapabilities::bold, "bold"},
                 {&TerminalCapabilities::reverse, "rev"},         {&TerminalCapabilities::defaultColors, "op"},
                 {&TerminalCapabilities::cursorHidden, "civis"},  {&TerminalCapabilities::cursorNormal, "cnorm"},
                 {&TerminalCapabilities::enterScreen, "smcup"},   {&TerminalCapabilities::leaveScreen, "rmcup"},
                 {&TerminalCapabilities::marginsOff, "rmam"},     {&TerminalCapabilities::marginsOn, "smam"},
                 {&TerminalCapabilities::insertCharacter, "ich1"}, {&TerminalCapabilities::insertModeOn, "smir"},
                 {&TerminalCapabilities::insertModeOff, "rmir"},  {&TerminalCapabilities::bell, "bel"}};
  auto text = [](const char* name) {
    const char* value = capability(name);
    return value != nullptr ? std::string(value) : std::string();
  };
  for (const Named& s : strings) caps.*s.field = text(s.name);
  if (caps.bell.empty()) caps.bell = text("flash");
  caps.ansiColors = !caps.foreground.empty() && !caps.background.empty();
  if (!caps.ansiColors) {
    caps.foreground = text("setf");
    caps.background = text("setb");
  }
  caps.autoMargins = tigetflag("am") > 0;
  caps.wrapDeferred = tigetflag("xenl") > 0;
  caps.moveWithColors = tigetflag("msgr") > 0;
  caps.eraseWithBackground = tigetflag("bce") > 0;
  int colors = tigetnum("colors");
  bool settable = !caps.foreground.empty() && !caps.background.empty();
  caps.colors = settable && colors >= 8 && tigetnum("pairs") > 0 ? colors : 0;
  // Each code's glyph in the locale's encoding.
  std::array<char32_t, 256> glyphs = displayGlyphs(nl_langinfo(CODESET));
  for (int code = 0; code < 256; ++code) {
    std::mbstate_t state{};
    std::size_t n = std::wcrtomb(caps.glyph[code], static_cast<wchar_t>(glyphs[code]), &state);
    if (n == static_cast<std::size_t>(-1) || n == 0) {
      caps.glyph[code][0] = '?';
      n = 1;
    }
    caps.glyphLength[code] = static_cast<std::uint8_t>(n);
  }
  prepareCapabilities(caps);
}

namespace {

struct TerminfoTerminal;
TerminfoTerminal* gTerminal = nullptr;  // the one that holds the terminal

// The most key bytes typed ahead that the program holds, and what it may
// read past that to end a key begun (the longest escape sequence a key
// sends, with room to spare).
constexpr std::size_t kHeldKeyBytes = 4096;
constexpr std::size_t kLongestKey = 32;

// How many stopRequested calls may go by before the clock is read to see
// whether the terminal is due a look (every 10 ms): a call costs no clock
// read of its own.
constexpr int kCallsBetweenClockReads = 16;

struct TerminfoTerminal : Terminal {
  TerminalCapabilities caps;
  Screen last;
  int height = 0, width = 0;  // the terminal's size
  KeyDecoder decoder;
  // Keys read from the terminal, waiting for the program, each with the
  // bytes it came from (at least one); heldBytes counts those and the bytes
  // not yet told as keys.
  struct HeldKey {
    PcKey key;
    std::size_t bytes;
  };
  std::deque<HeldKey> keys;
  std::size_t heldBytes = 0;
  bool hungUp = false;
  long long lastLook = 0;
  int callsSinceClock = 0;

  // What the terminal shows, as last sent, and what is to be sent next (a
  // bell waits there for the update it goes with).
  Frame frame;
  PainterMoves moves;  // for caps
  PaintOutput pending;
  bool painted = false;  // the terminal shows the model last (the update was made)
  bool breakOwed = false;  // the model's "^C" is to be written again on leaving

  explicit TerminfoTerminal(bool padded) {
    loadCapabilities(caps);
    pending.padded = padded;
    pending.bytes.reserve(8192);
    if (const char* delay = std::getenv("ESCDELAY")) decoder.escDelayMs = std::max(0, std::atoi(delay));
    addDescribedKeys(decoder);
    readSize();
    gTerminal = this;
    enter();
  }
  // The terminal is given back when the object goes, however the program
  // ends; restoring twice is harmless.
  ~TerminfoTerminal() override { restoreTerminal(); }

  // The terminal's size: its own, else its description's. The crash
  // handler's sequence leaves on the last row of this size.
  void readSize() {
    winsize size{};
    if (gTtyFd >= 0 && ::ioctl(gTtyFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      height = size.ws_row;
      width = size.ws_col;
    } else if (height == 0) {
      height = tigetnum("lines") > 0 ? tigetnum("lines") : kMinimumRows;
      width = tigetnum("cols") > 0 ? tigetnum("cols") : kColumns;
    }
    setCrashLeaveSequence(crashLeaveSequence(caps, height));
  }

  bool fits() const { return width >= kColumns && height >= kMinimumRows; }

  void flush() {
    sendToTerminal(pending.bytes);
    pending.bytes.clear();
  }

  // Sends what changed in the model since the last update, in one write; a
  // full paint clears the terminal first, so nothing of what it showed
  // before is left over.
  void paint(bool full) {
    paintScreen(caps, frame, moves, last, height, width, full, pending);
    flush();
    painted = true;
  }

  void resized() {
    readSize();
    paint(true);
  }

  // Takes the terminal: the program's modes and its screen.
  void enter() {
    if (gHaveTermios) ::tcsetattr(gTtyFd, TCSADRAIN, &gProgramTermios);
    paintEnter(caps, frame, pending);
    painted = false;
    gHeld = true;
  }

  // Gives the terminal back for a suspending signal, stops, and takes the
  // terminal again when continued, with a full repaint.
  void suspend(int signo) {
    leave();
    suspendProcess(signo);
    takeRepaint();  // the paint below is that repaint
    enter();
    resized();
  }

  // Whether the terminal is read. Keys typed ahead are held up to
  // kHeldKeyBytes; past that the rest waits in the terminal's own queue
  // until keys are taken, and only the bytes that end a key begun are read
  // (Esc [ is never left half read: its delay would tell it as an Esc).
  bool reading() const {
    return heldBytes < kHeldKeyBytes || (!decoder.idle() && heldBytes < kHeldKeyBytes + kLongestKey);
  }

  // Moves the keys the decoder can tell at now into the queue.
  void takeDecoded(long long now) {
    std::size_t before = decoder.pendingBytes();
    std::deque<PcKey> arrived;
    decoder.decode(now, arrived);
    std::size_t used = before - decoder.pendingBytes();
    if (arrived.empty()) heldBytes -= used;  // bytes that made no key
    for (std::size_t i = 0; i < arrived.size(); ++i) {
      // Each key came from at least one byte; the last carries the rest.
      std::size_t bytes = i + 1 < arrived.size() ? 1 : used - i;
      // A key typed while the model cannot be seen acts on nothing.
      if (fits()) {
        keys.push_back(HeldKey{arrived[i], bytes});
      } else {
        heldBytes -= bytes;
        bell();
      }
    }
    if (!arrived.empty() && !fits()) flush();
  }

  // Reads what the terminal has sent, as far as reading() allows, in one
  // go: the bytes of a paste that arrived together are fed as one burst.
  void readInput(long long now) {
    std::uint8_t bytes[kHeldKeyBytes];
    while (reading()) {
      std::size_t room = heldBytes < kHeldKeyBytes ? kHeldKeyBytes - heldBytes : 1;
      ssize_t n = ::read(gTtyFd, bytes, room);
      if (n <= 0) {
        // End of input, an error or a hang-up: the terminal has gone away.
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) hungUp = true;
        return;
      }
      decoder.feed(bytes, static_cast<std::size_t>(n), now);
      heldBytes += static_cast<std::size_t>(n);
      takeDecoded(now);
      // A short read took all that waits, unless it ended inside a key: the
      // key's other bytes may have been on their way, and are looked for
      // now, as arriving with it.
      if (static_cast<std::size_t>(n) < room && decoder.idle()) return;
    }
  }

  // Takes in what the terminal and the signals have sent, waiting up to
  // timeout milliseconds (-1: until something comes) for it. While the
  // terminal is not read, it is still watched: a hang-up is reported with
  // no events asked for.
  void look(int timeout) {
    int wakeFd = signalWakeFd();
    // Without the wake-up pipe a signal could not end the wait: look often.
    if (wakeFd < 0 && (timeout < 0 || timeout > 100)) timeout = 100;
    if (takeOutputWake()) timeout = 0;  // a signal already woke an output wait
    pollfd fds[2] = {{gTtyFd, static_cast<short>(reading() ? POLLIN : 0), 0}, {wakeFd, POLLIN, 0}};
    int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeout);
    if (ready > 0 && (fds[1].revents & POLLIN)) drainSignalWake();
    if (int signo = takeSuspend(); signo != 0 && !stopped()) suspend(signo);
    if (takeRepaint()) resized();
    long long now = nowMs();
    if (ready > 0 && fds[0].revents != 0) {
      if (fds[0].revents & POLLIN) readInput(now);
      else hungUp = true;
    }
    takeDecoded(now);
    // Counted from the end of the look: a wait that has just ended needs
    // no look straight after it.
    lastLook = now;
    callsSinceClock = 0;
  }

  bool stopped() const { return stopSignalled() || hungUp; }

  // A model the terminal already shows sends nothing, and costs no look
  // at every cell: a key that acts on nothing is cheap.
  void show(const Screen& screen) override {
    if (painted && pending.bytes.empty() && screen.cursorColumn == last.cursorColumn &&
        screen.cursorRow == last.cursorRow && std::memcmp(screen.cells, last.cells, sizeof last.cells) == 0)
      return;
    last = screen;
    paint(false);
  }

  void showBreak(const Screen& screen) override {
    show(screen);
    breakOwed = true;
  }

  bool nextKey(PcKey& key) override {
    for (;;) {
      if (stopped()) return false;
      if (!keys.empty()) {
        // The end of a key begun is read before its delay runs out, however
        // long the keys before it take.
        if (!decoder.idle()) look(0);
        key = keys.front().key;
        heldBytes -= keys.front().bytes;
        keys.pop_front();
        return true;
      }
      long long due = decoder.deadline();
      look(due < 0 ? -1 : static_cast<int>(std::max(0LL, due - nowMs())));
    }
  }

  // Rung with the next update, which is sent before any wait.
  void bell() override { paintBell(caps, pending); }

  // A pause of 0 reads no clock.
  void sleep(int milliseconds) override {
    if (milliseconds <= 0) return;
    long long end = nowMs() + milliseconds;
    for (long long now = nowMs(); !stopped() && now < end; now = nowMs())
      look(static_cast<int>(end - now));
  }

  // Looks at the terminal now and then, so that long file work still takes
  // in keys, resizes and a hang-up: every 10 ms, told by a clock read every
  // few calls.
  bool stopRequested() override {
    if (!stopped() && ++callsSinceClock >= kCallsBetweenClockReads) {
      callsSinceClock = 0;
      if (nowMs() - lastLook >= 10) look(0);
    }
    return stopped();
  }

  bool stopPending() override { return stopped(); }

  void discardKeys() override {
    keys.clear();
    decoder.clear();
    heldBytes = 0;
    if (gTtyFd >= 0) ::tcflush(gTtyFd, TCIFLUSH);
  }

  // Hands the terminal back as it was found: the attributes and colours
  // off, the bottom row blank in the terminal's own colours for the shell
  // and the cursor at its start, the cursor shown, the main screen (with
  // the "^C" of a stop written again on it where it left with the
  // alternate one), the modes. After a stop nothing waits on the terminal:
  // the modes are set at once, and a stalled terminal first loses the
  // output it did not take, then is offered the leave sequence, which is
  // dropped if it cannot take even that.
  void leave() {
    if (!gHeld) return;
    dropUntakenOutput();
    paintLeave(caps, frame, moves, height, breakOwed, pending);
    breakOwed = false;
    keepLeaveSequence(pending.bytes);
    flush();
    painted = false;
    if (gHaveTermios) {
      bool stop = stopSignalled() || terminalStalled();
      if (stop || ::tcsetattr(gTtyFd, TCSADRAIN, &gSavedTermios) != 0)
        ::tcsetattr(gTtyFd, TCSANOW, &gSavedTermios);
    }
    gHeld = false;
  }
};

// Whether a descriptor can still be had, asked of the system itself: after
// a failed set-up errno says nothing, terminfo having overwritten it while
// it looked through its folders.
bool descriptorsLeft(int fd) {
  int spare = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (spare < 0) return errno != EMFILE && errno != ENFILE;
  ::close(spare);
  return true;
}

// Whether terminfo has an entry for the type: only when it has none is the
// type to blame.
bool terminfoKnows(const char* type) { return type != nullptr && tgetent(nullptr, type) == 1; }

void unloadTerminfo() {
  if (gTerminfoLoaded) del_curterm(cur_term);
  gTerminfoLoaded = false;
}

void closeTty() {
  if (gTtyFd >= 0) ::close(gTtyFd);
  gTtyFd = -1;
  attachTerminalOutput(-1);
  prepareCrashRestore(-1, nullptr);
}

// What main still writes on standard output and error once the terminal
// is given back must not wait on a terminal that takes nothing: where they
// are that terminal (the program's controlling terminal), they are pointed
// at the program's own descriptor of it, which does not block, and
// writeClosingText waits on it only as long as the terminal takes output.
// The shell's own descriptors of the terminal are not changed.
void unblockStandardStreams() {
  pid_t session = ::getsid(0);
  for (int fd : {STDOUT_FILENO, STDERR_FILENO})
    if (gTtyFd >= 0 && ::isatty(fd) && ::tcgetsid(fd) == session) ::dup2(gTtyFd, fd);
}

constexpr const char* kOutOfDescriptors = "qfconvert: cannot open the terminal: too many open files";

// The modes the program runs the terminal in: keys as they are typed, not
// echoed, Enter as a carriage return, output sent as it is (the painter
// writes every line end itself; the system's look at each byte costs as
// much as the rest of a record), Ctrl-C a signal that does not flush what
// was typed, and flow control off on a local terminal, where Ctrl-S could
// only freeze the screen.
termios programModes(const termios& found, bool local) {
  termios modes = found;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  modes.c_lflag |= ISIG | NOFLSH;
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  if (local) modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
  return modes;
}

}  // namespace

std::unique_ptr<Terminal> openTerminfoTerminal(std::string& error, bool& outOfDescriptors) {
  outOfDescriptors = false;
  installSignalHandlers();
  // Not blocking: output waits for room with the signals (flushOutput).
  gTtyFd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (gTtyFd < 0) {
    int why = errno;
    bool exhausted = why == EMFILE || why == ENFILE;
    outOfDescriptors = exhausted;
    error = exhausted ? kOutOfDescriptors
                      : "qfconvert: cannot open the terminal /dev/tty: " + std::string(std::strerror(why));
    return nullptr;
  }
  gHaveTermios = ::tcgetattr(gTtyFd, &gSavedTermios) == 0;
  prepareCrashRestore(gTtyFd, gHaveTermios ? &gSavedTermios : nullptr);
  // The size is the terminal's own: exported LINES and COLUMNS, right for
  // another window, change nothing.
  use_env(FALSE);
  use_tioctl(TRUE);
  int found = 0;
  gTerminfoLoaded = setupterm(nullptr, gTtyFd, &found) == OK;
  const char* term = std::getenv("TERM");
  std::string termName = term != nullptr ? term : "(unset)";
  std::string type = "qfconvert: cannot use the terminal type TERM=" + termName;
  if (!gTerminfoLoaded) {
    if (!descriptorsLeft(gTtyFd)) {
      outOfDescriptors = true;
      error = kOutOfDescriptors;
    } else if (term == nullptr || *term == '\0') {
      error = "qfconvert: TERM is not set";
    } else if (!terminfoKnows(term)) {
      error = type + ": terminfo has no entry for it";
    } else {
      error = "qfconvert: cannot set up the terminal (TERM=" + termName + ")";
    }
    closeTty();
    return nullptr;
  }
  // A type that cannot move the cursor would pile every screen onto one row.
  if (capability("cup") == nullptr) {
    unloadTerminfo();
    error = type + ": it cannot move the cursor";
    closeTty();
    return nullptr;
  }
  bool local = isLocalTerminal(controllingTerminal());
  if (gHaveTermios) gProgramTermios = programModes(gSavedTermios, local);
  attachTerminalOutput(gTtyFd);
  // A pseudo-terminal or a virtual console never needs padding.
  return std::make_unique<TerminfoTerminal>(!local);
}

void restoreTerminal() {
  if (gTerminal != nullptr) gTerminal->leave();
  gTerminal = nullptr;
  unblockStandardStreams();
  unloadTerminfo();
  closeTty();
}

}  // namespace qf
