// The painter's work along one row of cells: whether the frame's cell
// looks as the model's does, the scans that find where the frame and the
// model's row differ and where the blanks that end a row begin, many bytes
// at a time, and the run of glyphs written in one colour. Apart from the
// painter so that the tests can hold the scans to a plain loop over the
// cells and a run to its rules.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "services/console/frame_painter.h"

namespace qf::painter_rows {

// Adds the glyph of code at to.
inline void addGlyph(const TerminalCapabilities& caps, std::uint8_t code, char*& to) {
  std::memcpy(to, caps.glyph[code], caps.glyphLength[code]);
  to += caps.glyphLength[code];
}

// Cells that look the same: a blank looks as its background does, in any
// foreground colour.
inline bool sameCell(const Cell& a, const Cell& b) {
  if (a.background != b.background) return false;
  return (a.code == b.code && a.foreground == b.foreground) || (a.code == ' ' && b.code == ' ');
}

// Cells alike byte for byte.
inline bool identical(const Cell& a, const Cell& b) {
  return a.code == b.code && a.foreground == b.foreground && a.background == b.background;
}

// Whether the frame's cell at column looks as the model's row says; keep
// is the column under the cursor, whose cell is drawn in its own
// foreground, blank or not: the cursor takes that colour on some
// terminals.
inline bool shows(const Cell* shown, const Cell* row, int column, int keep) {
  return column == keep ? identical(shown[column], row[column]) : sameCell(shown[column], row[column]);
}

// Eight bytes from p on, as one number.
inline std::uint64_t eightBytes(const unsigned char* p) {
  std::uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// Of eight bytes compared at once, the first and the last in memory that
// differ: bits where they differ are set in difference (not 0).
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
inline int firstDifferingByte(std::uint64_t difference) {
  return (kLittleEndian ? std::countr_zero(difference) : std::countl_zero(difference)) / 8;
}
inline int lastDifferingByte(std::uint64_t difference) {
  return 7 - (kLittleEndian ? std::countl_zero(difference) : std::countr_zero(difference)) / 8;
}

// The first column from from on, before end, whose cell the frame does not
// hold byte for byte; end for none. Eight bytes at a time.
inline int firstUnequal(const Cell* shown, const Cell* row, int from, int end) {
  const auto* a = reinterpret_cast<const unsigned char*>(shown);
  const auto* b = reinterpret_cast<const unsigned char*>(row);
  std::size_t at = static_cast<std::size_t>(from) * sizeof(Cell);
  const std::size_t size = static_cast<std::size_t>(end) * sizeof(Cell);
  for (; at + 8 <= size; at += 8)
    if (std::uint64_t difference = eightBytes(a + at) ^ eightBytes(b + at); difference != 0)
      return static_cast<int>((at + firstDifferingByte(difference)) / sizeof(Cell));
  for (; at < size; ++at)
    if (a[at] != b[at]) return static_cast<int>(at / sizeof(Cell));
  return end;
}

// The column after the last cell the frame does not hold byte for byte; 0
// where it holds the whole row. Sixteen bytes at a time, as two numbers.
inline int pastLastUnequal(const Cell* shown, const Cell* row) {
  const auto* a = reinterpret_cast<const unsigned char*>(shown);
  const auto* b = reinterpret_cast<const unsigned char*>(row);
  static_assert(kColumns * sizeof(Cell) % 16 == 0);
  for (std::size_t at = kColumns * sizeof(Cell); at >= 16; at -= 16) {
    const std::uint64_t high = eightBytes(a + at - 8) ^ eightBytes(b + at - 8);
    const std::uint64_t low = eightBytes(a + at - 16) ^ eightBytes(b + at - 16);
    if ((high | low) == 0) continue;
    const std::size_t last = high != 0 ? at - 8 + lastDifferingByte(high) : at - 16 + lastDifferingByte(low);
    return static_cast<int>(last / sizeof(Cell) + 1);
  }
  return 0;
}

// The first column of the run of blanks, all in one background, that ends
// the row.
inline int trailingBlanks(const Cell* cells) {
  const Cell last = cells[kColumns - 1];
  if (last.code != ' ') return kColumns;
  // Eight cells at a time while they are that last cell byte for byte: the
  // last eight where each is the one after it, then eight as the eight
  // after them.
  constexpr int kStep = 8;
  int from = kColumns;
  if (std::memcmp(cells + kColumns - kStep, cells + kColumns - kStep + 1, (kStep - 1) * sizeof(Cell)) == 0) {
    from -= kStep;
    while (from >= kStep && std::memcmp(cells + from - kStep, cells + from, kStep * sizeof(Cell)) == 0) from -= kStep;
  }
  while (from > 0 && cells[from - 1].code == ' ' && cells[from - 1].background == last.background) --from;
  return from;
}

// A cell's colours as one number.
inline std::uint16_t colorsOf(const Cell& cell) {
  return static_cast<std::uint16_t>(cell.foreground | cell.background << 8);
}

// Writes the glyphs of the cells after column that follow it in its
// colours, at bound at the latest, from to on; the column where they stop.
// They stop at cells that do not differ, unless those are a few alike ones
// before one that does (fewer bytes than a move over them), and, where
// they may yet be erased, at the blanks that end the row (from blanksFrom
// on). Past bound every cell shows, too many of them for such a gap.
inline int writeRun(const TerminalCapabilities& caps, const Cell* shown, const Cell* row, int column, int bound,
                    int keep, bool erasable, int blanksFrom, char*& to) {
  const std::uint16_t colors = colorsOf(row[column]);
  constexpr int kShortGap = 3;  // shorter than any move to the right
  for (int k = column + 1;;) {
    if (k >= bound || colorsOf(row[k]) != colors) return k;
    if (!shows(shown, row, k, keep)) {
      if (row[k].code == ' ' && erasable && k >= blanksFrom) return k;
      addGlyph(caps, row[k++].code, to);
      continue;
    }
    // Cells that show are written over where no more than kShortGap of
    // them come before one that does not, each a glyph of one byte in
    // these colours and none of them under the cursor.
    int next = k + 1;
    while (next < bound && next - k <= kShortGap && shows(shown, row, next, keep)) ++next;
    if (next >= bound || next - k > kShortGap) return k;
    for (int g = k; g < next; ++g)
      if (colorsOf(row[g]) != colors || caps.glyphLength[row[g].code] != 1 || g == keep) return k;
    while (k < next) addGlyph(caps, row[k++].code, to);
  }
}

}  // namespace qf::painter_rows
