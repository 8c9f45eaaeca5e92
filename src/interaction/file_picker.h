// The file picker: the source drive's .DAT files in pages of a grid of three
// columns of 18, those changed after qf.exe marked " ***", and an arrow
// marker moved with the cursor keys until Enter chooses a name. Esc ends the
// program. With more than one page, and when .DAT entries with names that
// are not DOS names were left out, row 5 says so. A drive whose folder
// cannot be opened lists nothing; one whose folder opened but cannot be
// read to its end stops the program (162 at read A:), when the list is
// made or when a page is first drawn.
#pragma once

#include <string_view>

#include "records/counted_text.h"
#include "services/console/console.h"

namespace qf {

constexpr int kNamesPerPage = 54;
using FileName = CountedText<12>;

// Returns the upper-case name under the marker when Enter is pressed; an
// empty name when the drive lists nothing.
FileName pickSourceFile(Console& console, std::string_view sourceDrive);

// Where the marker goes from entry (1-based, over all count names listed) on
// a key's scan code. Within a page: Up stops at the top of a column; Down
// goes on at the top of the next column; Left and Right keep the row, and
// Right is refused when the next column has no name there. Between pages:
// Down on a page's last slot goes on at the next page's first, Up on a later
// page's first slot back to the previous page's last; PgDn and PgUp go to
// the same slot of the next or previous page, or to the last entry when the
// next page has none there. Other keys, and moves the grid does not allow,
// leave it at entry.
int moveMarker(int entry, int scan, int count);

}  // namespace qf
