// The system calls of a program as strace writes them (-o FILE, with or
// without -f and -ttt; -y for the paths of descriptors), read back for the
// tests and the benchmarks.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace qf::test {

// One call of a trace.
struct TracedCall {
  double time = 0;      // with -ttt: seconds since the epoch; else 0
  std::string name;     // "pread64"
  std::string fdPath;   // with -y: the path of the first argument when it is a descriptor
  std::string retPath;  // with -y: the path of the descriptor returned
  long long ret = -1;   // what it returned; -1 for a failure or a call that never returned
  std::string line;     // the call as strace wrote it, from its name on
};

// Whether strace is installed: a test that traces skips without it.
bool haveStrace();

// The calls of a trace in order. Signals, exits and the second half of a
// call another process interrupted (with -f) are not calls and are left out.
std::vector<TracedCall> readTrace(const std::string& path);

// The first call from from on whose line holds every one of parts; npos
// when there is none.
std::size_t findCall(const std::vector<TracedCall>& calls, std::size_t from,
                     std::initializer_list<std::string> parts);

// Whether a call's line holds every one of parts.
bool callHas(const TracedCall& call, std::initializer_list<std::string> parts);

}  // namespace qf::test
