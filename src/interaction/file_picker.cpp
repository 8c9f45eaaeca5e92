#include "interaction/file_picker.h"

#include <array>
#include <cstdint>
#include <string>

#include "records/catch_record.h"
#include "services/program_end.h"
#include "services/dos_directory.h"
#include "services/record_file.h"

namespace qf {
namespace {

constexpr int kFirstRow = 6;
constexpr int kLastRow = 23;
constexpr int kRowsPerColumn = 18;
constexpr int kColumnStep = 25;

std::int32_t stampOf(const DosPath& path) {
  RecordFile file;
  openExisting(file, path, kNewRecordSize);
  std::int32_t stamp = modificationStamp(file);
  closeFile(file);
  return stamp;
}

}  // namespace

FileName pickSourceFile(Console& console, std::string_view sourceDrive) {
  std::int32_t reference = stampOf(DosPath{"", "qf.exe"});
  console.moveCursor(1, 2);
  std::array<FileName, kFileTableSize + 1> table{};  // entries 1 to 54

  console.writeLine("The files listed below may need to be converted for use with Quillfin ][");
  console.write("version 2.8. Use arrow keys to move the ");
  console.setForeground(kColorYellow);
  console.write("\x1a");
  console.setForeground(kColorLightGrey);
  console.writeLine(" mark up, down left or right.");
  console.writeLine("Press ENTER to select the indicated file for conversion.");

  int index = 1;
  int count = 0;
  int nameColumn = 3;
  int row = kFirstRow;
  DirSearch search;
  std::string found;
  std::string drive(sourceDrive);
  for (bool more = findFirst(search, DosPath{drive, "*.DAT"}, kAttrAny, found);
       more && count < kFileTableSize; more = findNext(search, found)) {
    console.moveCursor(nameColumn, row);
    std::string name = upperCaseName(found).substr(0, 12);
    if (stampOf(DosPath{drive, name}) > reference) {
      console.write(name + " ***");
    } else {
      console.write(name);
    }
    assign(table[index], name);
    ++index;
    ++count;
    ++row;
    if (count == kRowsPerColumn || count == 2 * kRowsPerColumn) {
      nameColumn += kColumnStep;
      row = kFirstRow;
    }
  }

  console.moveCursor(1, 24);
  console.clearToLineEnd();
  console.write("Files marked with \"***\" have recently been updated but still may need to be");
  console.moveCursor(1, 25);
  console.clearToLineEnd();
  console.write("converted if you have not already done so. Press ESC to end....");

  int markerColumn = 2;
  row = kFirstRow;
  index = 1;
  console.moveCursor(markerColumn, row);
  console.setForeground(kColorYellow);
  console.write("\x1a");
  auto move = [&](int column, int newRow, int newIndex) {
    console.moveCursor(markerColumn, row);
    console.write(" ");
    markerColumn = column;
    row = newRow;
    index = newIndex;
    console.moveCursor(markerColumn, row);
    console.write("\x1a");
  };

  int code;
  do {
    code = console.readKey();
    if (code == kKeyEsc) {
      console.clearScreen();
      throw ProgramEnd{0, ""};
    }
    if (code != 0) continue;
    code = console.readKey();
    switch (code) {
      case kScanUp:
        if (row > kFirstRow) move(markerColumn, row - 1, index - 1);
        break;
      case kScanDown:
        if (index < count && row < kLastRow) {
          move(markerColumn, row + 1, index + 1);
        } else if (index < count && row == kLastRow) {
          move(markerColumn + kColumnStep, kFirstRow, index + 1);
        }
        break;
      case kScanLeft:
        if (markerColumn == 27 || markerColumn == 52)
          move(markerColumn - kColumnStep, row, index - kRowsPerColumn);
        break;
      case kScanRight:
        if (index + kRowsPerColumn <= count && (markerColumn == 2 || markerColumn == 27))
          move(markerColumn + kColumnStep, row, index + kRowsPerColumn);
        break;
    }
  } while (code != kKeyEnter);
  return table[index];
}

}  // namespace qf
