// The destination of a conversion, a record file of the file services
// (record_file.h) with a policy of its own: examined and held before
// anything is made or changed, created under its DOS name and never over
// another file, emptied only as it was examined, and its entry taken back
// when a stop comes before anything was written to it.
//
// A destination name is never followed: a symbolic link there is in use
// (32), anything but a plain file is access denied (5), and only a plain
// file is opened for writing.
#pragma once

#include <cstddef>

#include "services/files/dos_path.h"
#include "services/files/record_file.h"

namespace qf {

// Examines what a destination path names before anything is made or
// changed there, all as "create": a drive folder that does not exist (3),
// cannot be written (150 read-only, 5 permission), an ambiguous name (5).
// When the name leads to no entry the file stays closed. An existing entry
// must be a plain file, not a symbolic link, not the open file log, with one
// name only, and held by no other run; it is then opened for reading and
// writing, locked, and kept open, its bytes untouched.
void holdDestination(RecordFile& file, const DosPath& path, std::size_t recordSize,
                     const RecordFile* log = nullptr);
// Takes the file holdDestination holds for path as it is, to be emptied
// with emptyFile before its first record is written, its standing (opened)
// still the one its examination compared; or, when it holds
// none, creates the file under its upper-case DOS name, refusing a name
// taken since (80) rather than touching what holds it, and locks it.
void createEmpty(RecordFile& file, const DosPath& path, std::size_t recordSize,
                 const RecordFile* log = nullptr);
// Takes back the entry createEmpty made for file while it is still empty
// and still the entry of its name, and closes the file; a file this run did
// not create, or that holds bytes, keeps its entry. Never stops the program.
void removeCreated(RecordFile& file);
// Cuts the file to no bytes at all. A file this run did not make is cut
// only while it stands as its examination found it (opened): else 80 at
// create, kChangedSinceExamined, and its bytes stay.
void emptyFile(RecordFile& file);

// Why a destination that moved after it was examined is refused.
constexpr char kChangedSinceExamined[] = "changed since it was examined";
}  // namespace qf
