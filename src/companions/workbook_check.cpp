/*
 * Walks a finished zip archive backwards through one descriptor: the end record leads to the
 * central directory, each directory entry to a local header, and that header to the part's bytes.
 * workbookFault drives the walk and returns at the first fault it meets; partIsWhole inflates a
 * single part and judges it. Each read names its own offset, so the steps depend on no shared file
 * position.
 */
#include "companions/workbook_check.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "services/files/record_blocks.h"
#include "services/process_state.h"

namespace qf {
namespace {

// Each byte is widened before its shift, as a byte of 0x80 or more shifted by 24 as an int would
// reach the sign bit. The bytes 50 4b 01 02 give 0x02014b50 on any host.
std::uint32_t le32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// A read that comes up short counts as failed, so callers never look at a half-filled buffer.
bool readExactly(int fd, std::uint8_t* bytes, std::size_t size, std::int64_t offset) {
  return readAt(fd, bytes, size, offset) == static_cast<long long>(size);
}

// The end tag a part must end in: that of the first element after the XML
// declaration; none for a start that holds no element.
std::string endTagOf(std::string_view start) {
  std::size_t at = start.find('<');
  if (at != std::string_view::npos && start.substr(at, 2) == "<?") at = start.find('<', at + 2);
  if (at == std::string_view::npos) return "";
  // A start that breaks off inside the name gives no tag, which partIsWhole takes as not whole.
  std::size_t end = start.find_first_of(" />", at + 1);
  if (end == std::string_view::npos) return "";
  return "</" + std::string(start.substr(at + 1, end - at - 1)) + ">";
}

// Inflates one part (stored or deflated) and tells whether it is whole.
bool partIsWhole(int fd, std::int64_t offset, std::uint64_t packed, std::uint64_t size, int method) {
  constexpr std::size_t kPiece = 256 * 1024;
  std::vector<std::uint8_t> in(kPiece), out(kPiece);
  std::string start, tail;  // the part's first and last bytes
  auto keep = [&](const std::uint8_t* bytes, std::size_t n) {
    // A piece is cut to 512 bytes only when that fills start, so start stays one unbroken run
    // however small the first pieces are.
    if (start.size() < 512) start.append(reinterpret_cast<const char*>(bytes), std::min<std::size_t>(n, 512));
    tail.append(reinterpret_cast<const char*>(bytes), n);
    if (tail.size() > 512) tail.erase(0, tail.size() - 512);
  };
  // Let go however the look ends, a stop included.
  struct Inflater {
    z_stream z{};
    bool started = false;
    ~Inflater() {
      if (started) inflateEnd(&z);
    }
  } inflater;
  z_stream& z = inflater.z;
  if (method == 8) {
    // Negative window bits ask for raw deflate, since a zip part has no zlib header or checksum
    // around its data.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    inflater.started = true;
  }
  std::uint64_t read = 0, made = 0;
  int status = Z_OK;
  while (read < packed && status != Z_STREAM_END) {
    stopIfSignalled();
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, packed - read));
    // Leaving here keeps read below packed and the status short of the stream's end, so the part
    // fails below.
    if (!readExactly(fd, in.data(), n, offset + static_cast<std::int64_t>(read))) break;
    read += n;
    if (method == 0) {
      keep(in.data(), n);
      made += n;
      continue;
    }
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    // One piece of input can inflate to far more than the output buffer holds, so the buffer is
    // emptied and used again.
    while (z.avail_in > 0 && status == Z_OK) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      status = inflate(&z, Z_NO_FLUSH);
      std::size_t got = out.size() - z.avail_out;
      keep(out.data(), got);
      made += got;
    }
  }
  bool ended = method == 0 ? read == packed : status == Z_STREAM_END;
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ')) tail.pop_back();
  std::string endTag = endTagOf(start);
  // The size alone would pass a part cut before it was packed, as the directory then records the
  // short size; the end tag catches that.
  return ended && made == size && !endTag.empty() && tail.ends_with(endTag);
}

}  // namespace

std::string workbookFault(int fd, std::size_t sheets) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 22) return "it is too short to be a workbook";
  // The end of the central directory: its 22 bytes, and a comment of up to
  // 64 KiB after them.
  std::int64_t length = st.st_size, from = std::max<std::int64_t>(0, length - 22 - 65535);
  std::vector<std::uint8_t> end(static_cast<std::size_t>(length - from));
  if (!readExactly(fd, end.data(), end.size(), from)) return "it cannot be read back";
  // Needs the 22-byte minimum tested above, or the subtraction would wrap. Without an archive
  // comment the first place tried already matches.
  std::size_t at = end.size() - 22;
  while (at > 0 && le32(end.data() + at) != 0x06054b50) --at;
  if (le32(end.data() + at) != 0x06054b50) return "it has no central directory";
  std::size_t entries = le16(end.data() + at + 10);
  std::uint32_t directorySize = le32(end.data() + at + 12), directoryAt = le32(end.data() + at + 16);
  std::vector<std::uint8_t> directory(directorySize);
  if (!readExactly(fd, directory.data(), directory.size(), directoryAt)) return "its central directory cannot be read";
  std::size_t worksheets = 0;
  for (std::size_t k = 0, p = 0; k < entries; ++k) {
    if (p + 46 > directory.size() || le32(directory.data() + p) != 0x02014b50) return "its central directory is cut";
    const std::uint8_t* entry = directory.data() + p;
    int method = le16(entry + 10);
    std::uint32_t packed = le32(entry + 20), size = le32(entry + 24), local = le32(entry + 42);
    std::size_t nameLength = le16(entry + 28);
    if (p + 46 + nameLength > directory.size()) return "its central directory is cut";
    std::string name(reinterpret_cast<const char*>(entry + 46), nameLength);
    p += 46 + nameLength + le16(entry + 30) + le16(entry + 32);
    std::uint8_t header[30];
    if (!readExactly(fd, header, sizeof header, local) || le32(header) != 0x04034b50) return name + " cannot be found";
    // The local header's own lengths count, as its extra field may differ from the directory's. A
    // 24-byte name and no extra field put the data 54 bytes after local.
    std::int64_t data = static_cast<std::int64_t>(local) + 30 + le16(header + 26) + le16(header + 28);
    if ((method != 0 && method != 8) || !partIsWhole(fd, data, packed, size, method)) return name + " is cut short";
    worksheets += name.starts_with("xl/worksheets/sheet");
  }
  // The walk sees only parts the directory lists, so a sheet left out altogether shows only in
  // this count.
  if (worksheets != sheets) return "it holds " + std::to_string(worksheets) + " of its " + std::to_string(sheets) + " sheets";
  return "";
}

}  // namespace qf
