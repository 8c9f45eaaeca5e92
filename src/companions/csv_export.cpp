#include "companions/csv_export.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "companions/export_sources.h"
#include "records/catch_record.h"
#include "services/cp437.h"

namespace qf {
namespace {

// What the writer holds before it hands it out, and the most one row can
// add beyond that: 564 bytes of fields, each byte at most three of UTF-8,
// the quotes, guards and commas of 24 cells, the line end, and the 16 bytes
// a cell may be copied past its end.
constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kRowRoom = kNewRecordSize * 3 + 24 * 4 + 2 + 16;

// A field's text is looked at 16 bytes at a time, up to 15 past its end:
// bit i of a look is set where byte i is one a cell cannot take as it is,
// commas counted or not (a comma only makes the cell quoted; a quote is
// doubled, and a byte whose glyph is not itself in UTF-8 is written as its
// glyph).
#if defined(__SSE2__)
template <bool commas>
unsigned oddLanes(const std::uint8_t* text) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  // Compared signed, the bytes of 0x80 and above are below a space too.
  __m128i odd = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)));
  odd = _mm_or_si128(odd, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
  if constexpr (commas) odd = _mm_or_si128(odd, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')));
  return static_cast<unsigned>(_mm_movemask_epi8(odd));
}
#else
template <bool commas>
unsigned oddLanes(const std::uint8_t* text) {
  unsigned lanes = 0;
  for (unsigned i = 0; i < 16; ++i) {
    bool odd = text[i] < 0x20 || text[i] > 0x7E || text[i] == '"' || (commas && text[i] == ',');
    lanes |= static_cast<unsigned>(odd) << i;
  }
  return lanes;
}
#endif

// Whether any of the n bytes of the text (n at least 1) is odd.
template <bool commas>
inline bool anyOdd(const std::uint8_t* text, std::size_t n) {
  unsigned odd = 0;
  std::size_t i = 0;
  for (; i + 16 < n; i += 16) odd |= oddLanes<commas>(text + i);
  // The last piece: the text's own bytes of it only.
  return (odd | (oddLanes<commas>(text + i) & ((1u << (n - i)) - 1))) != 0;
}

// The characters a formula may start with, by byte.
constexpr std::array<bool, 256> kFormulaStart = [] {
  std::array<bool, 256> starts{};
  for (unsigned char c : std::string_view("=+-@")) starts[c] = true;
  return starts;
}();

bool startsFormula(char first) { return kFormulaStart[static_cast<unsigned char>(first)]; }

bool guarded(std::string_view text) { return !text.empty() && startsFormula(text[0]) && !isPlainNumber(text); }

// One cell of a field's n bytes at at; gives the end of what it wrote.
char* putBytesCell(char* at, const std::uint8_t* text, std::size_t n) {
  if (n == 0) return at;
  bool plain = !anyOdd<true>(text, n), others = !plain && anyOdd<false>(text, n);
  bool quote = !plain && (!others || std::memchr(text, ',', n) != nullptr || std::memchr(text, '"', n) != nullptr);
  if (quote) *at++ = '"';
  if (startsFormula(static_cast<char>(text[0])) && guarded({reinterpret_cast<const char*>(text), n})) *at++ = '\'';
  if (!others) {
    // Each byte as it is: copied 16 at a time, up to 15 past the end.
    for (std::size_t i = 0; i < n; i += 16) std::memcpy(at + i, text + i, 16);
    at += n;
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const Utf8Glyph& glyph = kCp437Utf8[text[i]];
      if (text[i] == '"') *at++ = '"';
      std::memcpy(at, glyph.bytes, 3);
      at += glyph.size;
    }
  }
  if (quote) *at++ = '"';
  return at;
}

char* putText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// A field's name in words, upper case: "trailingText" -> "TRAILING TEXT".
std::string nameInWords(std::string_view name) {
  std::string words;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z' && !words.empty()) words += ' ';
    words += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return words;
}

void makeRoom(CsvWriter& writer, std::size_t more) {
  if (writer.used + more > kBufferSize) flushCsv(writer);
}

}  // namespace

std::vector<std::string> csvLabels() {
  std::vector<std::string> labels;
  for (const auto& field : kNewLayout) {
    std::string_view label = field.label;
    label = label.substr(0, label.find(':'));
    int same = 0, before = 0;
    for (const auto& other : kNewLayout) {
      same += other.label == field.label;
      before += other.label == field.label && other.offset < field.offset;
    }
    if (label.empty())
      labels.push_back(nameInWords(field.name));
    else if (same > 1)
      labels.push_back(std::string(label) + " " + std::to_string(before + 1));
    else
      labels.emplace_back(label);
  }
  return labels;
}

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

CsvWriter::CsvWriter(ReportOut& out)
    : out(out), buffer(new char[kBufferSize + kRowRoom]), columns{&recordColumns(false), &recordColumns(true)} {}

void putCsvLabels(CsvWriter& writer, bool withLog) {
  std::string row = withLog ? "LOG" : "";
  for (const std::string& label : csvLabels()) {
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
  bool first = true;
  for (const RecordColumn& column : *writer.columns[isNew]) {
    if (!first) *at++ = ',';
    first = false;
    if (column.none) continue;
    const std::uint8_t* field = record + column.offset;
    at = putBytesCell(at, field + 1, std::min<std::size_t>(field[0], column.capacity));
  }
  *at++ = '\r';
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
