// End-to-end: --summary in a terminal of 80 columns, as a person runs it
// there, says line for line what it says into a pipe: no line wraps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/started_program.h"
#include "support/test_files.h"
#include "support/tmux_session.h"

namespace qf {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SummaryTerminal, NoLineWrapsInATerminalOfEightyColumns) {
  if (!test::haveTmux()) GTEST_SKIP() << "tmux is not installed";
  test::TempDir dir;
  std::string logs = dir.file("logs");
  std::filesystem::create_directory(logs);
  test::placeSummaryLogs(logs);
  // And a log whose name is longer than a line.
  std::filesystem::copy_file(logs + "/LAKE91.DAT", logs + "/" + std::string(120, 'n') + ".DAT");
  test::setStamp(logs + "/" + std::string(120, 'n') + ".DAT", 1993, 8, 1);

  test::Ran piped = test::runInShell(dir.path, "--summary " + logs + " | cat", "env LC_ALL=C.UTF-8");
  ASSERT_EQ(piped.status, 0) << piped.err;
  std::vector<std::string> want = linesOf(piped.out);
  ASSERT_GT(want.size(), 25u) << "more than a screen: " << piped.out;

  // The session starts a program without arguments: this one.
  std::string script = dir.file("summary.sh");
  std::string text = "#!/bin/sh\nexec '" QF_BINARY_DIR "/qfconvert' --summary '" + logs + "'\n";
  test::writeBytes(script, std::vector<std::uint8_t>(text.begin(), text.end()));
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  test::TmuxSession session(dir.path, {}, "", 80, 25, script);
  ASSERT_EQ(session.exitStatus(std::chrono::seconds(20)), 0);
  session.transcript();  // waits for the pane to take in everything
  // The pane's lines as the terminal shows them, wrapped lines apart; tmux
  // leaves out the spaces a line ends in, and the report writes none.
  std::vector<std::string> pane = linesOf(session.tmux("capture-pane -p -S - -t t"));
  auto first = std::find(pane.begin(), pane.end(), want.front());
  ASSERT_NE(first, pane.end()) << session.tmux("capture-pane -p -S - -t t");
  ASSERT_GE(pane.end() - first, static_cast<std::ptrdiff_t>(want.size()));
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(want.size())), want);
}

}  // namespace
}  // namespace qf
