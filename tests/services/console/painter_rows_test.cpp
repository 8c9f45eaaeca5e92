// The painter's work along a row: the scans eight and sixteen bytes at a
// time against a plain loop over the cells, the run of glyphs written in
// one colour against its rules and their plain form.
#include "services/console/frame_painter_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/console/escaped_text.h"
#include "services/console/frame_painter.h"
#include "support/plain_painter.h"

namespace qf {
namespace {

using namespace painter_rows;

using Row = std::vector<Cell>;

// Cells alike byte for byte, as the plain loops compare them.
bool sameBytes(const Cell& a, const Cell& b) {
  return a.code == b.code && a.foreground == b.foreground && a.background == b.background;
}

// A row of the model's width: text from column 0 on in foreground 7 on
// black, the rest blanks; each hexadecimal digit of colors, where there
// is one, the foreground of the cell above it.
Row rowOf(const std::string& text, const std::string& colors = "") {
  Row row(kColumns);
  for (std::size_t c = 0; c < text.size() && c < row.size(); ++c) {
    row[c].code = static_cast<std::uint8_t>(text[c]);
    if (c < colors.size()) row[c].foreground = static_cast<std::uint8_t>(std::stoi(colors.substr(c, 1), nullptr, 16));
  }
  return row;
}

TEST(PainterRows, TheScansFindTheFirstAndLastDifferenceAsALoopDoes) {
  // A difference in each byte of each cell, alone and beside a second one,
  // looked for from and up to each side of it: the cells are three bytes,
  // so every place a cell stands in a word of eight or sixteen comes up.
  int checked = 0;
  for (int column = 0; column < kColumns; ++column)
    for (int part = 0; part < 3; ++part)
      for (int second : {-1, 0, column / 2, kColumns - 1}) {
        Row shown = rowOf("The quick brown fox"), row = shown;
        auto plant = [&](int c) {
          std::uint8_t* bytes[] = {&row[c].code, &row[c].foreground, &row[c].background};
          *bytes[part] ^= 0x40;
        };
        plant(column);
        if (second >= 0 && second != column) plant(second);
        int last = 0;
        for (int c = 0; c < kColumns; ++c)
          if (!sameBytes(shown[c], row[c])) last = c + 1;
        EXPECT_EQ(pastLastUnequal(shown.data(), row.data()), last) << column << " " << part << " " << second;
        for (int from : {0, column - 1, column, column + 1})
          for (int end : {kColumns, column, column + 1, column + 9}) {
            if (from < 0 || end > kColumns || from > end) continue;
            int first = end;
            for (int c = from; c < end && first == end; ++c)
              if (!sameBytes(shown[c], row[c])) first = c;
            EXPECT_EQ(firstUnequal(shown.data(), row.data(), from, end), first)
                << column << " " << part << " " << second << " from " << from << " to " << end;
            ++checked;
          }
      }
  Row same = rowOf("alike");
  EXPECT_EQ(pastLastUnequal(same.data(), same.data()), 0);
  EXPECT_EQ(firstUnequal(same.data(), same.data(), 0, kColumns), kColumns);
  EXPECT_GT(checked, 0);
}

TEST(PainterRows, TheRowsEndingBlanksAreFoundAsALoopFindsThem) {
  // Blanks at the end of every length, after a run of one glyph (eight
  // cells alike are skipped at once), after blanks in another background,
  // and with a blank of another foreground among them.
  struct Kind {
    const char* what;
    Cell before;
    Cell among;
  } kinds[] = {
      {"after a run of one glyph", Cell{0xC4, 7, 0}, Cell{' ', 7, 0}},
      {"after blanks in another background", Cell{' ', 7, 4}, Cell{' ', 7, 0}},
      {"a blank in another foreground among them", Cell{'Q', 7, 0}, Cell{' ', 14, 0}},
      {"a glyph among them", Cell{' ', 7, 0}, Cell{'x', 7, 0}},
  };
  for (const Kind& kind : kinds)
    for (int blanks = 0; blanks <= kColumns; ++blanks)
      for (int at = 0; at < 10; at += 3) {
        Row row(kColumns, kind.before);
        for (int c = kColumns - blanks; c < kColumns; ++c) row[c] = Cell{' ', 7, 0};
        if (blanks > at) row[kColumns - 1 - at] = kind.among;
        int from = kColumns;
        const Cell last = row[kColumns - 1];
        while (from > 0 && row[from - 1].code == ' ' && row[from - 1].background == last.background) --from;
        EXPECT_EQ(trailingBlanks(row.data()), from) << kind.what << ", " << blanks << " blanks, " << at;
      }
}

TEST(PainterRows, ARunIsWrittenAndStopsWhereTheRulesSay) {
  TerminalCapabilities caps;
  setUtf8Glyphs(caps);
  caps.clearToLineEnd = "\033[K";
  const std::string box(1, '\xC4');  // three bytes in UTF-8
  struct Case {
    const char* what;
    Row shown, row;
    int column;
    int stop;  // where the run stops
    int bound = kColumns - 2;
    int keep = -1;
    bool erasable = false;
  } cases[] = {
      {"the cells that differ, up to those that show", rowOf("......"), rowOf("abcdef"), 0, 6},
      {"a change of colour stops it", rowOf("......"), rowOf("abcDEF", "777444"), 0, 3},
      {"a gap of up to three that show is written over", rowOf("a..de...h"), rowOf("abcdefghi"), 0, 9},
      {"a gap of four is not", rowOf("a.cdef.h"), rowOf("abcdefgh"), 0, 2},
      {"a gap over the cell under the cursor is not", rowOf("a.cd.f"), rowOf("abcdef"), 0, 2, kColumns - 2, 2},
      {"the cell under the cursor that differs is written", rowOf("a...ef"), rowOf("abcdef"), 0, 4, kColumns - 2,
       2},
      {"a gap over a glyph of three bytes is not", rowOf("a." + box + "d.f"), rowOf("ab" + box + "def"), 0, 2},
      {"a glyph of three bytes that differs is written", rowOf("....."), rowOf("ab" + box + "de"), 0, 5},
      {"a blank shown in another foreground shows, and is gone over", rowOf("a.c d.", "777e77"), rowOf("abc de"), 0,
       6},
      {"the blanks ending the row stop it where they may be erased", rowOf("xxxxxxxxxx"), rowOf("abc"), 0, 3,
       kColumns - 2, -1, true},
      {"elsewhere they are written up to the blanks that show", rowOf("xxxxxxxxxx"), rowOf("abc"), 0, 10},
      {"the bound stops it", rowOf("........"), rowOf("abcdefgh"), 0, 4, 4},
      {"a gap running into the bound stops it", rowOf("a.c"), rowOf("abc"), 0, 2, 4},
      {"from a column further on", rowOf("abc....."), rowOf("abcdefgh"), 3, 8},
  };
  for (const Case& c : cases) {
    char bytes[kColumns * MB_LEN_MAX];
    char* to = bytes;
    const int stop = writeRun(caps, c.shown.data(), c.row.data(), c.column, c.bound, c.keep, c.erasable,
                              trailingBlanks(c.row.data()), to);
    std::string plain;
    const int plainStop =
        test::plainWriteRun(caps, c.shown.data(), c.row.data(), c.column, c.bound, c.keep, c.erasable, plain);
    EXPECT_EQ(stop, c.stop) << c.what;
    EXPECT_EQ(plainStop, c.stop) << c.what << " (the plain rules)";
    EXPECT_EQ(escapedForTerminal(std::string(bytes, to)), escapedForTerminal(plain)) << c.what;
  }
}

}  // namespace
}  // namespace qf
