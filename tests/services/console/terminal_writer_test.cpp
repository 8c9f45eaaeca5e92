#include "services/console/terminal_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace qf {
namespace {

// A pipe stands for the terminal: its write end does not block, as the
// terminal's descriptor does not.
struct TerminalWriterTest : ::testing::Test {
  int ends[2] = {-1, -1};
  void SetUp() override {
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    attachTerminalOutput(ends[1]);
  }
  void TearDown() override {
    attachTerminalOutput(-1);
    ::close(ends[0]);
    ::close(ends[1]);
  }
};

// More than the terminal has room for: the rest waits for room, and every
// byte arrives, in order, and is counted.
TEST_F(TerminalWriterTest, AnUpdateLargerThanTheTerminalsRoomArrivesWhole) {
  std::string update;
  for (int i = 0; i < 20000; ++i) update += static_cast<char>('a' + i % 26);
  long long before = terminalBytesSent();
  std::string arrived;
  std::thread reader([&] {
    char buffer[512];
    while (arrived.size() < update.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ssize_t n = ::read(ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      arrived.append(buffer, static_cast<std::size_t>(n));
    }
  });
  sendToTerminal(update);
  reader.join();
  EXPECT_EQ(arrived, update);
  EXPECT_EQ(terminalBytesSent() - before, static_cast<long long>(update.size()));
  EXPECT_FALSE(terminalStalled()) << "no stop: it was waited for";
}

}  // namespace
}  // namespace qf
