#include "companions/companion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "companions/convert_all.h"
#include "companions/log_export.h"
#include "companions/restore_all.h"
#include "companions/restore_backup.h"
#include "companions/status_report.h"
#include "companions/summary_report.h"
#include "services/console/escaped_text.h"
#include "services/console/terminal_writer.h"
#include "services/files/dos_error.h"
#include "services/process_state.h"
#include "services/program_end.h"

namespace qf {
namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

// Writes all of text to out's descriptor, or ends the command: a reader
// that takes nothing holds it only until a stop.
void writeAll(ReportOut& out, std::string_view text) {
  int error = writeWaiting(out.fd, text);
  if (error == 0) return;
  out.pending.clear();
  if (error == kOutputGivenUp) throw ProgramEnd{kStopStatus, ""};
  stopIfSignalled();  // a reader gone after Ctrl-C: the stop is what ended it
  if (!out.file.empty()) throw ioStop(hostFailure(error), "write", out.file, out.hostPath);
  throw ProgramEnd{1, "qfconvert: standard output: " + std::string(std::strerror(error))};
}

}  // namespace

void writeError(std::string_view text) { (void)writeWaiting(2, text); }

void printError(const std::string& text) { writeError(escapedForTerminal(text) + "\n"); }

void tell(ReportOut& out, const std::string& text) {
  flushOut(out);
  writeError(text);
}

std::string stopWords(const ProgramEnd& end) {
  std::string words = end.message;
  std::size_t last = words.rfind(' ');
  return last == std::string::npos ? words : words.substr(0, last);
}

std::string namesText(const std::vector<std::string>& names, std::size_t from) {
  std::string text;
  from = std::min(from, names.size());
  std::size_t shown = std::min(names.size() - from, kNamedNotReached);
  for (std::size_t i = from; i < from + shown; ++i) text += (i == from ? "" : ", ") + names[i];
  std::size_t more = names.size() - from - shown;
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text;
}

void put(ReportOut& out, std::string_view text) {
  if (out.pending.empty() && text.size() >= kFlushAt) return writeAll(out, text);
  out.pending.append(text);
  if (out.pending.size() >= kFlushAt) flushOut(out);
}

void flushOut(ReportOut& out) {
  writeAll(out, out.pending);
  out.pending.clear();
}

int writeStandardOutput(std::string_view text) {
  ReportOut out;
  try {
    put(out, text);
    flushOut(out);
    return 0;
  } catch (const ProgramEnd& end) {
    if (!end.message.empty()) printError(end.message);
    return end.status;
  }
}

int runCompanion(const CommandLine& line) {
  // The program's own handlers, without a terminal to give back: a stop
  // signal is noted for the command to end at its next look, Ctrl-Z stops
  // it at once, and a write to a closed pipe or past the file-size limit
  // comes back as its error.
  installSignalHandlers();
  ReportOut out;
  try {
    int status = 0;
    switch (line.action) {
      case CommandLineAction::status:
        status = reportStatus(line.folder, line.newFolder, out);
        break;
      case CommandLineAction::restore:
        status = restoreBackup(line.name, line.folder, line.newFolder, out);
        break;
      case CommandLineAction::restoreAll:
        status = restoreAll(line.folder, line.newFolder, line.dryRun, out);
        break;
      case CommandLineAction::convertAll:
        status = convertAll(line.folder, line.newFolder, line.dryRun, out);
        break;
      case CommandLineAction::exportLog:
        status = exportLogs(line.files, line.output, out);
        break;
      case CommandLineAction::summary:
        status = summarizeLogs(line.files, out);
        break;
      default:
        return 1;
    }
    flushOut(out);
    stopIfSignalled();
    return status;
  } catch (const ProgramEnd& end) {
    // What the command had to say before it ended stays said.
    try {
      flushOut(out);
    } catch (const ProgramEnd&) {
    }
    if (!end.message.empty()) printError(end.message);
    if (!end.hostDetail.empty()) printError(end.hostDetail);
    if (end.status == kStopStatus && !out.leftAtStop.empty()) writeError(out.leftAtStop + "\n");
    return end.status;
  } catch (const std::exception& e) {
    printError(std::string("qfconvert: unexpected failure: ") + e.what());
    return 1;
  }
}

}  // namespace qf
