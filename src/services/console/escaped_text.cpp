#include "services/console/escaped_text.h"

#include <langinfo.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "services/utf8.h"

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

// The bidirectional formatting controls: marks, embeddings, overrides and
// isolates, which make a terminal show the text around them in another
// order than its bytes.
bool bidiControl(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// Writes bytes piece by piece: each character the terminal may be sent as
// it is goes to shown, each byte or character it must not receive raw to
// escaped, with its escape.
template <typename Shown, typename Escaped>
void forEachPiece(std::string_view bytes, Shown shown, Escaped escaped) {
  bool utf8 = localeIsUtf8();
  std::string escape;
  for (std::size_t at = 0; at < bytes.size();) {
    unsigned char byte = static_cast<unsigned char>(bytes[at]);
    char32_t cp = byte;
    std::size_t length = 1;
    if (byte >= 0x80) length = utf8 ? utf8SequenceAt(bytes.substr(at), cp) : 0;
    escape.clear();
    if (length == 0) {  // no character of the locale's set
      length = 1;
      appendHex(escape, bytes.substr(at, 1));
    } else if (cp < 0x20 || cp == 0x7F) {
      appendOctal(escape, byte);
    } else if ((cp >= 0x80 && cp <= 0x9F) || bidiControl(cp)) {
      appendHex(escape, bytes.substr(at, length));  // C1 controls, bidirectional controls
    }
    if (escape.empty()) shown(bytes.substr(at, length));
    else escaped(bytes.substr(at, length), std::string_view(escape));
    at += length;
  }
}

// Characters a shell takes as themselves anywhere in a word.
bool plainInShell(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("_-./+,:@%=", c) != nullptr;
}

// The bytes as one POSIX shell word that reads back as exactly these bytes
// and holds nothing a terminal must not be sent: as they are when they hold
// only plainInShell characters, the first no '='; else single-quoted runs,
// a quote between them as \', and each stretch of bytes escapedForTerminal
// escapes written as "$(printf '\ooo...')". A command substitution drops
// the newlines its output ends in, so a stretch that ends in a newline
// takes the character after it too; bytes that end in a newline have none
// to take, and are for shellCommand to word otherwise.
std::string shellWord(std::string_view bytes) {
  // A word that begins with '=' is a command's path in zsh.
  bool plain = !bytes.empty() && bytes[0] != '=';
  for (char c : bytes) plain = plain && plainInShell(c);
  if (plain) return std::string(bytes);
  struct Piece {
    std::string_view bytes;
    bool raw;
  };
  std::vector<Piece> pieces;
  forEachPiece(
      bytes, [&](std::string_view character) { pieces.push_back({character, true}); },
      [&](std::string_view character, std::string_view) { pieces.push_back({character, false}); });
  std::string out;
  bool quoted = false;  // inside a single-quoted run
  for (std::size_t i = 0; i < pieces.size();) {
    if (pieces[i].bytes == "'") {  // a quote, outside the runs
      out += quoted ? "'\\'" : "\\'";
      quoted = false;
      ++i;
      continue;
    }
    if (pieces[i].raw) {
      if (!quoted) out += '\'';
      quoted = true;
      out += pieces[i++].bytes;
      continue;
    }
    if (quoted) out += '\'';
    quoted = false;
    std::string printed;
    while (i < pieces.size() && !pieces[i].raw) printed += pieces[i++].bytes;
    if (printed.back() == '\n' && i < pieces.size()) printed += pieces[i++].bytes;
    out += "\"$(printf '";
    for (char c : printed) appendOctal(out, static_cast<unsigned char>(c));
    out += "')\"";
  }
  if (quoted || out.empty()) out += out.empty() ? "''" : "'";
  return out;
}

}  // namespace

std::string escapedForTerminal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  forEachPiece(
      bytes,
      [&](std::string_view character) {
        if (character == "\\") out += "\\\\";
        else out.append(character);
      },
      [&](std::string_view, std::string_view escape) { out.append(escape); });
  return out;
}

std::string fittedForTerminal(std::string_view bytes, std::size_t columns, std::size_t* width) {
  struct Piece {
    std::string text;
    std::size_t width;
  };
  std::vector<Piece> pieces;
  std::size_t total = 0;
  forEachPiece(
      bytes,
      [&](std::string_view character) {
        std::size_t wide = 1;
        char32_t cp = 0;
        if (character.size() > 1 && utf8SequenceAt(character, cp) == character.size()) {
          int shown = ::wcwidth(static_cast<wchar_t>(cp));
          wide = shown < 0 ? 1 : static_cast<std::size_t>(shown);
        }
        if (character == "\\") pieces.push_back({"\\\\", 2});
        else pieces.push_back({std::string(character), wide});
      },
      [&](std::string_view, std::string_view escape) { pieces.push_back({std::string(escape), escape.size()}); });
  for (const Piece& piece : pieces) total += piece.width;
  const bool utf8 = localeIsUtf8();
  const std::string_view ellipsis = utf8 ? "\u2026" : "...";
  const std::size_t ellipsisWidth = utf8 ? 1 : ellipsis.size();
  const bool cut = total > columns;
  const std::size_t room = cut ? columns - std::min(columns, ellipsisWidth) : columns;
  std::string out;
  std::size_t used = 0;
  for (const Piece& piece : pieces) {
    if (used + piece.width > room) break;
    out += piece.text;
    used += piece.width;
  }
  if (cut) {  // as much of the ellipsis as there is room for
    std::size_t shown = std::min(ellipsisWidth, columns - used);
    out += shown == ellipsisWidth ? ellipsis : ellipsis.substr(0, shown);
    used += shown;
  }
  if (width != nullptr) *width = used;
  return out;
}

std::string shellCommand(std::initializer_list<std::string_view> command,
                         const std::vector<std::string_view>& operands) {
  std::string line, set;
  int carried = 0;  // operands that end in a newline, the subshell's parameters
  for (std::string_view word : command) {
    line += shellWord(word);
    line += ' ';
  }
  if (std::any_of(operands.begin(), operands.end(), [](std::string_view o) { return o.starts_with('-'); }))
    line += "-- ";
  for (std::string_view operand : operands) {
    if (operand.ends_with('\n')) {
      // Set with a letter after it, which the expansion takes off again.
      set += ' ';
      set += shellWord(std::string(operand) + "x");
      line += "\"${";
      line += std::to_string(++carried);
      line += "%x}\"";
    } else {
      line += shellWord(operand);
    }
    line += " ";
  }
  line.pop_back();
  return carried == 0 ? line : "(set --" + set + "; " + line + ")";
}

}  // namespace qf
