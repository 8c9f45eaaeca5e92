#include "interaction/integrity_check.h"

#include <string>

#include "records/catch_record.h"
#include "services/record_file.h"

namespace qf {
namespace {

void clearBottomRows(Console& console) {
  console.moveCursor(1, 24);
  console.clearToLineEnd();
  console.moveCursor(1, 25);
  console.clearToLineEnd();
}

void warn(Console& console, std::string_view text) {
  clearBottomRows(console);
  console.write("\a");
  console.write(text);
  console.readKey();
}

}  // namespace

bool checkSourceFile(Console& console, std::string_view sourceDrive, std::string_view selectedName,
                     RecordFile& file) {
  bool verdict = true;
  clearBottomRows(console);
  console.write("Please wait...checking file integrity.");
  console.present();

  openExisting(file, DosPath{std::string(sourceDrive), std::string(selectedName)}, kNewRecordSize,
               Reading::readAhead, nullptr, Lock::exclusive);
  const FileIdentity& judged = file.opened;
  bool readFailed = false;   // a read error, not just the short tail of an old file
  bool shortTail = false;    // the length is not a whole number of new records
  bool convertedBefore = false;
  NewRecordBytes buffer;
  for (long long n = 0; !atEnd(file); ++n) {
    console.checkBreak();
    seekRecord(file, n);
    int status = readRecordStatus(file, buffer.data());
    if (status == kShortRead) {
      shortTail = true;
    } else if (status != 0) {
      readFailed = true;
    } else if (bytesLookConverted(buffer.data())) {
      convertedBefore = true;
    }
  }
  bool wholeOldRecords = judged.length % static_cast<long long>(kOldRecordSize) == 0;

  if (!readFailed && !shortTail && convertedBefore) {
    warn(console, "This file may have already been converted! Press any key to select another");
    verdict = false;
  } else if (readFailed || !wholeOldRecords) {
    warn(console, "This file is not a QUILLFIN compatible file. Press any key to select another");
    verdict = false;
  }
  if (!verdict) closeFile(file);
  return verdict;
}

}  // namespace qf
