// How the file services fail: the DOS failure numbers, the run-time stop,
// and the map from host errors to numbers.
//
// Failures come in two modes. Report-by-status calls (readRecordStatus,
// renameFile) return the DOS failure number, 0 for success. Every other
// RecordFile call stops the program on failure: it throws a ProgramEnd
// whose status is the number and whose message reads
//   Runtime error NNN at <operation> <DOS path>.
// and whose host line names the host file behind the DOS path and why:
//   qfconvert: <absolute host path>: <reason>
// The reason is the system's text for the errno that caused the stop
// ("Permission denied"), or the program's own for a refusal ("another entry
// differs from it only in case"): short, lower-case, no closing period.
//
// Numbers: 2 file not found; 3 path not found (no such folder, no drive, not
// a DOS name); 4 too many open files; 5 access denied (permission, a
// directory, the target exists, an ambiguous name); 32 sharing violation
// (the file is in use, see record_file.h); 80 file exists (the name holds
// what this run cannot make again); 100 short read;
// 101 short write (disk full, quota, file-size limit); 103 file not open;
// 150 write-protected (read-only file system); 152 drive not ready;
// 162 general failure (I/O error and anything else).
#pragma once

#include <string>
#include <string_view>

#include "services/program_end.h"

namespace qf {

// Failure numbers used by name.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kSharingViolation = 32;
constexpr int kFileExists = 80;
constexpr int kShortRead = 100;
constexpr int kShortWrite = 101;
constexpr int kFileNotOpen = 103;
constexpr int kWriteProtected = 150;
constexpr int kDriveNotReady = 152;
constexpr int kGeneralFailure = 162;

// A failed file operation: its DOS number (0 for none) and the reason the
// stop's host line gives.
struct IoFailure {
  int number = 0;
  std::string reason;
  int hostError = 0;      // the errno it stands for; 0 for the program's own refusal
  bool ofFolder = false;  // the fault is the file's folder's (gone, say), not the file's own
};

// The folder a file's stop is about when the fault is its folder's.
StopSubject folderOf(StopSubject subject);

// Throws the run-time stop for a failure of operation on the DOS path,
// whose host file is hostPath (absolute; empty when the path names no host
// folder at all).
[[noreturn]] void fatalIoStop(const IoFailure& failure, std::string_view operation, std::string_view path,
                              std::string_view hostPath, StopSubject subject = StopSubject::none);

// The same stop for what the message names as it is (a folder as the user
// typed it, a DOS name), not as code page 437 bytes: raw bytes, for the
// caller to print escaped.
ProgramEnd ioStop(const IoFailure& failure, std::string_view operation, std::string_view shown,
                  std::string_view hostPath, StopSubject subject = StopSubject::none);

// The DOS number for a host errno.
int dosErrorFromErrno(int error);

// The failure a host errno stands for: its DOS number and the system's text.
IoFailure hostFailure(int error);

}  // namespace qf
