#include "interaction/file_picker.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "records/catch_record.h"
#include "services/files/dos_directory.h"
#include "services/files/record_file.h"
#include "services/program_end.h"

namespace qf {
namespace {

// The grid: slot k (from 1) of a page stands in column (k - 1) / 18 of the
// three, on row 6 + (k - 1) % 18; its name starts at screen column 3, 28 or
// 53, the marker one column to its left. Entry e of the whole list is slot
// (e - 1) % 54 + 1 of page (e - 1) / 54 (from 0). Row 5, above the grid,
// tells which names the page shows and how many were left out.
constexpr int kFirstRow = 6;
constexpr int kRowsPerColumn = 18;
constexpr int kGridColumns = 3;
constexpr int kFirstNameColumn = 3;
constexpr int kColumnStep = 25;
constexpr int kNoticeRow = 5;
constexpr int kNoticeWidth = 79 - kFirstNameColumn + 1;  // never column 80
static_assert(kNamesPerPage == kRowsPerColumn * kGridColumns);

int pageOf(int entry) { return (entry - 1) / kNamesPerPage; }
int gridColumn(int entry) { return (entry - 1) % kNamesPerPage / kRowsPerColumn; }
int nameColumnOf(int entry) { return kFirstNameColumn + kColumnStep * gridColumn(entry); }
int rowOf(int entry) { return kFirstRow + (entry - 1) % kRowsPerColumn; }

constexpr char kMarker[] = "\x1a";

// What the scan of the drive found, and the marks of the pages drawn. Only
// the names are kept, packed; a page's host entries are looked for again
// when it is first drawn, the one time its files are opened.
struct Listing {
  std::string drive;
  std::int32_t reference = 0;       // qf.exe's stamp: later ones are marked
  DirSearch search;                 // every DOS name, in the scan's order
  std::vector<signed char> marked;  // per entry: -1 until first drawn, then 0 or 1
  int count() const { return static_cast<int>(search.listed.size()); }
};

std::int32_t stampOf(const DosPath& path, const FoundEntry* found = nullptr) {
  RecordFile file;
  openExisting(file, path, kNewRecordSize, ReadMode::direct, found);
  std::int32_t stamp = modificationStamp(file);
  closeFile(file);
  return stamp;
}

std::string nameOf(const Listing& list, int entry) {
  return unpackDosName(list.search.listed[static_cast<std::size_t>(entry - 1)]);
}

Listing scanDrive(const std::string& drive, std::int32_t reference) {
  Listing list{drive, reference, {}, {}};
  std::string first;
  findFirst(list.search, DosPath{drive, "*.DAT"}, kAttrAny, first, kNamesPerPage);
  list.marked.assign(list.search.listed.size(), -1);
  return list;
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

// Row 5: the names shown, when there are several pages, and the .DAT
// entries left out for their names, cut to fit.
std::string noticeOf(const Listing& list, int first, int last) {
  std::string text;
  if (list.count() > kNamesPerPage)
    text = "Names " + std::to_string(first) + " to " + std::to_string(last) + " of " +
           std::to_string(list.count()) + ".";
  int notDosNames = list.search.notDosNames;
  if (notDosNames > 0) {
    if (!text.empty()) text += "  ";
    text += notDosNames == 1 ? std::string("1 .DAT name is not a DOS name and is not listed.")
                             : std::to_string(notDosNames) + " .DAT names are not DOS names and are not listed.";
  }
  return text.substr(0, kNoticeWidth);
}

// Clears rows 5 to 23 and draws the page's names in the grid, " ***" behind
// those changed after qf.exe, and row 5. Each file is opened for its stamp
// the first time its page is drawn, by the host entry the scan kept for it
// (the first page) or one more scan of the folder finds for its name then.
void drawPage(Console& console, Listing& list, int page) {
  console.setForeground(kColorLightGrey);
  for (int row = kNoticeRow; row < kFirstRow + kRowsPerColumn; ++row) {
    console.moveCursor(1, row);
    console.clearToLineEnd();
  }
  int first = page * kNamesPerPage + 1;
  int last = std::min(first + kNamesPerPage - 1, list.count());
  auto marked = [&](int entry) -> signed char& { return list.marked[static_cast<std::size_t>(entry - 1)]; };
  std::vector<FoundEntry> unstamped;  // the host entries of the names not yet stamped
  for (int entry = first; entry <= last; ++entry)
    if (marked(entry) < 0) unstamped.push_back(FoundEntry{nameOf(list, entry), 1});
  // The first page's entries came with the scan; another page's are looked
  // for now.
  if (page == 0 && unstamped.size() == list.search.firstEntries.size())
    unstamped = list.search.firstEntries;
  else if (!unstamped.empty())
    findHostEntries(list.drive, unstamped);
  std::size_t next = 0;
  for (int entry = first; entry <= last; ++entry) {
    std::string name = nameOf(list, entry);
    if (marked(entry) < 0) marked(entry) = stampOf(DosPath{list.drive, name}, &unstamped[next++]) > list.reference;
    console.moveCursor(nameColumnOf(entry), rowOf(entry));
    console.write(marked(entry) ? name + " ***" : name);
  }
  std::string notice = noticeOf(list, first, last);
  if (!notice.empty()) {
    console.moveCursor(kFirstNameColumn, kNoticeRow);
    console.write(notice);
  }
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
  console.setForeground(kColorYellow);
  console.moveCursor(nameColumnOf(entry) - 1, rowOf(entry));
  console.write(glyph);
}

// Moves the marker with the keys until Enter, drawing another page when it
// goes to one; gives the entry under it. Esc clears the screen and ends the
// program.
int choose(Console& console, Listing& list) {
  int entry = 1;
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
    int next = moveMarker(entry, code, list.count());
    if (next != entry) {
      if (pageOf(next) != pageOf(entry)) drawPage(console, list, pageOf(next));
      else drawMarker(console, entry, " ");
      entry = next;
      drawMarker(console, entry, kMarker);
    }
  } while (code != kKeyEnter);
  return entry;
}

}  // namespace

int moveMarker(int entry, int scan, int count) {
  bool topRow = rowOf(entry) == kFirstRow;
  bool firstSlot = (entry - 1) % kNamesPerPage == 0;
  int lastPage = count > 0 ? pageOf(count) : 0;
  switch (scan) {
    case kScanUp:  // the top of the first column goes back to the previous page's last slot
      return !topRow || (firstSlot && pageOf(entry) > 0) ? entry - 1 : entry;
    case kScanDown:
      return entry < count ? entry + 1 : entry;  // from row 23 on to the next column's top or page
    case kScanLeft:
      return gridColumn(entry) > 0 ? entry - kRowsPerColumn : entry;
    case kScanRight:
      return gridColumn(entry) < kGridColumns - 1 && entry + kRowsPerColumn <= count ? entry + kRowsPerColumn
                                                                                  : entry;
    case kScanPageDown:
      return pageOf(entry) < lastPage ? std::min(entry + kNamesPerPage, count) : entry;
    case kScanPageUp:
      return pageOf(entry) > 0 ? entry - kNamesPerPage : entry;
    default:
      return entry;
  }
}

FileName pickSourceFile(Console& console, std::string_view sourceDrive) {
  std::int32_t reference = stampOf(DosPath{"", "qf.exe"});
  drawHeader(console);
  Listing list = scanDrive(std::string(sourceDrive), reference);
  drawPage(console, list, 0);
  drawFooter(console);
  int entry = choose(console, list);
  FileName chosen{};
  if (entry <= list.count()) assign(chosen, nameOf(list, entry));
  return chosen;
}

}  // namespace qf
