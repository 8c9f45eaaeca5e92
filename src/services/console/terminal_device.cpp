#include "services/console/terminal_device.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace qf {

unsigned long controllingTerminalIn(std::string_view stat) {
  // pid (comm) state ppid pgrp session tty_nr ...: comm may hold spaces and
  // parentheses, so the fields are counted from its last ')'.
  std::size_t at = stat.rfind(')');
  if (at == std::string_view::npos) return 0;
  std::string_view rest = stat.substr(at + 1);
  for (int field = 0; field < 5; ++field) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return 0;
    std::size_t end = rest.find(' ', start);
    if (field == 4) {
      std::string_view text = rest.substr(start, end == std::string_view::npos ? end : end - start);
      long value = 0;
      auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      return error == std::errc() && next == text.data() + text.size() && value > 0
                 ? static_cast<unsigned long>(value)
                 : 0;
    }
    if (end == std::string_view::npos) return 0;
    rest = rest.substr(end);
  }
  return 0;
}

unsigned long controllingTerminal() {
  std::ifstream in("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return controllingTerminalIn(text);
}

bool isLocalTerminal(unsigned long device) {
  // The kernel's encoding of a device number in tty_nr.
  unsigned long major = (device >> 8) & 0xFFF;
  unsigned long minor = (device & 0xFF) | ((device >> 12) & 0xFFF00);
  if (major >= 136 && major <= 143) return true;
  return major == 4 && minor >= 1 && minor <= 63;
}

}  // namespace qf
