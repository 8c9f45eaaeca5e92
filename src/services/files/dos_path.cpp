#include "services/files/dos_path.h"

#include <cstdlib>
#include <cstring>

namespace qf {
namespace {

bool isDosNameChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
    return true;
  return c != '\0' && std::strchr("!#$%&'()-@^_{}~", c) != nullptr;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Spreads a name or pattern over the 8 + 3 slots of a directory entry:
// '*' fills the rest of its part with '?', short parts are padded with
// spaces.
std::string slots(std::string_view text) {
  std::string out(11, ' ');
  std::size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return upperCaseName(out);
}

// What a slot of a packed name can hold, in the order of its digits: the
// padding space, then the characters of DOS names, letters in upper case.
constexpr std::string_view kSlotCharacters = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&'()-@^_{}~";
constexpr std::uint64_t kSlotBase = kSlotCharacters.size();
static_assert(kSlotBase == 52);

// Drives a command bound to folders of its own, by letter (A to Z).
std::optional<std::string>& boundDrive(char letter) {
  static std::optional<std::string> bound[26];
  return bound[letter - 'A'];
}

}  // namespace

void bindDrive(char letter, std::string folder) {
  if (isLetter(letter)) boundDrive(static_cast<char>(letter & ~0x20)) = std::move(folder);
}

std::optional<std::string> driveFolder(std::string_view designator) {
  if (designator.empty()) return std::string(".");
  if (designator.size() != 2 || !isLetter(designator[0]) || designator[1] != ':')
    return std::nullopt;
  char letter = static_cast<char>(designator[0] & ~0x20);
  if (const auto& bound = boundDrive(letter)) return *bound;
  std::string variable = std::string("QF_DRIVE_") + letter;
  const char* folder = std::getenv(variable.c_str());
  if (folder == nullptr || *folder == '\0') return std::string(".");
  return std::string(folder);
}

bool isDosName(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  for (char c : base)
    if (!isDosNameChar(c)) return false;
  for (char c : ext)
    if (!isDosNameChar(c)) return false;
  return true;
}

std::string canonicalDosName(std::string_view name) {
  std::string out = upperCaseName(name);
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

std::uint64_t packDosName(std::string_view name) {
  std::uint64_t packed = 0;
  for (char c : slots(name)) {
    std::size_t digit = kSlotCharacters.find(c);
    packed = packed * kSlotBase + (digit == std::string_view::npos ? 0 : digit);
  }
  return packed;
}

std::string unpackDosName(std::uint64_t packed) {
  std::string slotted(11, ' ');
  for (std::size_t i = 11; i-- > 0; packed /= kSlotBase) slotted[i] = kSlotCharacters[packed % kSlotBase];
  std::string base = slotted.substr(0, slotted.find_last_not_of(' ', 7) + 1);
  std::size_t extEnd = slotted.find_last_not_of(' ');
  return extEnd < 8 ? base : base + "." + slotted.substr(8, extEnd - 7);
}

std::string upperCaseName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  if (!isDosName(name)) return false;
  std::string p = slots(pattern);
  std::string n = slots(name);
  for (std::size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

bool matchesByExtension(std::string_view pattern, std::string_view hostName) {
  if (pattern.substr(0, pattern.find('.')) != "*") return false;
  std::size_t dot = hostName.rfind('.');
  std::string_view extension = dot == std::string_view::npos ? "" : hostName.substr(dot);
  // Any base stands in for the host's: the pattern's '*' takes every one.
  std::string stand = "X";
  stand += extension;
  return matchesWildcard(pattern, stand);
}

}  // namespace qf
