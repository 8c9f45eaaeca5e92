#include "companions/csv_export.h"

#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "companions/export_sources.h"
#include "records/catch_record.h"
#include "records/record_columns.h"
#include "services/cp437.h"

namespace qf {
namespace {

// What the writer holds before it hands it out, and the most one row can
// add beyond that: 564 bytes of fields, each byte at most three of UTF-8,
// the quotes, guard and comma of 24 cells, the line end, and the 16 bytes
// a cell's copy may write past its end (its text in whole 16-byte pieces).
constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kRowRoom = kNewRecordSize * 3 + 24 * 4 + 2 + 16;
// A field is looked at and copied in pieces of 16 bytes.
constexpr std::size_t kPiece = 16;

// The characters a formula may start with, by byte.
constexpr std::array<bool, 256> kFormulaStart = [] {
  std::array<bool, 256> starts{};
  for (unsigned char c : std::string_view("=+-@")) starts[c] = true;
  return starts;
}();

bool startsFormula(char first) { return kFormulaStart[static_cast<unsigned char>(first)]; }

bool guarded(std::string_view text) { return !text.empty() && startsFormula(text[0]) && !isPlainNumber(text); }

// Each byte written as its glyph in UTF-8, a quote doubled.
const std::array<Utf8Glyph, 256> kCellGlyphs = [] {
  std::array<Utf8Glyph, 256> table = kCp437Utf8;
  table['"'] = {{'"', '"', 0}, 2};
  return table;
}();

// Bit k set for each k below the count, for masks of up to 16 lanes.
constexpr std::array<unsigned, kPiece + 1> kLowLanes = [] {
  std::array<unsigned, kPiece + 1> low{};
  for (std::size_t k = 0; k <= kPiece; ++k) low[k] = (1u << k) - 1;
  return low;
}();

// What a cell's bytes ask of it, a bit a byte: glyphs, where a byte is
// written as its glyph (it is not printable ASCII, below a space or above a
// tilde) or doubled (a quote); quoting, where a byte makes the cell quoted
// (a quote, a comma).
struct CellBits {
  unsigned glyphs = 0;
  unsigned quoting = 0;
};

#if defined(__SSE2__)
// Copies the 16 bytes at text to at; gives what each asks of a cell.
inline CellBits copyPiece(char* at, const std::uint8_t* text) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
  // Less 0x20, a space to a tilde (0x20-0x7E) is 0x00-0x5E; plus 0x21,
  // with the sum held at 0xFF, only those stay below 0x80.
  __m128i unprintable = _mm_adds_epu8(_mm_sub_epi8(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x21));
  __m128i quotes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  __m128i quoting = _mm_or_si128(quotes, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')));
  // A lane's top bit is its bit.
  return {static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(unprintable, quotes))),
          static_cast<unsigned>(_mm_movemask_epi8(quoting))};
}
#else
inline CellBits copyPiece(char* at, const std::uint8_t* text) {
  std::memcpy(at, text, kPiece);
  CellBits bits;
  for (std::size_t i = 0; i < kPiece; ++i) {
    bool quote = text[i] == '"';
    bits.glyphs |= static_cast<unsigned>(text[i] < 0x20 || text[i] > 0x7E || quote) << i;
    bits.quoting |= static_cast<unsigned>(quote || text[i] == ',') << i;
  }
  return bits;
}
#endif

// The cell of a field's n bytes (n at least 1) that are not all written as
// they are, or that start as a formula would; gives the end of what it
// wrote.
[[gnu::noinline]] char* putOddCell(char* at, const std::uint8_t* text, std::size_t n, bool glyphs, bool quoted) {
  if (quoted) *at++ = '"';
  if (guarded({reinterpret_cast<const char*>(text), n})) *at++ = '\'';
  if (glyphs) {
    for (std::size_t i = 0; i < n; ++i) {
      const Utf8Glyph& glyph = kCellGlyphs[text[i]];
      std::memcpy(at, glyph.bytes, 3);
      at += glyph.size;
    }
  } else {
    for (std::size_t i = 0; i < n; i += kPiece) std::memcpy(at + i, text + i, kPiece);
    at += n;
  }
  if (quoted) *at++ = '"';
  return at;
}

// The cell of a column of a record, then a comma; gives the end of what it
// wrote. Most cells are their bytes as they are: the text is copied in
// whole 16-byte pieces as it is looked at (up to 15 bytes past it, read
// and written), and only a cell that turns out otherwise, or starts as a
// formula would, is written again.
template <ColumnPlace column>
inline char* putColumnCell(char* at, const std::uint8_t* record) {
  if constexpr (!column.none) {
    const std::uint8_t* text = record + column.offset + 1;
    std::size_t n = std::min<std::size_t>(text[-1], column.capacity), i = 0;
    CellBits cell;
    if constexpr (column.capacity > kPiece) {
      for (; i + kPiece < n; i += kPiece) {
        CellBits piece = copyPiece(at + i, text + i);
        cell.glyphs |= piece.glyphs;
        cell.quoting |= piece.quoting;
      }
    }
    CellBits last = copyPiece(at + i, text + i);
    cell.glyphs |= last.glyphs & kLowLanes[n - i];
    cell.quoting |= last.quoting & kLowLanes[n - i];
    // A formula's start, as bit 0 of the first piece: kept only when the
    // text has a byte.
    unsigned formula = kFormulaStart[text[0]];
    if constexpr (column.capacity > kPiece)
      formula &= static_cast<unsigned>(n != 0);
    else
      formula &= kLowLanes[n];
    if ((cell.glyphs | formula) != 0) {
      at = putOddCell(at, text, n, cell.glyphs != 0, cell.quoting != 0);
    } else if (cell.quoting != 0) {  // a comma in it: its bytes again, one on, quoted
      *at = '"';
      for (std::size_t piece = 0; piece < n; piece += kPiece) std::memcpy(at + 1 + piece, text + piece, kPiece);
      at += n + 1;
      *at++ = '"';
    } else {
      at += n;
    }
  }
  *at++ = ',';
  return at;
}

template <bool ofNew, std::size_t... column>
char* putColumnCells(char* at, const std::uint8_t* record, std::index_sequence<column...>) {
  ((at = putColumnCell<kColumnPlaces<ofNew>[column]>(at, record)), ...);
  return at;
}

char* putText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

void makeRoom(CsvWriter& writer, std::size_t more) {
  if (writer.used + more > kBufferSize) flushCsv(writer);
}

}  // namespace

bool isPlainNumber(std::string_view text) {
  std::size_t at = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  int digits = 0, points = 0;
  for (; at < text.size(); ++at) {
    if (text[at] >= '0' && text[at] <= '9')
      ++digits;
    else if (text[at] == '.' && points == 0)
      ++points;
    else
      return false;
  }
  return digits > 0;
}

std::string csvCell(std::string_view text) {
  std::string cell = guarded(text) ? "'" : "";
  cell += text;
  if (cell.find_first_of("\",\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

CsvWriter::CsvWriter(ReportOut& out) : out(out), buffer(new char[kBufferSize + kRowRoom]) {}

void putCsvLabels(CsvWriter& writer, bool withLog) {
  std::string row = withLog ? "LOG" : "";
  for (const std::string& label : columnLabels()) {
    if (!row.empty()) row += ',';
    row += csvCell(label);
  }
  row += "\r\n";
  flushCsv(writer);
  put(writer.out, row);
}

void putCsvRecord(CsvWriter& writer, std::string_view logCell, const std::uint8_t* record, bool isNew) {
  makeRoom(writer, kRowRoom + logCell.size() + 1);
  char* start = writer.buffer.get() + writer.used;
  char* at = start;
  if (!logCell.empty()) {
    at = putText(at, logCell);
    *at++ = ',';
  }
  constexpr auto columns = std::make_index_sequence<kRecordColumns>();
  at = isNew ? putColumnCells<true>(at, record, columns) : putColumnCells<false>(at, record, columns);
  at[-1] = '\r';  // the last cell's comma
  *at++ = '\n';
  writer.used += static_cast<std::size_t>(at - start);
}

void flushCsv(CsvWriter& writer) {
  if (writer.used == 0) return;
  std::size_t used = writer.used;
  writer.used = 0;
  put(writer.out, std::string_view(writer.buffer.get(), used));
}

}  // namespace qf
