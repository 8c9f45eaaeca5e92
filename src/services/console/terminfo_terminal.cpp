#include "services/console/terminfo_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <deque>

#include "services/console/key_decoder.h"
#include "services/console/screen_view.h"
#include "services/console/terminal_device.h"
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
char gLeaveSequence[256] = "";

bool validString(const char* value) { return value != nullptr && value != reinterpret_cast<char*>(-1); }

const char* capability(const char* name) {
  char* value = tigetstr(name);
  return validString(value) ? value : nullptr;
}

// Where a padding request ($<5>, $<2*/>) starts at p, the character after
// it; else p.
const char* pastPadding(const char* p) {
  if (p[0] != '$' || p[1] != '<') return p;
  const char* end = p + 2;
  while (std::isdigit(static_cast<unsigned char>(*end)) || *end == '.' || *end == '*' || *end == '/') ++end;
  return *end == '>' && end > p + 2 ? end + 1 : p;
}

// The crash handler writes the leave sequence as it stands, so it is kept
// without padding requests, which only tputs understands.
void appendCapability(const char* name) {
  const char* value = capability(name);
  if (value == nullptr) return;
  std::size_t used = std::strlen(gLeaveSequence);
  for (const char* p = value; *p != '\0';) {
    if (const char* next = pastPadding(p); next != p) {
      p = next;
      continue;
    }
    if (used + 1 >= sizeof gLeaveSequence) return;
    gLeaveSequence[used++] = *p++;
    gLeaveSequence[used] = '\0';
  }
}

long long nowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// What goes to the terminal is gathered here and sent in one write when an
// update is complete; only an update larger than the buffer (a full
// repaint in many colours), or a terminal that takes it in parts, takes
// more than one.
struct Output {
  char bytes[4096];
  std::size_t used = 0;
};
Output gOut;

// How long output still waits for a terminal that takes nothing once a
// stop is noted; past it the terminal is stalled (a remote session that
// stopped reading, a line held by flow control), and output is only
// offered to it from then on: what it cannot take at once is dropped.
constexpr long long kStopOutputGraceMs = 250;
long long gStopSeenAt = -1;
bool gStalled = false;

// A signal's byte was taken from the wake-up pipe while output waited: the
// next look must not sleep on it.
bool gWakeTaken = false;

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
  pollfd fds[2] = {{gTtyFd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
  if (::poll(fds, wakeFd >= 0 ? 2 : 1, timeout) > 0 && (fds[1].revents & POLLIN)) {
    drainSignalWake();
    gWakeTaken = true;
  }
  return true;
}

// The terminal is held without blocking: a write takes what the terminal
// has room for, and the rest waits for room with the signals, so that a
// stop ends the wait.
void flushOutput() {
  std::size_t sent = 0;
  while (gTtyFd >= 0 && sent < gOut.used) {
    ssize_t n = ::write(gTtyFd, gOut.bytes + sent, gOut.used - sent);
    if (n > 0) sent += static_cast<std::size_t>(n);
    else if (n < 0 && (errno == EAGAIN || errno == EINTR) && waitForRoom()) continue;
    else break;  // stalled, or the terminal has gone: reading it tells the program
  }
  gOut.used = 0;
}

void putByte(char byte) {
  if (gOut.used == sizeof gOut.bytes) flushOutput();
  gOut.bytes[gOut.used++] = byte;
}

int putCapabilityByte(int byte) {
  putByte(static_cast<char>(byte));
  return byte;
}

// Whether the terminal is on a line that may need the padding its
// description asks for; a pseudo-terminal or a virtual console never does.
bool gPadded = true;

// A capability string: padded as the description asks ($<5>: five
// milliseconds of NULs) on a real line, without its padding elsewhere.
void put(const char* value) {
  if (value == nullptr) return;
  if (gPadded) {
    tputs(value, 1, putCapabilityByte);
    return;
  }
  for (const char* p = value; *p != '\0';) {
    if (const char* next = pastPadding(p); next != p) {
      p = next;
      continue;
    }
    putByte(*p++);
  }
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
    const char* value = capability(k.capability);
    if (value != nullptr && value[0] == '\033' && value[1] != '\0')
      decoder.sequences.push_back(KeySequence{value, PcKey{0, k.scan}});
  }
}

// The strings of the terminal's description that drawing uses, nullptr
// where it has none, and what it says of its margins and colours.
struct Capabilities {
  const char* cursorAddress;
  const char* columnAddress;  // on the cursor's row (hpa)
  const char* rowAddress;     // in the cursor's column (vpa)
  const char* cursorRight;    // by a number of columns (cuf)
  const char* clearScreen;
  const char* clearToLineEnd;
  const char* plain;  // every attribute off
  const char* bold;
  const char* reverse;
  const char* foreground;  // ANSI colour order (setaf), or the PC's own (setf)
  const char* background;
  const char* defaultColors;
  const char* cursorHidden;
  const char* cursorNormal;
  const char* enterScreen;  // the alternate screen, where there is one
  const char* leaveScreen;
  const char* marginsOff;  // automatic margins, around the bottom right cell
  const char* marginsOn;
  const char* bell;
  bool ansiColors;
  bool autoMargins;
  bool wrapDeferred;    // writing the last column does not wrap yet (xenl)
  bool moveWithColors;  // the cursor may move with attributes set (msgr)
  int colors;           // 0: none to be had
};

Capabilities loadCapabilities() {
  struct Named {
    const char* Capabilities::*field;
    const char* name;
  } strings[] = {{&Capabilities::cursorAddress, "cup"}, {&Capabilities::columnAddress, "hpa"},
                 {&Capabilities::rowAddress, "vpa"},     {&Capabilities::cursorRight, "cuf"},
                 {&Capabilities::clearScreen, "clear"},
                 {&Capabilities::clearToLineEnd, "el"}, {&Capabilities::plain, "sgr0"},
                 {&Capabilities::bold, "bold"},         {&Capabilities::reverse, "rev"},
                 {&Capabilities::foreground, "setaf"},  {&Capabilities::background, "setab"},
                 {&Capabilities::defaultColors, "op"},  {&Capabilities::cursorHidden, "civis"},
                 {&Capabilities::cursorNormal, "cnorm"}, {&Capabilities::enterScreen, "smcup"},
                 {&Capabilities::leaveScreen, "rmcup"}, {&Capabilities::marginsOff, "rmam"},
                 {&Capabilities::marginsOn, "smam"},    {&Capabilities::bell, "bel"}};
  Capabilities caps{};
  for (const Named& s : strings) caps.*s.field = capability(s.name);
  if (caps.bell == nullptr) caps.bell = capability("flash");
  caps.ansiColors = caps.foreground != nullptr && caps.background != nullptr;
  if (!caps.ansiColors) {
    caps.foreground = capability("setf");
    caps.background = capability("setb");
  }
  caps.autoMargins = tigetflag("am") > 0;
  caps.wrapDeferred = tigetflag("xenl") > 0;
  caps.moveWithColors = tigetflag("msgr") > 0;
  int colors = tigetnum("colors");
  bool settable = caps.foreground != nullptr && caps.background != nullptr;
  caps.colors = settable && colors >= 8 && tigetnum("pairs") > 0 ? colors : 0;
  return caps;
}

// The PC's colours 0-7 (blue 1, red 4) in ANSI order (red 1, blue 4).
constexpr int kDosToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How a cell is drawn: colours (-1: the terminal's own) and attributes.
struct Look {
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool reverse = false;
};

bool operator==(const Look& a, const Look& b) {
  return a.foreground == b.foreground && a.background == b.background && a.bold == b.bold &&
         a.reverse == b.reverse;
}

// Cells that look the same: a blank looks as its background does, in any
// foreground colour.
bool sameCell(const Cell& a, const Cell& b) {
  if (a.background != b.background) return false;
  return (a.code == b.code && a.foreground == b.foreground) || (a.code == ' ' && b.code == ' ');
}

// What no cell of the model is: a terminal cell whose content is not known
// (after a clear it is blank in the terminal's own colours).
constexpr Cell kUnknownCell{0, 0xFF, 0xFF};

struct TerminfoTerminal;
TerminfoTerminal* gTerminal = nullptr;  // the one that holds the terminal

// The most key bytes typed ahead that the program holds, and what it may
// read past that to end a key begun (the longest escape sequence a key
// sends, with room to spare).
constexpr std::size_t kHeldKeyBytes = 4096;
constexpr std::size_t kLongestKey = 32;

struct TerminfoTerminal : Terminal {
  Capabilities caps = loadCapabilities();
  char glyphBytes[256][MB_LEN_MAX] = {};  // each code's glyph in the locale's encoding
  std::uint8_t glyphLength[256] = {};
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

  // What the terminal shows, as last sent: the model's cells on its top
  // rows (row 0 is the terminal's first), the attributes in force, where
  // the cursor is (-1: not known) and whether it is shown (-1: not known).
  Cell shown[kRows][kColumns];
  bool cleared = false;  // since the terminal was taken
  bool painted = false;  // the terminal shows the model last (the update was made)
  bool noticeShown = false;
  Look pen;
  bool penKnown = false;
  int cursorRow = -1, cursorColumn = -1;
  int cursorVisible = -1;

  TerminfoTerminal() {
    std::array<char32_t, 256> glyphs = displayGlyphs(nl_langinfo(CODESET));
    for (int code = 0; code < 256; ++code) {
      std::mbstate_t state{};
      std::size_t n = std::wcrtomb(glyphBytes[code], static_cast<wchar_t>(glyphs[code]), &state);
      if (n == static_cast<std::size_t>(-1) || n == 0) {
        glyphBytes[code][0] = '?';
        n = 1;
      }
      glyphLength[code] = static_cast<std::uint8_t>(n);
    }
    if (const char* delay = std::getenv("ESCDELAY")) decoder.escDelayMs = std::max(0, std::atoi(delay));
    addDescribedKeys(decoder);
    readSize();
    gTerminal = this;
    enter();
  }
  // The terminal is given back when the object goes, however the program
  // ends; restoring twice is harmless.
  ~TerminfoTerminal() override { restoreTerminal(); }

  // The terminal's size: its own, else its description's.
  void readSize() {
    winsize size{};
    if (gTtyFd >= 0 && ::ioctl(gTtyFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      height = size.ws_row;
      width = size.ws_col;
    } else if (height == 0) {
      height = tigetnum("lines") > 0 ? tigetnum("lines") : kMinimumRows;
      width = tigetnum("cols") > 0 ? tigetnum("cols") : kColumns;
    }
  }

  bool fits() const { return width >= kColumns && height >= kMinimumRows; }

  // Nothing is known of what the terminal shows.
  void forget() {
    for (auto& row : shown)
      for (Cell& cell : row) cell = kUnknownCell;
    cleared = false;
    painted = false;
    noticeShown = false;
    penKnown = false;
    cursorRow = cursorColumn = -1;
    cursorVisible = -1;
  }

  Look lookOf(const Cell& cell) const {
    Look look;
    bool bright = (cell.foreground & 8) != 0;
    if (caps.colors == 0) {
      look.bold = bright;
      look.reverse = cell.background != 0;
      return look;
    }
    int fg = cell.foreground & 7, bg = cell.background & 7;
    look.foreground = caps.ansiColors ? kDosToAnsi[fg] : fg;
    look.background = caps.ansiColors ? kDosToAnsi[bg] : bg;
    if (bright && caps.ansiColors && caps.colors >= 16) look.foreground += 8;
    else look.bold = bright;
    return look;
  }

  void plainPen() {
    put(caps.plain);
    if (caps.colors != 0) put(caps.defaultColors);
    pen = Look{};
    penKnown = true;
  }

  void setPen(const Look& want) {
    if (penKnown && pen == want) return;
    if (!penKnown || (pen.bold && !want.bold) || (pen.reverse && !want.reverse) ||
        (want.foreground < 0 && pen.foreground >= 0) || (want.background < 0 && pen.background >= 0))
      plainPen();
    if (want.bold && !pen.bold) put(caps.bold);
    if (want.reverse && !pen.reverse) put(caps.reverse);
    if (want.foreground >= 0 && want.foreground != pen.foreground) put(tiparm(caps.foreground, want.foreground));
    if (want.background >= 0 && want.background != pen.background) put(tiparm(caps.background, want.background));
    pen = want;
  }

  // Moves the cursor by the shortest of the moves the terminal has.
  void moveTo(int row, int column) {
    if (row == cursorRow && column == cursorColumn) return;
    if (!caps.moveWithColors && !(pen == Look{})) plainPen();
    char move[64];
    auto consider = [&](bool possible, const char* format, int a, int b = 0) {
      if (!possible || format == nullptr) return;
      const char* candidate = tiparm(format, a, b);
      if (candidate != nullptr && std::strlen(candidate) < std::strlen(move)) std::strcpy(move, candidate);
    };
    std::snprintf(move, sizeof move, "%s", tiparm(caps.cursorAddress, row, column));
    bool sameRow = row == cursorRow && cursorColumn >= 0;
    consider(sameRow, caps.columnAddress, column);
    consider(sameRow && column > cursorColumn, caps.cursorRight, column - cursorColumn);
    consider(column == cursorColumn && cursorRow >= 0, caps.rowAddress, row);
    put(move);
    cursorRow = row;
    cursorColumn = column;
  }

  // One cell's bytes at row, column, drawn as look says. The terminal's
  // bottom right cell is written so that it cannot scroll the screen: with
  // the margins off, or where writing the last column waits to wrap; else
  // it is left out.
  void putCell(int row, int column, const Look& look, const char* bytes, std::size_t length) {
    bool corner = row == height - 1 && column == width - 1 && caps.autoMargins;
    if (corner && !caps.wrapDeferred && (caps.marginsOff == nullptr || caps.marginsOn == nullptr)) return;
    moveTo(row, column);
    setPen(look);
    if (corner && !caps.wrapDeferred) put(caps.marginsOff);
    for (std::size_t i = 0; i < length; ++i) putByte(bytes[i]);
    if (corner && !caps.wrapDeferred) put(caps.marginsOn);
    // After the last column the cursor waits to wrap, or has wrapped.
    cursorColumn = column + 1 < width ? column + 1 : -1;
    if (cursorColumn < 0) cursorRow = -1;
  }

  // A few unchanged cells of the row, drawn as the next one is, are
  // written again rather than moved over: fewer bytes than the move.
  void bridgeTo(int row, int column, const Cell* cells, const Look& look) {
    constexpr int kLongestBridge = 6;
    if (row != cursorRow || cursorColumn < 0 || cursorColumn >= column || column - cursorColumn > kLongestBridge ||
        !penKnown || !(pen == look))
      return;
    for (int c = cursorColumn; c < column; ++c)
      if (glyphLength[cells[c].code] != 1 || !(lookOf(cells[c]) == look)) return;
    for (int c = cursorColumn; c < column; ++c) putByte(glyphBytes[cells[c].code][0]);
    cursorColumn = column;
  }

  void setCursorVisible(bool visible) {
    if (cursorVisible == (visible ? 1 : 0)) return;
    put(visible ? caps.cursorNormal : caps.cursorHidden);
    cursorVisible = visible ? 1 : 0;
  }

  // Blanks the whole terminal in its own colours.
  void clearTerminal() {
    plainPen();
    if (caps.clearScreen != nullptr) {
      put(caps.clearScreen);
      cursorRow = cursorColumn = 0;
    } else if (caps.clearToLineEnd != nullptr) {
      for (int row = 0; row < height; ++row) {
        moveTo(row, 0);
        put(caps.clearToLineEnd);
      }
    }
    for (auto& row : shown)
      for (Cell& cell : row) cell = kUnknownCell;
    cleared = true;
    noticeShown = false;
  }

  void paintNotice() {
    setCursorVisible(false);
    std::vector<std::string> notice = enlargeNotice(height, width);
    for (int row = 0; row < height && row < static_cast<int>(notice.size()); ++row) {
      const std::string& text = notice[static_cast<std::size_t>(row)];
      for (int column = 0; column < width && column < static_cast<int>(text.size()); ++column)
        putCell(row, column, Look{}, &text[static_cast<std::size_t>(column)], 1);
    }
    noticeShown = true;
  }

  // Sends what changed in the model since the last update, in one write; a
  // full paint clears the terminal first and sends every cell, so nothing
  // of what it showed before is left over.
  void paint(bool full) {
    ScreenView view = chooseView(last, height, width);
    if (full || !cleared || noticeShown != !view.fits) clearTerminal();
    if (!view.fits) {
      if (!noticeShown) paintNotice();
      flushOutput();
      painted = true;
      return;
    }
    // The cell under the cursor is drawn in its own foreground, blank or
    // not: the cursor takes that colour.
    int cursorRowShown = view.cursorShown ? last.cursorRow - view.firstRow : -1;
    int cursorColumnShown = last.cursorColumn - 1;
    for (int r = 0; r < view.rows; ++r) {
      const Cell* row = &last.at(1, view.firstRow + r);
      for (int c = 0; c < kColumns; ++c) {
        const Cell& was = shown[r][c];
        bool underCursor = r == cursorRowShown && c == cursorColumnShown;
        if (underCursor ? was.code == row[c].code && was.foreground == row[c].foreground &&
                              was.background == row[c].background
                        : sameCell(was, row[c]))
          continue;
        Look look = lookOf(row[c]);
        bridgeTo(r, c, row, look);
        putCell(r, c, look, glyphBytes[row[c].code], glyphLength[row[c].code]);
        shown[r][c] = row[c];
      }
    }
    if (view.cursorShown) moveTo(last.cursorRow - view.firstRow, last.cursorColumn - 1);
    setCursorVisible(view.cursorShown);
    flushOutput();
    painted = true;
  }

  void resized() {
    readSize();
    paint(true);
  }

  // Takes the terminal: the program's modes and its screen.
  void enter() {
    if (gHaveTermios) ::tcsetattr(gTtyFd, TCSADRAIN, &gProgramTermios);
    put(caps.enterScreen);
    forget();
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
    if (!arrived.empty() && !fits()) flushOutput();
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
    if (gWakeTaken) timeout = 0;  // a signal already woke an output wait
    gWakeTaken = false;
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
  }

  bool stopped() const { return stopSignalled() || hungUp; }

  // A model the terminal already shows sends nothing, and costs no look
  // at every cell: a key that acts on nothing is cheap.
  void show(const Screen& screen) override {
    if (painted && gOut.used == 0 && screen.cursorColumn == last.cursorColumn &&
        screen.cursorRow == last.cursorRow && std::memcmp(screen.cells, last.cells, sizeof last.cells) == 0)
      return;
    last = screen;
    paint(false);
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
  void bell() override { put(caps.bell); }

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
    heldBytes = 0;
    if (gTtyFd >= 0) ::tcflush(gTtyFd, TCIFLUSH);
  }

  // Hands the terminal back as it was found: the attributes and colours
  // off, the bottom row blank in the terminal's own colours for the shell
  // and the cursor at its start, the cursor shown, the main screen, the
  // modes. After a stop nothing waits on the terminal: the modes are set at
  // once, and a stalled terminal first loses the output it did not take,
  // then is offered the leave sequence, which is dropped if it cannot take
  // even that.
  void leave() {
    if (!gHeld) return;
    if (gStalled) ::tcflush(gTtyFd, TCOFLUSH);
    plainPen();
    moveTo(height - 1, 0);
    if (caps.colors != 0) put(caps.clearToLineEnd);
    put(caps.cursorNormal);
    put(caps.leaveScreen);
    putByte('\r');
    flushOutput();
    if (gHaveTermios) {
      bool stop = stopSignalled() || gStalled;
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
  prepareCrashRestore(-1, nullptr, nullptr);
}

// After a stop on a stalled terminal, what main still writes on standard
// output and error must not wait on it either: where they are that
// terminal (the program's controlling terminal), they are pointed at the
// program's own descriptor of it, which does not block, so that a line the
// terminal cannot take at once is dropped. The shell's own descriptors of
// the terminal are not changed.
void unblockStandardStreams() {
  pid_t session = ::getsid(0);
  for (int fd : {STDOUT_FILENO, STDERR_FILENO})
    if (gTtyFd >= 0 && ::isatty(fd) && ::tcgetsid(fd) == session) ::dup2(gTtyFd, fd);
}

constexpr const char* kOutOfDescriptors = "qfconvert: cannot open the terminal: too many open files";

// The modes the program runs the terminal in: keys as they are typed, not
// echoed, Enter as a carriage return, line ends not translated, Ctrl-C a
// signal that does not flush what was typed, and flow control off on a
// local terminal, where Ctrl-S could only freeze the screen.
termios programModes(const termios& found, bool local) {
  termios modes = found;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  modes.c_lflag |= ISIG | NOFLSH;
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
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
  prepareCrashRestore(gTtyFd, gHaveTermios ? &gSavedTermios : nullptr, nullptr);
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
  appendCapability("sgr0");
  appendCapability("cnorm");
  appendCapability("rmcup");
  bool local = isLocalTerminal(controllingTerminal());
  gPadded = !local;
  if (gHaveTermios) gProgramTermios = programModes(gSavedTermios, local);
  prepareCrashRestore(gTtyFd, gHaveTermios ? &gSavedTermios : nullptr, gLeaveSequence);
  return std::make_unique<TerminfoTerminal>();
}

void restoreTerminal() {
  if (gTerminal != nullptr) gTerminal->leave();
  gTerminal = nullptr;
  if (gStalled) unblockStandardStreams();
  unloadTerminfo();
  closeTty();
}

}  // namespace qf
