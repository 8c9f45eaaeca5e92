#include "companions/workbook_check.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "companions/log_export.h"
#include "companions/workbook_export.h"
#include "support/companion_report.h"
#include "support/test_files.h"

namespace qf {
namespace {

// A file of bytes held in memory, to be cut.
struct MemoryFile {
  int fd = ::memfd_create("workbook", MFD_CLOEXEC);
  explicit MemoryFile(const std::vector<std::uint8_t>& bytes) {
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  ~MemoryFile() { ::close(fd); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
};

void putLe(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

struct Part {
  std::string name, text;
};

// A zip archive of parts, each stored or deflated, written here as the
// format lays it out: each part's local header and data, the central
// directory, its end.
std::vector<std::uint8_t> zipOf(const std::vector<Part>& parts, bool deflated) {
  std::vector<std::uint8_t> zip, directory;
  for (const Part& part : parts) {
    std::vector<std::uint8_t> data(part.text.begin(), part.text.end());
    if (deflated) {
      z_stream z{};
      EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
      data.resize(deflateBound(&z, part.text.size()));
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.text.data()));
      z.avail_in = static_cast<uInt>(part.text.size());
      z.next_out = data.data();
      z.avail_out = static_cast<uInt>(data.size());
      EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
      data.resize(z.total_out);
      deflateEnd(&z);
    }
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(part.text.data()), static_cast<uInt>(part.text.size())));
    auto local = static_cast<std::uint32_t>(zip.size());
    auto head = [&](std::vector<std::uint8_t>& to) {
      putLe(to, 20, 2);                     // the version needed
      putLe(to, 0, 2);                      // flags
      putLe(to, deflated ? 8 : 0, 2);       // the method
      putLe(to, 0, 4);                      // time and date
      putLe(to, crc, 4);
      putLe(to, static_cast<std::uint32_t>(data.size()), 4);
      putLe(to, static_cast<std::uint32_t>(part.text.size()), 4);
      putLe(to, static_cast<std::uint32_t>(part.name.size()), 2);
      putLe(to, 0, 2);                      // no extra field
    };
    putLe(zip, 0x04034b50, 4);
    head(zip);
    zip.insert(zip.end(), part.name.begin(), part.name.end());
    zip.insert(zip.end(), data.begin(), data.end());
    putLe(directory, 0x02014b50, 4);
    putLe(directory, 20, 2);  // made by
    head(directory);
    putLe(directory, 0, 2);   // no comment
    putLe(directory, 0, 4);   // disk, internal attributes
    putLe(directory, 0, 4);   // external attributes
    putLe(directory, local, 4);
    directory.insert(directory.end(), part.name.begin(), part.name.end());
  }
  auto directoryAt = static_cast<std::uint32_t>(zip.size());
  zip.insert(zip.end(), directory.begin(), directory.end());
  putLe(zip, 0x06054b50, 4);
  putLe(zip, 0, 4);  // disks
  putLe(zip, static_cast<std::uint32_t>(parts.size()), 2);
  putLe(zip, static_cast<std::uint32_t>(parts.size()), 2);
  putLe(zip, static_cast<std::uint32_t>(directory.size()), 4);
  putLe(zip, directoryAt, 4);
  putLe(zip, 0, 2);  // no comment
  return zip;
}

std::string faultOf(const std::vector<std::uint8_t>& bytes, std::size_t sheets) {
  MemoryFile file(bytes);
  return workbookFault(file.fd, sheets);
}

// Parts of a workbook's shape, each ending in its end tag, the sheet long
// enough for its deflated form to span several blocks of bits.
std::vector<Part> sampleParts() {
  std::string rows;
  for (int r = 1; r <= 60; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"inlineStr\"><is><t>Ann Lake " + std::to_string(r * 7919) +
            "</t></is></c></row>";
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  return {{"[Content_Types].xml", declaration + "<Types xmlns=\"t\"><Default Extension=\"xml\"/></Types>"},
          {"xl/workbook.xml", declaration + "<workbook><sheets><sheet name=\"A\"/></sheets></workbook>"},
          {"xl/worksheets/sheet1.xml", declaration + "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}};
}

// A part cut short at any length, stored or deflated, in an archive that is
// whole around it, is found, and named.
TEST(WorkbookCheck, APartCutAtAnyLengthIsFound) {
  const std::vector<Part> parts = sampleParts();
  for (bool deflated : {false, true}) {
    ASSERT_EQ(faultOf(zipOf(parts, deflated), 1), "") << "whole, deflated " << deflated;
    EXPECT_EQ(faultOf(zipOf(parts, deflated), 2), "it holds 1 of its 2 sheets");
    for (std::size_t p = 0; p < parts.size(); ++p) {
      for (std::size_t length = 0; length < parts[p].text.size(); ++length) {
        std::vector<Part> cut = parts;
        cut[p].text.resize(length);
        ASSERT_EQ(faultOf(zipOf(cut, deflated), 1), parts[p].name + " is cut short")
            << "cut at " << length << ", deflated " << deflated;
      }
    }
  }
  // Blanks after the end tag are no cut.
  std::vector<Part> blanks = parts;
  blanks[2].text += "\r\n ";
  EXPECT_EQ(faultOf(zipOf(blanks, true), 1), "");
}

// A workbook the export wrote, cut at every length, is never taken for
// whole.
TEST(WorkbookCheck, AWrittenWorkbookCutAtAnyLengthIsFound) {
  test::TempDir dir;
  test::writeBytes(dir.file("LOG.DAT"), test::oldFile(5));
  test::Report made = test::runReport(
      [&](ReportOut& out) { return exportLogs({dir.file("LOG.DAT")}, dir.file("out.xlsx"), out, kSheetRows); });
  ASSERT_EQ(made.status, 0) << made.message << made.hostDetail;
  const std::vector<std::uint8_t> workbook = test::readBytes(dir.file("out.xlsx"));
  MemoryFile file(workbook);
  EXPECT_EQ(workbookFault(file.fd, 2), "") << "the Summary and the log's sheet";
  for (std::size_t length = workbook.size(); length-- > 0;) {
    ASSERT_EQ(::ftruncate(file.fd, static_cast<off_t>(length)), 0);
    ASSERT_NE(workbookFault(file.fd, 2), "") << "cut at " << length << " of " << workbook.size();
  }
}

}  // namespace
}  // namespace qf
