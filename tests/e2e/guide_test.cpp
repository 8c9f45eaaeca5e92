// End-to-end: the README's guide to converting one's own logs, run as it is
// written. Its shell blocks are taken from the README itself, so the guide
// cannot drift from the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_files.h"
#include "support/tmux_session.h"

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

// The command lines of a block, comments aside; with a layout ("one folder",
// "two folders"), only the lines below the comment that names it.
std::vector<std::string> commands(const std::string& block, const std::string& layout = "") {
  std::vector<std::string> lines;
  bool in = layout.empty();
  std::istringstream input(block);
  for (std::string line; std::getline(input, line);) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (!layout.empty()) in = line == "# " + layout;
      continue;
    }
    if (in) lines.push_back(line);
  }
  return lines;
}

// Blocks of the guide, in the order a reader meets them.
enum Block {
  kRunInOneFolder,
  kRunWithTwo,
  kConvertAll,
  kStatus,
  kRestore,
  kRestoreAll,
  kCompareSizes,
  kStartAgain,
  kMoveNewFiles,
  kBlocks
};

struct GuideTest : ::testing::Test {
  test::TempDir home;  // stands for ~
  std::string qf = home.path + "/dos/qf";
  std::string qfNew = home.path + "/dos/qf-new";
  std::vector<std::uint8_t> old = test::oldFile(3);
  std::vector<std::string> blocks = guideBlocks();

  void SetUp() override {
    ASSERT_EQ(blocks.size(), std::size_t{kBlocks})
        << "run in one folder, run with two, convert all, status, restore, restore all, compare sizes, start "
           "again, move the new files";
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
  // Runs shell lines as the guide's reader would, with the program on the
  // path; gives their status and output.
  int run(const std::string& lines, std::string* output = nullptr) {
    std::string out = home.file("out");
    std::string command = "HOME='" + home.path + "' PATH='" QF_BINARY_DIR "':\"$PATH\" " +
                          script("lines.sh", lines) + " > '" + out + "' 2>&1";
    int status = std::system(command.c_str());
    if (output != nullptr) *output = test::readText(out);
    return status;
  }
  std::string shell(const std::string& lines) {
    std::string output;
    EXPECT_EQ(run(lines, &output), 0) << lines << output;
    return output;
  }
  // The sizes the guide compares: what a finished new file must be, and
  // what it is.
  bool sizesAgree(const std::string& layout) {
    std::istringstream numbers(shell(commands(blocks[kCompareSizes], layout).at(0) + "\n"));
    long expected = -1, actual = -2;
    numbers >> expected >> actual;
    return expected == actual;
  }
  // Each line of the guide's way of starting again, run on its own.
  void startAgain(const std::string& layout) {
    for (const std::string& line : commands(blocks[kStartAgain], layout)) run(line + "\n");
  }
  // The bytes of every file under ~/dos, sorted: renames leave it as it is.
  std::vector<std::vector<std::uint8_t>> everyFile() {
    std::vector<std::vector<std::uint8_t>> files;
    for (auto& e : fs::recursive_directory_iterator(home.path + "/dos"))
      if (e.is_regular_file()) files.push_back(test::readBytes(e.path().string()));
    std::sort(files.begin(), files.end());
    return files;
  }
};

// The guide's conversions run the program in a terminal.
struct GuideRunTest : GuideTest {
  void SetUp() override {
    GuideTest::SetUp();
    if (!test::haveTmux()) GTEST_SKIP() << "tmux is not installed";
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
  std::vector<std::string> environment() {
    return {"HOME=" + home.path, std::string("PATH=") + QF_BINARY_DIR + ":/usr/bin:/bin"};
  }
};

TEST_F(GuideRunTest, EverythingInOneFolderThenStartingAgain) {
  convert(blocks[kRunInOneFolder], "C", "C");
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.OLD"), old);
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.DAT"), test::convertedFile(old));
  EXPECT_TRUE(sizesAgree("one folder")) << "a finished conversion";

  fs::resize_file(qf + "/CATCH91.DAT", 564);  // as if cut off after one record
  EXPECT_FALSE(sizesAgree("one folder")) << "a partial conversion";
  startAgain("one folder");
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.DAT"), old);
  EXPECT_FALSE(test::exists(qf + "/CATCH91.OLD"));
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.PAR").size(), 564u) << "the partial file kept aside";

  convert(blocks[kRunInOneFolder], "C", "C");
  EXPECT_TRUE(sizesAgree("one folder"));
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.DAT"), test::convertedFile(old));
}

TEST_F(GuideRunTest, NewFilesInAnotherFolderThenStartingAgain) {
  convert(blocks[kRunWithTwo], "A", "B");
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.OLD"), old);
  EXPECT_FALSE(test::exists(qf + "/CATCH91.DAT"));
  EXPECT_EQ(test::readBytes(qfNew + "/CATCH91.DAT"), test::convertedFile(old));
  EXPECT_TRUE(sizesAgree("two folders"));

  // Starting again from a partial new file.
  fs::resize_file(qfNew + "/CATCH91.DAT", 564);
  EXPECT_FALSE(sizesAgree("two folders"));
  startAgain("two folders");
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.DAT"), old);
  EXPECT_FALSE(test::exists(qfNew + "/CATCH91.DAT"));
  EXPECT_EQ(test::readBytes(qfNew + "/CATCH91.PAR").size(), 564u);

  // Converted once more, checked, then moved next to qf.exe for the main
  // program.
  convert(blocks[kRunWithTwo], "A", "B");
  ASSERT_TRUE(sizesAgree("two folders"));
  shell(blocks[kMoveNewFiles]);
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.DAT"), test::convertedFile(old));
  EXPECT_EQ(test::readBytes(qf + "/CATCH91.OLD"), old);
}

// The guide's --convert lines: the dry run lists and touches nothing, the
// run converts every log into the folder the layout names.
TEST_F(GuideTest, ConvertingEveryLogAsTheGuideWritesIt) {
  const std::vector<std::uint8_t> bass = test::oldFile(2);
  for (const char* layout : {"one folder", "two folders"}) {
    std::string newFolder = std::string(layout) == "one folder" ? qf : qfNew;
    fs::remove_all(home.path + "/dos");
    fs::create_directories(qf);
    test::writeBytes(qf + "/CATCH91.DAT", old);
    test::writeBytes(qf + "/BASS90.DAT", bass);
    fs::create_directories(qfNew);
    std::vector<std::vector<std::uint8_t>> before = everyFile();
    std::string listed = shell(commands(blocks[kConvertAll], "a dry run: only list what it would convert, and "
                                                              "touch nothing").at(0) + "\n");
    EXPECT_NE(listed.find("CATCH91.DAT   would convert: 3 records"), std::string::npos) << listed;
    EXPECT_EQ(everyFile(), before) << layout;
    fs::remove_all(qfNew);
    std::string lines;
    for (const std::string& line : commands(blocks[kConvertAll], layout)) lines += line + "\n";
    std::string output = shell(lines);
    EXPECT_NE(output.find("2 logs: 2 converted or used since, 0 still to convert or to look at"), std::string::npos)
        << layout << "\n" << output;
    EXPECT_EQ(test::readBytes(qf + "/CATCH91.OLD"), old) << layout;
    EXPECT_EQ(test::readBytes(newFolder + "/CATCH91.DAT"), test::convertedFile(old)) << layout;
    EXPECT_EQ(test::readBytes(newFolder + "/BASS90.DAT"), test::convertedFile(bass)) << layout;
  }
}

// The guide's --status and --restore lines on a conversion cut short: the
// status says partial, the restore gives the log its name back and removes
// the partial file, and the status then says the log is still to convert.
TEST_F(GuideTest, StatusAndRestoreAsTheGuideWritesThem) {
  std::vector<std::uint8_t> partial = test::convertedFile(old);
  partial.resize(564);
  for (const char* layout : {"one folder", "two folders"}) {
    std::string newFolder = std::string(layout) == "one folder" ? qf : qfNew;
    fs::remove_all(home.path + "/dos");
    fs::create_directories(qf);
    fs::create_directories(qfNew);
    test::writeBytes(qf + "/CATCH91.OLD", old);
    test::writeBytes(newFolder + "/CATCH91.DAT", partial);
    std::string status = commands(blocks[kStatus], layout).at(0) + "\n";
    std::string output;
    EXPECT_NE(run(status, &output), 0) << layout;
    EXPECT_EQ(output.substr(0, output.find('\n')), "CATCH91.DAT   partial: 1 of 3 records") << layout;
    shell(commands(blocks[kRestore], layout).at(0) + "\n");
    EXPECT_EQ(test::readBytes(qf + "/CATCH91.DAT"), old) << layout;
    EXPECT_FALSE(test::exists(qf + "/CATCH91.OLD")) << layout;
    EXPECT_EQ(fs::exists(qfNew + "/CATCH91.DAT"), false) << layout;
    run(status, &output);
    EXPECT_EQ(output.substr(0, output.find('\n')), "CATCH91.DAT   old layout: not converted yet") << layout;
  }
}

// The guide's --restore --all lines after its --convert lines: the dry run
// lists and touches nothing, the run puts every log back byte for byte.
TEST_F(GuideTest, RestoringEveryLogAsTheGuideWritesIt) {
  const std::vector<std::uint8_t> bass = test::oldFile(2);
  for (const char* layout : {"one folder", "two folders"}) {
    fs::remove_all(home.path + "/dos");
    fs::create_directories(qf);
    test::writeBytes(qf + "/CATCH91.DAT", old);
    test::writeBytes(qf + "/BASS90.DAT", bass);
    std::vector<std::vector<std::uint8_t>> original = everyFile();
    std::string lines;
    for (const std::string& line : commands(blocks[kConvertAll], layout)) lines += line + "\n";
    shell(lines);
    ASSERT_EQ(test::readBytes(qf + "/CATCH91.OLD"), old) << layout;
    fs::create_directories(qfNew);  // the dry run names both folders
    std::vector<std::vector<std::uint8_t>> converted = everyFile();
    std::string listed = shell(commands(blocks[kRestoreAll], "a dry run: only list what it would restore, and "
                                                             "touch nothing").at(0) + "\n");
    EXPECT_NE(listed.find("2 logs to restore"), std::string::npos) << listed;
    EXPECT_EQ(everyFile(), converted) << layout;
    lines.clear();
    for (const std::string& line : commands(blocks[kRestoreAll], layout)) lines += line + "\n";
    std::string output;
    EXPECT_EQ(run(lines, &output) >> 8, 10) << layout << ": both logs are to convert again\n" << output;
    EXPECT_EQ(everyFile(), original) << layout;
    EXPECT_EQ(test::readBytes(qf + "/CATCH91.DAT"), old) << layout;
    EXPECT_FALSE(test::exists(qf + "/CATCH91.OLD")) << layout;
  }
}

// Every line of the way of starting again, in whatever state the files are,
// and run twice: it renames at most, so every file's bytes are still there;
// where there is a backup and its name is free, the log has it back.
TEST_F(GuideTest, StartingAgainLosesNothingInAnyState) {
  std::vector<std::uint8_t> converted = test::convertedFile(old);
  std::vector<std::uint8_t> partial(converted.begin(), converted.begin() + 564);
  struct State {
    const char* what;
    bool backup;                                    // CATCH91.OLD holds the log
    const std::vector<std::uint8_t>* newFile;       // the new CATCH91.DAT, if any
    const std::vector<std::uint8_t>* keptAside;     // a CATCH91.PAR there already
    bool logBack;                                   // CATCH91.DAT holds the log after
  } states[] = {
      {"never converted: no backup, the log under its name", false, nullptr, nullptr, true},
      {"no backup, only a finished new file", false, &converted, nullptr, false},
      {"a backup and no new file", true, nullptr, nullptr, true},
      {"a backup and a partial new file", true, &partial, nullptr, true},
      {"a backup and a finished new file", true, &converted, nullptr, true},
      {"a backup, a partial file, a partial file kept aside before", true, &partial, &partial, false},
  };
  for (const char* layout : {"one folder", "two folders"}) {
    bool oneFolder = std::string(layout) == "one folder";
    std::string newFolder = oneFolder ? qf : qfNew;
    for (const State& state : states) {
      fs::remove_all(home.path + "/dos");
      fs::create_directories(qf);
      fs::create_directories(qfNew);
      test::placeMainProgram(qf);
      if (state.backup) test::writeBytes(qf + "/CATCH91.OLD", old);
      else if (state.newFile == nullptr) test::writeBytes(qf + "/CATCH91.DAT", old);
      if (state.newFile != nullptr) test::writeBytes(newFolder + "/CATCH91.DAT", *state.newFile);
      if (state.keptAside != nullptr) test::writeBytes(newFolder + "/CATCH91.PAR", *state.keptAside);
      std::vector<std::vector<std::uint8_t>> before = everyFile();

      startAgain(layout);
      startAgain(layout);

      std::string what = std::string(layout) + ", " + state.what;
      EXPECT_EQ(everyFile(), before) << what;
      if (state.logBack) {
        EXPECT_EQ(test::readBytes(qf + "/CATCH91.DAT"), old) << what;
        EXPECT_FALSE(test::exists(qf + "/CATCH91.OLD")) << what;
      }
      if (state.newFile != nullptr && state.logBack) {
        EXPECT_EQ(test::readBytes(newFolder + "/CATCH91.PAR"), *state.newFile) << what;
      }
    }
  }
}

}  // namespace
}  // namespace qf
