/*
 * Shows the program's 80-column screen model on /dev/tty through curses and turns curses input
 * into PC keys. openCursesTerminal must come first: it installs the signal handlers, saves the
 * terminal modes, starts curses and builds the text a crash handler sends. The terminal object
 * then repaints from its own copy of the last screen, so a resize met during a key wait needs
 * nothing from the caller. A stop signal merely sets a flag, which key waits, pauses and
 * stopRequested look at. restoreTerminal ends curses and closes the device.
 */
#include "services/curses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "services/cp437.h"
#include "services/key_decoder.h"

namespace qf {
namespace {

volatile sig_atomic_t gStopSignal = 0;

// What a crash handler needs to give the terminal back, prepared while it
// was safe to do so.
int gTtyFd = -1;
termios gSavedTermios{};
bool gHaveTermios = false;
// Filled once curses is up, so that the crash handler needs no terminfo look-up, just a write.
char gLeaveSequence[256] = "";
SCREEN* gScreen = nullptr;
FILE* gTty = nullptr;

void onStopSignal(int) { gStopSignal = 1; }

void onCrashSignal(int signo) {
  if (gTtyFd >= 0) {
    if (gLeaveSequence[0] != '\0')
      (void)!::write(gTtyFd, gLeaveSequence, std::strlen(gLeaveSequence));
    if (gHaveTermios) ::tcsetattr(gTtyFd, TCSANOW, &gSavedTermios);
  }
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

void installSignals() {
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;  // no SA_RESTART: a blocking wait ends for the signal
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(s, &stop, nullptr);

  struct sigaction crash {};
  crash.sa_handler = onCrashSignal;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND;
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(s, &crash, nullptr);

  // The file-size limit and a vanished terminal come back as errors.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

// tigetstr answers null for an absent capability and -1 for a name that is not a string one. A
// value that would not fit with its closing zero is left out whole, since half a sequence would
// garble the terminal.
void appendCapability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  std::size_t used = std::strlen(gLeaveSequence);
  if (used + std::strlen(value) < sizeof gLeaveSequence)
    std::strcat(gLeaveSequence, value);
}

// The PC numbers blue 1 and red 4, curses the other way round, so colours go through this table.
constexpr short kDosToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct CursesTerminal : Terminal {
  bool utf8 = false;
  bool colors = false;
  // 0 marks a combination with no pair yet; curses keeps pair 0 for the default colours, hence
  // nextPair starts at 1.
  short pairs[16][8] = {};
  short nextPair = 1;
  Screen last;
  bool haveLast = false;

  CursesTerminal() {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    colors = has_colors();
    if (colors) start_color();
  }

  // Pairs are made on first use. Foreground 12 on background 1 gives red (12 & 7 = 4), raised by 8
  // to bright red where there are 16 colours, on blue. Once the pairs run out, new combinations
  // get pair 0, the default colours.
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

  void paint() {
    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    if (rows < kRows || cols < kColumns) {
      curs_set(0);
      werase(stdscr);
      mvwaddnstr(stdscr, 0, 0, "Please enlarge the terminal to 80 x 25.", cols);
      wnoutrefresh(stdscr);
      doupdate();
      return;
    }
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        const Cell& cell = last.at(c, r);
        wchar_t glyph[2] = {utf8 ? static_cast<wchar_t>(cp437ToUnicode(cell.code))
                                 : static_cast<wchar_t>(cp437ToAscii(cell.code)),
                            0};
        attr_t attr = A_NORMAL;
        // With fewer than 16 colours pairFor drops the bright bit, so bold stands in for it.
        if ((cell.foreground & 8) && (!colors || COLORS < 16)) attr |= A_BOLD;
        if (!colors && cell.background != 0) attr |= A_REVERSE;
        cchar_t cc;
        setcchar(&cc, glyph, attr, pairFor(cell.foreground, cell.background), nullptr);
        mvwadd_wch(stdscr, r - 1, c - 1, &cc);
      }
    }
    wmove(stdscr, last.cursorRow - 1, last.cursorColumn - 1);
    curs_set(1);
    wnoutrefresh(stdscr);
    doupdate();
  }

  void show(const Screen& screen) override {
    last = screen;
    haveLast = true;
    paint();
  }

  // What follows an Esc at once is the rest of a sequence curses did not
  // know (a CSI or SS3 sequence, or Alt with a key): it is swallowed, so it
  // never reaches the program as keys. True when something was swallowed;
  // a lone Esc stays a key.
  bool swallowUnknownSequence() {
    wint_t ch;
    // No waiting: what has already arrived with the Esc belongs to it, while a key typed later
    // does not.
    wtimeout(stdscr, 0);
    int rc = wget_wch(stdscr, &ch);
    bool swallowed = false;
    if (rc == OK && (ch == '[' || ch == 'O')) {
      swallowed = true;
      bool csi = ch == '[';
      while ((rc = wget_wch(stdscr, &ch)) != ERR) {
        // A CSI sequence runs to its first byte in 0x40-0x7E: in Esc [ 9 9 ~ the digits are
        // skipped and ~ ends it. An SS3 sequence ends at the next character.
        if (rc == OK && (!csi || (ch >= 0x40 && ch <= 0x7E))) break;
      }
    } else if (rc == OK) {
      swallowed = true;  // Alt and a character
    } else if (rc == KEY_CODE_YES) {
      ungetch(static_cast<int>(ch));  // Esc, then a key curses knows
    }
    // Back to the 100 ms tick set on opening, which nextKey relies on to notice a stop.
    wtimeout(stdscr, 100);
    return swallowed;
  }

  bool nextKey(PcKey& key) override {
    for (;;) {
      if (gStopSignal) return false;
      wint_t ch;
      int rc = wget_wch(stdscr, &ch);
      if (rc == ERR) continue;  // a tick of the wait, or a signal
      if (rc == KEY_CODE_YES && ch == KEY_RESIZE) {
        if (haveLast) paint();
        continue;
      }
      if (rc == OK && ch == 27 && swallowUnknownSequence()) continue;
      if (std::optional<PcKey> decoded = decodeCursesKey(rc == KEY_CODE_YES, ch)) {
        key = *decoded;
        return true;
      }
    }
  }

  void bell() override { beep(); }

  void sleep(int milliseconds) override {
    timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // nanosleep leaves the unslept time in left, so a signal that is not a stop resumes the pause
    // instead of restarting it.
    while (!gStopSignal && ::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  bool stopRequested() override { return gStopSignal != 0; }

  void discardKeys() override { flushinp(); }
};

}  // namespace

std::unique_ptr<Terminal> openCursesTerminal(std::string& error) {
  installSignals();
  gTty = std::fopen("/dev/tty", "r+");
  if (gTty == nullptr) {
    error = "qfconvert: cannot open the terminal /dev/tty: " + std::string(std::strerror(errno));
    return nullptr;
  }
  gTtyFd = ::fileno(gTty);
  // Read before newterm, which changes the modes.
  gHaveTermios = ::tcgetattr(gTtyFd, &gSavedTermios) == 0;
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);
  gScreen = newterm(nullptr, gTty, gTty);
  if (gScreen == nullptr) {
    const char* term = std::getenv("TERM");
    error = std::string("qfconvert: cannot use the terminal type TERM=") + (term ? term : "(unset)");
    std::fclose(gTty);
    gTty = nullptr;
    gTtyFd = -1;
    return nullptr;
  }
  appendCapability("sgr0");
  appendCapability("cnorm");
  appendCapability("rmcup");
  cbreak();
  noecho();
  // Without this curses would turn the carriage return of Enter into a newline.
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  wtimeout(stdscr, 100);
  for (int i = 0; i < kKeySequenceCount; ++i)
    define_key(kKeySequences[i].sequence, kKeySequences[i].cursesKey);
  return std::make_unique<CursesTerminal>();
}

// The screen goes before the stream it writes to. Cleared pointers make a second call harmless,
// and a descriptor of -1 keeps the crash handler off the terminal.
void restoreTerminal() {
  if (gScreen != nullptr) {
    endwin();
    delscreen(gScreen);
    gScreen = nullptr;
  }
  if (gTty != nullptr) {
    std::fclose(gTty);
    gTty = nullptr;
  }
  gTtyFd = -1;
}

}  // namespace qf
