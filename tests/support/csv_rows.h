// CSV read back as the tests' own strict reader of RFC 4180 takes it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qf::test {

using Rows = std::vector<std::vector<std::string>>;

// Records ended by CRLF, cells by commas, a quoted cell's quotes doubled. A
// bare CR or LF anywhere is a failure, and so is a last record without its
// CRLF.
inline Rows readCsv(const std::string& text) {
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
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      rows.emplace_back(1);
    } else {
      EXPECT_TRUE(c != '\r' && c != '\n') << "a line break inside a record at byte " << i;
      cell += c;
    }
  }
  EXPECT_EQ(rows.back(), std::vector<std::string>(1)) << "the last record ends in CRLF";
  rows.pop_back();
  return rows;
}

}  // namespace qf::test
