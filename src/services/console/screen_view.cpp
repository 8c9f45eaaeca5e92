/*
 * Picks the rows of the screen model that a terminal can show, and wraps the notice for one too
 * small. Blank edge rows and the cursor settle the choice. The notice is built from a queue of
 * words, where a size too wide for a line is split and put back.
 */
#include "services/console/screen_view.h"

#include <algorithm>
#include <deque>

namespace qf {

bool rowIsBlank(const Screen& screen, int row) {
  for (int c = 1; c <= kColumns; ++c) {
    const Cell& cell = screen.at(c, row);
    bool blankGlyph = cell.code == ' ' || cell.code == 0x00 || cell.code == 0xFF;
    if (!blankGlyph || cell.background != 0) return false;
  }
  return true;
}

ScreenView chooseView(const Screen& screen, int terminalRows, int terminalColumns) {
  ScreenView view;
  if (terminalColumns < kColumns || terminalRows < kMinimumRows) return view;
  view.fits = true;
  if (terminalRows >= kRows) return view;
  view.rows = kMinimumRows;
  if (rowIsBlank(screen, kRows)) view.firstRow = 1;
  else if (rowIsBlank(screen, 1)) view.firstRow = 2;
  else view.firstRow = screen.cursorRow == kRows ? 2 : 1;
  // With both edge rows blank and the cursor on row 25, the view is rows 1 to 24 and the cursor is
  // hidden.
  view.cursorShown =
      screen.cursorRow >= view.firstRow && screen.cursorRow < view.firstRow + view.rows;
  return view;
}

std::vector<std::string> enlargeNotice(int terminalRows, int terminalColumns) {
  constexpr char kGlue = '\x01';  // a space that breaks only when its group fills a line
  auto size = [&](int columns, int rows) {
    return std::to_string(columns) + kGlue + 'x' + kGlue + std::to_string(rows);
  };
  std::deque<std::string> words = {"Please", "enlarge", "the", "terminal", "to", size(kColumns, kMinimumRows),
                                   "(it", "is", size(terminalColumns, terminalRows) + ")."};
  // At least 1, or the cutting loop below would never advance.
  std::size_t width = static_cast<std::size_t>(std::max(terminalColumns, 1));
  std::vector<std::string> lines(1);
  while (!words.empty()) {
    std::string word = words.front();
    words.pop_front();
    std::size_t glue = word.find(kGlue);
    if (word.size() > width && glue != std::string::npos) {  // the group parts at its first space
      // The tail goes back first so that the head is taken next: at width 5, "80 x 24" gives "80",
      // then "x 24".
      words.push_front(word.substr(glue + 1));
      words.push_front(word.substr(0, glue));
      continue;
    }
    std::replace(word.begin(), word.end(), kGlue, ' ');
    std::string& last = lines.back();
    if (!last.empty() && last.size() + 1 + word.size() <= width) {
      last += ' ' + word;
      continue;
    }
    if (!last.empty()) lines.emplace_back();
    // The last piece stays open for the next word: at width 6, "enlarge" leaves "e", which then
    // becomes "e the".
    for (std::size_t at = 0; at < word.size(); at += width) {  // a word longer than a line is cut
      if (at > 0) lines.emplace_back();
      lines.back() = word.substr(at, width);
    }
  }
  return lines;
}

}  // namespace qf
