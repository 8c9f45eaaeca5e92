// qf_bench: the program's own cost beside what the user waits for by design.
// Prints one table of ratios, each measured side by side in one run, as
// medians of several runs. Run through `make bench` (an optimised build).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_session.h"
#include "interaction/integrity_check.h"
#include "records/catch_record.h"
#include "services/scripted_terminal.h"
#include "test_support.h"

namespace {

using namespace qf;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Row {
  std::string figure, measured, goal;
  bool met;
};
std::vector<Row> rows;

void add(const std::string& figure, const std::string& measured, const std::string& goal, bool met) {
  rows.push_back({figure, measured, goal, met});
  std::fprintf(stderr, "  %s: %s\n", figure.c_str(), measured.c_str());
}

std::string fmt(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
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

void codec(int argc, char** argv) {
  benchmark::RegisterBenchmark("convert", BM_Convert)->Repetitions(7)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("copy", BM_Copy)->Repetitions(7)->ReportAggregatesOnly(true);
  benchmark::Initialize(&argc, argv);
  Collect collect;
  benchmark::RunSpecifiedBenchmarks(&collect);
  double convert = 0, copy = 1;
  for (auto& [name, t] : collect.times) (name == "convert" ? convert : copy) = t;
  add("record codec", fmt("%.1f", convert / copy) + " (" + fmt("%.0f ns", convert) + " vs " +
                          fmt("%.0f ns", copy) + " per record)",
      "report", true);
}

// ---- integrity check ---------------------------------------------------

void integrity() {
  test::TempDir drive;
  test::DriveMapping mapping('A', drive.path);
  std::vector<std::uint8_t> file = test::oldFile(1);
  file.resize(32767 * kNewRecordSize, 'x');  // 32,767 whole new records, no marks
  test::writeBytes(drive.file("BIG.DAT"), file);
  std::vector<char> block(1 << 20);
  std::vector<double> checks, reads;
  for (int run = 0; run < 9; ++run) {
    ScriptedTerminal term;
    term.keys = {'k'};
    Console console(term);
    auto t0 = Clock::now();
    FileIdentity judged;
    checkSourceFile(console, "A:", "BIG.DAT", judged);
    checks.push_back(seconds(Clock::now() - t0));

    t0 = Clock::now();
    int fd = ::open(drive.file("BIG.DAT").c_str(), O_RDONLY);
    std::size_t total = 0;
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
    reads.push_back(seconds(Clock::now() - t0));
    if (total != file.size()) std::abort();
  }
  double ratio = median(checks) / median(reads);
  add("integrity check", fmt("%.2f", ratio) + " (" + fmt("%.1f ms", median(checks) * 1e3) + " vs " +
                             fmt("%.1f ms", median(reads) * 1e3) + ")",
      "<= 1.5", ratio <= 1.5);
}

// ---- the program in a terminal -----------------------------------------

// Processor time a process has used so far, in seconds.
double cpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  in >> ns;
  return ns / 1e9;
}

// The pane runs a shell, which runs /usr/bin/time, which runs the program.
int programPid(test::TmuxSession& s) {
  std::string pid = s.tmux("display -p -t t '#{pane_pid}'");
  pid.erase(pid.find_last_not_of('\n') + 1);
  for (int depth = 0; depth < 4; ++depth) {
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    comm >> name;
    if (name == "qfconvert") return std::atoi(pid.c_str());
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    int child = 0;
    children >> child;
    pid = std::to_string(child);
  }
  return -1;
}

std::size_t printable(const std::string& screen) {
  std::size_t n = 0;
  for (unsigned char c : screen)
    if (c > ' ' && (c < 0x80 || c >= 0xC0)) ++n;  // one per glyph, spaces and line ends aside
  return n;
}

bool waitFor(test::TmuxSession& s, const std::string& text) {
  auto end = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < end) {
    if (s.screen().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void terminal() {
  constexpr int kRecords = 20;
  test::TempDir home, a, b;
  test::placeMainProgram(home.path);
  std::vector<double> cpu, overhead, perScreen, screenBytes, startup, rss;
  for (int run = 0; run < 3; ++run) {
    test::writeBytes(a.file("CATCH91.DAT"), test::oldFile(kRecords));
    std::remove(a.file("CATCH91.OLD").c_str());
    std::string timeFile = home.file("time." + std::to_string(run));
    auto launched = Clock::now();
    test::TmuxSession s(home.path, {"QF_DRIVE_A=" + a.path, "QF_DRIVE_B=" + b.path},
                        "/usr/bin/time -f %M -o " + timeFile);
    if (!waitFor(s, "(A:, B:, C: etc.): ")) std::abort();
    startup.push_back(seconds(Clock::now() - launched));
    s.type("A");
    s.send({"Enter"});
    waitFor(s, "will be made: ");
    s.type("B");
    s.send({"Enter"});
    waitFor(s, "Press ESC to end....");
    int pid = programPid(s);
    std::size_t before = s.output().size();
    double cpuBefore = cpuSeconds(pid);
    auto start = Clock::now();
    s.send({"Enter"});
    waitFor(s, "Converting record 0 of");
    std::string screen = s.screen();
    waitFor(s, "Press ESC to EXIT");
    double wall = seconds(Clock::now() - start);
    double used = cpuSeconds(pid) - cpuBefore;
    std::size_t bytes = s.output().size() - before;
    s.send({"Escape"});
    s.exitStatus();
    cpu.push_back(used / wall);
    overhead.push_back(wall / (kRecords * 0.5));
    perScreen.push_back(static_cast<double>(bytes) / kRecords / static_cast<double>(printable(screen)));
    screenBytes.push_back(static_cast<double>(bytes) / kRecords);
    std::ifstream in(timeFile);
    double kib = 0;
    in >> kib;
    rss.push_back(kib / 1024);
  }
  add("processor use during a pass", fmt("%.4f", median(cpu)), "<= 0.01", median(cpu) <= 0.01);
  add("overhead beyond the pauses", fmt("%.3f", median(overhead)), "<= 1.01", median(overhead) <= 1.01);
  add("output per record screen",
      fmt("%.2f", median(perScreen)) + " bytes per printable character (" +
          fmt("%.0f bytes a screen", median(screenBytes)) + "; a full repaint of 80 x 25 is 2,000 or more)",
      "<= 1.5", median(perScreen) <= 1.5);
  add("start-up", fmt("%.0f ms", median(startup) * 1e3) + " to the drive prompt", "report", true);
  add("memory", fmt("%.1f MiB", median(rss)) + " peak resident", "<= 8 MiB", median(rss) <= 8);
}

}  // namespace

int main(int argc, char** argv) {
  std::fprintf(stderr, "measuring...\n");
  codec(argc, argv);
  integrity();
  if (test::haveTmux()) {
    terminal();
  } else {
    std::fprintf(stderr, "tmux is not installed: the terminal figures are left out\n");
  }
  std::printf("\n| figure | measured | goal | met |\n|---|---|---|---|\n");
  for (const Row& r : rows)
    std::printf("| %s | %s | %s | %s |\n", r.figure.c_str(), r.measured.c_str(), r.goal.c_str(),
                r.goal == "report" ? "-" : (r.met ? "yes" : "NO"));
  return 0;
}
