#include "services/console/terminal_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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
  // Reads the terminal's side a little at a time until size bytes arrived.
  std::thread slowReader(std::string& arrived, std::size_t size) {
    return std::thread([this, &arrived, size] {
      char buffer[512];
      while (arrived.size() < size) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        arrived.append(buffer, static_cast<std::size_t>(n));
      }
    });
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
  std::thread reader = slowReader(arrived, update.size());
  sendToTerminal(update);
  reader.join();
  EXPECT_EQ(arrived, update);
  EXPECT_EQ(terminalBytesSent() - before, static_cast<long long>(update.size()));
  EXPECT_FALSE(terminalStalled()) << "no stop: it was waited for";
}

// What the program says as it ends, on a terminal it has let go of: a
// terminal that takes output slowly gets every byte; one that takes nothing
// holds it a quarter of a second, and what is said after that is not
// waited for at all.
TEST_F(TerminalWriterTest, ClosingTextWaitsOnlyWhileTheTerminalTakesIt) {
  attachTerminalOutput(-1);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + i % 26);
  std::string arrived;
  std::thread reader = slowReader(arrived, text.size());
  writeClosingText(ends[1], text);
  reader.join();
  EXPECT_EQ(arrived, text);
  EXPECT_FALSE(terminalStalled());

  // Nothing is read from here on.
  auto start = std::chrono::steady_clock::now();
  writeClosingText(ends[1], text);
  auto first = std::chrono::steady_clock::now() - start;
  EXPECT_GE(first, std::chrono::milliseconds(240)) << "a quarter of a second was waited";
  EXPECT_LT(first, std::chrono::seconds(5)) << "a loaded machine is allowed more, not forever";
  EXPECT_TRUE(terminalStalled());
  start = std::chrono::steady_clock::now();
  writeClosingText(ends[1], "qfconvert: the next line\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << "not waited for again";

  attachTerminalOutput(ends[1]);
  EXPECT_FALSE(terminalStalled()) << "a terminal taken afresh";
}

// A companion's output to a descriptor it was given, which blocks: a pipe
// (written through a description of the program's own) or a socket (the
// given one polled, in pieces), read slowly. Every byte arrives, in order,
// and the given descriptor is left blocking, as the shell that shares it
// has it.
TEST_F(TerminalWriterTest, AWaitingWriteArrivesWholeAndLeavesTheGivenDescriptorBlocking) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += static_cast<char>('a' + i % 26);
  for (bool socket : {false, true}) {
    int given[2] = {-1, -1};
    ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, given) : ::pipe2(given, O_CLOEXEC), 0);
    // Room for a few KiB at a time: the rest waits for the reader.
    int room = 4096;
    if (socket) ::setsockopt(given[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    else ::fcntl(given[1], F_SETPIPE_SZ, room);
    std::string arrived;
    std::thread reader([&] {
      char buffer[512];
      // A write that gives up early leaves the reader waiting: it gives up too.
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (arrived.size() < text.size() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        pollfd readable{given[0], POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0) continue;
        ssize_t n = ::read(given[0], buffer, sizeof buffer);
        if (n <= 0) break;
        arrived.append(buffer, static_cast<std::size_t>(n));
      }
    });
    EXPECT_EQ(writeWaiting(given[1], text), 0) << socket;
    reader.join();
    EXPECT_TRUE(arrived == text) << socket << ": " << arrived.size() << " of " << text.size() << " bytes, or not in order";
    EXPECT_EQ(::fcntl(given[1], F_GETFL) & O_NONBLOCK, 0) << socket;
    ::close(given[0]);
    ::close(given[1]);
  }
}

}  // namespace
}  // namespace qf
