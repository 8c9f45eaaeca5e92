#include "services/key_decoder.h"

#include <curses.h>

#include "services/cp437.h"

namespace qf {
namespace {

struct ScanRow {
  int cursesKey;
  int scan;
};

constexpr ScanRow kScanCodes[] = {
    {KEY_UP, 72},    {KEY_DOWN, 80},   {KEY_LEFT, 75},  {KEY_RIGHT, 77},
    {KEY_HOME, 71},  {KEY_A1, 71},     {KEY_PPAGE, 73}, {KEY_A3, 73},
    {KEY_END, 79},   {KEY_C1, 79},     {KEY_NPAGE, 81}, {KEY_C3, 81},
    {KEY_IC, 82},    {KEY_DC, 83},     {KEY_B2, 76},    {KEY_BTAB, 15},
    {KEY_F(1), 59},  {KEY_F(2), 60},   {KEY_F(3), 61},  {KEY_F(4), 62},
    {KEY_F(5), 63},  {KEY_F(6), 64},   {KEY_F(7), 65},  {KEY_F(8), 66},
    {KEY_F(9), 67},  {KEY_F(10), 68},
};

}  // namespace

const KeySequence kKeySequences[] = {
    {"\033[A", KEY_UP},     {"\033OA", KEY_UP},     {"\033[B", KEY_DOWN},
    {"\033OB", KEY_DOWN},   {"\033[C", KEY_RIGHT},  {"\033OC", KEY_RIGHT},
    {"\033[D", KEY_LEFT},   {"\033OD", KEY_LEFT},   {"\033[H", KEY_HOME},
    {"\033OH", KEY_HOME},   {"\033[1~", KEY_HOME},  {"\033[7~", KEY_HOME},
    {"\033[F", KEY_END},    {"\033OF", KEY_END},    {"\033[4~", KEY_END},
    {"\033[8~", KEY_END},   {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},
    {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE}, {"\033OP", KEY_F(1)},
    {"\033OQ", KEY_F(2)},   {"\033OR", KEY_F(3)},   {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)},
    {"\033[14~", KEY_F(4)}, {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},
    {"\033[18~", KEY_F(7)}, {"\033[19~", KEY_F(8)}, {"\033[20~", KEY_F(9)},
    {"\033[21~", KEY_F(10)},
};
const int kKeySequenceCount = sizeof kKeySequences / sizeof kKeySequences[0];

std::optional<PcKey> decodeCursesKey(bool isFunctionKey, unsigned value) {
  if (isFunctionKey) {
    if (value == KEY_ENTER) return PcKey{13, 0};
    if (value == KEY_BACKSPACE) return PcKey{8, 0};
    for (const ScanRow& row : kScanCodes)
      if (static_cast<unsigned>(row.cursesKey) == value) return PcKey{0, row.scan};
    return std::nullopt;
  }
  if (value == '\n' || value == '\r') return PcKey{13, 0};
  if (value == 127 || value == 8) return PcKey{8, 0};
  if (value < 0x80) return PcKey{static_cast<int>(value), 0};
  int code = unicodeToCp437(static_cast<char32_t>(value));
  if (code < 0) return std::nullopt;
  return PcKey{code, 0};
}

}  // namespace qf
