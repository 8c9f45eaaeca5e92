// samplegen: lays out demo drives for qfconvert.
//
//   samplegen FOLDER
//
// makes FOLDER/qf.exe (an empty stand-in: only its time stamp is read),
// FOLDER/A with a few old-format catch logs, one log already in the new
// layout and one .DAT that is no catch log, and an empty FOLDER/B.
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/sample_logs.h"

namespace {

using qf::test::DemoLog;
using qf::test::demoCatches;
using qf::test::oldLog;


bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::time_t stamp) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return false;
  if (stamp == 0) return true;
  utimbuf times{stamp, stamp};
  return ::utime(path.c_str(), &times) == 0;
}

std::time_t localTime(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace

int main(int argc, char** argv) {
  // An option is never a folder to lay drives out in.
  const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
  if (argc != 2 || help || argv[1][0] == '-') {
    std::fprintf(help ? stdout : stderr, "usage: samplegen FOLDER\n");
    return help ? 0 : 2;
  }
  std::string root = argv[1];
  std::error_code error;
  std::filesystem::create_directories(root + "/A", error);
  std::filesystem::create_directories(root + "/B", error);
  if (error) {
    std::fprintf(stderr, "samplegen: cannot make %s: %s\n", root.c_str(), error.message().c_str());
    return 1;
  }
  std::time_t installed = localTime(1991, 3, 1);  // when qf.exe was installed
  std::string notes =
      "Things to bring: leeches, spare line, rain gear.\r\nCheck the trailer lights.\r\n";
  bool ok = writeFile(root + "/qf.exe", {}, installed) &&
            writeFile(root + "/A/CATCH91.DAT", oldLog(demoCatches(DemoLog::walleye1991)), 0) &&
            writeFile(root + "/A/BASS90.DAT", oldLog(demoCatches(DemoLog::bass1990)), localTime(1990, 10, 2)) &&
            writeFile(root + "/A/TROUT89.DAT", oldLog(demoCatches(DemoLog::trout1989)), localTime(1989, 6, 1)) &&
            writeFile(root + "/A/NEWLOG.DAT", qf::test::convertedFile(oldLog(demoCatches(DemoLog::bass1990))), localTime(1991, 2, 1)) &&
            writeFile(root + "/A/NOTES.DAT", std::vector<std::uint8_t>(notes.begin(), notes.end()),
                      localTime(1990, 12, 24));
  if (!ok) {
    std::fprintf(stderr, "samplegen: cannot write the sample files in %s\n", root.c_str());
    return 1;
  }
  return 0;
}
