#include "services/console/terminal_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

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
  // Read with the system's calls: with no descriptor to spare it is simply
  // not known (0).
  int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  std::size_t used = 0;
  for (ssize_t n; used < sizeof text && (n = ::read(fd, text + used, sizeof text - used)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return controllingTerminalIn(std::string_view(text, used));
}

bool isLocalTerminal(unsigned long device) {
  // The kernel's encoding of a device number in tty_nr.
  unsigned long major = (device >> 8) & 0xFFF;
  unsigned long minor = (device & 0xFF) | ((device >> 12) & 0xFFF00);
  if (major >= 136 && major <= 143) return true;
  return major == 4 && minor >= 1 && minor <= 63;
}

}  // namespace qf
