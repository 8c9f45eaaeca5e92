#include "records/conversion_pass.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <vector>

#include "records/catch_record.h"
#include "records/conversion_match.h"
#include "services/files/destination_file.h"
#include "services/files/dos_directory.h"
#include "services/files/record_file.h"
#include "services/process_state.h"

namespace qf {
namespace {

// Stops when the log is no longer as judged: another program is changing it.
void requireAsJudged(RecordFile& log, const FileIdentity& judged, std::string_view operation) {
  if (const char* why = changeSince(standingNow(log), judged); why != nullptr)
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
  // A file that moved while it was read is told as such: what the reads
  // found of it is no verdict on it.
  IoFailure why = failure != 0 ? IoFailure{failure, "cannot be compared with the conversion"}
                  : !unmoved   ? IoFailure{kFileExists, kChangedSinceExamined}
                               : IoFailure{kFileExists, "holds records this run cannot make again"};
  std::string hostPath = destination.hostPath;
  removeCreated(destination);  // only closes it: it is not this run's
  fatalIoStop(why, "create", destinationPath.text(), hostPath);
}

void runPass(ConversionFiles& files, const DosPath& sourcePath, const DosPath& destinationPath,
             const PassView& view) {
  // The log the check opened and holds, under its backup name; nothing is
  // created for a file that is not the one the check judged.
  RecordFile& source = files.log;
  const std::size_t batch = std::max<std::size_t>(1, view.batchRecords);
  readAs(source, sourcePath, kOldRecordSize, ReadMode::readAhead);
  requireAsJudged(source, files.judged, "open");
  view.look();
  if (files.destination.fd < 0) prepareDestination(files, destinationPath);
  view.look();
  RecordFile& destination = files.destination;
  createEmpty(destination, destinationPath, kNewRecordSize, &source);
  view.started();

  // The source's record count, taken afresh with its standing.
  auto sourceRecords = [&]() -> long long {
    requireAsJudged(source, files.judged, "read");
    return files.judged.length / static_cast<std::int64_t>(kOldRecordSize);
  };

  // Wide enough for any file the host can hold; the progress line keeps
  // counting past 32,767.
  long long recordIndex = 0;
  OldRecordBytes oldBytes;
  std::vector<std::uint8_t> newBytes(batch * kNewRecordSize);
  for (long long count; recordIndex < (count = sourceRecords());) {
    // This turn's records, up to a batch, from the read-ahead block (read
    // afresh when it holds no whole record here); a record the block cannot
    // give whole is read straight from the file, which tells why.
    seekRecord(source, recordIndex);
    const std::uint8_t* records = oldBytes.data();
    std::size_t got = 0;
    if (viewRecords(source, records, got) != 0 || got < kOldRecordSize) {
      seekRecord(source, recordIndex);
      readRecord(source, oldBytes.data());
      records = oldBytes.data();
      got = kOldRecordSize;
    }
    std::size_t n = std::min({batch, got / kOldRecordSize, static_cast<std::size_t>(count - recordIndex)});
    for (std::size_t i = 0; i < n; ++i)
      convertRecordBytes(records + i * kOldRecordSize, newBytes.data() + i * kNewRecordSize);
    NewCatchRecord last = convertRecord(decodeOld(records + (n - 1) * kOldRecordSize));
    view.record(recordIndex + static_cast<long long>(n) - 1, count, last);
    view.look();  // a stop while the record was shown writes nothing
    // A file held from an earlier run keeps its bytes until the first
    // record replaces them, and only while they are still the bytes judged
    // remakeable.
    if (recordIndex == 0) emptyFile(destination);
    seekRecord(destination, recordIndex);
    stopIfSignalled();  // a stop that came during the emptying writes nothing
    std::size_t landed = 0;
    try {
      writeRecords(destination, newBytes.data(), n, landed);
    } catch (const ProgramEnd&) {
      files.recordsWritten = recordIndex + static_cast<long long>(landed);
      throw;
    }
    recordIndex += static_cast<long long>(n);
    files.recordsWritten = recordIndex;
    if (view.written) view.written(recordIndex, count);
  }
  requireAsJudged(source, files.judged, "read");
  closeFile(source);
  if (view.flushing) view.flushing();
  closeFile(destination);
}

PassView recordScreens(Console& console, std::string_view displayName, int pauseMs) {
  PassView view;
  view.look = [&console] { console.checkBreak(); };
  view.renamed = [] {};
  // The name is kept: the view outlives the text it was given.
  view.started = [&console, name = std::string(displayName)] {
    console.write("Please wait. The ");
    console.write(name);
    console.writeLine(" data base is being converted for");
    console.writeLine("use with your new version of Quillfin ][.");
    console.present();
  };
  view.record = [&console, pauseMs](long long index, long long count, const NewCatchRecord& converted) {
    console.clearScreen();
    showRecord(console, converted);
    console.setForeground(kColorYellow);
    console.write("Converting record ");
    console.write(index);
    console.write(" of ");
    console.write(count);
    console.writeLine();
    console.setForeground(kColorLightGrey);
    console.pause(pauseMs);
  };
  return view;
}

void convertRecords(Console& console, ConversionFiles& files, const DosPath& sourcePath,
                    const DosPath& destinationPath, std::string_view displayName, int pauseMs) {
  runPass(files, sourcePath, destinationPath, recordScreens(console, displayName, pauseMs));
}

void releaseFiles(ConversionFiles& files) {
  closeQuietly(files.log);
  closeQuietly(files.destination);
}

bool putBackLog(ConversionFiles& files, const ConversionPaths& paths) {
  try {
    removeCreated(files.destination);
    if (files.log.fd >= 0) ::close(files.log.fd);
    files.log.fd = -1;
    return renameFile(paths.backup, paths.log, nullptr, paths.logHostName) == 0;
  } catch (const ProgramEnd&) {
    // Renamed, but its folder could not be flushed: the stop that brought
    // us here is the one to tell.
    return true;
  }
}

ConversionEnd convertLog(ConversionFiles& files, ConversionPaths& paths, const PassView& view,
                         const std::function<void(bool putBack)>& stopped, IoFailure* refusal) {
  files.recordsWritten = 0;
  files.log.subject = StopSubject::log;
  files.destination.subject = StopSubject::newFile;
  // The log's own entry is renamed away first; any other destination is
  // examined before anything is renamed.
  if (!sameEntry(paths.log, paths.destination)) prepareDestination(files, paths.destination);
  view.look();  // a stop renames nothing
  const std::string& logHost = files.log.hostPath;
  paths.logHostName = logHost.substr(logHost.rfind('/') + 1);
  IoFailure renamed{kGeneralFailure, ""};
  try {
    renamed = renameEntry(paths.log, paths.backup, &files.judged);
    if (renamed.number == 0) {
      files.log.subject = StopSubject::backup;
      view.renamed();
      runPass(files, paths.backup, paths.destination, view);
    }
  } catch (const ProgramEnd&) {
    // A stop, or a failure, from the rename on (a folder flush after it
    // included): before the first record, the log is given its name back.
    stopped(files.recordsWritten == 0 && putBackLog(files, paths));
    throw;
  }
  if (renamed.number == 0) return ConversionEnd::converted;
  closeFile(files.log);
  if (files.destination.fd >= 0) closeFile(files.destination);
  if (refusal != nullptr) *refusal = renamed;
  return renamed.hostError == EEXIST ? ConversionEnd::backupNameTaken : ConversionEnd::renameRefused;
}

}  // namespace qf
