#include "interaction/csv_export.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "interaction/export_sources.h"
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
// the bits of a look are set where its bytes are commas (which make the
// cell quoted), and where they are quotes (doubled) or bytes whose glyphs
// are not themselves in UTF-8 (each written as its glyph).
struct Lanes {
  unsigned commas, others;
};

#if defined(__SSE2__)
Lanes oddLanes(const std::uint8_t* text) {
  const __m128i control = _mm_set1_epi8(0x1F), high = _mm_set1_epi8(0x7F);
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  // At most 0x1F, at least 0x7F: compared unsigned through the minimum and
  // maximum.
  __m128i others = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, control), control),
                                _mm_cmpeq_epi8(_mm_min_epu8(bytes, high), high));
  others = _mm_or_si128(others, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
  return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')))),
          static_cast<unsigned>(_mm_movemask_epi8(others))};
}
#else
Lanes oddLanes(const std::uint8_t* text) {
  Lanes lanes{0, 0};
  for (unsigned i = 0; i < 16; ++i) {
    lanes.commas |= static_cast<unsigned>(text[i] == ',') << i;
    lanes.others |= static_cast<unsigned>(text[i] < 0x20 || text[i] > 0x7E || text[i] == '"') << i;
  }
  return lanes;
}
#endif

// The lanes of the text's own bytes among the 16 from i on.
constexpr std::array<unsigned, 17> kOwnLanes = [] {
  std::array<unsigned, 17> lanes{};
  for (unsigned n = 0; n <= 16; ++n) lanes[n] = (1u << n) - 1;
  return lanes;
}();

// Whether the text holds commas, and bytes of the other kind.
Lanes oddBytes(const std::uint8_t* text, std::size_t n) {
  Lanes odd{0, 0};
  for (std::size_t i = 0; i < n; i += 16) {
    Lanes lanes = oddLanes(text + i);
    unsigned own = kOwnLanes[std::min<std::size_t>(n - i, 16)];
    odd.commas |= lanes.commas & own;
    odd.others |= lanes.others & own;
  }
  return odd;
}

bool startsFormula(char first) { return first == '=' || first == '+' || first == '-' || first == '@'; }

bool guarded(std::string_view text) { return !text.empty() && startsFormula(text[0]) && !isPlainNumber(text); }

// One cell of a field's n bytes at at; gives the end of what it wrote.
char* putBytesCell(char* at, const std::uint8_t* text, std::size_t n) {
  Lanes odd = oddBytes(text, n);
  bool quote = odd.commas != 0 || (odd.others != 0 && std::memchr(text, '"', n) != nullptr);
  if (quote) *at++ = '"';
  if (n > 0 && startsFormula(static_cast<char>(text[0])) && guarded({reinterpret_cast<const char*>(text), n}))
    *at++ = '\'';
  if (odd.others == 0) {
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

CsvWriter::CsvWriter(ReportOut& out) : out(out), buffer(new char[kBufferSize + kRowRoom]) {}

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
  for (const RecordColumn& column : recordColumns(isNew)) {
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
