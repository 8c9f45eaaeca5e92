/*
 * Checks the table that folds host errno values into DOS error numbers, and the stop built from
 * such a number. hostFailure supplies a number and a reason, and fatalIoStop turns them into the
 * message for the user and a separate line about the host file.
 */
#include "services/files/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/stop_of.h"

namespace qf {
namespace {

TEST(DosError, HostErrorsBecomeTheirDosNumbers) {
  struct Case {
    int error, number;
  } cases[] = {
      {ENOENT, 2},  {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},      {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5},  {EPERM, 5},    {EISDIR, 5},       {EEXIST, 5},     {ENOTEMPTY, 5}, {ETXTBSY, 5},
      {EBUSY, 5},   {EBADF, 103},  {EROFS, 150},      {ENODEV, 152},   {ENXIO, 152}, {ENOMEDIUM, 152},
      {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},     {EIO, 162},      {EINVAL, 162},
  };
  // Several host errors share one number, so the mapping cannot be undone; the reason text keeps
  // the difference.
  for (const Case& c : cases) EXPECT_EQ(dosErrorFromErrno(c.error), c.number) << c.error;
}

TEST(DosError, TheStopNamesNumberOperationAndPathAndTheHostFileWithWhy) {
  ProgramEnd end = test::stopOf(
      [] { fatalIoStop(hostFailure(EACCES), "open", "A:CATCH91.DAT", "/home/you/dos/qf/catch91.dat"); });
  EXPECT_EQ(end.status, 5);
  EXPECT_EQ(end.message, "Runtime error 005 at open A:CATCH91.DAT.");
  EXPECT_EQ(end.hostDetail, "qfconvert: /home/you/dos/qf/catch91.dat: Permission denied");
  // The failure is given directly, without an errno. With both paths empty, the message ends after
  // the operation and the host line carries no path.
  end = test::stopOf([] { fatalIoStop({162, "file not open"}, "close", "", ""); });
  EXPECT_EQ(end.message, "Runtime error 162 at close.");
  EXPECT_EQ(end.hostDetail, "qfconvert: file not open") << "no host path: the reason alone";
}

}  // namespace
}  // namespace qf
