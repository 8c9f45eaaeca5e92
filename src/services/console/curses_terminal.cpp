#include "services/console/curses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termcap.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>

#include "services/console/key_decoder.h"
#include "services/console/screen_view.h"
#include "services/console/terminal_device.h"
#include "services/cp437.h"
#include "services/process_state.h"

namespace qf {
namespace {

// The terminal the program holds, and its modes as they were found.
int gTtyFd = -1;
termios gSavedTermios{};
bool gHaveTermios = false;
char gLeaveSequence[256] = "";
SCREEN* gScreen = nullptr;
FILE* gTty = nullptr;

bool validString(const char* value) { return value != nullptr && value != reinterpret_cast<char*>(-1); }

void appendCapability(const char* name) {
  char* value = tigetstr(name);
  if (!validString(value)) return;
  std::size_t used = std::strlen(gLeaveSequence);
  if (used + std::strlen(value) < sizeof gLeaveSequence)
    std::strcat(gLeaveSequence, value);
}

long long nowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The key strings of the terminal's description that the standard table
// may lack (the Linux console's function keys, say).
void addDescribedKeys(KeyDecoder& decoder) {
  struct Named {
    const char* capability;
    int scan;
  } keys[] = {{"kcuu1", 72}, {"kcud1", 80}, {"kcub1", 75}, {"kcuf1", 77}, {"khome", 71},
              {"kend", 79},  {"kpp", 73},   {"knp", 81},   {"kich1", 82}, {"kdch1", 83},
              {"kcbt", 15},  {"kf1", 59},   {"kf2", 60},   {"kf3", 61},   {"kf4", 62},
              {"kf5", 63},   {"kf6", 64},   {"kf7", 65},   {"kf8", 66},   {"kf9", 67},
              {"kf10", 68}};
  for (const Named& k : keys) {
    char* value = tigetstr(k.capability);
    if (validString(value) && value[0] == '\033' && value[1] != '\0')
      decoder.sequences.push_back(KeySequence{value, PcKey{0, k.scan}});
  }
}

constexpr short kDosToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct CursesTerminal : Terminal {
  std::array<char32_t, 256> glyphs;
  bool colors = false;
  short pairs[16][8] = {};
  short nextPair = 1;
  Screen last;
  int height = 0, width = 0;  // the terminal's size
  KeyDecoder decoder;
  std::deque<PcKey> keys;  // keys read from the terminal, waiting for the program
  bool hungUp = false;
  long long lastLook = 0;

  CursesTerminal() : glyphs(displayGlyphs(nl_langinfo(CODESET))) {
    colors = has_colors();
    if (colors) start_color();
    getmaxyx(stdscr, height, width);
    if (const char* delay = std::getenv("ESCDELAY")) decoder.escDelayMs = std::max(0, std::atoi(delay));
    addDescribedKeys(decoder);
  }
  // The terminal is given back when the object goes, however the program
  // ends; restoring twice is harmless.
  ~CursesTerminal() override { restoreTerminal(); }

  short pairFor(int fg, int bg) {
    if (!colors) return 0;
    short& pair = pairs[fg][bg];
    if (pair == 0 && nextPair < COLOR_PAIRS) {
      short cursesFg = kDosToCurses[fg & 7];
      if ((fg & 8) && COLORS >= 16) cursesFg = static_cast<short>(cursesFg + 8);
      init_pair(nextPair, cursesFg, kDosToCurses[bg & 7]);
      pair = nextPair++;
    }
    return pair;
  }

  bool fits() const { return width >= kColumns && height >= kMinimumRows; }

  // Paints the model; a full paint redraws every cell of the terminal, so
  // nothing of what it showed before is left over.
  void paint(bool full) {
    if (full) clearok(curscr, TRUE);
    ScreenView view = chooseView(last, height, width);
    if (!view.fits) {
      curs_set(0);
      werase(stdscr);
      std::vector<std::string> notice = enlargeNotice(height, width);
      for (int row = 0; row < height && row < static_cast<int>(notice.size()); ++row)
        mvwaddnstr(stdscr, row, 0, notice[static_cast<std::size_t>(row)].c_str(), width);
      wnoutrefresh(stdscr);
      doupdate();
      return;
    }
    if (full) werase(stdscr);
    for (int r = 0; r < view.rows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        const Cell& cell = last.at(c, view.firstRow + r);
        wchar_t glyph[2] = {static_cast<wchar_t>(glyphs[cell.code]), 0};
        attr_t attr = A_NORMAL;
        if ((cell.foreground & 8) && (!colors || COLORS < 16)) attr |= A_BOLD;
        if (!colors && cell.background != 0) attr |= A_REVERSE;
        cchar_t cc;
        setcchar(&cc, glyph, attr, pairFor(cell.foreground, cell.background), nullptr);
        mvwadd_wch(stdscr, r, c - 1, &cc);
      }
    }
    if (view.cursorShown) wmove(stdscr, last.cursorRow - view.firstRow, last.cursorColumn - 1);
    curs_set(view.cursorShown ? 1 : 0);
    wnoutrefresh(stdscr);
    doupdate();
  }

  void resized() {
    winsize size{};
    if (gTtyFd >= 0 && ::ioctl(gTtyFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
      resizeterm(size.ws_row, size.ws_col);
    getmaxyx(stdscr, height, width);
    paint(true);
  }

  // Gives the terminal back for a suspending signal, stops, and takes the
  // terminal again when continued: endwin restores the modes and screen
  // the program found; the next update sets the program's modes again
  // (def_prog_mode keeps them, flow control off included) and, with the
  // full paint, the whole screen.
  void suspend(int signo) {
    endwin();
    suspendProcess(signo);
    takeRepaint();  // the paint below is that repaint
    resized();
  }

  // Takes in what the terminal and the signals have sent, waiting up to
  // timeout milliseconds (-1: until something comes) for it.
  void look(int timeout) {
    lastLook = nowMs();
    int wakeFd = signalWakeFd();
    // Without the wake-up pipe a signal could not end the wait: look often.
    if (wakeFd < 0 && (timeout < 0 || timeout > 100)) timeout = 100;
    pollfd fds[2] = {{gTtyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeout);
    if (ready > 0 && (fds[1].revents & POLLIN)) drainSignalWake();
    if (int signo = takeSuspend(); signo != 0 && !stopped()) suspend(signo);
    if (takeRepaint()) resized();
    if (ready > 0 && fds[0].revents != 0) {
      std::uint8_t bytes[256];
      ssize_t n = (fds[0].revents & POLLIN) ? ::read(gTtyFd, bytes, sizeof bytes) : 0;
      if (n > 0) decoder.feed(bytes, static_cast<std::size_t>(n), nowMs());
      // End of input, an error or a hang-up: the terminal has gone away.
      else if (n == 0 || (errno != EINTR && errno != EAGAIN)) hungUp = true;
    }
    std::deque<PcKey> arrived;
    decoder.decode(nowMs(), arrived);
    for (const PcKey& key : arrived) {
      // A key typed while the model cannot be seen acts on nothing.
      if (fits()) keys.push_back(key);
      else beep();
    }
    if (!arrived.empty() && !fits()) doupdate();
  }

  bool stopped() const { return stopSignalled() || hungUp; }

  void show(const Screen& screen) override {
    last = screen;
    paint(false);
  }

  bool nextKey(PcKey& key) override {
    for (;;) {
      if (stopped()) return false;
      if (!keys.empty()) {
        key = keys.front();
        keys.pop_front();
        return true;
      }
      long long due = decoder.deadline();
      look(due < 0 ? -1 : static_cast<int>(std::max(0LL, due - nowMs())));
    }
  }

  void bell() override { beep(); }

  void sleep(int milliseconds) override {
    long long end = nowMs() + milliseconds;
    for (long long now = nowMs(); !stopped() && now < end; now = nowMs())
      look(static_cast<int>(end - now));
  }

  // Looks at the terminal now and then (a cheap clock read otherwise), so
  // that long file work still takes in keys, resizes and a hang-up.
  bool stopRequested() override {
    if (!stopped() && nowMs() - lastLook >= 10) look(0);
    return stopped();
  }

  void discardKeys() override {
    keys.clear();
    decoder.clear();
    if (gTtyFd >= 0) ::tcflush(gTtyFd, TCIFLUSH);
  }
};

// Whether a descriptor can still be had, asked of the system itself: after
// a failed newterm errno says nothing, ncurses having overwritten it while
// it looked through the terminfo folders.
bool descriptorsLeft(int fd) {
  int spare = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (spare < 0) return errno != EMFILE && errno != ENFILE;
  ::close(spare);
  return true;
}

// Whether terminfo has an entry for the type: only when it has none is the
// type to blame.
bool terminfoKnows(const char* type) { return type != nullptr && tgetent(nullptr, type) == 1; }

void closeTty() {
  if (gTty != nullptr) std::fclose(gTty);
  gTty = nullptr;
  gTtyFd = -1;
  prepareCrashRestore(-1, nullptr, nullptr);
}

constexpr const char* kOutOfDescriptors = "qfconvert: cannot open the terminal: too many open files";

// Flow control off, where Ctrl-S could only freeze the screen: the modes
// curses keeps for the program (def_prog_mode) then hold it off, after a
// Ctrl-Z and fg too. Ctrl-C stays a signal (no raw mode).
void turnFlowControlOff() {
  termios modes{};
  if (!isLocalTerminal(controllingTerminal()) || ::tcgetattr(gTtyFd, &modes) != 0) return;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
  if (::tcsetattr(gTtyFd, TCSANOW, &modes) == 0) def_prog_mode();
}

}  // namespace

std::unique_ptr<Terminal> openCursesTerminal(std::string& error, bool& outOfDescriptors) {
  outOfDescriptors = false;
  installSignalHandlers();
  gTty = std::fopen("/dev/tty", "r+e");
  if (gTty == nullptr) {
    int why = errno;
    bool exhausted = why == EMFILE || why == ENFILE;
    outOfDescriptors = exhausted;
    error = exhausted ? kOutOfDescriptors
                      : "qfconvert: cannot open the terminal /dev/tty: " + std::string(std::strerror(why));
    return nullptr;
  }
  gTtyFd = ::fileno(gTty);
  gHaveTermios = ::tcgetattr(gTtyFd, &gSavedTermios) == 0;
  prepareCrashRestore(gTtyFd, gHaveTermios ? &gSavedTermios : nullptr, nullptr);
  // The size is the terminal's own: exported LINES and COLUMNS, right for
  // another window, change nothing.
  use_env(FALSE);
  use_tioctl(TRUE);
  gScreen = newterm(nullptr, gTty, gTty);
  const char* term = std::getenv("TERM");
  std::string termName = term != nullptr ? term : "(unset)";
  std::string type = "qfconvert: cannot use the terminal type TERM=" + termName;
  if (gScreen == nullptr) {
    if (!descriptorsLeft(gTtyFd)) {
      outOfDescriptors = true;
      error = kOutOfDescriptors;
    } else if (!terminfoKnows(term)) {
      error = type + ": terminfo has no entry for it";
    } else {
      error = "qfconvert: cannot start curses on the terminal (TERM=" + termName + ")";
    }
    closeTty();
    return nullptr;
  }
  // A type that cannot move the cursor would pile every screen onto one row.
  if (!validString(tigetstr("cup"))) {
    endwin();
    delscreen(gScreen);
    gScreen = nullptr;
    error = type + ": it cannot move the cursor";
    closeTty();
    return nullptr;
  }
  appendCapability("sgr0");
  appendCapability("cnorm");
  appendCapability("rmcup");
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // The program reads the terminal itself: curses is not to break off an
  // update half done because keys are waiting.
  typeahead(-1);
  turnFlowControlOff();
  prepareCrashRestore(gTtyFd, gHaveTermios ? &gSavedTermios : nullptr, gLeaveSequence);
  return std::make_unique<CursesTerminal>();
}

void restoreTerminal() {
  if (gScreen != nullptr) {
    endwin();
    delscreen(gScreen);
    gScreen = nullptr;
  }
  closeTty();
}

}  // namespace qf
