// The painter's rules written plainly, as the reference its bytes are
// held to: every cell compared one by one, each move worked out from the
// description's strings when it is made (tiparm each time, its padding
// requests left out one byte at a time), no string, look or move kept
// from one paint to the next, no scan of many cells at once. It makes the
// same bytes as paintScreen, paintEnter and paintLeave and leaves the
// frame as they do.
#pragma once

#include <string>

#include "services/console/frame_painter.h"

namespace qf::test {

// A painter made wrong on purpose, to show that a comparison with the
// reference finds a fault of one cell: the cell at row, column (from 0)
// is taken to show whatever the frame holds there, so it is never sent
// again once something was. Row -1: no fault.
struct PlainFault {
  int row = -1, column = -1;
};

// The description of a terminal type, its glyphs in UTF-8; false where
// terminfo has none. The type stays set up for tputs, on a line of 9600
// baud, where a description's padding requests are sent as NULs.
bool describeTerminal(const char* type, TerminalCapabilities& caps);

// The run the painter writes from column on, as its rules say: the glyphs
// after column (not its own) added to bytes; the column where it stops.
int plainWriteRun(const TerminalCapabilities& caps, const Cell* shown, const Cell* row, int column, int bound, int keep,
                  bool erasable, std::string& bytes);

void plainPaintScreen(const TerminalCapabilities& caps, Frame& frame, const Screen& model, int height, int width,
                      bool full, PaintOutput& out, PlainFault fault = {});
void plainPaintEnter(const TerminalCapabilities& caps, Frame& frame, PaintOutput& out);
void plainPaintLeave(const TerminalCapabilities& caps, Frame& frame, int height, bool echoBreak, PaintOutput& out);

}  // namespace qf::test
