#include "services/console/frame_painter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "services/console/frame_painter_rows.h"
#include "services/console/screen_view.h"
#include "services/cp437.h"

// Last, and without the curses macros: the capability names of term.h
// (bell among them) are macros too.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>
#undef bell

namespace qf {
namespace {

using namespace painter_rows;

// Where a padding request ($<5>, $<2*/>) starts at p, the character after
// it; else p.
const char* pastPadding(const char* p) {
  if (p[0] != '$' || p[1] != '<') return p;
  const char* end = p + 2;
  while (std::isdigit(static_cast<unsigned char>(*end)) || *end == '.' || *end == '*' || *end == '/') ++end;
  return *end == '>' && end > p + 2 ? end + 1 : p;
}

// The bytes a paint makes, gathered in a piece of their own and added to
// the output's string a piece at a time.
struct Writer {
  explicit Writer(PaintOutput& to) : output(to) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Room for count more bytes, count no more than a piece holds; taken
  // with wrote.
  char* room(std::size_t count) {
    if (length + count > sizeof piece) flush();
    return piece + length;
  }
  void wrote(std::size_t count) { length += count; }
  void add(char byte) {
    *room(1) = byte;
    wrote(1);
  }
  void add(const char* bytes, std::size_t count) {
    if (count > sizeof piece) {
      flush();
      output.bytes.append(bytes, count);
      return;
    }
    std::memcpy(room(count), bytes, count);
    wrote(count);
  }
  // Adds the bytes gathered so far to the output.
  void flush() {
    output.bytes.append(piece, length);
    length = 0;
  }

  PaintOutput& output;
  std::size_t length = 0;
  char piece[2048];
};

// tputs hands its bytes, padding included, to a function of one byte.
thread_local std::string* gPaddedBytes = nullptr;
int appendPaddedByte(int byte) {
  gPaddedBytes->push_back(static_cast<char>(byte));
  return byte;
}

// A capability string as a line that needs no padding is sent it: its
// padding requests left out.
std::string unpadded(const std::string& value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (const char* p = value.c_str(); *p != '\0';) {
    if (const char* next = pastPadding(p); next != p) {
      p = next;
      continue;
    }
    bytes.push_back(*p++);
  }
  return bytes;
}

// A capability string sent padded as the description asks, on a line
// that may need it.
void putPadded(Writer& out, const std::string& value) {
  if (value.empty()) return;
  out.flush();
  gPaddedBytes = &out.output.bytes;
  tputs(value.c_str(), 1, appendPaddedByte);
  gPaddedBytes = nullptr;
}

// A prepared string sent padded, or one longer than a piece holds (no
// description's is): apart from the common path.
void putApart(Writer& out, const SentString& value) {
  if (out.output.padded) putPadded(out, value.described);
  else out.add(value.bare.data(), value.bare.size());
}

// A prepared string: padded as the description asks on a line that may
// need it, else copied as it is, its padding already left out.
inline void put(Writer& out, const SentString& value) {
  const std::size_t size = value.bare.size();
  if (out.output.padded || size > sizeof out.piece) {
    putApart(out, value);
    return;
  }
  std::memcpy(out.room(size), value.bare.data(), size);
  out.wrote(size);
}

// A parameterised string for its arguments; "" where there is none.
std::string parameterised(const std::string& format, int a, int b = 0) {
  if (format.empty()) return "";
  const char* made = tiparm(format.c_str(), a, b);
  return made != nullptr ? made : "";
}

// A string as the painter sends it: as described, and bare.
SentString sent(const std::string& value) { return SentString{value, unpadded(value)}; }

// A move's string kept in its slot of the moves kept, made the first time
// it is asked for; where there is no slot (no moves kept, or a move
// outside the model's area, the leave's on a taller terminal), made each
// time, in made: each kind of move has its own, as a move may need two.
const SentString& kept(SentString* slot, SentString& made, const std::string& format, int a, int b = 0) {
  if (slot == nullptr) return made = sent(parameterised(format, a, b));
  if (slot->described.empty()) *slot = sent(parameterised(format, a, b));
  return *slot;
}

const SentString& cursorAddress(const TerminalCapabilities& caps, PainterMoves* moves, int row, int column) {
  thread_local SentString made;
  const bool inArea = moves != nullptr && row < kRows && column < kColumns;
  return kept(inArea ? &moves->cursorAddress[row][column] : nullptr, made, caps.cursorAddress, row, column);
}

// The moves along a row or a column are used within the model's area only.
const SentString kNoMove;

const SentString& columnAddress(const TerminalCapabilities& caps, PainterMoves* moves, int column) {
  thread_local SentString made;
  if (column >= kColumns) return kNoMove;
  return kept(moves != nullptr ? &moves->columnAddress[column] : nullptr, made, caps.columnAddress, column);
}

const SentString& rowAddress(const TerminalCapabilities& caps, PainterMoves* moves, int row) {
  thread_local SentString made;
  if (row >= kRows) return kNoMove;
  return kept(moves != nullptr ? &moves->rowAddress[row] : nullptr, made, caps.rowAddress, row);
}

const SentString& cursorRight(const TerminalCapabilities& caps, PainterMoves* moves, int by) {
  thread_local SentString made;
  if (by >= kColumns) return kNoMove;
  return kept(moves != nullptr ? &moves->cursorRight[by] : nullptr, made, caps.cursorRight, by);
}

// A cell's look, from the table prepareCapabilities made.
inline const Look& looked(const TerminalCapabilities& caps, const Cell& cell) {
  return caps.ready.looks[cell.foreground & 15][cell.background & 7];
}

void putGlyph(const TerminalCapabilities& caps, Writer& out, std::uint8_t code) {
  char* const start = out.room(MB_LEN_MAX);
  char* to = start;
  addGlyph(caps, code, to);
  out.wrote(static_cast<std::size_t>(to - start));
}

void plainPen(const TerminalCapabilities& caps, Frame& frame, Writer& out) {
  put(out, caps.ready.plain);
  if (caps.colors != 0) put(out, caps.ready.defaultColors);
  frame.pen = Look{};
  frame.penKnown = true;
}

// What no colour is: a pen whose colours are not known.
constexpr int kColorNotKnown = -2;

void changePen(const TerminalCapabilities& caps, Frame& frame, const Look& want, Writer& out) {
  const Look& pen = frame.pen;
  if (!frame.penKnown || (pen.bold && !want.bold) || (pen.reverse && !want.reverse) ||
      (want.foreground < 0 && pen.foreground >= 0) || (want.background < 0 && pen.background >= 0)) {
    if (want.foreground >= 0 && want.background >= 0) {
      // Both colours are set next: the attributes off is enough.
      put(out, caps.ready.plain);
      frame.pen = Look{kColorNotKnown, kColorNotKnown};
      frame.penKnown = true;
    } else {
      plainPen(caps, frame, out);
    }
  }
  if (want.bold && !pen.bold) put(out, caps.ready.bold);
  if (want.reverse && !pen.reverse) put(out, caps.ready.reverse);
  if (want.foreground >= 0 && want.foreground != pen.foreground)
    put(out, caps.ready.foreground[want.foreground]);
  if (want.background >= 0 && want.background != pen.background)
    put(out, caps.ready.background[want.background]);
  frame.pen = want;
}

// Makes the pen draw in want, where it does not already.
inline void setPen(const TerminalCapabilities& caps, Frame& frame, const Look& want, Writer& out) {
  if (!frame.penKnown || !(frame.pen == want)) changePen(caps, frame, want, out);
}

// The shortest way the terminal has to move the cursor to row, column: an
// address, or from where the cursor is a move down or to the row (which
// keeps the column), then one along it. Each string counts as described,
// its padding requests included.
struct Move {
  const SentString* first = nullptr;
  const SentString* second = nullptr;
  std::size_t size() const { return first->described.size() + (second != nullptr ? second->described.size() : 0); }
};

// The shorter of the way kept and a possible one; "" is no way.
void shorter(const SentString*& best, const SentString& way, bool possible = true) {
  if (possible && !way.described.empty() && (best == nullptr || way.described.size() < best->described.size()))
    best = &way;
}

Move shortestMove(const TerminalCapabilities& caps, const Frame& frame, PainterMoves* moves, int row, int column) {
  static const SentString nothing;
  const TerminalCapabilities::Ready& ready = caps.ready;
  Move best{&cursorAddress(caps, moves, row, column)};
  if (row == 0 && column == 0) shorter(best.first, ready.cursorHome);
  if (frame.cursorRow < 0 || frame.cursorColumn < 0) return best;
  const SentString* down = row == frame.cursorRow ? &nothing : nullptr;
  if (down == nullptr) {
    shorter(down, ready.cursorDown, row == frame.cursorRow + 1);
    shorter(down, rowAddress(caps, moves, row));
  }
  const SentString* along = column == frame.cursorColumn ? &nothing : nullptr;
  if (along == nullptr) {
    shorter(along, ready.carriageReturn, column == 0);
    shorter(along, ready.cursorLeft, column + 1 == frame.cursorColumn);
    if (column > frame.cursorColumn) shorter(along, cursorRight(caps, moves, column - frame.cursorColumn));
    shorter(along, columnAddress(caps, moves, column));
  }
  if (down != nullptr && along != nullptr && down->described.size() + along->described.size() < best.size())
    best = Move{down, along};
  return best;
}

void moveBy(const TerminalCapabilities& caps, Frame& frame, int row, int column, const Move& move,
            Writer& out) {
  if (!caps.moveWithColors && !(frame.pen == Look{})) plainPen(caps, frame, out);
  put(out, *move.first);
  if (move.second != nullptr) put(out, *move.second);
  frame.cursorRow = row;
  frame.cursorColumn = column;
}

void moveTo(const TerminalCapabilities& caps, Frame& frame, PainterMoves* moves, int row, int column, Writer& out) {
  if (row == frame.cursorRow && column == frame.cursorColumn) return;
  moveBy(caps, frame, row, column, shortestMove(caps, frame, moves, row, column), out);
}

// After a glyph at column, the cursor is on the next one. After the last
// column it has wrapped to the next row's start where the terminal wraps
// at once (am without xenl, above the bottom row); else it waits to wrap,
// which terminals do each in their own way: not known.
void advance(const TerminalCapabilities& caps, Frame& frame, int column, int height, int width) {
  if (column + 1 < width) {
    frame.cursorColumn = column + 1;
  } else if (caps.autoMargins && !caps.wrapDeferred && frame.cursorRow >= 0 && frame.cursorRow + 1 < height) {
    ++frame.cursorRow;
    frame.cursorColumn = 0;
  } else {
    frame.cursorRow = frame.cursorColumn = -1;
  }
}

void setCursorVisible(const TerminalCapabilities& caps, Frame& frame, bool visible, Writer& out) {
  if (frame.cursorVisible == (visible ? 1 : 0)) return;
  put(out, visible ? caps.ready.cursorNormal : caps.ready.cursorHidden);
  frame.cursorVisible = visible ? 1 : 0;
}

// Whether the terminal's bottom right cell, row and column, is written by
// the insert-character method: writing it would scroll the screen, and
// the margins cannot be turned off around it.
bool cornerByInsert(const TerminalCapabilities& caps, int row, int column, int height, int width) {
  if (row != height - 1 || column != width - 1 || column == 0 || !caps.autoMargins || caps.wrapDeferred ||
      (!caps.marginsOff.empty() && !caps.marginsOn.empty()))
    return false;
  return !caps.ready.insertOne.described.empty() || (!caps.insertModeOn.empty() && !caps.insertModeOff.empty());
}

// The bottom right cell of a terminal whose automatic margins would
// scroll the screen when it is written: its glyph is written one column
// early, then the cell before it is inserted in front of it, which pushes
// it into the corner.
void putCornerByInsert(const TerminalCapabilities& caps, Frame& frame, PainterMoves* moves, int row, int column,
                       const Cell* cells, Writer& out) {
  const Cell& corner = cells[column];
  const Cell& before = cells[column - 1];
  moveTo(caps, frame, moves, row, column - 1, out);
  setPen(caps, frame, looked(caps, corner), out);
  putGlyph(caps, out, corner.code);
  frame.cursorColumn = column;
  moveTo(caps, frame, moves, row, column - 1, out);
  bool insertMode = caps.ready.insertOne.described.empty();
  if (!insertMode) put(out, caps.ready.insertOne);
  setPen(caps, frame, looked(caps, before), out);
  if (insertMode) put(out, caps.ready.insertModeOn);
  putGlyph(caps, out, before.code);
  if (insertMode) put(out, caps.ready.insertModeOff);
  frame.cursorColumn = column;
  frame.cells[row][column - 1] = before;
  frame.cells[row][column] = corner;
}

// The cell at row, column of the model's row cells. Left out only where it
// is the terminal's bottom right cell and cannot be written without
// scrolling the screen.
void putCell(const TerminalCapabilities& caps, Frame& frame, PainterMoves* moves, int row, int column,
             const Cell* cells, int height, int width, Writer& out) {
  const Cell& cell = cells[column];
  bool corner = row == height - 1 && column == width - 1 && caps.autoMargins && !caps.wrapDeferred;
  if (corner && (caps.marginsOff.empty() || caps.marginsOn.empty())) {
    if (cornerByInsert(caps, row, column, height, width))
      putCornerByInsert(caps, frame, moves, row, column, cells, out);
    return;
  }
  moveTo(caps, frame, moves, row, column, out);
  setPen(caps, frame, looked(caps, cell), out);
  if (corner) put(out, caps.ready.marginsOff);
  putGlyph(caps, out, cell.code);
  if (corner) put(out, caps.ready.marginsOn);
  frame.cells[row][column] = cell;
  if (corner) frame.cursorRow = frame.cursorColumn = -1;
  else advance(caps, frame, column, height, width);
}

// Whether a cell written again in the pen looks as it does: in the pen's
// own look, or a blank in the pen's background (and, reversed, in its
// foreground too).
bool drawnAlike(const TerminalCapabilities& caps, const Cell& cell, const Look& pen) {
  const Look& look = looked(caps, cell);
  if (look == pen) return true;
  if (cell.code != ' ' || look.background != pen.background || look.reverse != pen.reverse) return false;
  return !look.reverse || (look.foreground == pen.foreground && look.bold == pen.bold);
}

// The foreground of no model cell: a blank the frame holds in a colour the
// model's cells do not name.
constexpr std::uint8_t kOtherForeground = 0xFE;

// Takes the cursor to row, column of the model's row cells: over a few
// unchanged cells between, written again in the pen, where that takes
// fewer bytes than the shortest move; else by that move. The cell under
// the cursor (keep) is written again only in its own look.
void reach(const TerminalCapabilities& caps, Frame& frame, PainterMoves* moves, int row, int column, const Cell* cells,
           int keep, Writer& out) {
  if (row == frame.cursorRow && column == frame.cursorColumn) return;
  const Move move = shortestMove(caps, frame, moves, row, column);
  int from = frame.cursorColumn;
  if (row == frame.cursorRow && from >= 0 && from < column && frame.penKnown &&
      static_cast<std::size_t>(column - from) < move.size()) {
    bool alike = true;
    for (int c = from; c < column && alike; ++c)
      alike = caps.glyphLength[cells[c].code] == 1 &&
              (c == keep ? looked(caps, cells[c]) == frame.pen : drawnAlike(caps, cells[c], frame.pen));
    if (alike) {
      for (int c = from; c < column; ++c) {
        out.add(caps.glyph[cells[c].code][0]);
        // A blank written in another foreground is not the model's cell
        // to the cursor, should it stand there later.
        frame.cells[row][c] =
            looked(caps, cells[c]) == frame.pen ? cells[c] : Cell{' ', kOtherForeground, cells[c].background};
      }
      frame.cursorColumn = column;
      return;
    }
  }
  moveBy(caps, frame, row, column, move, out);
}

// Whether el, from the cursor on, paints blanks that look as blank does:
// the terminal erases in the current background (and the erase beyond the
// model's last column, on a wider terminal, leaves what the clear left);
// or it has no colours, and blank is a blank on black.
bool erasesAs(const TerminalCapabilities& caps, const Frame& frame, const Cell& blank, int width) {
  if (caps.clearToLineEnd.empty()) return false;
  if (caps.colors == 0) return blank.background == 0;
  return caps.eraseWithBackground && (width == kColumns || sameCell(frame.clearedAs, blank));
}

// Erases from column to the row's end with el in the look of blank.
void eraseToEnd(const TerminalCapabilities& caps, Frame& frame, PainterMoves* moves, int row, int column,
                const Cell& blank, Writer& out) {
  moveTo(caps, frame, moves, row, column, out);
  setPen(caps, frame, looked(caps, blank), out);
  put(out, caps.ready.clearToLineEnd);
  std::fill(frame.cells[row] + column, frame.cells[row] + kColumns, Cell{' ', blank.foreground, blank.background});
}

// The blank most of the model's shown blanks are: the background a clear
// sets where the terminal erases in it.
Cell commonBlank(const Screen& model, const ScreenView& view) {
  int counts[16 * 8] = {};
  for (int r = 0; r < view.rows; ++r)
    for (const Cell& cell : model.cells[view.firstRow - 1 + r])
      if (cell.code == ' ') ++counts[(cell.foreground & 15) * 8 + (cell.background & 7)];
  int best = 7 * 8;  // light grey on black where there is no blank
  for (int k = 0; k < 16 * 8; ++k)
    if (counts[k] > counts[best]) best = k;
  return Cell{' ', static_cast<std::uint8_t>(best / 8), static_cast<std::uint8_t>(best % 8)};
}

// Blanks the whole terminal: in blank's background where the terminal
// erases in the current one, else in its own colours. What a cleared cell
// looks like is known where the background was set, and where the
// terminal has no colours (a blank on black); elsewhere not.
void clearTerminal(const TerminalCapabilities& caps, Frame& frame, PainterMoves* moves, const Cell* blank, int height,
                   Writer& out) {
  bool inBackground = blank != nullptr && caps.colors != 0 && caps.eraseWithBackground;
  if (inBackground) {
    frame.penKnown = false;  // every attribute off, then the colours
    setPen(caps, frame, looked(caps, *blank), out);
  } else {
    plainPen(caps, frame, out);
  }
  Cell cleared = inBackground ? Cell{' ', blank->foreground, blank->background}
                 : caps.colors == 0 ? Cell{' ', 7, 0}
                                    : kUnknownCell;
  if (!caps.clearScreen.empty()) {
    put(out, caps.ready.clearScreen);
    frame.cursorRow = frame.cursorColumn = 0;
  } else if (!caps.clearToLineEnd.empty()) {
    for (int row = 0; row < height; ++row) {
      moveTo(caps, frame, moves, row, 0, out);
      put(out, caps.ready.clearToLineEnd);
    }
  } else {
    cleared = kUnknownCell;
  }
  for (auto& row : frame.cells)
    for (Cell& cell : row) cell = cleared;
  frame.clearedAs = cleared;
  frame.cleared = true;
  frame.noticeShown = false;
}

void paintNotice(const TerminalCapabilities& caps, Frame& frame, PainterMoves* moves, int height, int width,
                 Writer& out) {
  setCursorVisible(caps, frame, false, out);
  std::vector<std::string> notice = enlargeNotice(height, width);
  bool cornerScrolls = caps.autoMargins && !caps.wrapDeferred;
  for (int row = 0; row < height && row < static_cast<int>(notice.size()); ++row) {
    const std::string& text = notice[static_cast<std::size_t>(row)];
    for (int column = 0; column < width && column < static_cast<int>(text.size()); ++column) {
      if (cornerScrolls && row == height - 1 && column == width - 1) continue;
      moveTo(caps, frame, moves, row, column, out);
      setPen(caps, frame, Look{}, out);
      out.add(text[static_cast<std::size_t>(column)]);
      advance(caps, frame, column, height, width);
    }
  }
  frame.noticeShown = true;
}

void paintRow(const TerminalCapabilities& caps, Frame& frame, PainterMoves* moves, int r, const Cell* row, int keep,
              int height, int width, Writer& out) {
  Cell* shown = frame.cells[r];
  // The columns a run of cells may be written in without a look at how
  // the terminal wraps: not its last two.
  const int runEnd = std::min(kColumns, width - 2);
  int end = pastLastUnequal(shown, row);  // from here on the frame holds the row byte for byte
  const int blanksFrom = trailingBlanks(row);
  bool eraseWorth = true;  // false once erasing from a cell in them was not
  for (int c = firstUnequal(shown, row, 0, end); c < end; c = firstUnequal(shown, row, c + 1, end)) {
    if (shows(shown, row, c, keep)) continue;
    if (row[c].code == ' ' && c >= blanksFrom && eraseWorth && erasesAs(caps, frame, row[c], width)) {
      int enough = static_cast<int>(caps.clearToLineEnd.size()) + 1, differing = 0;
      for (int k = c; k < end && differing < enough; ++k) differing += !sameCell(shown[k], row[k]);
      if (differing >= enough) {
        eraseToEnd(caps, frame, moves, r, c, row[c], out);
        end = kColumns;  // the erased cells are blanks in one foreground, the row's may not be
        continue;
      }
      eraseWorth = false;  // fewer still further on
    }
    int from = c;  // the first cell of the run still to be written
    if (c < runEnd) {
      // Away from the last columns the cell goes with the run once the
      // cursor is on it, where the pen already draws it.
      reach(caps, frame, moves, r, c, row, keep, out);
      if (!frame.penKnown || !(frame.pen == looked(caps, row[c]))) {
        putCell(caps, frame, moves, r, c, row, height, width, out);
        from = c + 1;
      }
    } else {
      if (r + 1 == height && c + 2 == width && cornerByInsert(caps, r, c + 1, height, width) &&
          !shows(shown, row, c + 1, keep))
        continue;  // the cell before a corner written by insertion is written with it
      if (r + 1 == height && c + 1 == width && caps.autoMargins && !caps.wrapDeferred &&
          (caps.marginsOff.empty() || caps.marginsOn.empty())) {
        // The corner: by insertion, or left out.
        if (cornerByInsert(caps, r, c, height, width)) putCornerByInsert(caps, frame, moves, r, c, row, out);
        continue;
      }
      reach(caps, frame, moves, r, c, row, keep, out);
      putCell(caps, frame, moves, r, c, row, height, width, out);
      if (frame.cursorRow != r || frame.cursorColumn != c + 1) continue;  // left out, or at the row's end
      from = c + 1;
    }
    // The cells that follow in the same colours go straight on: those that
    // differ, and a few that do not between them; the blanks that end the
    // row too, unless an erase may yet take them (they are all in the last
    // cell's background).
    char* const run = out.room(kColumns * MB_LEN_MAX);  // room for any run's glyphs
    char* to = run;
    if (from == c) addGlyph(caps, row[c].code, to);
    const bool erasable = eraseWorth && erasesAs(caps, frame, row[kColumns - 1], width);
    const int k = writeRun(caps, shown, row, c, std::min(runEnd, end), keep, erasable, blanksFrom, to);
    out.wrote(static_cast<std::size_t>(to - run));
    std::copy(row + from, row + k, shown + from);
    frame.cursorColumn = k;
    c = k - 1;
  }
}

}  // namespace

void prepareCapabilities(TerminalCapabilities& caps) {
  TerminalCapabilities::Ready& ready = caps.ready;
  ready = {};
  for (int c = 0; c < 16; ++c) ready.foreground[c] = sent(parameterised(caps.foreground, c));
  for (int c = 0; c < 8; ++c) ready.background[c] = sent(parameterised(caps.background, c));
  ready.insertOne =
      sent(!caps.insertCharacter.empty() ? caps.insertCharacter : parameterised(caps.insertCharacters, 1));
  struct Plain {
    SentString TerminalCapabilities::Ready::*ready;
    std::string TerminalCapabilities::*described;
  } plainStrings[] = {{&TerminalCapabilities::Ready::cursorHome, &TerminalCapabilities::cursorHome},
                      {&TerminalCapabilities::Ready::carriageReturn, &TerminalCapabilities::carriageReturn},
                      {&TerminalCapabilities::Ready::cursorLeft, &TerminalCapabilities::cursorLeft},
                      {&TerminalCapabilities::Ready::cursorDown, &TerminalCapabilities::cursorDown},
                      {&TerminalCapabilities::Ready::clearScreen, &TerminalCapabilities::clearScreen},
                      {&TerminalCapabilities::Ready::clearToLineEnd, &TerminalCapabilities::clearToLineEnd},
                      {&TerminalCapabilities::Ready::plain, &TerminalCapabilities::plain},
                      {&TerminalCapabilities::Ready::bold, &TerminalCapabilities::bold},
                      {&TerminalCapabilities::Ready::reverse, &TerminalCapabilities::reverse},
                      {&TerminalCapabilities::Ready::defaultColors, &TerminalCapabilities::defaultColors},
                      {&TerminalCapabilities::Ready::cursorHidden, &TerminalCapabilities::cursorHidden},
                      {&TerminalCapabilities::Ready::cursorNormal, &TerminalCapabilities::cursorNormal},
                      {&TerminalCapabilities::Ready::enterScreen, &TerminalCapabilities::enterScreen},
                      {&TerminalCapabilities::Ready::leaveScreen, &TerminalCapabilities::leaveScreen},
                      {&TerminalCapabilities::Ready::marginsOff, &TerminalCapabilities::marginsOff},
                      {&TerminalCapabilities::Ready::marginsOn, &TerminalCapabilities::marginsOn},
                      {&TerminalCapabilities::Ready::insertModeOn, &TerminalCapabilities::insertModeOn},
                      {&TerminalCapabilities::Ready::insertModeOff, &TerminalCapabilities::insertModeOff},
                      {&TerminalCapabilities::Ready::bell, &TerminalCapabilities::bell}};
  for (const Plain& string : plainStrings) ready.*string.ready = sent(caps.*string.described);
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 8; ++bg)
      ready.looks[fg][bg] = lookOf(caps, Cell{' ', static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg)});
}

void setUtf8Glyphs(TerminalCapabilities& caps) {
  for (int code = 0; code < 256; ++code) {
    std::string bytes = cp437ToUtf8(std::string(1, static_cast<char>(code)));
    std::memcpy(caps.glyph[code], bytes.data(), bytes.size());
    caps.glyphLength[code] = static_cast<std::uint8_t>(bytes.size());
  }
}

bool operator==(const Look& a, const Look& b) {
  return a.foreground == b.foreground && a.background == b.background && a.bold == b.bold &&
         a.reverse == b.reverse;
}

// The PC's colours 0-7 (blue 1, red 4) in ANSI order (red 1, blue 4).
constexpr int kDosToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

Look lookOf(const TerminalCapabilities& caps, const Cell& cell) {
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
  if (bright && caps.colors >= 16) look.foreground += 8;
  else look.bold = bright;
  return look;
}

void Frame::forget() {
  for (auto& row : cells)
    for (Cell& cell : row) cell = kUnknownCell;
  clearedAs = kUnknownCell;
  cleared = false;
  noticeShown = false;
  pen = Look{};
  penKnown = false;
  cursorRow = cursorColumn = -1;
  cursorVisible = -1;
}

void paintScreen(const TerminalCapabilities& caps, Frame& frame, PainterMoves& kept, const Screen& model, int height,
                 int width, bool full, PaintOutput& output) {
  PainterMoves* const moves = &kept;
  Writer out(output);
  ScreenView view = chooseView(model, height, width);
  if (full || !frame.cleared || frame.noticeShown != !view.fits) {
    Cell blank = commonBlank(model, view);
    clearTerminal(caps, frame, moves, view.fits ? &blank : nullptr, height, out);
  }
  if (!view.fits) {
    if (!frame.noticeShown) paintNotice(caps, frame, moves, height, width, out);
    out.flush();
    return;
  }
  int cursorRowShown = view.cursorShown ? model.cursorRow - view.firstRow : -1;
  int cursorColumnShown = model.cursorColumn - 1;
  for (int r = 0; r < view.rows; ++r) {
    const Cell* row = model.cells[view.firstRow - 1 + r];
    if (std::memcmp(frame.cells[r], row, sizeof frame.cells[r]) != 0)
      paintRow(caps, frame, moves, r, row, r == cursorRowShown ? cursorColumnShown : -1, height, width, out);
  }
  if (view.cursorShown) {
    const Cell* row = model.cells[model.cursorRow - 1];
    reach(caps, frame, moves, cursorRowShown, cursorColumnShown, row, cursorColumnShown, out);
  }
  setCursorVisible(caps, frame, view.cursorShown, out);
  out.flush();
}

namespace {

// Whether the terminal's row, as the frame knows it, shows any glyph that
// is not blank.
bool showsText(const Frame& frame, int row) {
  if (row < 0 || row >= kRows) return false;  // below the model: never drawn
  for (const Cell& cell : frame.cells[row]) {
    bool unknown = cell.foreground == kUnknownCell.foreground && cell.background == kUnknownCell.background;
    if (!unknown && cell.code != ' ' && cell.code != 0x00 && cell.code != 0xFF) return true;
  }
  return false;
}

}  // namespace

void paintEnter(const TerminalCapabilities& caps, Frame& frame, PaintOutput& output) {
  Writer out(output);
  put(out, caps.ready.enterScreen);
  out.flush();
  frame.forget();
}

namespace {

void leave(const TerminalCapabilities& caps, Frame& frame, PainterMoves* moves, int height, bool echoBreak,
           PaintOutput& output) {
  Writer out(output);
  plainPen(caps, frame, out);
  moveTo(caps, frame, moves, height - 1, 0, out);
  // Where the screen stays (no alternate one), a stop's "^C" is the
  // model's own, and on a terminal shorter than the model it may be on the
  // bottom row: a bottom row that shows anything after a stop is kept, and
  // the shell's line is a new one below it.
  if (echoBreak && caps.enterScreen.empty() && showsText(frame, height - 1)) out.add("\r\n", 2);
  else put(out, caps.ready.clearToLineEnd);
  put(out, caps.ready.cursorNormal);
  put(out, caps.ready.leaveScreen);
  out.add('\r');
  if (echoBreak && !caps.enterScreen.empty()) out.add("^C\r\n", 4);
  out.flush();
  frame.forget();
}

}  // namespace

void paintLeave(const TerminalCapabilities& caps, Frame& frame, PainterMoves& moves, int height, bool echoBreak,
                PaintOutput& out) {
  leave(caps, frame, &moves, height, echoBreak, out);
}

std::string crashLeaveSequence(const TerminalCapabilities& caps, int height) {
  Frame unknown;
  PaintOutput out;
  leave(caps, unknown, nullptr, height, false, out);
  return out.bytes;
}

void paintBell(const TerminalCapabilities& caps, PaintOutput& output) {
  Writer out(output);
  put(out, caps.ready.bell);
  out.flush();
}

}  // namespace qf
