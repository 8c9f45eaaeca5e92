#include "services/console/key_decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <optional>

#include "services/console/scan_codes.h"
#include "services/cp437.h"

namespace qf {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

PcKey scan(int code) { return PcKey{0, code}; }

bool isFinal(std::uint8_t v) { return v >= 0x40 && v <= 0x7E; }

// The PC's Alt codes for the keys without a character: F1-F10 and the
// cursor and editing keys of the enhanced keyboard.
int altScanOfExtended(int scanCode) {
  if (scanCode >= kScanF1 && scanCode <= kScanF10) return scanCode - kScanF1 + kAltF1;
  switch (scanCode) {
    case kScanHome:
    case kScanUp:
    case kScanPageUp:
    case kScanLeft:
    case kScanRight:
    case kScanEnd:
    case kScanDown:
    case kScanPageDown:
    case kScanInsert:
    case kScanDelete:
      return scanCode + kAltCursorOffset;
    default:
      return -1;
  }
}

}  // namespace

const std::vector<KeySequence>& standardKeySequences() {
  static const std::vector<KeySequence> sequences = {
      {"\033[A", scan(kScanUp)},        {"\033OA", scan(kScanUp)},
      {"\033[B", scan(kScanDown)},      {"\033OB", scan(kScanDown)},
      {"\033[C", scan(kScanRight)},     {"\033OC", scan(kScanRight)},
      {"\033[D", scan(kScanLeft)},      {"\033OD", scan(kScanLeft)},
      {"\033[H", scan(kScanHome)},      {"\033OH", scan(kScanHome)},
      {"\033[1~", scan(kScanHome)},     {"\033[7~", scan(kScanHome)},
      {"\033[F", scan(kScanEnd)},       {"\033OF", scan(kScanEnd)},
      {"\033[4~", scan(kScanEnd)},      {"\033[8~", scan(kScanEnd)},
      {"\033[2~", scan(kScanInsert)},   {"\033[3~", scan(kScanDelete)},
      {"\033[5~", scan(kScanPageUp)},   {"\033[6~", scan(kScanPageDown)},
      {"\033[E", scan(kScanCentre)},    {"\033OE", scan(kScanCentre)},
      {"\033[G", scan(kScanCentre)},    {"\033[Z", scan(kScanBackTab)},
      // F1 to F4 in their three forms, then F5 to F10.
      {"\033OP", scan(kScanF1)},        {"\033OQ", scan(kScanF1 + 1)},
      {"\033OR", scan(kScanF1 + 2)},    {"\033OS", scan(kScanF1 + 3)},
      {"\033[11~", scan(kScanF1)},      {"\033[12~", scan(kScanF1 + 1)},
      {"\033[13~", scan(kScanF1 + 2)},  {"\033[14~", scan(kScanF1 + 3)},
      {"\033[[A", scan(kScanF1)},       {"\033[[B", scan(kScanF1 + 1)},
      {"\033[[C", scan(kScanF1 + 2)},   {"\033[[D", scan(kScanF1 + 3)},
      {"\033[[E", scan(kScanF1 + 4)},   {"\033[15~", scan(kScanF1 + 4)},
      {"\033[17~", scan(kScanF1 + 5)},  {"\033[18~", scan(kScanF1 + 6)},
      {"\033[19~", scan(kScanF1 + 7)},  {"\033[20~", scan(kScanF1 + 8)},
      {"\033[21~", scan(kScanF10)},     {"\033OM", PcKey{13, 0}},
  };
  return sequences;
}

int altScanCode(int character) {
  static const char kRows[][11] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const int kFirst[] = {16, 30, 44};
  if (character >= 'a' && character <= 'z') character -= 'a' - 'A';
  for (int row = 0; row < 3; ++row)
    if (const char* at = character > 0 && character < 128 ? std::strchr(kRows[row], character) : nullptr)
      return kFirst[row] + static_cast<int>(at - kRows[row]);
  if (character >= '1' && character <= '9') return 120 + (character - '1');
  switch (character) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    case 27: return kAltEsc;
    case 8: return kAltBackspace;
    case 13: return kAltEnter;
    case 9: return kAltTab;
    default: return -1;
  }
}

PcKey withAlt(PcKey key) {
  int alt = key.code == 0 ? altScanOfExtended(key.scan) : altScanCode(key.code);
  return alt >= 0 ? scan(alt) : key;
}

void KeyDecoder::feed(const std::uint8_t* data, std::size_t size, long long nowMs) {
  // Arrival times never go back, so the bytes that came within a delay of
  // the first are always the first ones (see decodeOne).
  if (!pending_.empty()) nowMs = std::max(nowMs, pending_.back().arrived);
  for (std::size_t i = 0; i < size; ++i) pending_.push_back(Byte{data[i], nowMs});
}

void KeyDecoder::clear() { pending_.clear(); }

long long KeyDecoder::deadline() const {
  if (pending_.empty()) return -1;
  // An Esc, or a character whose bytes are not all here, waits its delay.
  std::size_t used = 0;
  int code = 0;
  if (pending_.front().value != kEsc && decodeCharacter(0, used, code)) return -1;
  return pending_.front().arrived + escDelayMs;
}

void KeyDecoder::decode(long long nowMs, std::deque<PcKey>& keys) {
  while (decodeOne(nowMs, keys)) {
  }
}

// The character starting at pending_[at]: its code page 437 code, or -1
// when the program has no key for it. False when its bytes are not all
// here yet.
bool KeyDecoder::decodeCharacter(std::size_t at, std::size_t& used, int& code) const {
  std::uint8_t first = pending_[at].value;
  used = 1;
  if (first < 0x80) {
    if (first == '\r' || first == '\n') code = 13;
    else if (first == 127 || first == 8) code = 8;
    else if (first == 0) code = -1;  // a zero would read as an extended key
    else code = first;
    return true;
  }
  char bytes[MB_LEN_MAX];
  std::size_t have = 0;
  while (have < sizeof bytes && at + have < pending_.size())
    bytes[have] = static_cast<char>(pending_[at + have].value), ++have;
  std::mbstate_t state{};
  wchar_t wide = 0;
  std::size_t n = std::mbrtowc(&wide, bytes, have, &state);
  if (n == static_cast<std::size_t>(-2)) return have == sizeof bytes ? (code = -1, true) : false;
  if (n == static_cast<std::size_t>(-1) || n == 0) {
    code = -1;
    return true;
  }
  used = n;
  code = unicodeToCp437(static_cast<char32_t>(wide));
  if (code == 0) code = -1;
  return true;
}

KeyDecoder::Sequence KeyDecoder::sequenceAt(std::size_t at, std::size_t burst, bool mayWait) const {
  auto make = [](Sequence::Kind kind, std::size_t length = 0) {
    Sequence made;
    made.kind = kind;
    made.length = length;
    return made;
  };
  Sequence found;
  bool longerMayCome = false;
  for (const KeySequence& seq : sequences) {
    std::size_t n = seq.bytes.size();
    std::size_t common = std::min(n, burst - at);
    bool match = true;
    for (std::size_t i = 0; i < common && match; ++i)
      match = pending_[at + i].value == static_cast<std::uint8_t>(seq.bytes[i]);
    if (!match) continue;
    if (n > burst - at) {
      longerMayCome = true;
    } else if (n > found.length) {
      found = make(Sequence::known, n);
      found.key = seq.key;
    }
  }
  if (longerMayCome && mayWait) return make(Sequence::waiting);
  if (found.kind == Sequence::known) return found;

  // ESC [, parameter and intermediate bytes, a final byte; ESC O, parameter
  // bytes, a final byte.
  std::uint8_t introducer = at + 1 < burst ? pending_[at + 1].value : 0;
  if (introducer != '[' && introducer != 'O') return found;
  auto continues = [&](std::uint8_t v) {
    return introducer == '[' ? v >= 0x20 && v <= 0x3F : v >= 0x30 && v <= 0x3F;
  };
  std::size_t i = at + 2;
  if (i == burst) return make(mayWait ? Sequence::waiting : Sequence::none);
  // ESC [ or ESC O before a byte no sequence has there begins none.
  if (!continues(pending_[i].value) && !isFinal(pending_[i].value)) return found;
  for (; i < burst; ++i) {
    std::uint8_t v = pending_[i].value;
    if (isFinal(v)) return make(Sequence::unknown, i + 1 - at);
    if (!continues(v)) return make(Sequence::unknown, i - at);  // cut short
  }
  return make(mayWait ? Sequence::waiting : Sequence::unknown, burst - at);
}

bool KeyDecoder::decodeOne(long long nowMs, std::deque<PcKey>& keys) {
  if (pending_.empty()) return false;
  // Consumes n bytes that make key, or make nothing the program has a key for.
  auto take = [&](std::size_t n, std::optional<PcKey> key) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    if (key) keys.push_back(*key);
    return true;
  };
  const std::optional<PcKey> escKey = PcKey{27, 0};
  long long limit = pending_.front().arrived + escDelayMs;
  bool mayWait = nowMs < limit;
  std::size_t used = 0;
  int code = -1;
  if (pending_.front().value != kEsc) {
    // A character whose other bytes never came is dropped, byte by byte.
    if (!decodeCharacter(0, used, code)) return mayWait ? false : take(1, std::nullopt);
    return take(used, code > 0 ? std::optional<PcKey>(PcKey{code, 0}) : std::nullopt);
  }

  // An Esc: what arrived with it, within the delay, decides what it is.
  // Found by halving, not byte by byte: a paste may have many keys pending.
  auto late = std::partition_point(pending_.begin() + 1, pending_.end(),
                                   [limit](const Byte& b) { return b.arrived <= limit; });
  std::size_t burst = static_cast<std::size_t>(late - pending_.begin());
  if (burst == 1) return mayWait ? false : take(1, escKey);

  Sequence sequence = sequenceAt(0, burst, mayWait);
  if (sequence.kind == Sequence::waiting) return false;
  if (sequence.kind != Sequence::none)
    return take(sequence.length,
                sequence.kind == Sequence::known ? std::optional<PcKey>(sequence.key) : std::nullopt);

  // Esc and what came with it: that key with Alt.
  if (pending_[1].value == kEsc) {
    // A second Esc may begin a sequence: Alt with a cursor key, say.
    if (burst == 2 && mayWait) return false;
    Sequence alt = burst > 2 ? sequenceAt(1, burst, mayWait) : Sequence{};
    if (alt.kind == Sequence::waiting) return false;
    if (alt.kind == Sequence::known) return take(1 + alt.length, withAlt(alt.key));
    if (alt.kind == Sequence::unknown) return take(1 + alt.length, std::nullopt);
    return take(2, withAlt(PcKey{27, 0}));
  }
  if (!decodeCharacter(1, used, code)) return mayWait ? false : take(1, escKey);
  return take(1 + used, code > 0 ? std::optional<PcKey>(withAlt(PcKey{code, 0})) : std::nullopt);
}

}  // namespace qf
