// The run-time stop a piece of code must end in.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace qf::test
