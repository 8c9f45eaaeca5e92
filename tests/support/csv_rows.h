// CSV read back as the tests' own strict reader of RFC 4180 takes it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qf::test {

using Rows = std::vector<std::vector<std::string>>;

// A record's columns as a header names them, written out here so that a
// test does not take them from the program.
inline const std::vector<std::string> kRecordLabels{
    "DATE",       "CAUGHT BY",     "SPECIES",    "LENGTH",     "WEIGHT",   "NUMBER CAUGHT THIS TRIP",
    "LURE TYPE",  "LURE SIZE",     "LURE COLOR", "WEATHER",    "WHERE CAUGHT", "WATER CLARITY",
    "WATER TEMP", "AIR TEMP",      "HUMIDITY",   "WATER PH",   "BAROMETRIC PRESSURE", "TIME",
    "TIDE",       "DEPTH",         "COMMENTS 1", "COMMENTS 2", "COMMENTS 3", "TRAILING TEXT"};

// Records ended by lineEnd, cells by commas, a quoted cell's quotes
// doubled. The program's own CSV ends its records in CRLF, as RFC 4180
// has it; a reader that writes CSV of its own (LibreOffice) may end them
// in LF, and is read with "\n". A CR or LF that is not that line end
// outside quotes is a failure, and so is a last record without its line
// end.
inline Rows readCsv(const std::string& text, std::string_view lineEnd = "\r\n") {
  Rows rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    std::string& cell = rows.back().back();
    if (quoted) {
      if (c != '"')
        cell += c;
      else if (i + 1 < text.size() && text[i + 1] == '"')
        cell += text[++i];
      else
        quoted = false;
    } else if (c == '"' && cell.empty()) {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (std::string_view(text).substr(i).starts_with(lineEnd)) {
      i += lineEnd.size() - 1;
      rows.emplace_back(1);
    } else {
      EXPECT_TRUE(c != '\r' && c != '\n') << "a line break inside a record at byte " << i;
      cell += c;
    }
  }
  EXPECT_EQ(rows.back(), std::vector<std::string>(1)) << "the last record ends in its line end";
  rows.pop_back();
  return rows;
}

}  // namespace qf::test
