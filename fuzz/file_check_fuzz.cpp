// Fuzz target: a file of any length and content through the integrity check
// and, when accepted, the conversion pass, using the real file services in a
// scratch folder and the scripted terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interaction/integrity_check.h"
#include "records/catch_record.h"
#include "records/conversion_pass.h"
#include "support/scripted_terminal.h"

namespace {

using namespace qf;

// Aborts rather than asserts, so a broken rule stops the fuzzer even in a build with NDEBUG.
void require(bool ok) {
  if (!ok) std::abort();
}

// The scratch folder, made once and removed when the fuzzer exits.
std::string gScratch;

void removeScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(gScratch, ignored);
}

std::string scratch() {
  // An empty gScratch means nothing is set up yet; it is filled only once both drive folders and
  // their variables are in place, so later inputs reuse them.
  if (gScratch.empty()) {
    std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    pattern += "/qffuzz-XXXXXX";
    // mkdtemp writes the real name over the X's, so pattern is the folder's path from here on.
    require(::mkdtemp(pattern.data()) != nullptr);
    require(::mkdir((pattern + "/A").c_str(), 0755) == 0 && ::mkdir((pattern + "/B").c_str(), 0755) == 0);
    ::setenv("QF_DRIVE_A", (pattern + "/A").c_str(), 1);
    ::setenv("QF_DRIVE_B", (pattern + "/B").c_str(), 1);
    gScratch = pattern;
    // Registered after gScratch is constructed, so at exit the handler runs before the string is
    // destroyed.
    std::atexit(removeScratch);
  }
  return gScratch;
}

// A file that can't be opened gives an empty vector, just as an empty file does.
std::vector<std::uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string folder = scratch();
  std::string source = folder + "/A/X.DAT";
  std::vector<std::uint8_t> bytes(data, data + size);
  std::remove((folder + "/B/X.DAT").c_str());  // the last input's new file holds other records
  // The unnamed stream closes at the end of this statement, so the bytes are on file before the
  // check opens it.
  std::ofstream(source, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  bool wholeNew = size % kNewRecordSize == 0;
  bool marked = false;
  // Whole records only: 600 bytes give one look, at 0, and 1128 give two, at 0 and 564.
  for (std::size_t at = 0; at + kNewRecordSize <= size; at += kNewRecordSize)
    marked = marked || looksConverted(decodeNew(data + at));
  // One marked record is enough to refuse, but only when the size is a multiple of the new
  // record's. An empty file has no marks and is expected to pass.
  bool expectAccepted = !(wholeNew && marked) && size % kOldRecordSize == 0;

  test::ScriptedTerminal terminal;
  terminal.keys = {'k'};
  Console console(terminal);
  ConversionFiles files;
  bool accepted = checkSourceFile(console, "A:", "X.DAT", files.log);
  require(accepted == expectAccepted);
  // Accepted or refused, the source must be left byte for byte as it was.
  require(slurp(source) == bytes);
  require(terminal.bells == (accepted ? 0 : 1));

  if (accepted) {
    files.judged = files.log.opened;
    convertRecords(console, files, DosPath{"A:", "X.DAT"}, DosPath{"B:", "X.DAT"}, "X.DAT");
    std::vector<std::uint8_t> converted = slurp(folder + "/B/X.DAT");
    // Acceptance has proved the size a multiple of kOldRecordSize, so the division drops nothing.
    require(converted.size() == size / kOldRecordSize * kNewRecordSize);
    for (std::size_t k = 0; k < size / kOldRecordSize; ++k) {
      // Expected bytes come from the fuzzer's input, not the file, and record 2 is sought at byte
      // 1128 of the output.
      NewRecordBytes expected = encodeNew(convertRecord(decodeOld(data + k * kOldRecordSize)));
      require(std::equal(expected.begin(), expected.end(), converted.begin() + k * kNewRecordSize));
    }
    require(terminal.pauses.size() == size / kOldRecordSize);
  }
  return 0;
}
