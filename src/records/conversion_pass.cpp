#include "records/conversion_pass.h"

#include "records/catch_record.h"
#include "records/conversion_match.h"
#include "services/files/record_file.h"

namespace qf {
namespace {

// Stops when the log is no longer as judged: another program is changing it.
void requireAsJudged(RecordFile& log, const FileIdentity& judged, std::string_view operation) {
  FileIdentity now = standingNow(log);
  if (now == judged) return;
  const char* why = now.length > judged.length   ? "grew since it was checked"
                    : now.length < judged.length ? "shrank since it was checked"
                                                 : "changed since it was checked";
  fatalIoStop({kSharingViolation, why}, operation, log.path.text(), log.hostPath);
}

}  // namespace

void showRecord(Console& console, const NewCatchRecord& record) {
  for (const auto& field : kNewLayout) {
    if (field.label.empty()) continue;
    console.write(field.label, 28);
    console.writeGlyphs(field.view(record).text());
    console.writeLine();
  }
}

void prepareDestination(ConversionFiles& files, const DosPath& destinationPath) {
  RecordFile& destination = files.destination;
  holdDestination(destination, destinationPath, kNewRecordSize, &files.log);
  if (destination.fd < 0) return;  // nothing there yet
  ConversionMatch match;
  // A file longer than the whole conversion is refused on its length, unread.
  int failure = matchConversion(files.log.fd, destination.fd, match, MatchNeed::remakeable);
  // The verdict holds for the file as it stood when it was opened, before
  // the comparison read it; a file that moved while it was read was not the
  // one compared. That standing is what the file is held as from now on.
  bool unmoved = failure == 0 && standingNow(destination) == destination.opened;
  if (failure == 0 && match.remakeable() && unmoved) return;
  IoFailure why = failure != 0          ? IoFailure{failure, "cannot be compared with the conversion"}
                  : !match.remakeable() ? IoFailure{kFileExists, "holds records this run cannot make again"}
                                        : IoFailure{kFileExists, "changed since it was examined"};
  std::string hostPath = destination.hostPath;
  removeCreated(destination);  // only closes it: it is not this run's
  fatalIoStop(why, "create", destinationPath.text(), hostPath);
}

void convertRecords(Console& console, ConversionFiles& files, const DosPath& sourcePath,
                    const DosPath& destinationPath, std::string_view displayName, int pauseMs) {
  // The log the check opened and holds, under its backup name; nothing is
  // created for a file that is not the one the check judged.
  RecordFile& source = files.log;
  readAs(source, sourcePath, kOldRecordSize, Reading::direct);
  requireAsJudged(source, files.judged, "open");
  console.checkBreak();
  if (files.destination.fd < 0) prepareDestination(files, destinationPath);
  console.checkBreak();
  RecordFile& destination = files.destination;
  createEmpty(destination, destinationPath, kNewRecordSize, &source);
  console.write("Please wait. The ");
  console.write(displayName);
  console.writeLine(" data base is being converted for");
  console.writeLine("use with your new version of Quillfin ][.");
  console.present();

  // The source's record count, taken afresh with its standing.
  auto sourceRecords = [&]() -> long long {
    requireAsJudged(source, files.judged, "read");
    return files.judged.length / static_cast<std::int64_t>(kOldRecordSize);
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
    console.pause(pauseMs);
    console.checkBreak();  // a stop during the pause writes nothing
    // A file held from an earlier run keeps its bytes until the first
    // record replaces them, and only while they are still the bytes judged
    // remakeable: a program that writes without a lock may have added some.
    if (recordIndex == 0) {
      if (!destination.created && standingNow(destination) != destination.opened)
        fatalIoStop({kFileExists, "changed since it was examined"}, "create", destinationPath.text(),
                    destination.hostPath);
      emptyFile(destination);
    }
    seekRecord(destination, recordIndex);
    NewRecordBytes newBytes = encodeNew(converted);
    writeRecord(destination, newBytes.data());
    files.recordWritten = true;
  }
  requireAsJudged(source, files.judged, "read");
  closeFile(source);
  closeFile(destination);
}

}  // namespace qf
