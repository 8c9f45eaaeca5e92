/*
 * Two tables check how a stat line yields the controlling terminal's device number and how such a
 * number is judged local or not. Both work on plain values, so no real terminal is needed, and 0
 * stands for no terminal in both.
 */
#include "services/console/terminal_device.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

// A device number as the kernel puts it in tty_nr.
unsigned long device(unsigned long major, unsigned long minor) {
  // The minor is split around the major: device(136, 1000) has minor 0x3E8, giving 0xE8, 0x8800
  // and 0x300000, together 0x3088E8.
  return (minor & 0xFF) | (major << 8) | ((minor & ~0xFFUL) << 12);
}

TEST(TerminalDevice, FlowControlIsTheProgramsOnPseudoTerminalsAndVirtualConsolesOnly) {
  struct Case {
    const char* what;
    // Pseudo-terminals run on from major to major, 256 minors each, so /dev/pts/300 is major 137,
    // minor 44.
    unsigned long device;
    bool local;
  } cases[] = {
      {"/dev/pts/0", device(136, 0), true},
      {"/dev/pts/300", device(137, 44), true},
      {"/dev/pts/2000", device(143, 208), true},
      {"a pseudo-terminal of a high minor", device(136, 1000), true},
      {"major 144", device(144, 0), false},
      {"/dev/tty1", device(4, 1), true},
      {"/dev/tty63", device(4, 63), true},
      {"/dev/tty0, the current console, never a controlling terminal", device(4, 0), false},
      {"/dev/ttyS0", device(4, 64), false},
      {"/dev/ttyS3", device(4, 67), false},
      {"/dev/ttyUSB0", device(188, 0), false},
      {"/dev/ttyACM0", device(166, 0), false},
      {"no terminal", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLocalTerminal(c.device), c.local) << c.what;
}

TEST(TerminalDevice, TheControllingTerminalIsTheSeventhFieldOfStat) {
  struct Case {
    const char* what;
    // The name may itself hold spaces and parentheses, so fields can be counted only from the last
    // ")": in the second case the number is the fifth after it.
    const char* stat;
    unsigned long device;
  } cases[] = {
      {"plain", "4242 (qfconvert) S 4200 4242 4200 34816 4242 4194304 ...", 34816},
      {"a name with spaces and parentheses", "7 (a) b (c) S 1 7 7 34817 7 0", 34817},
      {"none", "9 (daemon) S 1 9 9 0 -1 0", 0},
      {"cut short", "9 (x) S 1 9", 0},
      {"not a number", "9 (x) S 1 9 9 pts 9", 0},
      {"no name", "garbage", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(controllingTerminalIn(c.stat), c.device) << c.what;
}

}  // namespace
}  // namespace qf
