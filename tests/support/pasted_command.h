// A printed command pasted into a shell: the POSIX shells it must read the
// same in, and one run of shell -c on a command's text.
#pragma once

#include <string>
#include <vector>

namespace qf::test {

// Folder names a shell or a terminal would take for something else: quotes,
// $(...) and backticks, backslashes, newlines (a trailing one too), tabs,
// C0 and C1 controls, DEL, bytes 0x80-0xFF that are no UTF-8, UTF-8 letters,
// U+202E, a leading '-' or '=', glob and history characters. None holds '/'.
const std::vector<std::string>& hostileNames();

// The shells a command for the user is pasted into: dash (Debian's sh),
// bash, zsh and mksh.
const std::vector<std::string>& pasteShells();

// The shell's path on PATH, "" when it is not installed.
std::string shellPath(const std::string& shell);

// What a program run to its end did, as runIn here and runInShell
// (started_program.h) give it.
struct Ran {
  int status = -1;       // the exit status, -1 when it did not exit
  std::string out, err;  // standard output and standard error, byte for byte
};

// Runs argv (its first word looked for on PATH, the build's folder first)
// in folder with LC_ALL set to locale and standard input empty; nothing
// passes through a shell on the way.
Ran runIn(const std::string& folder, const std::string& locale, const std::vector<std::string>& argv);

// Where err is the one line opening COMMAND closing, COMMAND pasted into
// dash as pasteInto does (C.UTF-8, in folder); else status -1 and err
// saying what err was.
Ran pasteTheLine(const std::string& err, const std::string& opening, const std::string& closing,
                 const std::string& folder);

// A command's text pasted into shell: shell -c text, as runIn runs it, so
// that qfconvert is the build's.
Ran pasteInto(const std::string& shell, const std::string& text, const std::string& locale,
              const std::string& folder);

}  // namespace qf::test
