#include "companions/account_lines.h"

#include "companions/log_state.h"
#include "services/console/escaped_text.h"
#include "services/program_end.h"

namespace qf {
namespace {

std::string line(const std::string& text) { return "qfconvert: " + text; }

std::string restoreLine(const MetLog& log) {
  return line(restoreCommand(log.base, log.folder, log.newFolder) + " puts the log back; then convert it again.");
}

// A stop during the conversion: where the log is, what the new file holds.
void sayStopped(const MetLog& log, std::vector<std::string>& out) {
  if (log.putBack) {
    out.push_back(line(escapedForTerminal(log.logHost) + " keeps its name; nothing was converted."));
    return;
  }
  std::string held = log.written == 0 ? "nothing was converted"
                                      : escapedForTerminal(log.newHost) + " holds " + std::to_string(log.written) +
                                            " of " + recordsText(log.total);
  out.push_back(line(escapedForTerminal(log.backupHost) + " is the whole log; " + held + "."));
  out.push_back(restoreLine(log));
}

// How the log stands now, as --status says it, and what to do about a
// new file that is not the whole conversion.
void sayJudged(const MetLog& log, std::vector<std::string>& out) {
  LogFolders folders;
  openLogFolders(log.folder, log.newFolder, folders);
  if (log.how == Met::warned && entryOf(folders.folder, folders.names, log.base + ".OLD").kind == EntryKind::none)
    return;  // a converted file without a backup: nothing this run can tell of it
  LogFiles files;
  LogStanding standing = judgeBackup(folders, log.base, Hold::probe, files);
  out.push_back(line(escapedForTerminal(standing.hostPath) + ": " + stateText(standing)));
  if (standing.state == LogState::partial) out.push_back(restoreLine(log));
  if (standing.state == LogState::differs)
    out.push_back(line("--restore refuses it: move it or " + escapedForTerminal(files.backup.hostPath) +
                       " aside, then look at both."));
}

// What the run knows of a log without reading it.
void sayKnown(const MetLog& log, std::vector<std::string>& out) {
  if (log.how == Met::converted)
    out.push_back(line(escapedForTerminal(log.newHost) + ": converted: " + std::to_string(log.total) + " of " +
                       recordsText(log.total)));
  if (log.how == Met::warned)
    out.push_back(line(escapedForTerminal(log.logHost) + " may be a stopped conversion: " +
                       shellCommand({"qfconvert", "--status"}, {log.folder}) + " tells."));
}

}  // namespace

std::vector<std::string> accountLines(const RunAccount& account, bool judge) {
  std::vector<std::string> out;
  for (const MetLog& log : account.logs)
    if (log.how == Met::stopped) sayStopped(log, out);
  for (const MetLog& log : account.logs) {
    if (log.how == Met::renameRefused) {
      // Each entry that takes the backup's name with its own move; the
      // last line says what comes after them all.
      for (std::size_t i = 0; i < log.takenHosts.size(); ++i) {
        const std::string& taken = log.takenHosts[i];
        bool last = i + 1 == log.takenHosts.size();
        out.push_back(line(escapedForTerminal(taken) + " already exists" + (i > 0 ? " too" : "") +
                           ": move it aside (" + shellCommand({"mv", "-n"}, {taken, taken + ".keep"}) + ")" +
                           (last ? ", then convert " + log.base + ".DAT again." : ".")));
      }
      continue;
    }
    if (log.how == Met::stopped) continue;
    if (!judge) {
      sayKnown(log, out);
      continue;
    }
    std::size_t before = out.size();
    try {
      sayJudged(log, out);
    } catch (const ProgramEnd&) {
      // Not to be judged now (a stop, a file that cannot be read): what the
      // run knows instead.
      out.resize(before);
      sayKnown(log, out);
    }
  }
  return out;
}

}  // namespace qf
