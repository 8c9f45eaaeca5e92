// qf_bench: the program's own cost beside what the user waits for by design.
// Prints one table of ratios, each measured side by side in one run, as
// medians of several runs. Run through `make bench` (an optimised build).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_session.h"
#include "interaction/integrity_check.h"
#include "records/catch_record.h"
#include "records/conversion_pass.h"
#include "support/scripted_terminal.h"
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
    RecordFile log;
    checkSourceFile(console, "A:", "BIG.DAT", log);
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

bool waitFor(test::TmuxSession& s, const std::string& text) {
  auto end = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < end) {
    if (s.screen().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The printable glyphs of one record's screen, as the model draws it: the
// labels, the values and the progress line, spaces aside.
std::size_t printableOnScreen(const OldRecordBytes& old, long long index, long long count) {
  ScriptedTerminal term;
  Console console(term);
  showRecord(console, convertRecord(decodeOld(old.data())));
  console.write("Converting record ");
  console.write(index);
  console.write(" of ");
  console.write(count);
  std::size_t n = 0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) n += console.screen.at(c, r).code != ' ';
  return n;
}

// The demo's catch records, whose fields are of every length, in turn.
std::vector<std::uint8_t> demoLog(int records) {
  test::TempDir demo;
  std::string command = std::string(QF_BINARY_DIR) + "/samplegen " + demo.path + "/d >/dev/null";
  if (std::system(command.c_str()) != 0) std::abort();
  std::vector<std::uint8_t> pool;
  for (const char* name : {"CATCH91.DAT", "BASS90.DAT", "TROUT89.DAT"}) {
    std::vector<std::uint8_t> bytes = test::readBytes(demo.path + "/d/A/" + name);
    pool.insert(pool.end(), bytes.begin(), bytes.end());
  }
  std::size_t poolRecords = pool.size() / kOldRecordSize;
  std::vector<std::uint8_t> log;
  for (int k = 0; k < records; ++k) {
    auto at = pool.begin() + static_cast<long>((static_cast<std::size_t>(k) % poolRecords) * kOldRecordSize);
    log.insert(log.end(), at, at + static_cast<long>(kOldRecordSize));
  }
  return log;
}

long long nowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void terminal() {
  constexpr int kRecords = 20;
  test::TempDir home, a, b;
  test::placeMainProgram(home.path);
  std::vector<std::uint8_t> log = demoLog(kRecords);
  std::size_t printableCells = 0;
  for (int k = 0; k < kRecords; ++k) {
    OldRecordBytes record;
    std::copy_n(log.begin() + static_cast<long>(static_cast<std::size_t>(k) * kOldRecordSize), kOldRecordSize,
                record.begin());
    printableCells += printableOnScreen(record, k, kRecords);
  }
  std::vector<double> cpu, overhead, perScreen, screenBytes, startup, rss;
  for (int run = 0; run < 3; ++run) {
    test::writeBytes(a.file("CATCH91.DAT"), log);
    std::remove(a.file("CATCH91.OLD").c_str());
    std::string timeFile = home.file("time." + std::to_string(run));
    std::string execFile = home.file("exec." + std::to_string(run));
    // The moment just before the program is started, taken in the pane's shell.
    test::TmuxSession s(home.path, {"QF_DRIVE_A=" + a.path, "QF_DRIVE_B=" + b.path},
                        "date +%s%N > " + execFile + "; /usr/bin/time -f %M -o " + timeFile);
    if (!waitFor(s, "(A:, B:, C: etc.): ")) std::abort();
    long long drawn = nowNs();
    long long exec = 0;
    std::ifstream(execFile) >> exec;
    startup.push_back(static_cast<double>(drawn - exec) / 1e9);
    if (!s.answerDrives("A", "B") || !waitFor(s, "Press ESC to end....")) std::abort();
    int pid = s.programPid();
    std::size_t before = s.output().size();
    double cpuBefore = cpuSeconds(pid);
    auto start = Clock::now();
    s.send({"Enter"});
    waitFor(s, "Press ESC to EXIT");
    double wall = seconds(Clock::now() - start);
    double used = cpuSeconds(pid) - cpuBefore;
    std::size_t bytes = s.output().size() - before;
    s.send({"Escape"});
    s.exitStatus();
    cpu.push_back(used / wall);
    overhead.push_back(wall / (kRecords * 0.5));
    perScreen.push_back(static_cast<double>(bytes) / static_cast<double>(printableCells));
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
  add("start-up", fmt("%.0f ms", median(startup) * 1e3) + " from exec to the drawn drive prompt", "report",
      true);
  add("memory", fmt("%.1f MiB", median(rss)) + " peak resident", "<= 8 MiB", median(rss) <= 8);
}

// Processor time of a whole run on a drive of n names: the drive prompts, the
// file list drawn, Esc.
double listingRun(int names) {
  test::TempDir home, a;
  test::placeMainProgram(home.path);
  for (int k = 0; k < names; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "L%d.DAT", k);
    test::writeBytes(a.file(name), {});
  }
  test::TmuxSession s(home.path, {"QF_DRIVE_A=" + a.path});
  if (!s.answerDrives("A", "A") || !waitFor(s, "Press ESC to end....")) std::abort();
  double used = cpuSeconds(s.programPid());
  s.send({"Escape"});
  s.exitStatus();
  return used;
}

void listing() {
  std::vector<double> small, large;
  for (int run = 0; run < 5; ++run) {
    small.push_back(listingRun(54));
    large.push_back(listingRun(10000));
  }
  double ratio = median(large) / median(small);
  add("file list of 10,000 names", fmt("%.2f", ratio) + " (" + fmt("%.1f ms", median(large) * 1e3) + " vs " +
                                       fmt("%.1f ms", median(small) * 1e3) + " on 54 names, processor time)",
      "<= 3", ratio <= 3);
}

// ---- --status ----------------------------------------------------------

// Wall time of a program run with its output thrown away; aborts unless it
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
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  double took = seconds(Clock::now() - t0);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) std::abort();
  return took;
}

// --status over 100 converted logs of 1,000 records, beside cat reading
// the same backups and new files.
void status() {
  test::TempDir a, b;
  std::vector<std::uint8_t> old = test::oldFile(1000), converted = test::convertedFile(old);
  std::vector<std::string> cat{"cat"};
  for (int k = 0; k < 100; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "LOG%03d", k);
    test::writeBytes(a.file(std::string(name) + ".OLD"), old);
    test::writeBytes(b.file(std::string(name) + ".DAT"), converted);
    cat.push_back(a.file(std::string(name) + ".OLD"));
    cat.push_back(b.file(std::string(name) + ".DAT"));
  }
  std::vector<std::string> report{std::string(QF_BINARY_DIR) + "/qfconvert", "--status", a.path, b.path};
  timedRun(report);  // both read from the page cache from here on
  timedRun(cat);
  std::vector<double> reports, cats;
  for (int run = 0; run < 9; ++run) {
    reports.push_back(timedRun(report));
    cats.push_back(timedRun(cat));
  }
  double ratio = median(reports) / median(cats);
  add("--status over 100 logs of 1,000 records",
      fmt("%.2f", ratio) + " (" + fmt("%.1f ms", median(reports) * 1e3) + " vs " +
          fmt("%.1f ms", median(cats) * 1e3) + " for cat of the same 97 MB)",
      "<= 1.5", ratio <= 1.5);
}

}  // namespace

// QF_BENCH_ONLY=codec|integrity|status|terminal|listing measures that part alone.
int main(int argc, char** argv) {
  const char* only = std::getenv("QF_BENCH_ONLY");
  auto wanted = [&](const char* part) { return only == nullptr || std::strcmp(only, part) == 0; };
  std::fprintf(stderr, "measuring...\n");
  if (wanted("codec")) codec(argc, argv);
  if (wanted("integrity")) integrity();
  if (wanted("status")) status();
  if (test::haveTmux()) {
    if (wanted("terminal")) terminal();
    if (wanted("listing")) listing();
  } else {
    std::fprintf(stderr, "tmux is not installed: the terminal figures are left out\n");
  }
  std::printf("\n| figure | measured | goal | met |\n|---|---|---|---|\n");
  for (const Row& r : rows)
    std::printf("| %s | %s | %s | %s |\n", r.figure.c_str(), r.measured.c_str(), r.goal.c_str(),
                r.goal == "report" ? "-" : (r.met ? "yes" : "NO"));
  return 0;
}
