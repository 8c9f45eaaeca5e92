/*
 * Runs a command inside the test process and collects its status, report and standard error
 * through two in-memory files. Descriptor 2 is redirected for the whole process while the command
 * runs, so anything else written there is caught too. A ProgramEnd becomes part of the result,
 * with the report written up to that point; other exceptions go on to the caller.
 */
#include "support/companion_report.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "services/program_end.h"

namespace qf::test {
namespace {

std::string memoryText(int fd) {
  std::string text;
  char buffer[4096];
  // Reading at an explicit offset starts from byte 0, wherever the writes left the file position.
  for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

// Standard error written to memory for the life of the object.
struct ErrorsToMemory {
  int fd = ::memfd_create("errors", MFD_CLOEXEC), saved = ::dup(2);
  ErrorsToMemory() {
    if (fd < 0 || saved < 0) throw std::runtime_error("memfd_create failed");
    // Text buffered earlier must go to the old standard error before the descriptor is switched.
    std::fflush(stderr);
    ::dup2(fd, 2);
  }
  ~ErrorsToMemory() {
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(fd);
  }
};

Report runReport(const std::function<int(ReportOut&)>& command) {
  Report report;
  ReportOut out;
  out.fd = ::memfd_create("report", MFD_CLOEXEC);
  if (out.fd < 0) throw std::runtime_error("memfd_create failed");
  {
    ErrorsToMemory errors;
    try {
      report.status = command(out);
      flushOut(out);
    } catch (const ProgramEnd& end) {
      report.status = end.status;
      report.message = end.message;
      report.hostDetail = end.hostDetail;
      flushOut(out);
    }
    // Pushes out what stdio still holds, or the text read next would lack it.
    std::fflush(stderr);
    report.errors = memoryText(errors.fd);
  }
  report.text = memoryText(out.fd);
  ::close(out.fd);
  return report;
}

}  // namespace qf::test
