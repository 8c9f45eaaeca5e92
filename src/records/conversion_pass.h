// The conversion pass: one old-format data base file into a new-format one.
#pragma once

#include <string_view>

#include "services/console.h"
#include "services/dos_path.h"
#include "services/record_file.h"

namespace qf {

struct NewCatchRecord;

// Opens source, which must still be the file judged (the same file, length
// and times, else 032 at open), then creates (or truncates) destination,
// which must not be source under another name (else 032 at create, nothing
// truncated). Then reads source's 410-byte records in order; each is
// converted, shown on a screen of its own with a yellow progress line,
// paused on for half a second and written as record k of the destination, k
// counting from 0. The source's length is asked of the system before each
// record: a source that grew or shrank stops the pass (032 at read). Both
// files are closed at the end. Any file failure stops the program; what was
// written stays. A pending stop creates nothing.
void convertRecords(Console& console, const DosPath& sourcePath, const DosPath& destinationPath,
                    std::string_view displayName, const FileIdentity& judged);

// The record screen: each labelled field's label right-aligned in 28
// columns, then its value, one line each. Values are shown as glyphs only:
// a byte of the file never rings the bell or moves the cursor.
void showRecord(Console& console, const NewCatchRecord& record);

constexpr int kRecordPauseMs = 500;

}  // namespace qf
