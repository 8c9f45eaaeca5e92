#include "interaction/file_picker.h"

#include <array>
#include <cstdint>
#include <string>

#include "records/catch_record.h"
#include "services/dos_directory.h"
#include "services/program_end.h"
#include "services/record_file.h"

namespace qf {
namespace {

// The grid: entry k (from 1) stands in column (k - 1) / 18 of the three, on
// row 6 + (k - 1) % 18; its name starts at screen column 3, 28 or 53, the
// marker one column to its left.
constexpr int kFirstRow = 6;
constexpr int kRowsPerColumn = 18;
constexpr int kGridColumns = 3;
constexpr int kFirstNameColumn = 3;
constexpr int kColumnStep = 25;

int gridColumn(int entry) { return (entry - 1) / kRowsPerColumn; }
int nameColumnOf(int entry) { return kFirstNameColumn + kColumnStep * gridColumn(entry); }
int rowOf(int entry) { return kFirstRow + (entry - 1) % kRowsPerColumn; }

constexpr char kMarker[] = "\x1a";

using FileTable = std::array<FileName, kFileTableSize + 1>;  // entries 1 to 54

std::int32_t stampOf(const DosPath& path, const FoundEntry* found = nullptr) {
  RecordFile file;
  openExisting(file, path, kNewRecordSize, Reading::direct, found);
  std::int32_t stamp = modificationStamp(file);
  closeFile(file);
  return stamp;
}

void drawHeader(Console& console) {
  console.moveCursor(1, 2);
  console.writeLine("The files listed below may need to be converted for use with Quillfin ][");
  console.write("version 2.8. Use arrow keys to move the ");
  console.setForeground(kColorYellow);
  console.write(kMarker);
  console.setForeground(kColorLightGrey);
  console.writeLine(" mark up, down left or right.");
  console.writeLine("Press ENTER to select the indicated file for conversion.");
}

// Lists the drive's .DAT names in the grid, " ***" behind those changed after
// the reference stamp, and keeps them in table; returns how many there are.
int drawList(Console& console, const std::string& drive, std::int32_t reference, FileTable& table) {
  int count = 0;
  DirSearch search;
  std::string found;
  for (bool more = findFirst(search, DosPath{drive, "*.DAT"}, kAttrAny, found);
       more && count < kFileTableSize; more = findNext(search, found)) {
    int entry = count + 1;
    console.moveCursor(nameColumnOf(entry), rowOf(entry));
    std::string name = upperCaseName(found).substr(0, 12);
    bool changed = stampOf(DosPath{drive, name}, &lastFound(search)) > reference;
    console.write(changed ? name + " ***" : name);
    assign(table[entry], name);
    count = entry;
  }
  return count;
}

void drawFooter(Console& console) {
  console.moveCursor(1, 24);
  console.clearToLineEnd();
  console.write("Files marked with \"***\" have recently been updated but still may need to be");
  console.moveCursor(1, 25);
  console.clearToLineEnd();
  console.write("converted if you have not already done so. Press ESC to end....");
}

void drawMarker(Console& console, int entry, const char* glyph) {
  console.moveCursor(nameColumnOf(entry) - 1, rowOf(entry));
  console.write(glyph);
}

// Moves the marker with the cursor keys until Enter; gives the entry under
// it. Esc clears the screen and ends the program.
int choose(Console& console, int count) {
  int entry = 1;
  console.setForeground(kColorYellow);
  drawMarker(console, entry, kMarker);
  int code;
  do {
    code = console.readKey();
    if (code == kKeyEsc) {
      console.clearScreen();
      throw ProgramEnd{0, ""};
    }
    if (code != 0) continue;
    code = console.readKey();
    int next = moveMarker(entry, code, count);
    if (next != entry) {
      drawMarker(console, entry, " ");
      entry = next;
      drawMarker(console, entry, kMarker);
    }
  } while (code != kKeyEnter);
  return entry;
}

}  // namespace

int moveMarker(int entry, int scan, int count) {
  bool topRow = rowOf(entry) == kFirstRow;
  switch (scan) {
    case kScanUp:
      return topRow ? entry : entry - 1;
    case kScanDown:
      return entry < count ? entry + 1 : entry;  // from row 23 on to the next column's top
    case kScanLeft:
      return gridColumn(entry) > 0 ? entry - kRowsPerColumn : entry;
    case kScanRight:
      return gridColumn(entry) < kGridColumns - 1 && entry + kRowsPerColumn <= count ? entry + kRowsPerColumn
                                                                                  : entry;
    default:
      return entry;
  }
}

FileName pickSourceFile(Console& console, std::string_view sourceDrive) {
  std::int32_t reference = stampOf(DosPath{"", "qf.exe"});
  FileTable table{};
  drawHeader(console);
  int count = drawList(console, std::string(sourceDrive), reference, table);
  drawFooter(console);
  return table[choose(console, count)];
}

}  // namespace qf
