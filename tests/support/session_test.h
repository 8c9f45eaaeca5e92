// The fixture of the tests that run the real program in tmux: a home folder
// with the main program's stand-in, drive A holding a three-record old log,
// an empty drive B, and the drive table that maps them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/tmux_session.h"

namespace qf::test {

// A wrapper under which a shell prints "SHELL> " once the program has
// ended, as a prompt would, where the program left the shell's line, and
// waits there until the file go exists (tmux, left with a dead pane,
// writes a line of its own). It outlives a Ctrl-C meant for the program.
inline std::string shellPrompt(const std::string& go) {
  return "sh -c 'trap : INT; \"$0\" \"$@\"; s=$?; printf \"SHELL> \"; while [ ! -e \"" + go +
         "\" ]; do sleep 0.05; done; exit $s'";
}

struct SessionTest : ::testing::Test {
  TempDir home, a, b;
  std::vector<std::uint8_t> old = oldFile(3);
  std::string logName = "CATCH91.DAT";  // the log's host name on drive A

  void SetUp() override {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    placeMainProgram(home.path);
    writeBytes(a.file(logName), old);
  }
  // The drive table, after the entries given.
  std::vector<std::string> drives(std::vector<std::string> more = {}) const {
    more.push_back("QF_DRIVE_A=" + a.path);
    more.push_back("QF_DRIVE_B=" + b.path);
    return more;
  }
  std::unique_ptr<TmuxSession> start(std::vector<std::string> more = {}) const {
    return std::make_unique<TmuxSession>(home.path, drives(std::move(more)));
  }
  // Moves the marker to name (the folder decides the order) and chooses it.
  static void choose(TmuxSession& s, const std::string& name) {
    std::string list = s.screenWith("Press ESC to end....");
    ASSERT_FALSE(list.empty()) << s.screen();
    int row = 1;
    while (row <= 25 && line(list, row).find(name) == std::string::npos) ++row;
    ASSERT_LE(row, 25) << list;
    int first = 1;
    while (first <= 25 && line(list, first).rfind(" \xe2\x86\x92", 0) != 0) ++first;  // the marker
    for (int i = first; i < row; ++i) s.send({"Down"});
    s.send({"Enter"});
  }
};

}  // namespace qf::test
