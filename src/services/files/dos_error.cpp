/*
 * Turns a failed host call into a DOS failure number and, where the run must end, into the stop
 * that ends it. An errno enters through hostFailure, and the IoFailure it yields either goes back
 * to a caller or passes through ioStop into a ProgramEnd. ioStop only builds that object;
 * fatalIoStop throws it.
 */
#include "services/files/dos_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "services/cp437.h"
#include "services/program_end.h"

namespace qf {

StopSubject folderOf(StopSubject subject) {
  switch (subject) {
    case StopSubject::log:
    case StopSubject::backup: return StopSubject::logFolder;
    case StopSubject::newFile: return StopSubject::newFolder;
    // Folder subjects come back as they are, so applying this twice changes nothing.
    default: return subject;
  }
}

[[noreturn]] void fatalIoStop(const IoFailure& failure, std::string_view operation, std::string_view path,
                              std::string_view hostPath, StopSubject subject) {
  throw ioStop(failure, operation, cp437ToUtf8(path), hostPath, subject);
}

ProgramEnd ioStop(const IoFailure& failure, std::string_view operation, std::string_view shown,
                  std::string_view hostPath, StopSubject subject) {
  char digits[8];
  // Pads to three digits: 5 reads "005", 162 stays "162".
  std::snprintf(digits, sizeof digits, "%03d", failure.number);
  std::string message = "Runtime error ";
  message.append(digits).append(" at ").append(operation);
  if (!shown.empty()) message.append(" ").append(shown);
  message.append(".");
  std::string host = "qfconvert: ";
  host.append(hostPath);
  if (!hostPath.empty() && !failure.reason.empty()) host.append(": ");
  host.append(failure.reason);
  // Only the subject moves to the folder; both texts still name the path they were given.
  return ProgramEnd{failure.number, message, host, failure.ofFolder ? folderOf(subject) : subject,
                    std::string(operation), failure.hostError};
}

int dosErrorFromErrno(int error) {
  switch (error) {
    // ENOENT may also mean a missing folder; openFolder changes this 2 to 3 itself.
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY:
    case EBUSY: return kAccessDenied;
    case EBADF: return kFileNotOpen;
    case EROFS: return kWriteProtected;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM: return kDriveNotReady;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kShortWrite;
    // Takes in EIO, and 0 as well, so call this only after a failure.
    default: return kGeneralFailure;
  }
}

IoFailure hostFailure(int error) { return IoFailure{dosErrorFromErrno(error), std::strerror(error), error}; }

}  // namespace qf
