// The real program run by a test, as a user would start it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/pasted_command.h"
#include "support/test_files.h"

namespace qf::test {

// The program started with arguments, its standard output a pipe read by
// the test (or the file outPath, made when it is not there), its standard
// error a file; after the words of wrapper ("strace", "-o", ...) when given.
struct Started {
  pid_t pid = -1;
  int out = -1;
  std::string errFile;

  Started(const std::vector<std::string>& args, const std::string& err, const char* outPath = nullptr,
          const std::vector<std::string>& wrapper = {})
      : errFile(err) {
    int pipeFds[2];
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    std::string program = QF_BINARY_DIR "/qfconvert";
    pid = ::fork();
    if (pid == 0) {
      int target = outPath != nullptr ? ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600) : pipeFds[1];
      ::dup2(target, 1);
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      std::vector<char*> argv;
      for (const std::string& w : wrapper) argv.push_back(const_cast<char*>(w.c_str()));
      argv.push_back(program.data());
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    out = pipeFds[0];
  }
  std::string readAll() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  int status() {
    if (out >= 0) ::close(out);
    out = -1;
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // The exit status once the program ends, the pipe left as it is; -1 when
  // it has not ended within limit (it is then killed).
  int statusWithin(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    int raw = 0;
    while (::waitpid(pid, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &raw, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  ~Started() {
    if (out >= 0) ::close(out);
  }
};

// Runs qfconvert to its end with arguments (shell words, redirections
// among them) in a shell line, after wrapper (strace, ulimit, setsid, ...),
// its two outputs kept in files of scratch.
inline Ran runInShell(const std::string& scratch, const std::string& arguments, const std::string& wrapper = "") {
  std::string out = scratch + "/out", err = scratch + "/err";
  // The program's path is the line's $0.
  Started run({}, err, out.c_str(),
              {"sh", "-c", "export ASAN_OPTIONS=detect_leaks=0; " + wrapper + " \"$0\" " + arguments});
  Ran ran;
  ran.status = run.status();
  ran.out = readText(out);
  ran.err = readText(err);
  return ran;
}

}  // namespace qf::test
