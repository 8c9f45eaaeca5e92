// qf_bench: the real program's cost beside a peer measured in the same run
// (less, cat, the same program on a smaller folder, memcpy), as medians of
// several runs. Prints one table and exits 1 when a goal is missed, 2 when
// a figure could not be measured here (and none was missed), 0 otherwise.
// Run through `make bench` (an optimised build).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "companions/log_state.h"
#include "records/catch_record.h"
#include "support/pty_session.h"
#include "support/syscall_trace.h"
#include "support/test_files.h"
#include "support/tmux_session.h"

namespace {

using namespace qf;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The least of the runs: a time that only grows with what else the machine
// does is least disturbed in its least run, which holds run after run.
double least(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string fmt(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A figure that cannot be taken on this machine or in this run.
struct Unmeasured : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- the table ---------------------------------------------------------

enum class Met { report, yes, no, notMeasured };

struct Row {
  std::string figure, measured, peer, goal;
  Met met;
};
std::vector<Row> rows;

void add(const std::string& figure, const std::string& measured, const std::string& peer, const std::string& goal,
         Met met) {
  rows.push_back({figure, measured, peer, goal, met});
  std::fprintf(stderr, "  %s: %s | %s\n", figure.c_str(), measured.c_str(), peer.c_str());
}

void add(const std::string& figure, const std::string& measured, const std::string& peer, const std::string& goal,
         bool met) {
  add(figure, measured, peer, goal, met ? Met::yes : Met::no);
}

const char* metText(Met met) {
  switch (met) {
    case Met::report: return "-";
    case Met::yes: return "yes";
    case Met::no: return "NO";
    case Met::notMeasured: return "not measured";
  }
  return "?";
}

// ---- processes and files -----------------------------------------------

bool commandWorks(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Wall time of a program run with its output thrown away; throws unless it
// ends with status 0.
double timedRun(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw Unmeasured(args[0] + " could not be started");
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  double took = seconds(Clock::now() - t0);
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) throw Unmeasured(args[0] + " failed");
  return took;
}

// Processor time a process has used so far, in seconds.
double cpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  if (!(in >> ns)) throw Unmeasured("no /proc/PID/schedstat for the process");
  return ns / 1e9;
}

// The user and system parts of a process's processor time so far, in
// clock ticks (/proc/PID/stat): coarse, for the share of each in a span
// long enough to hold many ticks.
struct CpuTicks {
  double user = 0, system = 0;
};

CpuTicks cpuTicks(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::size_t close = line.rfind(')');  // the command name may hold spaces
  if (close == std::string::npos) throw Unmeasured("no /proc/PID/stat for the process");
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  CpuTicks ticks;
  // After the name: state (field 3) to cmajflt (13), then utime and stime.
  for (int k = 3; k <= 13; ++k) fields >> field;
  if (!(fields >> ticks.user >> ticks.system)) throw Unmeasured("no times in /proc/PID/stat");
  return ticks;
}

// Context switches of a process so far: those where it waited (for a key,
// a pause, a lock) and those where another process was given its processor.
struct Switches {
  double waited = -1, preempted = -1;
};

Switches contextSwitches(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  Switches n;
  for (std::string line; std::getline(in, line);) {
    double value = std::atof(line.c_str() + line.find(':') + 1);
    if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0) n.waited = value;
    if (line.compare(0, 27, "nonvoluntary_ctxt_switches:") == 0) n.preempted = value;
  }
  if (n.waited < 0 || n.preempted < 0) throw Unmeasured("no context switch counts in /proc/PID/status");
  return n;
}

// The switches from one count to a later one, per step between them.
Switches perStep(const Switches& from, const Switches& to, int steps) {
  return {(to.waited - from.waited) / steps, (to.preempted - from.preempted) / steps};
}

// The total, then its parts, each the median of its own over the runs.
std::string switchesText(double total, const Switches& parts) {
  return fmt("%.1f", total) + " (" + fmt("%.1f waiting, ", parts.waited) + fmt("%.1f preempted)", parts.preempted);
}

long long nowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// ---- strace output -----------------------------------------------------

bool isTerminal(const std::string& path) {
  return path.compare(0, 8, "/dev/tty") == 0 || path.compare(0, 9, "/dev/pts/") == 0;
}

bool isWrite(const std::string& name) {
  return name == "write" || name == "writev" || name == "pwrite64" || name == "pwritev" || name == "pwritev2";
}

bool isRead(const std::string& name) { return name == "read" || name == "readv" || name == "pread64"; }

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the calls after one boundary up to and including the next cost.
struct Window {
  int calls = 0, terminalWrites = 0;
  long long terminalBytes = 0, largestWrite = 0;
};

std::vector<Window> windowsBetween(const std::vector<test::TracedCall>& calls,
                                   const std::vector<std::size_t>& bounds) {
  std::vector<Window> windows;
  for (std::size_t k = 1; k < bounds.size(); ++k) {
    Window w;
    for (std::size_t i = bounds[k - 1] + 1; i <= bounds[k]; ++i) {
      ++w.calls;
      if (isWrite(calls[i].name) && isTerminal(calls[i].fdPath)) {
        ++w.terminalWrites;
        w.terminalBytes += std::max(0LL, calls[i].ret);
        w.largestWrite = std::max(w.largestWrite, calls[i].ret);
      }
    }
    windows.push_back(w);
  }
  return windows;
}

// Per-screen cost of one run: the mean and the worst of its windows.
struct ScreenCost {
  double callsMean = 0, bytesMean = 0;
  int callsMax = 0, writesMin = 0, writesMax = 0;
  long long largestWrite = 0;
};

ScreenCost summarise(const std::vector<Window>& windows) {
  ScreenCost cost;
  cost.writesMin = 1 << 30;
  for (const Window& w : windows) {
    cost.callsMean += w.calls;
    cost.bytesMean += static_cast<double>(w.terminalBytes);
    cost.callsMax = std::max(cost.callsMax, w.calls);
    cost.writesMin = std::min(cost.writesMin, w.terminalWrites);
    cost.writesMax = std::max(cost.writesMax, w.terminalWrites);
    cost.largestWrite = std::max(cost.largestWrite, w.largestWrite);
  }
  cost.callsMean /= static_cast<double>(windows.size());
  cost.bytesMean /= static_cast<double>(windows.size());
  return cost;
}

const char* kTrace = "strace -f -ttt -y -s 16 -o ";
// Only the named calls stop the process (seccomp), so the others run at
// full speed under the trace.
const char* kTimedTrace = "strace -f --seccomp-bpf -ttt -y -e trace=";

// ---- the program and less in tmux --------------------------------------

constexpr auto kTimeout = std::chrono::seconds(60);

// Waits until the screen satisfies a test and gives that screen.
std::string waitUntil(test::TmuxSession& s, const std::function<bool(const std::string&)>& shows,
                      const std::string& what, std::chrono::milliseconds interval = std::chrono::milliseconds(2)) {
  auto end = Clock::now() + kTimeout;
  while (Clock::now() < end) {
    std::string screen = s.screen();
    if (shows(screen)) return screen;
    std::this_thread::sleep_for(interval);
  }
  throw Unmeasured("the screen never showed " + what);
}

std::string waitFor(test::TmuxSession& s, const std::string& text) {
  return waitUntil(s, [&](const std::string& screen) { return screen.find(text) != std::string::npos; }, text);
}

void toFileList(test::TmuxSession& s, const std::string& source, const std::string& destination) {
  if (!s.answerDrives(source, destination)) throw Unmeasured("the drive prompts did not show");
  waitFor(s, "Press ESC to end....");
}

void endWith(test::TmuxSession& s, const std::vector<std::string>& keys) {
  s.send(keys);
  if (s.exitStatus(std::chrono::seconds(20)) < 0) throw Unmeasured("the program did not end");
}

// A shell script that runs less on one file with no user settings; the
// program a TmuxSession starts in place of the converter.
std::string lessScript(const test::TempDir& home, const std::string& file) {
  std::string script = home.file("less.sh");
  std::ofstream(script) << "#!/bin/sh\nexec less -- " << quote(file) << "\n";
  ::chmod(script.c_str(), 0755);
  return script;
}

std::vector<std::string> lessEnvironment(const test::TempDir& home) {
  return {"HOME=" + home.path, "LESS=", "LESSOPEN=", "LESSCLOSE=", "LESSHISTFILE=-", "LESSCHARSET=utf-8"};
}

// ---- the conversion pass beside less paging the same screens -------------

constexpr int kRecords = 20;
constexpr int kScreenRows = 24;  // a record screen: 23 fields and the progress line

std::string progressLine(int k) {
  return "Converting record " + std::to_string(k) + " of " + std::to_string(kRecords);
}

// The record shown on a screen, from its progress line; -1 for none.
int recordShown(const std::string& screen) {
  std::size_t at = screen.find("Converting record ");
  return at == std::string::npos ? -1 : std::atoi(screen.c_str() + at + 18);
}

struct PassRun {
  // every run
  std::vector<std::string> screens;  // each record screen as tmux shows it
  // a run under strace
  ScreenCost cost;
  // a run without it
  double cpuShare = 0, overhead = 0, startup = 0, rssMiB = 0;
  Switches perRecord;
};

// One conversion of kRecords records in tmux at 80 x 25, from Enter in the
// file list to the completion text, then Esc.
PassRun passRun(const std::vector<std::uint8_t>& log, bool traced) {
  test::TempDir home, a, b;
  test::placeMainProgram(home.path);
  test::writeBytes(a.file("CATCH91.DAT"), log);
  std::string trace = home.file("trace"), timeFile = home.file("time"), execFile = home.file("exec");
  // The moment just before the program is started, taken in the pane's shell.
  std::string wrapper = traced ? kTrace + quote(trace)
                               : "date +%s%N > " + quote(execFile) + "; /usr/bin/time -f %M -o " + quote(timeFile);
  test::TmuxSession s(home.path, {"QF_DRIVE_A=" + a.path, "QF_DRIVE_B=" + b.path}, wrapper);
  PassRun run;
  run.screens.resize(kRecords);
  waitFor(s, "(A:, B:, C: etc.): ");
  if (!traced) {
    long long drawn = nowNs(), exec = 0;
    std::ifstream(execFile) >> exec;
    run.startup = static_cast<double>(drawn - exec) / 1e9;
  }
  toFileList(s, "A", "B");
  int pid = s.programPid();
  double cpuBefore = cpuSeconds(pid);
  auto start = Clock::now();
  s.send({"Enter"});
  // Each record screen stays for its pause, long enough to be caught by
  // looking at the screen now and then.
  constexpr auto kLook = std::chrono::milliseconds(25);
  auto keep = [&](const std::string& screen) {
    int k = recordShown(screen);
    if (k >= 0 && k < kRecords && run.screens[static_cast<std::size_t>(k)].empty())
      for (int r = 1; r <= kScreenRows; ++r) run.screens[static_cast<std::size_t>(k)] += test::line(screen, r) + "\n";
    return k;
  };
  if (!traced) {
    // The switch counts are read while the second record and the last are
    // on the screen. Looking at the screen keeps tmux busy, which preempts
    // the program more often as it writes, so in between nobody looks.
    int first = keep(waitUntil(s, [](const std::string& screen) { return recordShown(screen) >= 1; },
                               "the second record", kLook));
    auto seen = Clock::now();
    Switches atFirst = contextSwitches(pid);
    std::this_thread::sleep_until(seen + std::chrono::milliseconds(500 * (kRecords - 1 - first) + 100));
    int last = keep(waitUntil(s, [](const std::string& screen) { return recordShown(screen) >= kRecords - 1; },
                              "the last record", kLook));
    Switches atLast = contextSwitches(pid);
    if (first >= last) throw Unmeasured("the record screens went by too fast to be seen");
    run.perRecord = perStep(atFirst, atLast, last - first);
  }
  waitUntil(
      s,
      [&](const std::string& screen) {
        keep(screen);
        return screen.find("Press ESC to EXIT") != std::string::npos;
      },
      "the completion");
  double wall = seconds(Clock::now() - start);
  double used = cpuSeconds(pid) - cpuBefore;
  endWith(s, {"Escape"});
  if (traced) {
    // A record's cost: the calls after one record's write to the new file up
    // to and including the next one's.
    std::vector<test::TracedCall> calls = test::readTrace(trace);
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (isWrite(calls[i].name) && endsWith(calls[i].fdPath, "/CATCH91.DAT")) bounds.push_back(i);
    if (bounds.size() != static_cast<std::size_t>(kRecords))
      throw Unmeasured(std::to_string(bounds.size()) + " record writes in the trace, not " + std::to_string(kRecords));
    run.cost = summarise(windowsBetween(calls, bounds));
  } else {
    run.cpuShare = used / wall;
    run.overhead = wall / (kRecords * 0.5);
    double kib = 0;
    std::ifstream(timeFile) >> kib;
    run.rssMiB = kib / 1024;
  }
  return run;
}

struct LessRun {
  ScreenCost cost;
  Switches perPage;
};

// less paging with Space through the record screens, one screen a page.
LessRun lessPaging(const std::string& text, bool traced) {
  test::TempDir home;
  std::string file = home.file("screens.txt"), trace = home.file("trace");
  std::ofstream(file) << text;
  test::TmuxSession s(home.path, lessEnvironment(home), traced ? kTrace + quote(trace) : "", 80, 25,
                  lessScript(home, file));
  auto pageShown = [&](int k) {
    waitUntil(
        s,
        [&](const std::string& screen) {
          // The first page's prompt is the file's name, the last one's (END).
          std::string prompt = test::line(screen, 25);
          return test::line(screen, kScreenRows) == progressLine(k) &&
                 (k == 0 || prompt == (k == kRecords - 1 ? "(END)" : ":"));
        },
        "page " + std::to_string(k), std::chrono::milliseconds(25));
  };
  pageShown(0);
  int pid = s.programPid();
  Switches before = contextSwitches(pid);
  for (int k = 1; k < kRecords; ++k) {
    s.type(" ");
    // Looked at once less has had time to draw the page, as in the pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pageShown(k);
  }
  LessRun run;
  run.perPage = perStep(before, contextSwitches(pid), kRecords - 1);
  endWith(s, {"q"});
  if (traced) {
    // A page's cost: the calls from one key's read up to the next key's.
    std::vector<test::TracedCall> calls = test::readTrace(trace);
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (isRead(calls[i].name) && isTerminal(calls[i].fdPath) && calls[i].ret > 0) bounds.push_back(i);
    if (bounds.size() != static_cast<std::size_t>(kRecords))
      throw Unmeasured(std::to_string(bounds.size()) + " key reads in less's trace, not " + std::to_string(kRecords));
    for (std::size_t& b : bounds) --b;  // each window starts with its key's read
    run.cost = summarise(windowsBetween(calls, bounds));
  }
  return run;
}

std::string joinedScreens(const std::vector<std::string>& screens) {
  std::string text;
  for (const std::string& screen : screens) {
    if (screen.empty()) return "";
    text += screen;
  }
  return text;
}

void pass() {
  std::vector<std::uint8_t> log = test::demoLog(kRecords);
  std::vector<std::string> screens(kRecords);
  std::vector<PassRun> traced, plain;
  std::vector<LessRun> lessTraced, lessPlain;
  for (int round = 0; round < 3; ++round) {
    for (bool withTrace : {true, false}) {
      PassRun run = passRun(log, withTrace);
      for (std::size_t k = 0; k < screens.size(); ++k)
        if (screens[k].empty()) screens[k] = run.screens[k];
      (withTrace ? traced : plain).push_back(run);
      std::string text = joinedScreens(screens);
      if (text.empty()) throw Unmeasured("not every record screen was seen");
      (withTrace ? lessTraced : lessPlain).push_back(lessPaging(text, withTrace));
    }
  }
  auto of = [](const auto& runs, auto field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(static_cast<double>(field(r)));
    return median(v);
  };
  double calls = of(traced, [](const PassRun& r) { return r.cost.callsMean; });
  double callsMax = of(traced, [](const PassRun& r) { return r.cost.callsMax; });
  double writesMin = of(traced, [](const PassRun& r) { return r.cost.writesMin; });
  double writesMax = of(traced, [](const PassRun& r) { return r.cost.writesMax; });
  double largest = of(traced, [](const PassRun& r) { return r.cost.largestWrite; });
  double bytes = of(traced, [](const PassRun& r) { return r.cost.bytesMean; });
  double lessCalls = of(lessTraced, [](const LessRun& r) { return r.cost.callsMean; });
  double lessWrites = of(lessTraced, [](const LessRun& r) { return r.cost.writesMax; });
  double lessBytes = of(lessTraced, [](const LessRun& r) { return r.cost.bytesMean; });
  add("system calls per record screen of the pass",
      fmt("%.1f", calls) + " (at most " + fmt("%.0f", callsMax) + ")",
      "less " + fmt("%.1f", lessCalls) + " per page", "<= 6", callsMax <= 6);
  add("writes per record screen",
      fmt("%.0f", writesMin) + (writesMax != writesMin ? fmt("-%.0f", writesMax) : "") + ", " +
          fmt("%.0f bytes a screen", bytes) + ", largest write " + fmt("%.0f", largest),
      "less " + fmt("%.0f", lessWrites) + " per page, " + fmt("%.0f bytes", lessBytes),
      "1 write <= 4 KB", writesMin == 1 && writesMax == 1 && largest <= 4096);
  auto switches = [&](const auto& runs, auto field) {
    double total = of(runs, [&](const auto& r) { return field(r).waited + field(r).preempted; });
    Switches parts{of(runs, [&](const auto& r) { return field(r).waited; }),
                   of(runs, [&](const auto& r) { return field(r).preempted; })};
    return std::make_pair(total, switchesText(total, parts));
  };
  auto [total, program] = switches(plain, [](const PassRun& r) { return r.perRecord; });
  std::string less = switches(lessPlain, [](const LessRun& r) { return r.perPage; }).second;
  add("context switches per record", program, "less " + less + " per page", "<= 2", total <= 2);
  double cpu = of(plain, [](const PassRun& r) { return r.cpuShare; });
  add("processor use during a pass", fmt("%.4f", cpu), "-", "<= 0.01", cpu <= 0.01);
  double overhead = of(plain, [](const PassRun& r) { return r.overhead; });
  add("overhead beyond the pauses", fmt("%.3f", overhead), "20 x 0.5 s", "<= 1.01", overhead <= 1.01);
  add("start-up", fmt("%.0f ms", of(plain, [](const PassRun& r) { return r.startup; }) * 1e3) +
                      " from exec to the drawn drive prompt",
      "-", "report", Met::report);
  double rss = of(plain, [](const PassRun& r) { return r.rssMiB; });
  add("memory of a pass", fmt("%.1f MiB", rss) + " peak resident", "-", "<= 8 MiB", rss <= 8);
}

// ---- a key in the file list beside a line scroll in less ----------------

constexpr int kKeys = 200;

// The row the marker stands on in the first column of the list; 0 for none.
int markerRow(const std::string& screen) {
  for (int r = 1; r <= 25; ++r) {
    std::string text = test::line(screen, r);
    if (text.size() > 2 && text[0] == ' ' && text[1] != ' ') return r;
  }
  return 0;
}

// Processor time of kKeys arrow keys that each move the marker one row in
// the first column of a full page of names (down and back up), each key
// sent once the last one shows.
double programPerKey(const test::TempDir& home, const test::TempDir& drive) {
  test::TmuxSession s(home.path, {"QF_DRIVE_A=" + drive.path});
  toFileList(s, "A", "A");
  int top = markerRow(s.screen());
  if (top == 0) throw Unmeasured("no marker in the file list");
  int pid = s.programPid();
  double before = cpuSeconds(pid);
  int at = 0;
  for (int k = 0; k < kKeys; ++k) {
    bool down = (k / 17) % 2 == 0;
    s.send({down ? "Down" : "Up"});
    at += down ? 1 : -1;
    waitUntil(s, [&](const std::string& screen) { return markerRow(screen) == top + at; }, "the marker moved");
  }
  double used = cpuSeconds(pid) - before;
  endWith(s, {"Escape"});
  return used / kKeys;
}

// Processor time of kKeys Down keys in less, each scrolling a long text by
// one line, each sent once the last one shows.
double lessPerLine(const std::vector<std::string>& lines) {
  test::TempDir home;
  std::string file = home.file("text.txt");
  {
    std::ofstream out(file);
    for (const std::string& l : lines) out << l << "\n";
  }
  test::TmuxSession s(home.path, lessEnvironment(home), "", 80, 25, lessScript(home, file));
  auto scrolledBy = [&](int k) {
    waitUntil(
        s,
        [&](const std::string& screen) {
          return test::line(screen, 1) == lines[static_cast<std::size_t>(k)] &&
                 test::line(screen, kScreenRows) == lines[static_cast<std::size_t>(k + kScreenRows - 1)];
        },
        "less scrolled by " + std::to_string(k));
  };
  scrolledBy(0);
  int pid = s.programPid();
  double before = cpuSeconds(pid);
  for (int k = 1; k <= kKeys; ++k) {
    s.send({"Down"});
    scrolledBy(k);
  }
  double used = cpuSeconds(pid) - before;
  endWith(s, {"q"});
  return used / kKeys;
}

void keys() {
  test::TempDir home, drive;
  test::placeMainProgram(home.path);
  for (int k = 0; k < 54; ++k) test::writeBytes(drive.file("LOG" + std::to_string(k) + ".DAT"), {});
  // A long text of distinct lines, as wide as record screens.
  std::vector<std::string> lines;
  for (int k = 0; k < 2 * kKeys; ++k)
    lines.push_back("line " + std::to_string(k) + ": " +
                    std::string(static_cast<std::size_t>(k % 70 + 1), static_cast<char>('a' + k % 26)));
  std::vector<double> program, less;
  for (int round = 0; round < 3; ++round) {
    program.push_back(programPerKey(home, drive));
    less.push_back(lessPerLine(lines));
  }
  double ratio = median(program) / median(less);
  add("processor time per arrow key in the file list",
      fmt("%.2f x less", ratio) + " (" + fmt("%.1f us", median(program) * 1e6) + ")",
      "less " + fmt("%.1f us", median(less) * 1e6) + " per line scroll", "<= 1.5 x less", ratio <= 1.5);
}

// ---- the integrity check beside cat ------------------------------------

// The real program's check of a log, from its open of the log to the end
// of the check (the first folder opened after it, on the way to the
// rename), or, with toRename, on to the rename that follows the accepted
// check (the destination examined, the log renamed). The check takes the
// log's lock right after opening it, with no other call between: the lock
// marks the start, so that the folder opens on the way to it, each of
// which a traced call would stop, stay outside the span; the span to the
// rename traces no opens at all.
double programCheck(const test::TempDir& home, const test::TempDir& drive, const test::TempDir& destination,
                    bool toRename) {
  std::remove(destination.file("LOG.DAT").c_str());
  if (test::exists(drive.file("LOG.OLD"))) std::rename(drive.file("LOG.OLD").c_str(), drive.file("LOG.DAT").c_str());
  std::string trace = home.file("trace");
  std::string calls = toRename ? "write,flock,rename,renameat,renameat2" : "write,flock,openat";
  test::TmuxSession s(home.path, {"QF_DRIVE_A=" + drive.path, "QF_DRIVE_B=" + destination.path},
                      kTimedTrace + calls + " -s 4096 -o " + quote(trace));
  toFileList(s, "A", "B");
  s.send({"Enter"});
  waitFor(s, "Converting record 0 of");
  s.signal(SIGTERM);  // a stop before the first record is written gives the log its name back
  if (s.exitStatus(std::chrono::seconds(20)) < 0) throw Unmeasured("the program did not stop");
  double started = -1;
  bool notice = false;
  for (const test::TracedCall& c : test::readTrace(trace)) {
    bool ends = toRename ? c.name.compare(0, 6, "rename") == 0 && c.line.find("\"LOG.DAT\"") != std::string::npos
                         : c.name == "openat" && started >= 0;
    if (ends) {
      if (started < 0) break;
      return c.time - started;
    }
    if (isWrite(c.name) && isTerminal(c.fdPath)) {
      notice = c.line.find("checking file integrity") != std::string::npos;
      started = -1;
    } else if (c.name == "flock" && notice && started < 0 && endsWith(c.fdPath, "/LOG.DAT")) {
      started = c.time;
    }
  }
  throw Unmeasured("the check's notice and the log's lock did not come just before the log's rename");
}

// cat FILE > /dev/null from its open of the file to its close, traced the
// same way.
double catRead(const test::TempDir& home, const std::string& file) {
  std::string trace = home.file("cat.trace");
  timedRun({"strace", "-f", "--seccomp-bpf", "-ttt", "-y", "-e", "trace=openat,close", "-o", trace, "cat", file});
  double opened = -1;
  std::string path;
  for (const test::TracedCall& c : test::readTrace(trace)) {
    if (c.name == "openat" && endsWith(c.retPath, "/LOG.DAT")) {
      opened = c.time;
      path = c.retPath;
    }
    if (c.name == "close" && opened >= 0 && c.fdPath == path) return c.time - opened;
  }
  throw Unmeasured("no open and close of the file in cat's trace");
}

constexpr int kCheckRuns = 15;

void integrity() {
  if (!commandWorks("strace -f --seccomp-bpf -e trace=openat -o /dev/null true"))
    throw Unmeasured("strace --seccomp-bpf does not work here");
  test::TempDir home, destination;
  test::placeMainProgram(home.path);
  for (int records : {32767, 200000}) {
    test::TempDir drive;
    test::writeBytes(drive.file("LOG.DAT"), test::oldFile(records));
    std::vector<double> program, toRename, cat;
    catRead(home, drive.file("LOG.DAT"));  // the file is in the page cache from here on
    for (int run = 0; run < kCheckRuns; ++run) {
      program.push_back(programCheck(home, drive, destination, false));
      cat.push_back(catRead(home, drive.file("LOG.DAT")));
      toRename.push_back(programCheck(home, drive, destination, true));
    }
    // A read from the page cache only takes longer for what else the machine
    // does: each side's least run is its own pace.
    double ratio = least(program) / least(cat);
    char count[32];
    std::snprintf(count, sizeof count, "%d,%03d records", records / 1000, records % 1000);
    std::string peer = "cat " + fmt("%.2f ms", least(cat) * 1e3) + ", open to close";
    std::string runs = ", the least of " + std::to_string(kCheckRuns);
    add(std::string("integrity check of ") + count, fmt("%.2f x cat", ratio) + " (" +
        fmt("%.2f ms", least(program) * 1e3) + ", open to the end of the check" + runs + ")", peer,
        "<= 1.1 x cat", ratio <= 1.1);
    double whole = least(toRename) / least(cat);
    add(std::string("open to rename, ") + count, fmt("%.2f x cat", whole) + " (" +
        fmt("%.2f ms", least(toRename) * 1e3) + ": the check, the destination examined, the rename" + runs + ")",
        peer, "report", Met::report);
  }
}

// ---- a folder of many names --------------------------------------------

struct ListingRun {
  double cpu = 0, peakKiB = 0;
};

// A whole run on a drive: the drive prompts, the file list drawn, Esc.
ListingRun listingRun(const test::TempDir& home, const test::TempDir& drive) {
  std::string timeFile = home.file("time");
  std::remove(timeFile.c_str());
  test::TmuxSession s(home.path, {"QF_DRIVE_A=" + drive.path}, "/usr/bin/time -f %M -o " + quote(timeFile));
  toFileList(s, "A", "A");
  ListingRun run;
  run.cpu = cpuSeconds(s.programPid());
  endWith(s, {"Escape"});
  std::ifstream in(timeFile);
  if (!(in >> run.peakKiB)) throw Unmeasured("/usr/bin/time gave no peak memory");
  return run;
}

void listing() {
  test::TempDir home, few, many, most;
  test::placeMainProgram(home.path);
  auto fill = [](const test::TempDir& drive, int names) {
    for (int k = 0; k < names; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "L%d.DAT", k);
      test::writeBytes(drive.file(name), {});
    }
  };
  fill(few, 54);
  fill(many, 10000);
  fill(most, 30000);
  std::vector<double> fewCpu, manyCpu, fewPeak, mostPeak;
  for (int run = 0; run < 15; ++run) {
    ListingRun r = listingRun(home, few);
    fewCpu.push_back(r.cpu);
    fewPeak.push_back(r.peakKiB);
    manyCpu.push_back(listingRun(home, many).cpu);
    if (run < 5) mostPeak.push_back(listingRun(home, most).peakKiB);
  }
  // Processor time only grows with what else the machine does: the least of
  // each side's runs is the one least disturbed, and holds run after run.
  double fewLeast = least(fewCpu);
  double manyLeast = least(manyCpu);
  double ratio = manyLeast / fewLeast;
  add("file list of 10,000 names, processor time",
      fmt("%.2f x 54 names", ratio) + " (" + fmt("%.1f ms", manyLeast * 1e3) + ", the least of 15)",
      "54 names " + fmt("%.1f ms", fewLeast * 1e3), "<= 3 x 54 names", ratio <= 3);
  double extra = median(mostPeak) - median(fewPeak);
  add("peak memory listing 30,000 names",
      fmt("%+.2f MiB", extra / 1024) + " (" + fmt("%.1f MiB", median(mostPeak) / 1024) + ")",
      "54 names " + fmt("%.1f MiB", median(fewPeak) / 1024), "<= 54 names + 1 MiB", extra <= 1024);
}

// ---- record codec ------------------------------------------------------

OldRecordBytes gOld = encodeOld(test::sampleOldRecord(5));

void BM_Convert(benchmark::State& state) {
  for (auto _ : state) {
    NewRecordBytes out = encodeNew(convertRecord(decodeOld(gOld.data())));
    benchmark::DoNotOptimize(out);
  }
}

void BM_Copy(benchmark::State& state) {
  NewRecordBytes out{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(gOld);
    std::memcpy(out.data(), gOld.data(), gOld.size());
    benchmark::DoNotOptimize(out);
  }
}

struct Collect : benchmark::BenchmarkReporter {
  std::vector<std::pair<std::string, double>> times;
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median") times.emplace_back(r.run_name.function_name, r.GetAdjustedRealTime());
  }
};

int gArgc = 0;
char** gArgv = nullptr;

void codec() {
  benchmark::RegisterBenchmark("convert", BM_Convert)->Repetitions(7)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("copy", BM_Copy)->Repetitions(7)->ReportAggregatesOnly(true);
  benchmark::Initialize(&gArgc, gArgv);
  Collect collect;
  benchmark::RunSpecifiedBenchmarks(&collect);
  double convert = 0, copy = 1;
  for (auto& [name, t] : collect.times) (name == "convert" ? convert : copy) = t;
  add("record codec", fmt("%.1f x memcpy", convert / copy) + " (" + fmt("%.0f ns a record)", convert),
      "memcpy " + fmt("%.0f ns", copy), "report", Met::report);
}

// ---- --status ----------------------------------------------------------

// --status over logs converted logs of records records each, beside cat
// reading the same backups and new files, runs of each in turn: the new
// files in a folder of their own (--status A B), or beside their backups
// (--status A).
void statusOver(int logs, int records, bool apart, int runs, double goal) {
  test::TempDir a, b;
  std::vector<std::uint8_t> old = test::oldFile(records), converted = test::convertedFile(old);
  std::vector<std::string> cat{"cat"};
  const test::TempDir& newFolder = apart ? b : a;
  for (int k = 0; k < logs; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, logs > 100 ? "LOG%04d" : "LOG%03d", k);
    test::writeBytes(a.file(std::string(name) + ".OLD"), old);
    test::writeBytes(newFolder.file(std::string(name) + ".DAT"), converted);
    cat.push_back(a.file(std::string(name) + ".OLD"));
    cat.push_back(newFolder.file(std::string(name) + ".DAT"));
  }
  std::vector<std::string> report{std::string(QF_BINARY_DIR) + "/qfconvert", "--status", a.path};
  if (apart) report.push_back(b.path);
  timedRun(report);  // both read from the page cache from here on
  timedRun(cat);
  std::vector<double> reports, cats;
  for (int run = 0; run < runs; ++run) {
    reports.push_back(timedRun(report));
    cats.push_back(timedRun(cat));
  }
  double ratio = median(reports) / median(cats);
  double bytes = static_cast<double>(logs) * static_cast<double>(old.size() + converted.size());
  std::string figure = "--status over " + withCommas(logs) + " logs of " + withCommas(records) + " records";
  std::string peer = "cat " + fmt("%.1f ms", median(cats) * 1e3) + " of the same " +
                     (bytes >= 20e6 ? fmt("%.0f MB", bytes / 1e6) : withCommas(2 * logs) + " files");
  add(figure, fmt("%.2f x cat", ratio) + " (" + fmt("%.1f ms)", median(reports) * 1e3), peer,
      fmt("<= %.1f x cat", goal), ratio <= goal);
}

// --status over 100 converted logs of 1,000 records, the new files in a
// folder of their own; and over 1,000 small ones, beside their backups,
// where what a log costs apart from its bytes shows.
void status() {
  statusOver(100, 1000, true, 9, 1.5);
  statusOver(1000, 10, false, 15, 1.2);
}

// ---- --convert ---------------------------------------------------------

// A folder of logs old logs of records records each, LOG000.DAT on, and an
// empty folder for the new files.
void layLogs(const test::TempDir& a, const test::TempDir& b, int logs, const std::vector<std::uint8_t>& old) {
  for (const std::string& d : {a.path, b.path}) {
    std::filesystem::remove_all(d);
    std::filesystem::create_directory(d);
  }
  for (int k = 0; k < logs; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "LOG%04d.DAT", k);
    test::writeBytes(a.file(name), old);
  }
}

// Peak resident memory of --convert over a fresh folder of logs, in KiB.
long convertPeakKiB(const test::TempDir& a, const test::TempDir& b, int logs, const std::vector<std::uint8_t>& old) {
  layLogs(a, b, logs, old);
  test::TempDir scratch;
  std::string timeFile = scratch.file("time");
  std::string command = "/usr/bin/time -f %M -o " + quote(timeFile) + " " + quote(std::string(QF_BINARY_DIR) +
                        "/qfconvert") + " --convert " + quote(a.path) + " " + quote(b.path) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw Unmeasured("--convert failed");
  long kib = 0;
  std::ifstream(timeFile) >> kib;
  if (kib <= 0) throw Unmeasured("/usr/bin/time gave no peak memory");
  return kib;
}

// --convert of 100 logs of 1,000 records beside the shell loop that copies
// each, renames it to its backup and flushes the copies and the folder.
void convertAll() {
  test::TempDir a, b;
  const std::vector<std::uint8_t> old = test::oldFile(1000);
  std::vector<std::string> program{std::string(QF_BINARY_DIR) + "/qfconvert", "--convert", a.path, b.path};
  std::string loop = "cd " + quote(a.path) + " && for f in *.DAT; do cp \"$f\" " + quote(b.path) +
                     "/\"$f\" && mv -n \"$f\" \"${f%.DAT}.OLD\"; done && sync " + quote(b.path) + "/*.DAT " +
                     quote(b.path) + " " + quote(a.path);
  std::vector<std::string> shell{"sh", "-c", loop};
  std::vector<double> converts, loops;
  for (int run = 0; run < 5; ++run) {
    layLogs(a, b, 100, old);
    converts.push_back(timedRun(program));
    layLogs(a, b, 100, old);
    loops.push_back(timedRun(shell));
  }
  double ratio = median(converts) / median(loops);
  add("--convert of 100 logs of 1,000 records", fmt("%.2f x the loop", ratio) + " (" +
      fmt("%.0f ms)", median(converts) * 1e3),
      "cp, mv and sync of each: " + fmt("%.0f ms", median(loops) * 1e3), "<= 1.5 x", ratio <= 1.5);
  // Many small logs: what a log costs beside its bytes, which grows with the
  // folder when a folder is listed for every log.
  const std::vector<std::uint8_t> few = test::oldFile(10);
  converts.clear();
  loops.clear();
  for (int run = 0; run < 5; ++run) {
    layLogs(a, b, 1000, few);
    converts.push_back(timedRun(program));
    layLogs(a, b, 1000, few);
    loops.push_back(timedRun(shell));
  }
  ratio = median(converts) / median(loops);
  add("--convert of 1,000 logs of 10 records", fmt("%.2f x the loop", ratio) + " (" +
      fmt("%.0f ms)", median(converts) * 1e3),
      "cp, mv and sync of each: " + fmt("%.0f ms", median(loops) * 1e3), "<= 0.5 x", ratio <= 0.5);
  long ten = convertPeakKiB(a, b, 10, old), hundred = convertPeakKiB(a, b, 100, old);
  long bigger = convertPeakKiB(a, b, 10, test::oldFile(10000));
  long most = std::max(hundred, bigger);
  add("peak memory of --convert", fmt("+%.2f MiB", (most - ten) / 1024.0) + " for 100 logs or 10,000 records",
      "10 logs of 1,000: " + fmt("%.1f MiB", ten / 1024.0), "<= +1 MiB", most - ten <= 1024);
}

// ---- the terminal's bytes and the processor time a record ---------------

// Reads what the program sends until nothing more has come for 300 ms.
void readUntilQuiet(test::PtySession& s) {
  std::size_t seen = s.output.size();
  auto quietSince = Clock::now();
  for (auto end = Clock::now() + kTimeout; Clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s.drain();
    if (s.output.size() != seen) {
      seen = s.output.size();
      quietSince = Clock::now();
    } else if (Clock::now() - quietSince >= std::chrono::milliseconds(300)) {
      return;
    }
  }
  throw Unmeasured("the program never stopped sending");
}

void readUntil(test::PtySession& s, const std::string& text) {
  if (!s.readUntil(text, kTimeout)) throw Unmeasured("the screen never showed " + text);
}

// The demo's drives (make demo's), laid out by the sample generator.
struct DemoDrives {
  test::TempDir root;
  DemoDrives() {
    if (std::system((std::string(QF_BINARY_DIR) + "/samplegen " + quote(root.path) + " >/dev/null").c_str()) != 0)
      throw Unmeasured("the sample generator failed");
  }
  std::vector<std::string> environment(const std::string& type) const {
    return {"TERM=" + type, "QF_DRIVE_A=" + root.path + "/A", "QF_DRIVE_B=" + root.path + "/B"};
  }
};

struct PaintBytes {
  double first = 0, repaint = 0;
};

// On a pseudo-terminal of the type, 80 x 25, read as fast as it comes: the
// bytes until the drive prompt is drawn, and those of the full repaint of
// the demo's file list when the terminal is made 80 x 25 again after 80 x 24.
PaintBytes paintBytes(const std::string& type) {
  DemoDrives demo;
  test::PtySession s(demo.root.path, demo.environment(type));
  readUntil(s, "C: etc.): ");
  readUntilQuiet(s);
  PaintBytes bytes;
  bytes.first = static_cast<double>(s.output.size());
  if (!s.type("A\r")) throw Unmeasured("the keys were not taken");
  readUntil(s, "will be made:");
  if (!s.type("B\r")) throw Unmeasured("the keys were not taken");
  readUntil(s, "Press ESC to end....");
  readUntilQuiet(s);
  s.resize(80, 24);
  readUntilQuiet(s);
  std::size_t before = s.output.size();
  s.resize(80, 25);
  readUntilQuiet(s);
  bytes.repaint = static_cast<double>(s.output.size() - before);
  s.type("\033");
  if (s.exitStatus(std::chrono::seconds(20)) != 0) throw Unmeasured("the program did not end with Esc");
  return bytes;
}

struct PassCost {
  double perRecord = 0;  // seconds of processor time
  double userShare = 0;  // the part of it spent in the program's own code
  double bytes = 0;      // sent a record
};

// The processor time of a --pause 0 pass of records demo records on a
// pseudo-terminal of the type read as fast as it comes, every screen drawn,
// from Enter in the file list to the completion text, per record, and how
// much of it was user time; and the bytes a record.
PassCost passCost(const std::string& type, int records) {
  test::TempDir home, a, b;
  test::placeMainProgram(home.path);
  test::writeBytes(a.file("CATCH91.DAT"), test::demoLog(records));
  test::PtySession s(home.path, {"TERM=" + type, "QF_DRIVE_A=" + a.path, "QF_DRIVE_B=" + b.path}, {"--pause", "0"});
  readUntil(s, "C: etc.): ");
  if (!s.type("A\r")) throw Unmeasured("the keys were not taken");
  readUntil(s, "will be made:");
  if (!s.type("B\r")) throw Unmeasured("the keys were not taken");
  readUntil(s, "Press ESC to end....");
  readUntilQuiet(s);
  double before = cpuSeconds(s.pid);
  CpuTicks ticksBefore = cpuTicks(s.pid);
  std::size_t sent = s.output.size();
  if (!s.type("\r")) throw Unmeasured("the keys were not taken");
  readUntil(s, "Press ESC to EXIT");
  double used = cpuSeconds(s.pid) - before;
  CpuTicks ticksAfter = cpuTicks(s.pid);
  double user = ticksAfter.user - ticksBefore.user, system = ticksAfter.system - ticksBefore.system;
  PassCost cost;
  cost.perRecord = used / records;
  cost.userShare = user + system > 0 ? user / (user + system) : 0;
  cost.bytes = static_cast<double>(s.output.size() - sent) / records;
  s.type("\033");
  if (s.exitStatus(std::chrono::seconds(20)) != 0) throw Unmeasured("the program did not end with Esc");
  return cost;
}

// The processor time of what a record asks of the system alone, records
// times over: the pass's calls for it (an fstat of the old file, the
// record screen's bytes written to a pseudo-terminal in the program's
// modes, read as fast as they come, a pwrite of the new record; the old
// records come a read-ahead block at a time, one read of 128 KiB for some
// 300 of them).
double systemCallsPerRecord(int records, std::size_t screenBytes) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw Unmeasured("no pseudo-terminal");
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  test::TempDir folder;
  test::writeBytes(folder.file("OLD"), std::vector<std::uint8_t>(static_cast<std::size_t>(records) * 410, 'x'));
  int old = ::open(folder.file("OLD").c_str(), O_RDONLY | O_CLOEXEC);
  int made = ::open(folder.file("NEW").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (slave < 0 || old < 0 || made < 0) throw Unmeasured("the files of the system-call peer could not be made");
  termios modes{};
  ::tcgetattr(slave, &modes);
  ::cfmakeraw(&modes);
  ::tcsetattr(slave, TCSANOW, &modes);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    char buffer[65536];
    while (!done) {
      pollfd fd{master, POLLIN, 0};
      if (::poll(&fd, 1, 50) > 0 && ::read(master, buffer, sizeof buffer) <= 0) break;
    }
  });
  std::string screen(screenBytes, 'x');
  char record[564] = {};
  auto threadSeconds = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  double before = threadSeconds();
  bool failed = false;
  constexpr int kBlockRecords = 128 * 1024 / 410;
  std::vector<char> block(static_cast<std::size_t>(kBlockRecords) * 410);
  for (int k = 0; k < records && !failed; ++k) {
    struct stat standing {};
    if (k % kBlockRecords == 0)
      failed = ::pread(old, block.data(), block.size(), static_cast<off_t>(k) * 410) <= 0;
    failed = failed || ::fstat(old, &standing) != 0 ||
             ::write(slave, screen.data(), screen.size()) != static_cast<ssize_t>(screen.size()) ||
             ::pwrite(made, record, 564, static_cast<off_t>(k) * 564) != 564;
  }
  double used = threadSeconds() - before;
  done = true;
  reader.join();
  for (int fd : {master, slave, old, made}) ::close(fd);
  if (failed) throw Unmeasured("a call of the system-call peer failed");
  return used / records;
}

void terminal() {
  // Before the painter sent only what differs from a cleared screen: every
  // type's first screen was 2,177-2,227 bytes, a repaint of the list
  // 2,196-2,268 (measured with this bench on the program as it was).
  struct Type {
    const char* name;
    double firstGoal, repaintGoal;  // 0: reported only
    const char* before;
  } types[] = {
      {"xterm-256color", 400, 600, "2,227 and 2,221 bytes before"},
      {"linux", 400, 600, "2,206 and 2,260 bytes before"},
      {"tmux-256color", 2214, 2218, "2,214 and 2,218 bytes before"},
      {"screen-256color", 2214, 2218, "2,214 and 2,218 bytes before"},
      {"vt100", 0, 0, "2,177 and 2,196 bytes before"},
      {"ansi", 0, 0, "2,197 and 2,268 bytes before"},
  };
  for (const Type& t : types) {
    if (!commandWorks(std::string("infocmp ") + t.name))
      throw Unmeasured(std::string("no terminfo entry for ") + t.name);
    std::vector<double> first, repaint;
    for (int run = 0; run < 3; ++run) {
      PaintBytes p = paintBytes(t.name);
      first.push_back(p.first);
      repaint.push_back(p.repaint);
    }
    auto goal = [](double limit) { return limit > 0 ? "<= " + fmt("%.0f", limit) : std::string("report"); };
    auto met = [](double value, double limit) {
      return limit <= 0 ? Met::report : value <= limit ? Met::yes : Met::no;
    };
    add(std::string("bytes of the first screen, ") + t.name, fmt("%.0f", median(first)), t.before,
        goal(t.firstGoal), met(median(first), t.firstGoal));
    add(std::string("bytes of a full repaint of the file list, ") + t.name, fmt("%.0f", median(repaint)), t.before,
        goal(t.repaintGoal), met(median(repaint), t.repaintGoal));
  }
  // Enough records for the user and system shares to rest on many clock
  // ticks (some 0.3 s of processor time a run).
  constexpr int kPassRecords = 12000;
  // Processor time only grows with what else the machine does (other
  // work's use of the caches, the memory bus, the processor's sibling): as
  // for the file list, the least of the runs is the one least disturbed.
  // The median is told beside it.
  constexpr int kPassRuns = 7;
  std::vector<PassCost> costs;
  std::vector<double> cpu, calls;
  for (int run = 0; run < kPassRuns; ++run) {
    costs.push_back(passCost("xterm-256color", kPassRecords));
    cpu.push_back(costs.back().perRecord);
    calls.push_back(systemCallsPerRecord(kPassRecords, static_cast<std::size_t>(costs.back().bytes)));
  }
  const PassCost& least =
      *std::min_element(costs.begin(), costs.end(), [](const PassCost& a, const PassCost& b) {
        return a.perRecord < b.perRecord;
      });
  // The part in the program's own code and the part in the system: what
  // a record asks of the system (the peer) is most of the goal's 15 us on
  // a busy machine, so the rest is told too.
  double total = least.perRecord * 1e6, own = least.perRecord * least.userShare * 1e6;
  add("processor time per record, --pause 0",
      fmt("%.1f us", total) + " (user " + fmt("%.1f", own) + ", system " + fmt("%.1f", total - own) + "; " +
          fmt("%.0f bytes a record screen; the least of ", least.bytes) + std::to_string(kPassRuns) +
          ", median " + fmt("%.1f us)", median(cpu) * 1e6),
      "its system calls alone " + fmt("%.1f us", *std::min_element(calls.begin(), calls.end()) * 1e6) +
          " (the least of " + std::to_string(kPassRuns) + ")",
      "<= 15 us", total <= 15);
}

// ---- --export beside cat, and beside the workbook library's floor ------

// The wall time and peak resident size of a run, under /usr/bin/time.
struct Measured {
  double seconds = 0, peakKiB = 0;
};

Measured measuredRun(const test::TempDir& home, std::vector<std::string> args) {
  std::string timeFile = home.file("time");
  std::remove(timeFile.c_str());
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", timeFile});
  Measured run;
  run.seconds = timedRun(args);
  if (!(std::ifstream(timeFile) >> run.peakKiB)) throw Unmeasured("/usr/bin/time gave no peak memory");
  return run;
}

// A log of 200,000 old records (82 MB, every field filled), in the page
// cache: its CSV on standard output beside cat of it, both written to
// /dev/null, 15 runs each in turn; its workbook beside xlsx_floor, which
// writes the records' text cells with the same library in the same mode and
// nothing else (no reading of the records' facts, no cells of them, no
// Summary), 3 runs each in turn, both files in one folder.
void exportFigures() {
  test::TempDir home, drive;
  std::string log = drive.file("LOG.DAT");
  test::writeBytes(log, test::oldFile(200000));
  // On disk before anything is timed: a write-back of the 82 MB under way
  // would weigh on the first runs.
  int fd = ::open(log.c_str(), O_RDONLY);
  if (fd < 0 || ::fsync(fd) != 0) throw Unmeasured("the log could not be flushed to disk");
  ::close(fd);
  const std::string program = std::string(QF_BINARY_DIR) + "/qfconvert", floor = std::string(QF_BINARY_DIR) + "/xlsx_floor";
  for (int run = 0; run < 2; ++run) {  // both read from the page cache from here on
    timedRun({program, "--export", log});
    timedRun({"cat", log});
  }
  std::vector<double> csv, cat;
  for (int run = 0; run < 15; ++run) {
    csv.push_back(timedRun({program, "--export", log}));
    cat.push_back(timedRun({"cat", log}));
  }
  double ratio = median(csv) / median(cat);
  add("--export CSV of 200,000 records", fmt("%.2f x cat", ratio) + " (" + fmt("%.1f ms)", median(csv) * 1e3),
      "cat " + fmt("%.1f ms", median(cat) * 1e3) + " of the same 82 MB", "<= 5 x cat", ratio <= 5);

  std::string out = home.file("out.xlsx"), floorOut = home.file("floor.xlsx");
  std::vector<double> book, least, peak;
  for (int run = 0; run < 3; ++run) {
    std::remove(out.c_str());
    std::remove(floorOut.c_str());
    Measured made = measuredRun(home, {program, "--export", log, "--output", out});
    book.push_back(made.seconds);
    peak.push_back(made.peakKiB / 1024);
    least.push_back(timedRun({floor, log, floorOut}));
  }
  double overFloor = median(book) / median(least);
  add("--export workbook of 200,000 records", fmt("%.2f x the floor", overFloor) + " (" + fmt("%.2f s)", median(book)),
      "xlsx_floor " + fmt("%.2f s", median(least)) + ": the records' text cells, library and mode", "<= 1.3 x floor",
      overFloor <= 1.3);
  add("peak memory writing that workbook", fmt("%.1f MiB", median(peak)) + " peak resident", "-", "<= 64 MiB",
      median(peak) <= 64);
}

// ---- which parts run ---------------------------------------------------

struct Part {
  const char* name;
  std::vector<const char*> tools;    // commands it needs on the path
  std::vector<const char*> figures;  // what it reports, for the table when it cannot run
  void (*measure)();
};

const std::vector<Part> kParts = {
    {"codec", {}, {"record codec"}, codec},
    {"status", {"cat"}, {"--status over 100 logs of 1,000 records", "--status over 1,000 logs of 10 records"}, status},
    {"convert",
     {"cp", "mv", "sync", "/usr/bin/time"},
     {"--convert of 100 logs of 1,000 records", "--convert of 1,000 logs of 10 records", "peak memory of --convert"},
     convertAll},
    {"pass",
     {"tmux", "strace", "less", "/usr/bin/time"},
     {"system calls per record screen of the pass", "writes per record screen", "context switches per record",
      "processor use during a pass", "overhead beyond the pauses", "start-up", "memory of a pass"},
     pass},
    {"keys", {"tmux", "less"}, {"processor time per arrow key in the file list"}, keys},
    {"integrity",
     {"tmux", "strace", "cat"},
     {"integrity check of 32,767 records", "open to rename, 32,767 records", "integrity check of 200,000 records",
      "open to rename, 200,000 records"},
     integrity},
    {"listing",
     {"tmux", "/usr/bin/time"},
     {"file list of 10,000 names, processor time", "peak memory listing 30,000 names"},
     listing},
    {"terminal",
     {"infocmp"},
     {"bytes of the first screen and of a full repaint", "processor time per record, --pause 0"},
     terminal},
    {"export",
     {"cat", "/usr/bin/time"},
     {"--export CSV of 200,000 records", "--export workbook of 200,000 records", "peak memory writing that workbook"},
     exportFigures},
};

void notMeasured(const Part& part, const std::string& why) {
  for (const char* figure : part.figures) add(figure, "not measured: " + why, "-", "-", Met::notMeasured);
}

}  // namespace

// QF_BENCH_ONLY=codec,status,convert,pass,keys,integrity,listing,export,terminal measures those parts alone.
int main(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
  std::string only = std::getenv("QF_BENCH_ONLY") ? std::getenv("QF_BENCH_ONLY") : "";
  auto wanted = [&](const std::string& part) {
    return only.empty() || ("," + only + ",").find("," + part + ",") != std::string::npos;
  };
  std::fprintf(stderr, "measuring...\n");
  for (const Part& part : kParts) {
    if (!wanted(part.name)) continue;
    std::string missing;
    for (const char* tool : part.tools)
      if (!commandWorks(std::string("command -v ") + tool)) missing += (missing.empty() ? "" : ", ") + std::string(tool);
    if (!missing.empty()) {
      notMeasured(part, "needs " + missing);
      continue;
    }
    std::size_t before = rows.size();
    try {
      part.measure();
    } catch (const std::exception& e) {
      rows.resize(before);
      notMeasured(part, e.what());
    }
  }
  std::printf("\n| figure | measured | peer | goal | met |\n|---|---|---|---|---|\n");
  int missed = 0, unmeasured = 0;
  for (const Row& r : rows) {
    std::printf("| %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.measured.c_str(), r.peer.c_str(), r.goal.c_str(),
                metText(r.met));
    missed += r.met == Met::no;
    unmeasured += r.met == Met::notMeasured;
  }
  if (missed > 0) std::fprintf(stderr, "\n%d goal(s) missed\n", missed);
  if (unmeasured > 0) std::fprintf(stderr, "\n%d figure(s) not measured\n", unmeasured);
  return missed > 0 ? 1 : unmeasured > 0 ? 2 : 0;
}
