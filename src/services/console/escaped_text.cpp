#include "services/console/escaped_text.h"

#include <langinfo.h>

#include <cstdio>
#include <cstring>

namespace qf {
namespace {

void appendOctal(std::string& out, unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\%03o", byte);
  out += text;
}

void appendHex(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned char>(c));
    out += text;
  }
}

bool localeIsUtf8() {
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// Writes bytes piece by piece: each character the terminal may be sent as
// it is goes to shown, each byte or character it must not receive raw to
// escaped, already written as its escape.
template <typename Shown, typename Escaped>
void forEachPiece(std::string_view bytes, Shown shown, Escaped escaped) {
  bool utf8 = localeIsUtf8();
  std::string escape;
  for (std::size_t at = 0; at < bytes.size();) {
    unsigned char byte = static_cast<unsigned char>(bytes[at]);
    char32_t cp = byte;
    std::size_t length = 1;
    if (byte >= 0x80) length = utf8 ? utf8Sequence(bytes.substr(at), cp) : 0;
    escape.clear();
    if (length == 0) {  // no character of the locale's set
      length = 1;
      appendHex(escape, bytes.substr(at, 1));
    } else if (cp < 0x20 || cp == 0x7F) {
      appendOctal(escape, byte);
    } else if (cp >= 0x80 && cp <= 0x9F) {
      appendHex(escape, bytes.substr(at, length));  // C1 controls
    }
    if (escape.empty()) shown(bytes.substr(at, length));
    else escaped(std::string_view(escape));
    at += length;
  }
}

// Characters a shell takes as themselves anywhere in a word.
bool plainInShell(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("_-./+,:@%=", c) != nullptr;
}

}  // namespace

std::size_t utf8Sequence(std::string_view bytes, char32_t& cp) {
  unsigned char lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length;
  char32_t least;  // the smallest code point the length may carry
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, cp = lead & 0x07;
  } else {
    return 0;  // a continuation byte, an overlong lead (0xC0, 0xC1) or 0xF5-0xFF
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (next & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

std::string escapedForTerminal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  forEachPiece(
      bytes,
      [&](std::string_view character) {
        if (character == "\\") out += "\\\\";
        else out.append(character);
      },
      [&](std::string_view escape) { out.append(escape); });
  return out;
}

std::string shellWord(std::string_view bytes) {
  bool plain = !bytes.empty(), raw = true;
  for (char c : bytes) plain = plain && plainInShell(c);
  forEachPiece(bytes, [](std::string_view) {}, [&](std::string_view) { raw = false; });
  if (plain) return std::string(bytes);
  std::string out;
  if (raw) {
    out = "'";
    for (char c : bytes) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  // Bash's $'...': the escapes read back as the very bytes.
  out = "$'";
  forEachPiece(
      bytes,
      [&](std::string_view character) {
        if (character == "\\" || character == "'") out += '\\';
        out.append(character);
      },
      [&](std::string_view escape) { out.append(escape); });
  return out + "'";
}

}  // namespace qf
