/*
 * Runs commands as if pasted into a shell and gives back their output and status, with a list of
 * awkward file names to try the quoting on. pasteTheLine cuts a command out of a one-line error
 * message and passes it to pasteInto, which has a shell run it through runIn. runIn forks a child
 * with its own folder, locale and PATH, and reads its output to the end before waiting for it.
 */
#include "support/pasted_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qf::test {

// None of the names holds a slash or a zero byte, so each can be a real file name. Those with
// touch PWNED leave a file behind if a shell runs them.
const std::vector<std::string>& hostileNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list{
        "a'$(touch PWNED)'\001", "b'c", "it's", "''", "\"q\"", "$(touch PWNED)", "`touch PWNED`",
        "a\\b", "\\012", "new\nline", "tab\there", "ends\n", "\n", "two\n\n", "\nstarts", "-X",
        "--", "-e\n", "\x80\xff", "caf\xc3\xa9", "c1\xc2\x9b", "raw\x9b", "del\x7f",
        "evil\xe2\x80\xae" "txt.dat", "\x1b[2J", "%s%n\\c", "$HOME${IFS}", "*?[a]", "~root", "a b  c",
        ";rm x;&|<>", "!!", "\x01\x02\r", "a\n\xe9", "a\n\xc3\xa9" "b", "a\n'b", "#no", "=ls", "-",
        "\\'\"$`\n"};
    std::string high;  // every byte 0x80-0xFF
    for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
    list.push_back(high);
    return list;
  }();
  return names;
}

const std::vector<std::string>& pasteShells() {
  static const std::vector<std::string> shells{"dash", "bash", "zsh", "mksh"};
  return shells;
}

// Gives an empty string when no PATH entry has the shell. Empty entries, which a shell takes as
// the current folder, are passed over.
std::string shellPath(const std::string& shell) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t end = rest.find(':', at);
    if (end == std::string::npos) end = rest.size();
    std::string candidate = rest.substr(at, end - at) + "/" + shell;
    if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

Ran runIn(const std::string& folder, const std::string& locale, const std::vector<std::string>& argv) {
  Ran ran;
  const char* inherited = std::getenv("PATH");
  std::string path = std::string(QF_BINARY_DIR) + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin");
  // Standard error goes to a file because the parent reads the pipe to its end first; a second
  // pipe could fill meanwhile and block the child.
  std::string err = (std::filesystem::temp_directory_path() / "qf-err-XXXXXX").string();
  int errFd = ::mkostemp(err.data(), O_CLOEXEC);
  if (errFd < 0) return ran;
  std::remove(err.c_str());  // read through errFd alone
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ::close(errFd);
    return ran;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(errFd, 2);
    ::dup2(::open("/dev/null", O_RDONLY), 0);
    // _exit keeps the child from flushing output buffered by the parent.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("LC_ALL", locale.c_str(), 1);
    ::unsetenv("ENV");  // nothing run but the command itself
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    ran.out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int raw = 0;
  // A child ended by a signal, or a fork that failed, leaves ran.status as it was made.
  if (pid > 0 && ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) ran.status = WEXITSTATUS(raw);
  // pread is needed because the child's writes moved the offset that errFd shares with it.
  for (ssize_t n; (n = ::pread(errFd, buffer, sizeof buffer, static_cast<off_t>(ran.err.size()))) > 0;)
    ran.err.append(buffer, static_cast<std::size_t>(n));
  ::close(errFd);
  return ran;
}

Ran pasteInto(const std::string& shell, const std::string& text, const std::string& locale,
              const std::string& folder) {
  return runIn(folder, locale, {shell, "-c", text});
}

Ran pasteTheLine(const std::string& err, const std::string& opening, const std::string& closing,
                 const std::string& folder) {
  // The size is tested first so that opening and closing cannot overlap. With "run: " and "\n",
  // the text "run: ls\n" gives "ls".
  if (err.size() < opening.size() + closing.size() || err.compare(0, opening.size(), opening) != 0 ||
      err.compare(err.size() - closing.size(), closing.size(), closing) != 0 ||
      err.find('\n') != err.size() - 1)
    return Ran{-1, "", "standard error was not the one line looked for:\n" + err};
  return pasteInto("dash", err.substr(opening.size(), err.size() - opening.size() - closing.size()), "C.UTF-8",
                   folder);
}

}  // namespace qf::test
