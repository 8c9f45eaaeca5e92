#include "records/conversion_pass.h"

#include "records/catch_record.h"
#include "services/record_file.h"

namespace qf {

void showRecord(Console& console, const NewCatchRecord& record) {
  for (const auto& field : kNewLayout) {
    if (field.label.empty()) continue;
    console.write(field.label, 28);
    console.writeGlyphs(field.view(record).text());
    console.writeLine();
  }
}

void convertRecords(Console& console, const DosPath& sourcePath, const DosPath& destinationPath,
                    std::string_view displayName, const FileIdentity& judged) {
  // The source is opened and compared first: nothing is created for a file
  // that is not the one the check judged.
  RecordFile source;
  openExisting(source, sourcePath, kOldRecordSize);
  if (source.opened != judged)
    fatalIoStop({kSharingViolation, source.opened.sameFile(judged) ? "changed since it was checked"
                                                                   : "replaced since it was checked"},
                "open", sourcePath.text(), source.hostPath);
  console.checkBreak();
  RecordFile destination;
  createEmpty(destination, destinationPath, kNewRecordSize, &source);
  console.write("Please wait. The ");
  console.write(displayName);
  console.writeLine(" data base is being converted for");
  console.writeLine("use with your new version of Quillfin ][.");
  console.present();

  // The source's record count, taken afresh; a source no longer of the
  // length judged is being changed by someone else.
  auto sourceRecords = [&]() -> long long {
    std::int64_t length = fileLength(source);
    if (length != judged.length)
      fatalIoStop({kSharingViolation, length > judged.length ? "grew since it was checked"
                                                             : "shrank since it was checked"},
                  "read", sourcePath.text(), source.hostPath);
    return length / static_cast<std::int64_t>(kOldRecordSize);
  };

  // Wide enough for any file the host can hold; the progress line keeps
  // counting past 32,767.
  long long recordIndex = 0;
  OldRecordBytes oldBytes;
  for (long long count; recordIndex < (count = sourceRecords()); ++recordIndex) {
    seekRecord(source, recordIndex);
    readRecord(source, oldBytes.data());
    NewCatchRecord converted = convertRecord(decodeOld(oldBytes.data()));
    console.clearScreen();
    showRecord(console, converted);
    console.setForeground(kColorYellow);
    console.write("Converting record ");
    console.write(recordIndex);
    console.write(" of ");
    console.write(count);
    console.writeLine();
    console.setForeground(kColorLightGrey);
    console.pause(kRecordPauseMs);
    seekRecord(destination, recordIndex);
    NewRecordBytes newBytes = encodeNew(converted);
    writeRecord(destination, newBytes.data());
  }
  closeFile(source);
  closeFile(destination);
}

}  // namespace qf
