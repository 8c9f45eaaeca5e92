// The PC keyboard's scan codes for the keys without a character, as the
// keyboard reports them after a zero code, and the codes those keys give
// with Alt held: the one list the key decoder and the file picker share.
#pragma once

namespace qf {

constexpr int kScanBackTab = 15;  // Shift-Tab
constexpr int kScanF1 = 59;       // F1 to F10 are 59 to 68
constexpr int kScanF10 = 68;
constexpr int kScanHome = 71;
constexpr int kScanUp = 72;
constexpr int kScanPageUp = 73;
constexpr int kScanLeft = 75;
constexpr int kScanCentre = 76;  // the keypad's 5
constexpr int kScanRight = 77;
constexpr int kScanEnd = 79;
constexpr int kScanDown = 80;
constexpr int kScanPageDown = 81;
constexpr int kScanInsert = 82;
constexpr int kScanDelete = 83;

// With Alt: F1 to F10 give 104 to 113; the cursor and editing keys of the
// enhanced keyboard their own scan code and 80 (Alt-Up 152).
constexpr int kAltF1 = 104;
constexpr int kAltCursorOffset = 80;
constexpr int kAltEsc = 1;
constexpr int kAltBackspace = 14;
constexpr int kAltEnter = 28;
constexpr int kAltTab = 165;

}  // namespace qf
