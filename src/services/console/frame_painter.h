// The painter: the step from what a terminal shows to what the screen
// model says it should, as bytes. It knows nothing of keys, signals or the
// terminal's descriptor: given the terminal's capabilities, the frame last
// sent, the model and the terminal's size, it appends the bytes to send and
// brings the frame up to date. The same inputs always give the same bytes.
//
// Only what differs from the frame is sent, with the shortest cursor move
// the terminal has, and colours kept from one cell to the next. A full
// paint clears the terminal first and then sends only what differs from a
// cleared screen: where the terminal erases in the current background
// (bce), that background (the one most of the model's blanks have) is set
// before the clear, so those blanks need nothing more; on a terminal
// without colours a cleared cell is already a blank on black. Elsewhere
// every cell is sent. A run of blanks to the end of a row is erased with el
// where that paints the same and costs less.
//
// The terminal's bottom right cell is written so that it cannot scroll the
// screen: directly where writing the last column waits to wrap (xenl), with
// the automatic margins off where they can be turned off, else by the
// insert-character method (the cell written one column early and pushed
// into place by an inserted one); a terminal with none of these has it
// left out.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "services/console/terminal.h"

namespace qf {

// How a cell is drawn: colours in the terminal's order (-1: the
// terminal's own) and attributes.
struct Look {
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool reverse = false;
};

// A string the painter sends as prepared from the description: as the
// description has it, for tputs on a line that may need padding, and
// bare, its padding requests left out, for any other line.
struct SentString {
  std::string described;
  std::string bare;
};

// What the painter needs of a terminal: its description's strings as
// terminfo holds them (parameterised, with padding requests; "" where the
// description has none), its flags, and how each code page 437 glyph is
// encoded for it. prepareCapabilities makes the strings ready.
struct TerminalCapabilities {
  // Strings with parameters.
  std::string cursorAddress;  // cup: row, column
  std::string columnAddress;  // hpa: on the cursor's row
  std::string rowAddress;     // vpa: in the cursor's column
  std::string cursorRight;    // cuf: a number of columns
  std::string insertCharacters;  // ich: a number of blanks
  std::string foreground;     // setaf (ANSI colour order) or setf (the PC's own)
  std::string background;     // setab or setb
  // Plain strings.
  std::string cursorHome;     // home
  std::string carriageReturn; // cr
  std::string cursorLeft;     // cub1
  std::string cursorDown;     // cud1: keeps the column
  std::string clearScreen;    // clear
  std::string clearToLineEnd; // el
  std::string plain;          // sgr0: every attribute off
  std::string bold;
  std::string reverse;
  std::string defaultColors;  // op
  std::string cursorHidden;   // civis
  std::string cursorNormal;   // cnorm
  std::string enterScreen;    // smcup: the alternate screen, where there is one
  std::string leaveScreen;    // rmcup
  std::string marginsOff;     // rmam
  std::string marginsOn;      // smam
  std::string insertCharacter;  // ich1
  std::string insertModeOn;   // smir
  std::string insertModeOff;  // rmir
  std::string bell;           // bel, else flash
  bool ansiColors = true;     // setaf and setab, not setf and setb
  bool autoMargins = false;   // am
  bool wrapDeferred = false;  // xenl: writing the last column does not wrap yet
  bool moveWithColors = true; // msgr: the cursor may move with attributes set
  bool eraseWithBackground = false;  // bce
  int colors = 0;             // 0: none to be had (not settable, or fewer than 8)
  // Where the line may need the padding the description asks for ($<5>:
  // milliseconds of NULs, as tputs sends them); elsewhere it is left out.
  bool padded = false;

  // Each code's glyph, encoded for the terminal.
  char glyph[256][MB_LEN_MAX] = {};
  std::uint8_t glyphLength[256] = {};

  // Made by prepareCapabilities: the strings the painter sends, each
  // computed once from its parameterised form and its padding taken out
  // once.
  struct Ready {
    SentString foreground[16];
    SentString background[8];
    SentString insertOne;  // ich1, else ich with 1
    SentString cursorHome, carriageReturn, cursorLeft, cursorDown;
    SentString clearScreen, clearToLineEnd, plain, bold, reverse, defaultColors, cursorHidden, cursorNormal,
        enterScreen, leaveScreen, marginsOff, marginsOn, insertModeOn, insertModeOff, bell;
    Look looks[16][8];      // each pair of the model's colours
  } ready;
};

// Computes the strings of ready from the description's; call once its
// strings are set.
void prepareCapabilities(TerminalCapabilities& caps);

// Each code's glyph as UTF-8 (the code page's own, see cp437.h).
void setUtf8Glyphs(TerminalCapabilities& caps);

bool operator==(const Look& a, const Look& b);

// A model cell's look on the terminal. With 16 colours or more a bright
// foreground is a colour of its own, with 8 it is bold; without colours a
// bright foreground is bold and any background but black is reverse.
Look lookOf(const TerminalCapabilities& caps, const Cell& cell);

// What no cell of the model is: a terminal cell whose content is not known.
constexpr Cell kUnknownCell{0, 0xFF, 0xFF};

// What the terminal shows, as far as the bytes sent say: the model's cells
// on its top rows (row 0 is the terminal's first), the attributes in
// force, the cursor (-1: not known) and whether it is shown (-1: not
// known).
struct Frame {
  Cell cells[kRows][kColumns];
  Cell clearedAs = kUnknownCell;  // what a cell the last clear left counts as
  bool cleared = false;      // since the terminal was taken
  bool noticeShown = false;  // the notice to enlarge the terminal
  Look pen;
  bool penKnown = false;
  int cursorRow = -1, cursorColumn = -1;
  int cursorVisible = -1;

  Frame() { forget(); }
  // Nothing is known of what the terminal shows: just taken, or given back.
  void forget();
};

// What the painter keeps from one paint to the next, beside the frame,
// for the description it paints with (made anew when that changes): the
// strings of the moves to the model's area (kRows x kColumns), each made
// from its parameterised form the first time it is used.
struct PainterMoves {
  SentString cursorAddress[kRows][kColumns];
  SentString columnAddress[kColumns];
  SentString rowAddress[kRows];
  SentString cursorRight[kColumns];
};

// The bytes being made for the terminal, and whether capability strings
// in them are sent with their padding (see TerminalCapabilities::padded).
struct PaintOutput {
  std::string bytes;
  bool padded = false;
};

// Makes the terminal, of height x width, show the model (or the notice to
// enlarge it, where it is too small: see screen_view.h). full: the
// terminal's content is not to be trusted (a resize, the return from a
// stop): it is cleared first. moves: those kept for caps.
void paintScreen(const TerminalCapabilities& caps, Frame& frame, PainterMoves& moves, const Screen& model, int height,
                 int width, bool full, PaintOutput& out);

// Takes the terminal's screen: the alternate one where there is one.
void paintEnter(const TerminalCapabilities& caps, Frame& frame, PaintOutput& out);

// Gives the screen back for the shell: the attributes and colours off, the
// bottom row cleared in the terminal's own colours with the cursor at its
// start, the cursor shown, the main screen. echoBreak: after a stop. The
// model's "^C" left with an alternate screen; it is written again, with a
// line end, on the main screen. Without one it stays where it is: a bottom
// row that shows anything is kept, and the shell's line is a new one below.
void paintLeave(const TerminalCapabilities& caps, Frame& frame, PainterMoves& moves, int height, bool echoBreak,
                PaintOutput& out);

// The leave as a crash handler sends it, with nothing known of the
// terminal's state and no padding: for a terminal of height rows.
std::string crashLeaveSequence(const TerminalCapabilities& caps, int height);

// The bell, as the terminal rings it.
void paintBell(const TerminalCapabilities& caps, PaintOutput& out);

}  // namespace qf
