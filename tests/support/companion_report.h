// A companion command run in the test's own process, its report and its
// standard error written to memory.
#pragma once

#include <functional>
#include <string>

#include "companions/companion.h"

namespace qf::test {

// What a companion command did, run in the test's own process.
struct Report {
  int status = -1;    // the status it gave, or the stop's
  std::string text;   // what it wrote as its report
  std::string message, hostDetail;  // a stop's two lines
  std::string errors;  // what it wrote on standard error meanwhile
};
// Runs a companion command with its report, and its standard error, written
// to memory.
Report runReport(const std::function<int(ReportOut&)>& command);

}  // namespace qf::test
