// End-to-end: what the program sends, replayed into an emulator of its
// own. The program runs on a pseudo-terminal of each type it is used on,
// through a session (the drive prompts, marker moves in the list, a
// warning, a pass of varied records, the completion, resizes, Ctrl-Z),
// writing down every model it shows with the bytes sent by then
// (session_recorder.cpp); the bytes are fed to pyte, and at each of those
// points every cell pyte shows (character, colours, bold, reverse) and the
// cursor are held against the model. What pyte cannot model (an erase in
// the current background, the bottom right cell of a terminal that
// scrolls when it is written) is judged against tmux instead.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/console/screen_view.h"
#include "services/cp437.h"
#include "support/pty_session.h"
#include "support/sample_logs.h"
#include "support/test_files.h"
#include "support/tmux_session.h"

namespace qf {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---- the models the program showed ----------------------------------------

constexpr std::size_t kRecordBytes = 10 + kRows * kColumns * 3;

struct Shown {
  long long offset = 0;  // the bytes the terminal had been sent once the model was
  Screen model;
};

// The whole records of the file from record first on.
std::vector<Shown> readModels(const std::string& path, std::size_t first) {
  std::string bytes = test::readText(path);
  std::vector<Shown> shown;
  for (std::size_t at = first * kRecordBytes; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    Shown s;
    for (int i = 7; i >= 0; --i) s.offset = s.offset << 8 | byte(static_cast<std::size_t>(i));
    s.model.cursorColumn = byte(8);
    s.model.cursorRow = byte(9);
    std::size_t k = 10;
    for (auto& row : s.model.cells)
      for (Cell& c : row) {
        c = Cell{byte(k), byte(k + 1), byte(k + 2)};
        k += 3;
      }
    shown.push_back(s);
  }
  return shown;
}

std::string rowText(const Screen& s, int row) {
  std::string text;
  for (int c = 1; c <= kColumns; ++c) text += static_cast<char>(s.at(c, row).code);
  return text;
}

// ---- what each type is -------------------------------------------------------

// The types the program is used on, with what their descriptions say of
// them that the comparison needs.
struct Type {
  const char* name;
  int colors;        // 0: none
  bool bce;          // erases in the current background
  bool hidesCursor;  // has civis
};

const Type kTypes[] = {
    {"xterm-256color", 256, true, true},  {"xterm", 8, true, true},
    {"screen-256color", 256, false, true}, {"tmux-256color", 256, false, true},
    {"linux", 8, true, true},             {"vt100", 0, false, false},
    {"vt220", 0, false, true},            {"ansi", 8, false, false},
    {"rxvt-unicode-256color", 256, true, true}, {"putty-256color", 256, true, true},
};

bool described(const char* type) {
  return std::system(("infocmp " + std::string(type) + " >/dev/null 2>&1").c_str()) == 0;
}

// The colour map. pyte names the 8 colours of SGR 30-37 and 40-47 black,
// red, green, brown, blue, magenta, cyan, white; the PC's colours 0-7 are
// black, blue, green, cyan, red, magenta, brown (yellow's dark half) and
// light grey. pyte 0.8 takes SGR 90-97 as bold and the base colour, and
// keeps that bold after a later 30-37, and names 38;5;N by its RGB value;
// the replay below takes SGR 90-97 and 38;5;8-15 as colours of their own,
// "bright" and the base's name, 38;5;0-7 as the base's name, and bold only
// from SGR 1 and 22 (backgrounds likewise). So a model cell shows as:
//  - on a type of 16 colours or more: foreground c < 8 as its name, c >= 8
//    as "bright" and the name of c - 8, not bold;
//  - on a type of 8 colours: the name of c mod 8, bold for c >= 8;
//  - on a type without colours: "default" colours, bold for a foreground
//    of 8 or more, reverse for any background but black;
//  - the background b as the name of b (0 black), where there are colours.
struct Look {
  std::string foreground, background;
  bool bold = false, reverse = false;
};

Look expectedLook(const Type& type, const Cell& cell) {
  static const char* kNames[8] = {"black", "blue", "green", "cyan", "red", "magenta", "brown", "white"};
  bool bright = cell.foreground >= 8;
  if (type.colors == 0) return {"default", "default", bright, cell.background != 0};
  std::string base = kNames[cell.foreground & 7];
  if (type.colors >= 16) return {bright ? "bright" + base : base, kNames[cell.background & 7], false, false};
  return {base, kNames[cell.background & 7], bright, false};
}

// ---- the replay --------------------------------------------------------------

// Feeds the bytes to pyte, a resize or a look at the screen at each event
// ("resize OFFSET LINES COLUMNS", "dump OFFSET"), and prints each look:
// "cursor X Y HIDDEN", then a line a row of "CODEPOINT,FG,BG,BOLD,REVERSE"
// cells.
constexpr const char* kReplay = R"PY(
import sys
import pyte
from pyte import graphics

NAMES = [graphics.FG_ANSI[30 + n] for n in range(8)]

class Screen(pyte.Screen):
    # SGR 90-97 and 100-107, and 38;5;N and 48;5;N for N below 16, as the
    # 16 colours' names, bold left alone.
    def select_graphic_rendition(self, *attrs):
        if not attrs:
            return super().select_graphic_rendition()
        plain = []
        i = 0
        while i < len(attrs):
            a = attrs[i]
            if 90 <= a <= 97 or 100 <= a <= 107:
                key, n, used = ("fg" if a < 100 else "bg"), 8 + a % 10, 1
            elif a in (38, 48) and attrs[i + 1:i + 2] == (5,) and len(attrs) > i + 2 and attrs[i + 2] < 16:
                key, n, used = ("fg" if a == 38 else "bg"), attrs[i + 2], 3
            else:
                plain.append(a)
                i += 1
                continue
            if plain:
                super().select_graphic_rendition(*plain)
                plain = []
            name = NAMES[n] if n < 8 else "bright" + NAMES[n - 8]
            self.cursor.attrs = self.cursor.attrs._replace(**{key: name})
            i += used
        if plain:
            super().select_graphic_rendition(*plain)

data = open(sys.argv[1], "rb").read()
screen = Screen(80, 25)
stream = pyte.ByteStream(screen)
fed = 0
out = sys.stdout
for line in open(sys.argv[2]):
    kind, offset, *rest = line.split()
    offset = int(offset)
    stream.feed(data[fed:offset])
    fed = offset
    if kind == "resize":
        screen.resize(int(rest[0]), int(rest[1]))
        continue
    c = screen.cursor
    out.write("cursor %d %d %d\n" % (c.x, c.y, int(c.hidden)))
    for y in range(screen.lines):
        row = screen.buffer[y]
        cells = []
        for x in range(screen.columns):
            ch = row[x]
            cells.append("%x,%s,%s,%d,%d" % (ord(ch.data[0]) if ch.data else 32, ch.fg, ch.bg, ch.bold, ch.reverse))
        out.write(" ".join(cells) + "\n")
)PY";

bool havePyte() { return std::system("/usr/bin/python3 -c 'import pyte' >/dev/null 2>&1") == 0; }

// One point of the session: the model shown, on a terminal of that size.
struct Check {
  std::string what;
  Screen model;
  int columns, rows;
};

// The program on a pseudo-terminal of one type, driven key by key; each
// model shown, and each settled screen after a resize or Ctrl-Z, is a
// check at the bytes sent by then.
struct Session {
  std::string models;
  test::PtySession pty;
  std::size_t modelsRead = 0;
  Screen last;
  int columns = 80, rows = 25;
  std::string events;
  std::vector<Check> checks;

  Session(const std::string& home, const std::vector<std::string>& environment, const std::string& modelsPath)
      : models(modelsPath),
        pty(home, environment, {"--pause", "0"}, {}, std::string(QF_BINARY_DIR) + "/qf_session_recorder") {}

  // Reads what the program sends until every model it showed has been sent
  // and nothing more came for a while: it waits for a key. After a resize
  // or a stop the program always sends something: that is waited for
  // first, however long a loaded machine takes to send it.
  void settle(const std::string& what, bool answered = false) {
    auto quietSince = Clock::now();
    std::size_t seen = pty.output.size(), before = seen;
    for (auto end = Clock::now() + 20s; Clock::now() < end;) {
      pty.drain();
      for (const Shown& s : readModels(models, modelsRead)) {
        ++modelsRead;
        events += "dump " + std::to_string(s.offset) + "\n";
        checks.push_back({what + ", model " + std::to_string(modelsRead), s.model, columns, rows});
        last = s.model;
        quietSince = Clock::now();
      }
      if (pty.output.size() != seen) {
        seen = pty.output.size();
        quietSince = Clock::now();
      }
      bool allSent = checks.empty() || std::stoll(events.substr(events.rfind("dump ") + 5)) <=
                                            static_cast<long long>(pty.output.size());
      if (allSent && (!answered || pty.output.size() > before) && Clock::now() - quietSince > 150ms) return;
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << what << ": the program did not settle";
  }
  void type(const std::string& keys, const std::string& what) {
    ASSERT_TRUE(pty.type(keys)) << what;
    settle(what, true);
  }
  // The screen as it stands, held against the model last shown.
  void look(const std::string& what) {
    events += "dump " + std::to_string(pty.output.size()) + "\n";
    checks.push_back({what, last, columns, rows});
  }
  void resize(int toColumns, int toRows) {
    std::string what = "resized to " + std::to_string(toColumns) + " x " + std::to_string(toRows);
    events += "resize " + std::to_string(pty.output.size()) + " " + std::to_string(toRows) + " " +
              std::to_string(toColumns) + "\n";
    columns = toColumns;
    rows = toRows;
    pty.resize(toColumns, toRows);
    settle(what, true);
    look(what);
  }
  // The 0-based entry of the list that shows name.
  int entryOf(const std::string& name) const {
    for (int column : {3, 28, 53})
      for (int row = 6; row <= 23; ++row)
        if (rowText(last, row).compare(static_cast<std::size_t>(column - 1), name.size() + 1, name + " ") == 0)
          return (column - 3) / 25 * 18 + row - 6;
    return -1;
  }
  // Moves the marker from the first entry to name's and chooses it.
  void choose(const std::string& name) {
    int entry = entryOf(name);
    ASSERT_GE(entry, 0) << name << " is not listed";
    for (int i = 0; i < entry; ++i) type("\033[B", "Down to " + name);
    type("\r", "chose " + name);
  }
};

// A look of pyte's: the cursor and every cell.
struct Replayed {
  int cursorX = 0, cursorY = 0;
  bool hidden = false;
  std::vector<std::vector<std::string>> cells;  // "CODEPOINT,FG,BG,BOLD,REVERSE"
};

std::vector<Replayed> readReplay(const std::string& text, const std::vector<Check>& checks) {
  std::vector<Replayed> looks;
  std::istringstream in(text);
  for (const Check& check : checks) {
    Replayed r;
    std::string word;
    in >> word >> r.cursorX >> r.cursorY >> r.hidden;
    if (word != "cursor") break;
    in.ignore(1);
    for (int y = 0; y < check.rows; ++y) {
      std::string line;
      std::getline(in, line);
      std::istringstream cells(line);
      r.cells.emplace_back();
      for (std::string cell; cells >> cell;) r.cells.back().push_back(cell);
    }
    looks.push_back(r);
  }
  return looks;
}

std::string cellText(char32_t code, const Look& look) {
  std::ostringstream text;
  text << std::hex << static_cast<unsigned>(code) << std::dec << "," << look.foreground << "," << look.background
       << "," << look.bold << "," << look.reverse;
  return text.str();
}

// Where pyte's look differs from the model on the type: a line for each
// cell, the cursor, up to a few.
std::vector<std::string> differences(const Type& type, const Check& check, const Replayed& replayed) {
  static const std::array<char32_t, 256> kGlyphs = displayGlyphs("UTF-8");
  std::vector<std::string> found;
  auto differ = [&](const std::string& text) {
    if (found.size() < 6) found.push_back(text);
  };
  ScreenView view = chooseView(check.model, check.rows, check.columns);
  std::vector<std::string> notice = view.fits ? std::vector<std::string>{} : enlargeNotice(check.rows, check.columns);
  for (int y = 0; y < check.rows; ++y)
    for (int x = 0; x < check.columns; ++x) {
      std::string got = replayed.cells[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      std::istringstream fields(got);
      std::string code, fg, bg, bold, reverse;
      std::getline(fields, code, ',');
      std::getline(fields, fg, ',');
      std::getline(fields, bg, ',');
      std::getline(fields, bold, ',');
      std::getline(fields, reverse, ',');
      std::string where = "row " + std::to_string(y + 1) + ", column " + std::to_string(x + 1) + ": ";
      bool inModel = view.fits && y < view.rows && x < kColumns;
      if (!inModel) {
        // Outside the model: blank; the notice's text where it shows.
        auto row = static_cast<std::size_t>(y), column = static_cast<std::size_t>(x);
        char want = row < notice.size() && column < notice[row].size() ? notice[row][column] : ' ';
        if (std::stoul(code, nullptr, 16) != static_cast<unsigned char>(want))
          differ(where + "shows " + got + ", not '" + std::string(1, want) + "'");
        continue;
      }
      const Cell& cell = check.model.at(x + 1, view.firstRow + y);
      Look want = expectedLook(type, cell);
      std::string expected = cellText(kGlyphs[cell.code], want);
      if (cell.code != ' ') {
        if (got != expected) differ(where + "shows " + got + ", the model " + expected);
        continue;
      }
      // A blank looks as its background: its foreground and bold show
      // nowhere. Where the terminal erases in the current background, a
      // cell left to the clear is in pyte's default one (judged by tmux).
      bool leftToTheClear = type.bce && bg == "default";
      if (code != "20" || (bg != want.background && !leftToTheClear) || (reverse == "1") != want.reverse)
        differ(where + "shows " + got + ", the model a blank " + expected);
    }
  if (view.fits && view.cursorShown) {
    int x = check.model.cursorColumn - 1, y = check.model.cursorRow - view.firstRow;
    if (replayed.cursorX != x || replayed.cursorY != y)
      differ("the cursor at " + std::to_string(replayed.cursorX) + ", " + std::to_string(replayed.cursorY) +
             ", the model's at " + std::to_string(x) + ", " + std::to_string(y));
  }
  if (type.hidesCursor && replayed.hidden != !(view.fits && view.cursorShown))
    differ(replayed.hidden ? "the cursor hidden" : "the cursor shown");
  return found;
}

// ---- the tests -----------------------------------------------------------------

struct EmulatorReplayTest : ::testing::TestWithParam<Type> {
  test::TempDir home, a, b, work;
  void SetUp() override {
    if (!havePyte()) GTEST_SKIP() << "pyte is not installed (Debian: python3-pyte)";
    if (!described(GetParam().name)) GTEST_SKIP() << "no terminfo entry for " << GetParam().name << " (ncurses-term)";
    test::placeMainProgram(home.path);
    // Twenty names: the marker moves over two columns.
    for (int i = 0; i < 18; ++i) test::writeBytes(a.file("F" + std::to_string(i) + ".DAT"), {});
    test::writeBytes(a.file("NOTES.DAT"), std::vector<std::uint8_t>(77, 'x'));
    test::writeBytes(a.file("CATCH91.DAT"), test::demoLog(9));
  }
};

TEST_P(EmulatorReplayTest, EveryScreenSentIsTheModel) {
  const Type& type = GetParam();
  Session s(home.path,
            {std::string("TERM=") + type.name, "QF_DRIVE_A=" + a.path, "QF_DRIVE_B=" + b.path,
             "QF_RECORD_MODELS=" + work.file("models")},
            work.file("models"));
  s.settle("the drive prompt");
  s.type("A\r", "the source drive");
  s.type("B\r", "the destination drive");
  ASSERT_EQ(rowText(s.last, 25).rfind("converted if you have not already done so.", 0), 0u) << "the list";
  for (const char* key : {"\033[B", "\033[C", "\033[D", "\033[A"}) s.type(key, "a marker move");
  s.choose("NOTES.DAT");
  ASSERT_NE(rowText(s.last, 25).find("This file is not a QUILLFIN compatible file."), std::string::npos);
  s.type("x", "back from the warning");
  s.choose("CATCH91.DAT");
  ASSERT_EQ(rowText(s.last, 1).rfind("Your Quillfin data base file CATCH91.DAT", 0), 0u) << "the completion";
  s.resize(80, 24);
  s.resize(100, 30);
  s.resize(60, 20);
  s.resize(80, 25);
  s.type("\032", "back from Ctrl-Z");
  s.look("back from Ctrl-Z");
  ASSERT_TRUE(s.pty.type("\033"));
  EXPECT_EQ(s.pty.exitStatus(), 0);

  test::writeBytes(work.file("bytes"), std::vector<std::uint8_t>(s.pty.output.begin(), s.pty.output.end()));
  std::ofstream(work.file("events")) << s.events;
  std::ofstream(work.file("replay.py")) << kReplay;
  std::string command = "/usr/bin/python3 " + work.file("replay.py") + " " + work.file("bytes") + " " +
                        work.file("events") + " > " + work.file("looks");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<Replayed> looks = readReplay(test::readText(work.file("looks")), s.checks);
  ASSERT_EQ(looks.size(), s.checks.size());
  RecordProperty("checks", static_cast<int>(looks.size()));
  int failed = 0;
  for (std::size_t i = 0; i < looks.size() && failed < 3; ++i) {
    std::vector<std::string> found = differences(type, s.checks[i], looks[i]);
    if (found.empty()) continue;
    ++failed;
    std::string text;
    for (const std::string& f : found) text += "\n  " + f;
    ADD_FAILURE() << type.name << ", " << s.checks[i].what << ":" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, EmulatorReplayTest, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<Type>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// ---- what pyte cannot model, in tmux -----------------------------------------

// A cell of tmux's capture-pane -e: its colours as SGR numbers (-1 the
// terminal's own; 0-7 for 30-37 and 40-47; 8-15 for 90-97, 100-107 and
// 38;5;8-15) and whether it is bold.
struct TmuxCell {
  int foreground = -1, background = -1;
  bool bold = false;
};

// The cells of each row of a capture-pane -p -e -N screen.
std::vector<std::vector<TmuxCell>> tmuxCells(const std::string& screen) {
  std::vector<std::vector<TmuxCell>> rows(1);
  TmuxCell pen;
  for (std::size_t i = 0; i < screen.size();) {
    unsigned char c = static_cast<unsigned char>(screen[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1b && i + 1 < screen.size() && screen[i + 1] == '[') {
      std::size_t end = screen.find('m', i);
      std::vector<int> codes;
      std::istringstream numbers(screen.substr(i + 2, end - i - 2));
      for (std::string n; std::getline(numbers, n, ';');) codes.push_back(n.empty() ? 0 : std::stoi(n));
      if (codes.empty()) codes.push_back(0);
      for (std::size_t k = 0; k < codes.size(); ++k) {
        int code = codes[k];
        if (code == 0) pen = TmuxCell{};
        else if (code == 1) pen.bold = true;
        else if (code == 22) pen.bold = false;
        else if (code >= 30 && code <= 37) pen.foreground = code - 30;
        else if (code == 39) pen.foreground = -1;
        else if (code >= 40 && code <= 47) pen.background = code - 40;
        else if (code == 49) pen.background = -1;
        else if (code >= 90 && code <= 97) pen.foreground = code - 82;
        else if (code >= 100 && code <= 107) pen.background = code - 92;
        else if ((code == 38 || code == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
          (code == 38 ? pen.foreground : pen.background) = codes[k + 2];
          k += 2;
        }
      }
      i = end + 1;
    } else {
      rows.back().push_back(pen);
      i += c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;  // one cell a character
    }
  }
  return rows;
}

// tmux, which erases in the current background whatever its TERM says:
// where the terminal has bce, the blanks the program left to the clear
// are in the model's background; on ansi the bottom right cell, written
// by insertion, is too. Every cell's background and every glyph's colours
// are the model's: the list, and the list again after a resize. tmux's
// capture-pane leaves out cells a clear made, coloured or not, so the
// pane is looked at as a client of it draws it, in a tmux of its own
// (whose type has no bce: every cell is drawn).
TEST(EmulatorReplay, TmuxShowsTheModelsColoursInEveryCell) {
  if (!test::haveTmux()) GTEST_SKIP() << "tmux is not installed";
  constexpr int kDosToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (const Type& type : kTypes) {
    std::string name = type.name;
    if (name != "xterm-256color" && name != "linux" && name != "ansi" && name != "tmux-256color") continue;
    if (!described(type.name)) continue;
    test::TempDir home, a, work;
    test::placeMainProgram(home.path);
    test::writeBytes(a.file("CATCH91.DAT"), test::demoLog(3));
    test::TmuxSession s(home.path,
                        {std::string("TERM=") + type.name, "QF_DRIVE_A=" + a.path, "QF_DRIVE_B=" + a.path,
                         "QF_RECORD_MODELS=" + work.file("models")},
                        "", 80, 25, std::string(QF_BINARY_DIR) + "/qf_session_recorder");
    ASSERT_TRUE(s.answerDrives("a", "a")) << name << "\n" << s.screen();
    ASSERT_TRUE(s.waitFor("Press ESC to end....")) << name << "\n" << s.screen();
    std::string attach = work.file("attach.sh");
    std::ofstream(attach) << "#!/bin/sh\nexec env -u TMUX tmux -L " << s.socket << " attach -t t\n";
    ASSERT_EQ(std::system(("chmod +x " + attach).c_str()), 0);
    test::TmuxSession viewer(home.path, {}, "", 80, 25, attach);
    for (const char* when : {"the list", "the list after a resize"}) {
      if (std::string(when) != "the list") {
        // Each resize is answered with a repaint: waited for.
        for (int rows : {24, 25}) {
          std::size_t sent = s.output().size();
          viewer.resize(80, rows);
          for (auto end = Clock::now() + 10s; s.output().size() == sent && Clock::now() < end;)
            std::this_thread::sleep_for(20ms);
          ASSERT_GT(s.output().size(), sent) << name << ": no repaint for " << rows << " rows";
        }
      }
      ASSERT_TRUE(viewer.waitFor("Press ESC to end....")) << name << "\n" << viewer.screen();
      std::vector<Shown> shown = readModels(work.file("models"), 0);
      ASSERT_FALSE(shown.empty()) << name;
      const Screen& model = shown.back().model;
      // The cells that differ from the model; looked at again until there
      // are none, or a loaded machine's repaint has had five seconds.
      std::vector<std::string> wrong;
      for (auto end = Clock::now() + 5s; Clock::now() < end; std::this_thread::sleep_for(100ms)) {
        wrong.clear();
        std::vector<std::vector<TmuxCell>> cells = tmuxCells(viewer.screen(true));
        for (int row = 1; row <= kRows && wrong.size() < 5; ++row)
          for (int column = 1; column <= kColumns && wrong.size() < 5; ++column) {
            const Cell& cell = model.at(column, row);
            std::size_t r = static_cast<std::size_t>(row - 1), c = static_cast<std::size_t>(column - 1);
            // A cell past the last one a capture gives is blank in the
            // terminal's own colours.
            TmuxCell got = r < cells.size() && c < cells[r].size() ? cells[r][c] : TmuxCell{};
            bool bright = cell.foreground >= 8;
            TmuxCell want{kDosToAnsi[cell.foreground & 7] + (bright && type.colors >= 16 ? 8 : 0),
                          kDosToAnsi[cell.background & 7], bright && type.colors < 16};
            if (got.background == want.background &&
                (cell.code == ' ' || (got.foreground == want.foreground && got.bold == want.bold)))
              continue;
            std::ostringstream text;
            text << "row " << row << ", column " << column << ": tmux shows " << got.foreground << "/"
                 << got.background << (got.bold ? " bold" : "") << ", the model " << want.foreground << "/"
                 << want.background << (want.bold ? " bold" : "");
            wrong.push_back(text.str());
          }
        if (wrong.empty()) break;
      }
      for (const std::string& w : wrong) ADD_FAILURE() << name << ", " << when << ", " << w;
    }
    s.send({"Escape"});
    EXPECT_EQ(s.exitStatus(), 0) << name;
  }
}

}  // namespace
}  // namespace qf
