// The run-time stop a piece of code must end in, and the lines it says.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "services/program_end.h"

namespace qf::test {

// Runs fn, which must stop the program, and gives the stop.
template <typename Fn>
ProgramEnd stopOf(Fn fn) {
  try {
    fn();
  } catch (const ProgramEnd& end) {
    return end;
  }
  ADD_FAILURE() << "no run-time stop";
  return ProgramEnd{0, ""};
}

// The host line of a stop: the host file's absolute path and why.
inline std::string hostLine(const std::string& path, const std::string& reason) {
  return "qfconvert: " + path + ": " + reason;
}

// Why a name that matches several host entries is refused.
inline const std::string kAmbiguous = "another entry differs from it only in case";

}  // namespace qf::test
