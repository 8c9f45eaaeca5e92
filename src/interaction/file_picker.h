// The file picker: the source drive's .DAT files in a grid of three columns
// of 18, those changed after qf.exe marked " ***", and an arrow marker moved
// with the cursor keys until Enter chooses a name. Esc ends the program.
#pragma once

#include <string_view>

#include "records/counted_text.h"
#include "services/console.h"

namespace qf {

constexpr int kFileTableSize = 54;
using FileName = CountedText<12>;

// Returns the upper-case name under the marker when Enter is pressed; an
// empty name when the drive lists nothing. Names past the 54th the search
// yields are not shown.
FileName pickSourceFile(Console& console, std::string_view sourceDrive);

// Where the marker goes from entry (1-based) on a cursor key's scan code,
// with count names listed: Up stops at the top of a column; Down goes on at
// the top of the next column; Left and Right keep the row, and Right is
// refused when the next column has no name there. Other keys, and moves the
// grid does not allow, leave it at entry.
int moveMarker(int entry, int scan, int count);

}  // namespace qf
