// qf_session_recorder: the program as a person runs it (its terminal, its
// main loop), which also writes every model it shows to the file named by
// QF_RECORD_MODELS, each with how many bytes the terminal had taken by
// then: a test replays those bytes into another emulator and holds what it
// shows against the model at each of those points.
//
// A record is kRecordBytes: the byte count (8 bytes, little-endian), the
// cursor's column and row (1 byte each), then the 25 x 80 cells, each its
// code, foreground and background (read by emulator_replay_test.cpp).
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "interaction/command_line.h"
#include "interaction/main_loop.h"
#include "services/console/terminal_writer.h"
#include "services/console/terminfo_terminal.h"

namespace {

using namespace qf;

// Forwards everything to the real terminal, and writes down each model it
// was shown once it was sent.
struct RecordingTerminal : Terminal {
  Terminal& real;
  int file;
  RecordingTerminal(Terminal& terminal, int fd) : real(terminal), file(fd) {}

  void record(const Screen& screen) {
    unsigned char bytes[10 + kRows * kColumns * 3];
    long long sent = terminalBytesSent();
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(sent >> (8 * i));
    bytes[8] = static_cast<unsigned char>(screen.cursorColumn);
    bytes[9] = static_cast<unsigned char>(screen.cursorRow);
    unsigned char* cell = bytes + 10;
    for (const auto& row : screen.cells)
      for (const Cell& c : row) {
        *cell++ = c.code;
        *cell++ = c.foreground;
        *cell++ = c.background;
      }
    if (::write(file, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) std::abort();
  }
  void show(const Screen& screen) override {
    real.show(screen);
    record(screen);
  }
  void showBreak(const Screen& screen) override {
    real.showBreak(screen);
    record(screen);
  }
  bool nextKey(PcKey& key) override { return real.nextKey(key); }
  void bell() override { real.bell(); }
  void sleep(int milliseconds) override { real.sleep(milliseconds); }
  bool stopRequested() override { return real.stopRequested(); }
  bool stopPending() override { return real.stopPending(); }
  void discardKeys() override { real.discardKeys(); }
};

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  CommandLine line = parseCommandLine(argc, argv);
  const char* path = std::getenv("QF_RECORD_MODELS");
  int file = path != nullptr ? ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600) : -1;
  if (line.action != CommandLineAction::run || file < 0) {
    std::fprintf(stderr, "qf_session_recorder: QF_RECORD_MODELS=FILE, and qfconvert's run arguments\n");
    return 64;
  }
  std::string error;
  bool outOfDescriptors = false;
  auto terminal = openTerminfoTerminal(error, outOfDescriptors);
  if (!terminal) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  RecordingTerminal recording(*terminal, file);
  std::string message, hostDetail;
  int status = runProgram(recording, message, hostDetail, line.pauseMs);
  restoreTerminal();
  if (!message.empty()) std::printf("%s\n", message.c_str());
  return status;
}
