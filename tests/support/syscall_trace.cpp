/*
 * Reads a trace file line by line into calls that tests can search. readTrace strips the leading
 * numbers, skips lines that are no call, and takes the name, paths and result from the text;
 * findCall and callHas then look for plain pieces of text in the kept line.
 */
#include "support/syscall_trace.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace qf::test {
namespace {

// Whether a field of the line's start is a number: a process id (digits)
// or, with -ttt, a time (digits and one point).
bool numberField(const std::string& field) {
  // Without this an empty field would pass the loop below and count as a number.
  if (field.empty()) return false;
  for (char c : field)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  return true;
}

}  // namespace

bool haveStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

std::vector<TracedCall> readTrace(const std::string& path) {
  std::vector<TracedCall> calls;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    TracedCall c;
    // A process id (with -f) and a time (with -ttt) before the call.
    std::size_t at = 0;
    for (;;) {
      std::size_t space = line.find(' ', at);
      if (space == std::string::npos) break;
      std::string field = line.substr(at, space - at);
      if (!numberField(field)) break;
      // The point tells a time from a process id, which has digits alone.
      if (field.find('.') != std::string::npos) c.time = std::strtod(field.c_str(), nullptr);
      at = line.find_first_not_of(' ', space);
      if (at == std::string::npos) break;
    }
    std::string rest = at == std::string::npos ? "" : line.substr(at);
    if (rest.empty() || rest.compare(0, 3, "---") == 0 || rest.compare(0, 3, "+++") == 0 ||
        rest.compare(0, 4, "<...") == 0)
      continue;
    std::size_t open = rest.find('(');
    if (open == std::string::npos) continue;
    c.name = rest.substr(0, open);
    // In read(3</tmp/a>, ...) the digits end at the angle bracket, and fdPath becomes /tmp/a.
    std::size_t digit = open + 1;
    while (digit < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digit]))) ++digit;
    if (digit > open + 1 && digit < rest.size() && rest[digit] == '<')
      c.fdPath = rest.substr(digit + 1, rest.find('>', digit) - digit - 1);
    // Searched from the end, because an argument's text may hold the same characters. A line
    // without it keeps ret at -1.
    std::size_t equals = rest.rfind(") = ");
    if (equals != std::string::npos) {
      const char* value = rest.c_str() + equals + 4;
      char* end = nullptr;
      // Base 0 also reads results written in hexadecimal, such as addresses.
      c.ret = std::strtoll(value, &end, 0);
      std::string after(end);
      if (after.size() > 1 && after[0] == '<') c.retPath = after.substr(1, after.find('>') - 1);
    }
    // Moved last, since value points into rest.
    c.line = std::move(rest);
    calls.push_back(std::move(c));
  }
  return calls;
}

bool callHas(const TracedCall& call, std::initializer_list<std::string> parts) {
  for (const std::string& p : parts)
    if (call.line.find(p) == std::string::npos) return false;
  return true;
}

std::size_t findCall(const std::vector<TracedCall>& calls, std::size_t from,
                     std::initializer_list<std::string> parts) {
  for (std::size_t i = from; i < calls.size(); ++i)
    if (callHas(calls[i], parts)) return i;
  return std::string::npos;
}

}  // namespace qf::test
