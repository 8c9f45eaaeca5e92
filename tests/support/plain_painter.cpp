/*
 * Turns a screen model into terminal bytes one changed cell at a time, and records in the frame
 * what the terminal then shows. A paint chooses the view, clears where the frame cannot be relied
 * on, then paints the differing rows and last puts the cursor in place. Within a row, each changed
 * cell is reached by a cheap move, given its pen, and followed by as long a run in the same
 * colours as pays. The helpers share one output and one frame, so bytes that move the cursor,
 * change the pen or fill a cell need the matching change in the frame. A cursor of -1 or an
 * unknown pen forces strings that assume nothing.
 */
#include "support/plain_painter.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "services/console/screen_view.h"
#include "services/console/terminfo_terminal.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>
#include <termcap.h>
#undef bell

namespace qf::test {
namespace {

// One paint: the description, the frame, the bytes and the fault.
struct Paint {
  // References to the caller's objects, so a Paint must not outlive the call that made it.
  const TerminalCapabilities& caps;
  Frame& frame;
  PaintOutput& out;
  PlainFault fault;
};

// tputs takes a bare function with no argument for its own use, so the target string is handed
// over here. It is null except while put is inside tputs.
std::string* gTputsBytes = nullptr;
int tputsByte(int byte) {
  gTputsBytes->push_back(static_cast<char>(byte));
  return byte;
}

// A string as sent: through tputs on a line that may need padding, else
// with each padding request ($<5>, $<2*/>) left out.
void put(Paint& p, const std::string& value) {
  // A capability the terminal lacks is an empty string, so callers may send one without testing
  // for it.
  if (value.empty()) return;
  if (p.out.padded) {
    gTputsBytes = &p.out.bytes;
    // The 1 is the count of lines affected, by which tputs multiplies a delay marked with '*'.
    tputs(value.c_str(), 1, tputsByte);
    gTputsBytes = nullptr;
    return;
  }
  for (std::size_t i = 0; i < value.size();) {
    // With "$<5>" at i = 0, end starts at 2 and stops on the '>' at 3, so i goes to 4 and nothing
    // is sent. "$<>" has nothing between the brackets and is sent as it stands, as is a '$'
    // without a closed request.
    if (value[i] == '$' && i + 1 < value.size() && value[i + 1] == '<') {
      std::size_t end = i + 2;
      while (end < value.size() && (std::isdigit(static_cast<unsigned char>(value[end])) || value[end] == '.' ||
                                    value[end] == '*' || value[end] == '/'))
        ++end;
      if (end < value.size() && value[end] == '>' && end > i + 2) {
        i = end + 1;
        continue;
      }
    }
    p.out.bytes.push_back(value[i++]);
  }
}

// tiparm's result lies in a buffer that its next call reuses, so it is copied into a string at
// once. A missing format or a failed expansion gives "", which shortestMove passes over.
std::string parameterised(const std::string& format, int a, int b = 0) {
  if (format.empty()) return "";
  const char* made = tiparm(format.c_str(), a, b);
  return made != nullptr ? made : "";
}

// The row, column and right moves are used within the model's area only.
std::string columnAddress(const TerminalCapabilities& caps, int column) {
  return column < kColumns ? parameterised(caps.columnAddress, column) : "";
}
std::string rowAddress(const TerminalCapabilities& caps, int row) {
  return row < kRows ? parameterised(caps.rowAddress, row) : "";
}
std::string cursorRight(const TerminalCapabilities& caps, int by) {
  return by < kColumns ? parameterised(caps.cursorRight, by) : "";
}
// Empty when the terminal has neither string; putCornerByInsert then falls back on insert mode.
std::string insertOne(const TerminalCapabilities& caps) {
  return !caps.insertCharacter.empty() ? caps.insertCharacter : parameterised(caps.insertCharacters, 1);
}

// Adds bytes only: a glyph may be several bytes long but takes one column, and the caller must
// advance the cursor and record the cell.
void addGlyph(Paint& p, std::uint8_t code) {
  p.out.bytes.append(p.caps.glyph[code], p.caps.glyphLength[code]);
}

void plainPen(Paint& p) {
  put(p, p.caps.plain);
  if (p.caps.colors != 0) put(p, p.caps.defaultColors);
  p.frame.pen = Look{};
  p.frame.penKnown = true;
}

// Bold, reverse and a set colour are not taken back singly: losing one of them resets everything
// and builds the wanted look up again. From bold 7 on 4 to plain 7 on 1, the reset is sent, then
// both colours, although 7 was already in force.
void setPen(Paint& p, const Look& want) {
  Frame& frame = p.frame;
  if (frame.penKnown && frame.pen == want) return;
  const Look pen = frame.pen;
  if (!frame.penKnown || (pen.bold && !want.bold) || (pen.reverse && !want.reverse) ||
      (want.foreground < 0 && pen.foreground >= 0) || (want.background < 0 && pen.background >= 0)) {
    if (want.foreground >= 0 && want.background >= 0) {
      // With both colours about to be set, defaultColors would be wasted. The -2 equals no wanted
      // colour of 0 or more, so both comparisons below fail and both colours are sent.
      put(p, p.caps.plain);
      frame.pen = Look{-2, -2};
      frame.penKnown = true;
    } else {
      plainPen(p);
    }
  }
  const Look now = frame.pen;
  if (want.bold && !now.bold) put(p, p.caps.bold);
  if (want.reverse && !now.reverse) put(p, p.caps.reverse);
  if (want.foreground >= 0 && want.foreground != now.foreground)
    put(p, parameterised(p.caps.foreground, want.foreground));
  if (want.background >= 0 && want.background != now.background)
    put(p, parameterised(p.caps.background, want.background));
  frame.pen = want;
}

Look looked(const TerminalCapabilities& caps, const Cell& cell) { return lookOf(caps, cell); }

// The shortest way to row, column: every way the terminal has, each
// string's length counted with its padding requests, the first of the
// shortest taken.
std::vector<std::string> shortestMove(const TerminalCapabilities& caps, const Frame& frame, int row, int column) {
  // The absolute address is the one to beat and wins ties, since the others must be strictly
  // shorter.
  std::string best = parameterised(caps.cursorAddress, row, column);
  if (row == 0 && column == 0 && !caps.cursorHome.empty() && caps.cursorHome.size() < best.size())
    best = caps.cursorHome;
  // Relative moves need a known start, so with an unknown cursor the absolute address or home is
  // the only choice.
  if (frame.cursorRow < 0 || frame.cursorColumn < 0) return {best};
  struct Way {
    std::string bytes;
    bool possible;
  };
  // Skips ways that do not apply here or that the terminal lacks; found tells an empty answer for
  // want of a way from one that was chosen.
  auto first = [](const std::vector<Way>& ways, bool& found) {
    std::string chosen;
    found = false;
    for (const Way& way : ways)
      if (way.possible && !way.bytes.empty() && (!found || way.bytes.size() < chosen.size())) {
        chosen = way.bytes;
        found = true;
      }
    return chosen;
  };
  // An axis already in place counts as found with no bytes, so the other may win alone.
  bool downFound = row == frame.cursorRow, alongFound = column == frame.cursorColumn;
  std::string down, along;
  if (!downFound)
    down = first({{caps.cursorDown, row == frame.cursorRow + 1}, {rowAddress(caps, row), true}}, downFound);
  if (!alongFound)
    along = first({{caps.carriageReturn, column == 0},
                   {caps.cursorLeft, column + 1 == frame.cursorColumn},
                   {column > frame.cursorColumn ? cursorRight(caps, column - frame.cursorColumn) : "", true},
                   {columnAddress(caps, column), true}},
                  alongFound);
  // From row 3, column 9 to row 4, column 0, a cursorDown and a carriageReturn of one byte each
  // total 2 and beat an absolute address of 6. Were either axis without a way, the absolute
  // address would stand.
  if (downFound && alongFound && down.size() + along.size() < best.size()) return {down, along};
  return {best};
}

std::size_t sizeOf(const std::vector<std::string>& move) {
  std::size_t size = 0;
  for (const std::string& s : move) size += s.size();
  return size;
}

// A terminal that cannot move with attributes on gets a plain pen first. A move can therefore undo
// the pen, which is why callers move before they set it.
void moveBy(Paint& p, int row, int column, const std::vector<std::string>& move) {
  if (!p.caps.moveWithColors && !(p.frame.pen == Look{})) plainPen(p);
  for (const std::string& s : move) put(p, s);
  p.frame.cursorRow = row;
  p.frame.cursorColumn = column;
}

void moveTo(Paint& p, int row, int column) {
  if (row == p.frame.cursorRow && column == p.frame.cursorColumn) return;
  moveBy(p, row, column, shortestMove(p.caps, p.frame, row, column));
}

// Follows the cursor after a glyph. At width 80, column 78 leads to 79; from 79 it goes to the
// next row's start only where the terminal wraps at once and a row is left. Otherwise the position
// is marked unknown, and the next move is absolute.
void advance(Paint& p, int column, int height, int width) {
  Frame& frame = p.frame;
  if (column + 1 < width) {
    frame.cursorColumn = column + 1;
  } else if (p.caps.autoMargins && !p.caps.wrapDeferred && frame.cursorRow >= 0 && frame.cursorRow + 1 < height) {
    ++frame.cursorRow;
    frame.cursorColumn = 0;
  } else {
    frame.cursorRow = frame.cursorColumn = -1;
  }
}

void setCursorVisible(Paint& p, bool visible) {
  // The record is compared with 1 and 0, so any other value in it makes the string be sent.
  if (p.frame.cursorVisible == (visible ? 1 : 0)) return;
  put(p, visible ? p.caps.cursorNormal : p.caps.cursorHidden);
  p.frame.cursorVisible = visible ? 1 : 0;
}

bool identical(const Cell& a, const Cell& b) {
  return a.code == b.code && a.foreground == b.foreground && a.background == b.background;
}

// A blank shows only its background here, so blanks in 7 on 1 and 3 on 1 count as the same, while
// two letters must agree in foreground too.
bool sameCell(const Cell& a, const Cell& b) {
  return a.background == b.background && ((a.code == b.code && a.foreground == b.foreground) ||
                                          (a.code == ' ' && b.code == ' '));
}

// The column keep, where the cursor will stand, must match in foreground even when blank;
// elsewhere a blank's foreground does not matter. A faulty cell counts as shown once the frame
// holds something known for it.
bool shows(const Paint& p, int r, const Cell* shown, const Cell* row, int column, int keep) {
  if (r == p.fault.row && column == p.fault.column && shown[column].foreground != kUnknownCell.foreground)
    return true;
  return column == keep ? identical(shown[column], row[column]) : sameCell(shown[column], row[column]);
}

// Writing the bottom right cell would scroll a terminal that wraps at once. This is the way round
// for those that cannot switch margins off and on; it needs a left neighbour to push from, hence
// no column 0.
bool cornerByInsert(const TerminalCapabilities& caps, int row, int column, int height, int width) {
  if (row != height - 1 || column != width - 1 || column == 0 || !caps.autoMargins || caps.wrapDeferred ||
      (!caps.marginsOff.empty() && !caps.marginsOn.empty()))
    return false;
  return !insertOne(caps).empty() || (!caps.insertModeOn.empty() && !caps.insertModeOff.empty());
}

// At width 80 the corner's glyph is written in column 78, the cursor goes back there, and an
// insertion pushes the glyph to 79 before column 78 gets its own. Nothing is ever written in
// column 79 directly, so nothing scrolls.
void putCornerByInsert(Paint& p, int row, int column, const Cell* cells) {
  const Cell& corner = cells[column];
  const Cell& before = cells[column - 1];
  moveTo(p, row, column - 1);
  setPen(p, looked(p.caps, corner));
  addGlyph(p, corner.code);
  p.frame.cursorColumn = column;
  moveTo(p, row, column - 1);
  const std::string insert = insertOne(p.caps);
  // An inserted blank is overwritten at once, so it may go out in the old pen. In insert mode the
  // second glyph does the pushing itself, and the mode must be off again before any other cell is
  // written.
  if (!insert.empty()) put(p, insert);
  setPen(p, looked(p.caps, before));
  if (insert.empty()) put(p, p.caps.insertModeOn);
  addGlyph(p, before.code);
  if (insert.empty()) put(p, p.caps.insertModeOff);
  p.frame.cursorColumn = column;
  p.frame.cells[row][column - 1] = before;
  p.frame.cells[row][column] = corner;
}

void putCell(Paint& p, int row, int column, const Cell* cells, int height, int width) {
  const TerminalCapabilities& caps = p.caps;
  const Cell& cell = cells[column];
  bool corner = row == height - 1 && column == width - 1 && caps.autoMargins && !caps.wrapDeferred;
  // With no margins to switch and no way to insert, the corner is left unwritten and the frame
  // keeps its old record of it.
  if (corner && (caps.marginsOff.empty() || caps.marginsOn.empty())) {
    if (cornerByInsert(caps, row, column, height, width)) putCornerByInsert(p, row, column, cells);
    return;
  }
  moveTo(p, row, column);
  setPen(p, looked(caps, cell));
  if (corner) put(p, caps.marginsOff);
  addGlyph(p, cell.code);
  if (corner) put(p, caps.marginsOn);
  p.frame.cells[row][column] = cell;
  // Where the cursor rests after the corner is not relied on, so the next move is absolute.
  if (corner) p.frame.cursorRow = p.frame.cursorColumn = -1;
  else advance(p, column, height, width);
}

// Tells whether a cell may be written in the current pen without a visible change. A blank hides
// foreground and bold, except in reverse, where the foreground fills the cell.
bool drawnAlike(const TerminalCapabilities& caps, const Cell& cell, const Look& pen) {
  const Look look = looked(caps, cell);
  if (look == pen) return true;
  if (cell.code != ' ' || look.background != pen.background || look.reverse != pen.reverse) return false;
  return !look.reverse || (look.foreground == pen.foreground && look.bold == pen.bold);
}

// To row, column over the cells between, written again in the pen, where
// they are fewer than the shortest move's bytes and all look as they
// would; else by that move.
void reach(Paint& p, int row, int column, const Cell* cells, int keep) {
  Frame& frame = p.frame;
  if (row == frame.cursorRow && column == frame.cursorColumn) return;
  const std::vector<std::string> move = shortestMove(p.caps, frame, row, column);
  const int from = frame.cursorColumn;
  // Going from column 10 to 13 means three glyphs of one byte, which beat a move of four bytes but
  // not one of three. An unknown pen rules this out, as the look of the rewritten cells could not
  // be told.
  if (row == frame.cursorRow && from >= 0 && from < column && frame.penKnown &&
      static_cast<std::size_t>(column - from) < sizeOf(move)) {
    bool alike = true;
    for (int c = from; c < column; ++c)
      if (p.caps.glyphLength[cells[c].code] != 1 ||
          !(c == keep ? looked(p.caps, cells[c]) == frame.pen : drawnAlike(p.caps, cells[c], frame.pen)))
        alike = false;
    if (alike) {
      for (int c = from; c < column; ++c) {
        addGlyph(p, cells[c].code);
        // A blank written in a pen of another foreground is recorded with 0xFE. sameCell still
        // accepts it, but identical will not match it to a model cell of another foreground, so it
        // is sent again if the cursor comes to stand there.
        frame.cells[row][c] = looked(p.caps, cells[c]) == frame.pen ? cells[c] : Cell{' ', 0xFE, cells[c].background};
      }
      frame.cursorColumn = column;
      return;
    }
  }
  moveBy(p, row, column, move);
}

// An erase runs to the terminal's real right edge. On a terminal wider than the model it would
// colour the columns beyond, so there it is allowed only in the background the last clear left.
// Without colours an erased cell counts as background 0.
bool erasesAs(const TerminalCapabilities& caps, const Frame& frame, const Cell& blank, int width) {
  if (caps.clearToLineEnd.empty()) return false;
  if (caps.colors == 0) return blank.background == 0;
  return caps.eraseWithBackground && (width == kColumns || sameCell(frame.clearedAs, blank));
}

// The first column of the blanks in the last cell's background that end
// the row; kColumns where it ends in another glyph.
int trailingBlanks(const Cell* cells) {
  // Five blanks on 4 followed by three on 1 at the end of the row give kColumns - 3: a change of
  // background stops the scan as a glyph does.
  const Cell last = cells[kColumns - 1];
  int from = kColumns;
  while (from > 0 && cells[from - 1].code == ' ' && cells[from - 1].background == last.background) --from;
  return from;
}

// The pen must be set before the erase, which fills with its background. Erasing leaves the cursor
// where it is, so only the cells are recorded, all in blank's foreground whatever their own.
void eraseToEnd(Paint& p, int row, int column, const Cell& blank) {
  moveTo(p, row, column);
  setPen(p, looked(p.caps, blank));
  put(p, p.caps.clearToLineEnd);
  for (int c = column; c < kColumns; ++c) p.frame.cells[row][c] = Cell{' ', blank.foreground, blank.background};
}

bool sameColors(const Cell& a, const Cell& b) { return a.foreground == b.foreground && a.background == b.background; }

// The cells after column in its colours written straight on, up to bound:
// those that do not show, but not the blanks that end the row where an
// erase may take them; over a gap of at most three that show, where a
// cell that does not comes next and the gap's cells are glyphs of a byte
// in those colours, none of them under the cursor. The column after the
// last written.
int writeRun(Paint& p, int r, const Cell* shown, const Cell* row, int column, int bound, int keep, bool erasable) {
  // Adds bytes alone, in the pen in force, and leaves the frame to the caller, which must record
  // the cells and the cursor up to the returned column.
  const int blanksFrom = trailingBlanks(row);
  int k = column + 1;
  for (;;) {
    if (k >= bound || !sameColors(row[k], row[column])) return k;
    if (!shows(p, r, shown, row, k, keep)) {
      // Left for paintRow, whose next round weighs an erase of these blanks.
      if (row[k].code == ' ' && erasable && k >= blanksFrom) return k;
      addGlyph(p, row[k++].code);
      continue;
    }
    constexpr int kShortGap = 3;
    // Three further identical cells make the gap longer than three, so the answer is the same as
    // the scan below would give, only sooner.
    if (k + kShortGap < bound) {
      bool held = true;
      for (int g = k + 1; g <= k + kShortGap; ++g) held = held && identical(shown[g], row[g]);
      if (held) return k;
    }
    int next = k + 1;
    while (next < bound && next - k <= kShortGap && shows(p, r, shown, row, next, keep)) ++next;
    // From k = 5, cells 5 and 6 showing and 7 not gives next = 7, and the gap of two is written
    // over. Four showing cells give next = 9 and the run stops at 5, as it does when the bound
    // comes before another changed cell.
    if (next >= bound || next - k > kShortGap) return k;
    for (int g = k; g < next; ++g)
      if (!sameColors(row[g], row[column]) || p.caps.glyphLength[row[g].code] != 1 || g == keep) return k;
    while (k < next) addGlyph(p, row[k++].code);
  }
}

void paintRow(Paint& p, int r, const Cell* row, int keep, int height, int width) {
  const TerminalCapabilities& caps = p.caps;
  Frame& frame = p.frame;
  Cell* shown = frame.cells[r];
  // Runs stop short of the terminal's last two columns, which the margin and the corner insertion
  // may need handled cell by cell.
  const int runEnd = std::min(kColumns, width - 2);
  int end = kColumns;
  while (end > 0 && identical(shown[end - 1], row[end - 1])) --end;
  const int blanksFrom = trailingBlanks(row);
  bool eraseWorth = true;
  for (int c = 0; c < end; ++c) {
    if (identical(shown[c], row[c]) || shows(p, r, shown, row, c, keep)) continue;
    if (row[c].code == ' ' && c >= blanksFrom && eraseWorth && erasesAs(caps, frame, row[c], width)) {
      // Each differing cell costs at least a byte, so an erase of 3 bytes needs 4 differing blanks
      // to be worth sending.
      int enough = static_cast<int>(caps.clearToLineEnd.size()) + 1, differing = 0;
      for (int k = c; k < end && differing < enough; ++k) differing += !sameCell(shown[k], row[k]);
      if (differing >= enough) {
        eraseToEnd(p, r, c, row[c]);
        // The erase also reached cells beyond the old end and changed their foreground on record,
        // so the rest of the row is looked at again; the one under the cursor may need sending.
        end = kColumns;
        continue;
      }
      // Further right there are only fewer blanks left to erase, so the count need not be repeated
      // on this row.
      eraseWorth = false;
    }
    int from = c;
    if (c < runEnd) {
      reach(p, r, c, row, keep);
      // Tested after reach, because a move may have reset the pen. With the pen right, the glyph
      // alone is added below; otherwise putCell sends pen and glyph, and from skips that cell.
      if (!frame.penKnown || !(frame.pen == looked(caps, row[c]))) {
        putCell(p, r, c, row, height, width);
        from = c + 1;
      }
    } else {
      // The insertion for the corner writes this column again as well, so writing it now would be
      // wasted.
      if (r + 1 == height && c + 2 == width && cornerByInsert(caps, r, c + 1, height, width) &&
          !shows(p, r, shown, row, c + 1, keep))
        continue;
      // Handled before reach, since putCornerByInsert does its own moves and an unwritable corner
      // needs none.
      if (r + 1 == height && c + 1 == width && caps.autoMargins && !caps.wrapDeferred &&
          (caps.marginsOff.empty() || caps.marginsOn.empty())) {
        if (cornerByInsert(caps, r, c, height, width)) putCornerByInsert(p, r, c, row);
        continue;
      }
      reach(p, r, c, row, keep);
      putCell(p, r, c, row, height, width);
      // After the last column the cursor is unknown or on the next row, so no run can follow.
      if (frame.cursorRow != r || frame.cursorColumn != c + 1) continue;
      from = c + 1;
    }
    if (from == c) addGlyph(p, row[c].code);
    const bool erasable = eraseWorth && erasesAs(caps, frame, row[kColumns - 1], width);
    const int k = writeRun(p, r, shown, row, c, std::min(runEnd, end), keep, erasable);
    for (int g = from; g < k; ++g) shown[g] = row[g];
    frame.cursorColumn = k;
    // The loop's own step then leads to k, the first cell the run did not write.
    c = k - 1;
  }
}

// Clearing in the commonest blank leaves the fewest blanks to paint afterwards. The index is
// foreground * 8 + background, so 57 means 7 on 1.
Cell commonBlank(const Screen& model, const ScreenView& view) {
  int counts[16 * 8] = {};
  for (int r = 0; r < view.rows; ++r)
    for (const Cell& cell : model.cells[view.firstRow - 1 + r])
      if (cell.code == ' ') ++counts[(cell.foreground & 15) * 8 + (cell.background & 7)];
  // 7 on 0 is the starting choice: it wins ties and is the answer when the view has no blank.
  int best = 7 * 8;
  for (int k = 0; k < 16 * 8; ++k)
    if (counts[k] > counts[best]) best = k;
  return Cell{' ', static_cast<std::uint8_t>(best / 8), static_cast<std::uint8_t>(best % 8)};
}

// Blanks the terminal: with clear, else with el on each row; in the
// blank's background where the terminal erases in it, else every
// attribute off. A cleared cell is known to be that blank, or a blank on
// black on a terminal without colours; else it is not known.
void clearTerminal(Paint& p, const Cell* blank, int height) {
  const TerminalCapabilities& caps = p.caps;
  const bool inBackground = blank != nullptr && caps.colors != 0 && caps.eraseWithBackground;
  if (inBackground) {
    // A clear must not rest on an old record of the pen, so the whole look is sent again.
    p.frame.penKnown = false;
    setPen(p, looked(caps, *blank));
  } else {
    plainPen(p);
  }
  bool clears = true;
  if (!caps.clearScreen.empty()) {
    put(p, caps.clearScreen);
    // clearScreen also takes the cursor home, which saves the next move from being absolute.
    p.frame.cursorRow = 0;
    p.frame.cursorColumn = 0;
  } else if (caps.clearToLineEnd.empty()) {
    clears = false;
  } else {
    for (int r = 0; r < height; ++r) {
      moveTo(p, r, 0);
      put(p, caps.clearToLineEnd);
    }
  }
  // Unknown cells keep later comparisons from taking an uncertain background for the wanted one.
  Cell cleared = kUnknownCell;
  if (clears && inBackground) cleared = Cell{' ', blank->foreground, blank->background};
  if (clears && caps.colors == 0) cleared = Cell{' ', 7, 0};
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) p.frame.cells[r][c] = cleared;
  p.frame.clearedAs = cleared;
  // Set even if the terminal could not be blanked, or each paint would try again.
  p.frame.cleared = true;
  p.frame.noticeShown = false;
}

void paintNotice(Paint& p, int height, int width) {
  setCursorVisible(p, false);
  std::vector<std::string> notice = enlargeNotice(height, width);
  bool cornerScrolls = p.caps.autoMargins && !p.caps.wrapDeferred;
  for (int row = 0; row < height && row < static_cast<int>(notice.size()); ++row) {
    const std::string& text = notice[static_cast<std::size_t>(row)];
    for (int column = 0; column < width && column < static_cast<int>(text.size()); ++column) {
      // The glyph in the bottom right corner would scroll the notice, so it is dropped on
      // terminals that wrap at once.
      if (cornerScrolls && row == height - 1 && column == width - 1) continue;
      moveTo(p, row, column);
      setPen(p, Look{});
      p.out.bytes.push_back(text[static_cast<std::size_t>(column)]);
      advance(p, column, height, width);
    }
  }
  // The notice is not recorded in the cells; this flag makes plainPaintScreen clear before it
  // paints cells again.
  p.frame.noticeShown = true;
}

bool showsText(const Frame& frame, int row) {
  // A terminal taller than the frame has rows with no record, and those count as empty.
  if (row < 0 || row >= kRows) return false;
  for (const Cell& cell : frame.cells[row]) {
    bool unknown = cell.foreground == kUnknownCell.foreground && cell.background == kUnknownCell.background;
    if (!unknown && cell.code != ' ' && cell.code != 0x00 && cell.code != 0xFF) return true;
  }
  return false;
}

}  // namespace

bool describeTerminal(const char* type, TerminalCapabilities& caps) {
  // Each type's description is read once and kept for the life of the
  // process (never destroyed, so still held when the leak check looks at
  // the end): set up again, the one before would be let go unfreed.
  static auto* const described = new std::map<std::string, TERMINAL*>;
  if (auto kept = described->find(type); kept != described->end()) {
    set_curterm(kept->second);
  } else {
    // With /dev/null as its descriptor, setupterm does not depend on the terminal the process was
    // started from.
    int fd = open("/dev/null", O_WRONLY);
    int found = 0;
    // Given a place for its error code, setupterm returns on an unknown type instead of ending the
    // process.
    bool ok = setupterm(type, fd, &found) == OK;
    close(fd);
    if (!ok) return false;
    (*described)[type] = cur_term;
  }
  // tputs works out the number of padding bytes from this speed, so it is set after setupterm,
  // which may change it.
  ospeed = B9600;
  loadCapabilities(caps);
  setUtf8Glyphs(caps);
  prepareCapabilities(caps);
  return true;
}

int plainWriteRun(const TerminalCapabilities& caps, const Cell* shown, const Cell* row, int column, int bound, int keep,
                  bool erasable, std::string& bytes) {
  Frame unused;
  PaintOutput out;
  // Row -1 and the default fault at column -1 meet no real cell, and the frame is never touched by
  // writeRun.
  Paint p{caps, unused, out, {}};
  const int k = writeRun(p, -1, shown, row, column, bound, keep, erasable);
  bytes += out.bytes;
  return k;
}

void plainPaintScreen(const TerminalCapabilities& caps, Frame& frame, const Screen& model, int height, int width,
                      bool full, PaintOutput& out, PlainFault fault) {
  Paint p{caps, frame, out, fault};
  ScreenView view = chooseView(model, height, width);
  // A change between notice and cells in either direction clears first, since neither records the
  // other's glyphs.
  if (full || !frame.cleared || frame.noticeShown != !view.fits) {
    Cell blank = commonBlank(model, view);
    clearTerminal(p, view.fits ? &blank : nullptr, height);
  }
  if (!view.fits) {
    // clearTerminal resets the flag, so the notice is painted once after each clear and not again.
    if (!frame.noticeShown) paintNotice(p, height, width);
    return;
  }
  // Model positions count from 1: cursor row 5 in a view from row 3 is terminal row 2. A hidden
  // cursor gives -1, which matches no row.
  int cursorRowShown = view.cursorShown ? model.cursorRow - view.firstRow : -1;
  int cursorColumnShown = model.cursorColumn - 1;
  for (int r = 0; r < view.rows; ++r) {
    const Cell* row = model.cells[view.firstRow - 1 + r];
    bool differs = false;
    for (int c = 0; c < kColumns; ++c) differs = differs || !identical(frame.cells[r][c], row[c]);
    if (differs) paintRow(p, r, row, r == cursorRowShown ? cursorColumnShown : -1, height, width);
  }
  // Painting leaves the cursor wherever the last run ended, so it is placed after all rows and
  // only then made visible.
  if (view.cursorShown)
    reach(p, cursorRowShown, cursorColumnShown, model.cells[model.cursorRow - 1], cursorColumnShown);
  setCursorVisible(p, view.cursorShown);
}

void plainPaintEnter(const TerminalCapabilities& caps, Frame& frame, PaintOutput& out) {
  Paint p{caps, frame, out, {}};
  put(p, caps.enterScreen);
  // What the terminal shows after the switch is not known, so nothing recorded before may be used.
  frame.forget();
}

void plainPaintLeave(const TerminalCapabilities& caps, Frame& frame, int height, bool echoBreak, PaintOutput& out) {
  Paint p{caps, frame, out, {}};
  plainPen(p);
  moveTo(p, height - 1, 0);
  // Without a separate screen, text on the last row stays and a new line is begun below it;
  // otherwise that row is erased, in the plain pen set above.
  if (echoBreak && caps.enterScreen.empty() && showsText(frame, height - 1)) out.bytes += "\r\n";
  else put(p, caps.clearToLineEnd);
  put(p, caps.cursorNormal);
  put(p, caps.leaveScreen);
  out.bytes += '\r';
  // Written after leaveScreen so that it lands on the screen the user returns to.
  if (echoBreak && !caps.enterScreen.empty()) out.bytes += "^C\r\n";
  frame.forget();
}

}  // namespace qf::test
