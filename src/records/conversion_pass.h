// The conversion pass: one old-format data base file into a new-format one.
#pragma once

#include <string_view>

#include "services/console.h"
#include "services/dos_path.h"

namespace qf {

struct NewCatchRecord;

// Creates (or truncates) destination, then reads source's 410-byte records
// in order; each is converted, shown on a screen of its own with a yellow
// progress line, paused on for half a second and written as record k of the
// destination, k counting from 0. Both files are closed at the end. Any file
// failure stops the program; what was written stays.
void convertRecords(Console& console, const DosPath& sourcePath, const DosPath& destinationPath,
                    std::string_view displayName);

// The record screen: each labelled field's label right-aligned in 28
// columns, then its value, one line each. Values are shown as glyphs only:
// a byte of the file never rings the bell or moves the cursor.
void showRecord(Console& console, const NewCatchRecord& record);

constexpr int kRecordPauseMs = 500;

}  // namespace qf
