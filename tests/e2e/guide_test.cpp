// End-to-end: the README's guide to converting one's own logs, run as it is
// written. Its shell blocks are taken from the README itself, so the guide
// cannot drift from the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.h"
#include "tmux_session.h"

namespace qf {
namespace {

namespace fs = std::filesystem;


// The ```sh blocks of the README's section on converting one's own logs.
std::vector<std::string> guideBlocks() {
  std::string readme = test::readText(QF_SOURCE_DIR "/README.md");
  std::size_t from = readme.find("## Converting your own logs");
  std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
  std::vector<std::string> blocks;
  for (std::size_t at = 0; (at = section.find("```sh\n", at)) != std::string::npos;) {
    at += 6;
    std::size_t end = section.find("```", at);
    blocks.push_back(section.substr(at, end - at));
    at = end + 3;
  }
  return blocks;
}

// The command lines of a block, comments aside.
std::vector<std::string> commands(const std::string& block) {
  std::vector<std::string> lines;
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

struct GuideTest : ::testing::Test {
  test::TempDir home;  // stands for ~
  std::string qf = home.path + "/dos/qf";
  std::vector<std::uint8_t> old = test::oldFile(3);
  std::vector<std::string> blocks = guideBlocks();

  void SetUp() override {
    if (!test::haveTmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(blocks.size(), 5u) << "run in one folder, run with two, move back, compare sizes, start again";
    fs::create_directories(qf);
    test::placeMainProgram(qf);
    test::writeBytes(qf + "/CATCH91.DAT", old);
  }
  std::string script(const std::string& name, const std::string& body) {
    std::string path = home.file(name);
    std::ofstream(path) << "#!/bin/sh\nset -e\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::vector<std::string> environment() {
    return {"HOME=" + home.path, std::string("PATH=") + QF_BINARY_DIR + ":/usr/bin:/bin"};
  }
  // Runs a block with qfconvert in it, answering the drive prompts.
  void convert(const std::string& block, const std::string& source, const std::string& destination) {
    test::TmuxSession s(home.path, environment(), "", 80, 25, script("run.sh", block));
    ASSERT_TRUE(s.answerDrives(source, destination)) << s.screen();
    ASSERT_TRUE(s.waitFor("CATCH91.DAT")) << s.screen();
    s.send({"Enter"});
    ASSERT_TRUE(s.waitFor("Press ESC to EXIT", std::chrono::seconds(15))) << s.screen();
    s.send({"Escape"});
    ASSERT_EQ(s.exitStatus(), 0) << s.transcript();
  }
  // Runs shell lines as the guide's reader would; gives their output.
  std::string shell(const std::string& lines) {
    std::string out = home.file("out");
    std::string command = "HOME='" + home.path + "' " + script("lines.sh", lines) + " > '" + out + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << lines << test::readText(out);
    return test::readText(out);
  }
  // The sizes the guide compares: what a finished new file must be, and what it is.
  bool sizesAgree() {
    std::istringstream numbers(shell(blocks[3]));
    long expected = -1, actual = -2;
    numbers >> expected >> actual;
    return expected == actual;
  }
};

TEST_F(GuideTest, EverythingInOneFolderThenStartingAgain) {
  convert(blocks[0], "C", "C");
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.OLD"), old);
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.DAT"), test::convertedFile(old));
  EXPECT_TRUE(sizesAgree()) << "a finished conversion";

  fs::resize_file(qf + "/CATCH91.DAT", 564);  // as if cut off after one record
  EXPECT_FALSE(sizesAgree()) << "a partial conversion";
  shell(commands(blocks[4]).at(0) + "\n");
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.DAT"), old);
  EXPECT_FALSE(test::exists(qf + "/CATCH91.OLD"));
}

TEST_F(GuideTest, NewFilesInAnotherFolderThenStartingAgain) {
  convert(blocks[1], "A", "B");
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.OLD"), old);
  EXPECT_FALSE(test::exists(qf + "/CATCH91.DAT"));
  EXPECT_EQ(test::readBytes(home.path + "/dos/qf-new/CATCH91.DAT"), test::convertedFile(old));

  // Starting again from a partial new file.
  fs::resize_file(home.path + "/dos/qf-new/CATCH91.DAT", 564);
  shell(commands(blocks[4]).at(1) + "\n");
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.DAT"), old);
  EXPECT_FALSE(test::exists(home.path + "/dos/qf-new/CATCH91.DAT"));

  // Converted once more, then moved next to qf.exe for the main program.
  convert(blocks[1], "A", "B");
  shell(blocks[2]);
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.DAT"), test::convertedFile(old));
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.OLD"), old);
}

}  // namespace
}  // namespace qf
