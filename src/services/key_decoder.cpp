/*
 * Turns terminal bytes into PC keys, holding them in pending_ with their arrival times until the
 * front can be told. feed appends; decode runs decodeOne until it has to wait, and each success
 * takes bytes off the front and adds at most one key. An Esc at the front is judged with the bytes
 * that came within escDelayMs of it: first against sequences, then as an unlisted sequence, then
 * as Alt with a character. Because a lone Esc becomes a key by time alone, decode has to be called
 * again at deadline() even when no byte arrives.
 */
#include "services/key_decoder.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <optional>

#include "services/cp437.h"

namespace qf {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

PcKey scan(int code) { return PcKey{0, code}; }

bool isParameterOrIntermediate(std::uint8_t v) { return v >= 0x20 && v <= 0x3F; }
bool isFinal(std::uint8_t v) { return v >= 0x40 && v <= 0x7E; }

}  // namespace

// Built once, on the first call. Each KeyDecoder starts with its own copy in sequences, so adding
// to that copy leaves this table as it is.
const std::vector<KeySequence>& standardKeySequences() {
  static const std::vector<KeySequence> sequences = {
      {"\033[A", scan(72)},   {"\033OA", scan(72)},   {"\033[B", scan(80)},   {"\033OB", scan(80)},
      {"\033[C", scan(77)},   {"\033OC", scan(77)},   {"\033[D", scan(75)},   {"\033OD", scan(75)},
      {"\033[H", scan(71)},   {"\033OH", scan(71)},   {"\033[1~", scan(71)},  {"\033[7~", scan(71)},
      {"\033[F", scan(79)},   {"\033OF", scan(79)},   {"\033[4~", scan(79)},  {"\033[8~", scan(79)},
      {"\033[2~", scan(82)},  {"\033[3~", scan(83)},  {"\033[5~", scan(73)},  {"\033[6~", scan(81)},
      {"\033[E", scan(76)},   {"\033OE", scan(76)},   {"\033[G", scan(76)},   {"\033[Z", scan(15)},
      {"\033OP", scan(59)},   {"\033OQ", scan(60)},   {"\033OR", scan(61)},   {"\033OS", scan(62)},
      {"\033[11~", scan(59)}, {"\033[12~", scan(60)}, {"\033[13~", scan(61)}, {"\033[14~", scan(62)},
      {"\033[[A", scan(59)},  {"\033[[B", scan(60)},  {"\033[[C", scan(61)},  {"\033[[D", scan(62)},
      {"\033[[E", scan(63)},  {"\033[15~", scan(63)}, {"\033[17~", scan(64)}, {"\033[18~", scan(65)},
      {"\033[19~", scan(66)}, {"\033[20~", scan(67)}, {"\033[21~", scan(68)}, {"\033OM", PcKey{13, 0}},
  };
  return sequences;
}

int altScanCode(int character) {
  static const char kRows[][11] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const int kFirst[] = {16, 30, 44};
  if (character >= 'a' && character <= 'z') character -= 'a' - 'A';
  // The index in the row is added to the row's first code: 'e' is folded to 'E', index 2 of the
  // first row, giving 16 + 2 = 18. Zero must not reach strchr, which would match the string's
  // closing NUL.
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
    case 27: return 1;     // Alt-Esc
    case 8: return 14;     // Alt-Backspace
    case 13: return 28;    // Alt-Enter
    case 9: return 165;    // Alt-Tab
    default: return -1;
  }
}

void KeyDecoder::feed(const std::uint8_t* data, std::size_t size, long long nowMs) {
  for (std::size_t i = 0; i < size; ++i) pending_.push_back(Byte{data[i], nowMs});
}

void KeyDecoder::clear() { pending_.clear(); }

// An Esc that arrived at 1000 with a delay of 25 gives 1025, the first moment decodeOne stops
// waiting for it. An unfinished multibyte character at the front gives -1, as only more bytes can
// settle it.
long long KeyDecoder::deadline() const {
  if (pending_.empty() || pending_.front().value != kEsc) return -1;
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
  // This may pick up bytes of later characters; mbrtowc tells how many belong to the first. The
  // state starts fresh on each call because an unfinished character stays in pending_ and is
  // decoded again from its first byte.
  while (have < sizeof bytes && at + have < pending_.size())
    bytes[have] = static_cast<char>(pending_[at + have].value), ++have;
  std::mbstate_t state{};
  wchar_t wide = 0;
  std::size_t n = std::mbrtowc(&wide, bytes, have, &state);
  if (n == static_cast<std::size_t>(-2)) return have == sizeof bytes ? (code = -1, true) : false;
  // An invalid byte is used up alone, used still being 1, so decoding resumes at the very next
  // byte.
  if (n == static_cast<std::size_t>(-1) || n == 0) {
    code = -1;
    return true;
  }
  used = n;
  code = unicodeToCp437(static_cast<char32_t>(wide));
  if (code == 0) code = -1;
  return true;
}

bool KeyDecoder::decodeOne(long long nowMs, std::deque<PcKey>& keys) {
  if (pending_.empty()) return false;
  // Consumes n bytes that make key, or make nothing the program has a key for.
  auto take = [&](std::size_t n, std::optional<PcKey> key) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    if (key) keys.push_back(*key);
    return true;
  };
  auto character = [](int code) { return code > 0 ? std::optional<PcKey>(PcKey{code, 0}) : std::nullopt; };
  const std::optional<PcKey> escKey = PcKey{27, 0};
  std::size_t used = 0;
  int code = -1;
  if (pending_.front().value != kEsc) {
    if (!decodeCharacter(0, used, code)) return false;
    return take(used, character(code));
  }

  // An Esc: what arrived with it, within the delay, decides what it is.
  long long limit = pending_.front().arrived + escDelayMs;
  bool mayWait = nowMs < limit;
  // With the Esc at 1000 and a delay of 25, a byte that arrived at 1025 still belongs to it and
  // one from 1026 does not.
  std::size_t burst = 1;
  while (burst < pending_.size() && pending_[burst].arrived <= limit) ++burst;
  if (burst == 1) return mayWait ? false : take(1, escKey);

  std::size_t best = 0;
  PcKey bestKey;
  bool longerMayCome = false;
  for (const KeySequence& seq : sequences) {
    std::size_t n = seq.bytes.size();
    // Only the shared prefix is compared, so a burst of ESC O matches the start of ESC O A and
    // sets longerMayCome. Among complete matches the longest wins.
    std::size_t common = std::min(n, burst);
    bool match = true;
    for (std::size_t i = 0; i < common && match; ++i)
      match = pending_[i].value == static_cast<std::uint8_t>(seq.bytes[i]);
    if (!match) continue;
    if (n > burst) longerMayCome = true;
    else if (n > best) best = n, bestKey = seq.key;
  }
  // Waiting comes before taking a complete match, so a short sequence cannot cut off a longer one
  // still arriving.
  if (longerMayCome && mayWait) return false;
  if (best > 0) return take(best, bestKey);

  std::uint8_t second = pending_[1].value;
  if (second == '[' || second == 'O') {
    // A sequence the program has no key for: dropped whole.
    std::size_t end = 0;
    if (second == 'O') {
      if (burst >= 3) end = 3;
    } else {
      // A final byte is dropped with its sequence: ESC [ 9 ~ gives end 4. A byte that cannot
      // belong is left for the next key: in ESC [ 1 ESC, end is 3 and the second Esc stays. Zero
      // means no end was found.
      for (std::size_t i = 2; i < burst && end == 0; ++i) {
        std::uint8_t v = pending_[i].value;
        if (isFinal(v)) end = i + 1;
        else if (!isParameterOrIntermediate(v)) end = i;
      }
    }
    if (end == 0) {
      if (mayWait) return false;
      end = burst;
    }
    return take(end, std::nullopt);
  }

  // Esc and a character together: that key with Alt.
  if (!decodeCharacter(1, used, code)) return mayWait ? false : take(1, escKey);
  if (second == kEsc) code = 27;
  int alt = code > 0 ? altScanCode(code) : -1;
  return take(1 + used, alt >= 0 ? std::optional<PcKey>(scan(alt)) : std::nullopt);
}

}  // namespace qf
