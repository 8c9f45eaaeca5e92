#include "interaction/main_loop.h"

#include "interaction/file_picker.h"
#include "interaction/integrity_check.h"
#include "records/catch_record.h"
#include "records/conversion_pass.h"
#include "services/files/dos_directory.h"
#include "services/files/host_folder.h"
#include "services/files/record_file.h"
#include "services/program_end.h"

namespace qf {
namespace {

void askDrives(Console& console, ProgramState& state) {
  console.setForeground(kColorLightGrey);
  console.setBackground(kColorBlack);
  console.clearScreen();
  console.writeLine("Quillfin ][ data base file conversion program");
  console.writeLine();
  console.writeLine("Please enter the letter designating the disk drive where your");
  console.write("SOURCE data base file(s) are located (A:, B:, C: etc.): ");
  assign(state.sourceDrive, completeDrive(console.readLine(2)));
  console.writeLine();
  console.writeLine("Now, enter the letter of the disk drive where you want the");
  console.writeLine("converted data base file(s) to go (A:, B:, C: etc.). Be SURE that");
  console.writeLine("your DESTINATION drive has enough space to hold the new, larger");
  console.write("(about 30% bigger) data base file that will be made: ");
  assign(state.destinationDrive, completeDrive(console.readLine(2)));
}

// The absolute host folder of a drive, for the lines that account for the
// run ("" for a designator that names no drive).
std::string hostFolder(std::string_view drive) {
  DriveDir dir;
  (void)openDrive(drive, dir);
  return dir.folder;
}

// A DOS name without its extension: "CATCH91.DAT" -> "CATCH91".
std::string baseName(const std::string& name) { return name.substr(0, name.find('.')); }

void chooseFile(Console& console, ProgramState& state, RunAccount& account) {
  do {
    console.clearScreen();
    assign(state.selectedName, pickSourceFile(console, state.sourceDrive.text()));
    console.setForeground(kColorLightGrey);
    assign(state.targetName, state.selectedName);
    FileVerdict verdict = FileVerdict::accepted;
    state.fileAccepted = checkSourceFile(console, state.sourceDrive.text(), state.selectedName.text(),
                                         state.files.log, &verdict);
    if (verdict == FileVerdict::convertedBefore) {
      // Perhaps a conversion stopped part-way in the log's own folder: the
      // end of the run says how it stands beside its backup.
      MetLog warned;
      warned.how = Met::warned;
      warned.base = baseName(state.selectedName.text());
      warned.folder = warned.newFolder = hostFolder(state.sourceDrive.text());
      warned.logHost = state.files.log.hostPath;
      noteLog(account, std::move(warned));
    }
  } while (!state.fileAccepted);
  state.files.judged = state.files.log.opened;
}

void showRenameError(Console& console, ProgramState& state) {
  console.clearScreen();
  console.writeLine("**** ERROR");
  console.writeLine("While attempting to rename your data base file, an error occurred.");
  console.write("Apparently, ");
  console.write(state.selectedName.text());
  console.writeLine("OLD  already exists.");
  console.writeLine("Press any key to continue....");
  state.lastKey = static_cast<char>(console.readAnyKey());
}

// The names one turn of the loop works with (see ConversionPaths) and, for
// the lines that account for the run, the log's base name and the host
// folders of the log and of the new file (the same string when they are one
// folder).
struct TurnPaths {
  ConversionPaths conversion;
  std::string base, folder, newFolder;
};

// The log as this turn leaves it, for the account of the run.
MetLog metLog(Met how, const ProgramState& state, const TurnPaths& paths) {
  return metLogOf(how, state.files, paths.conversion, paths.base, paths.folder, paths.newFolder);
}

// The names of this turn, from the chosen log's; selectedName keeps the
// base and its dot ("CATCH91.") from now on.
TurnPaths turnPaths(ProgramState& state) {
  TurnPaths paths;
  std::string drive = state.sourceDrive.text();
  std::string selected = state.selectedName.text();
  paths.conversion.log = DosPath{drive, selected};
  paths.base = baseName(selected);
  std::size_t dat = selected.find(".DAT");
  assign(state.selectedName, dat == std::string::npos ? std::string() : selected.substr(0, dat + 1));
  paths.conversion.backup = DosPath{drive, state.selectedName.text() + "OLD"};
  paths.conversion.destination = DosPath{state.destinationDrive.text(), state.targetName.text()};
  DriveDir folder, newFolder;
  (void)openDrive(drive, folder);
  (void)openDrive(paths.conversion.destination.drive, newFolder);
  paths.folder = folder.folder;
  paths.newFolder = sameFolder(folder, newFolder) ? folder.folder : newFolder.folder;
  return paths;
}

// Renames the chosen log to its backup, NAME.OLD, once what stops a
// conversion at the destination has been ruled out, and converts the
// backup into the new file; a stop before the first record is written
// gives the log its name back. False, after the rename error screen, when
// the backup name is taken.
bool convertChosen(Console& console, ProgramState& state, RunAccount& account, int pauseMs) {
  TurnPaths paths = turnPaths(state);
  PassView view = recordScreens(console, state.targetName.text(), pauseMs);
  view.renamed = [&] {
    console.clearScreen();
    console.write("File renamed to ");
    console.writeLine(paths.conversion.backup.name);
  };
  auto stopped = [&](bool putBack) {
    MetLog log = metLog(Met::stopped, state, paths);
    log.putBack = putBack;
    noteLog(account, std::move(log));
  };
  if (convertLog(state.files, paths.conversion, view, stopped) == ConversionEnd::converted) {
    noteLog(account, metLog(Met::converted, state, paths));
    return true;
  }
  // Every entry that took the backup's name, whatever its case, each in its
  // own case, for the end of the run to name.
  DriveDir dir;
  if (openDrive(paths.conversion.backup.drive, dir).number == 0) {
    MetLog refused = metLog(Met::renameRefused, state, paths);
    refused.takenHosts = hostPathsNamed(dir, paths.conversion.backup.name);
    if (!refused.takenHosts.empty()) noteLog(account, std::move(refused));
  }
  showRenameError(console, state);
  return false;
}

// The completion prompt: Esc clears the screen and ends the program, any
// other key goes on to the next turn.
void showCompletion(Console& console, ProgramState& state) {
  console.clearScreen();
  console.write("\a");
  console.write("Your Quillfin data base file ");
  console.write(state.targetName.text());
  console.writeLine(" has been converted for use");
  console.writeLine("with versions 2.5 (or newer) of Quillfin ][. Press ESC to EXIT to DOS,");
  console.write("or any other key to continue converting data base files.");
  state.lastKey = static_cast<char>(console.readAnyKey());
  if (state.lastKey == kKeyEsc) {
    console.clearScreen();
    throw ProgramEnd{0, ""};
  }
}

}  // namespace

std::string completeDrive(std::string answer) {
  if (answer.find(':') == std::string::npos) answer += ':';
  return answer.substr(0, 2);
}

void runMainLoop(Console& console, RunAccount& account, int pauseMs) {
  ProgramState state;
  for (;;) {
    askDrives(console, state);
    chooseFile(console, state, account);
    if (!convertChosen(console, state, account, pauseMs)) continue;
    showCompletion(console, state);
  }
}

int runProgram(Terminal& terminal, std::string& message, std::string& hostDetail, int pauseMs,
               RunAccount* account) {
  Console console(terminal);
  RunAccount unused;
  try {
    runMainLoop(console, account != nullptr ? *account : unused, pauseMs);
  } catch (const ProgramEnd& end) {
    // The last screen reaches the terminal before it is given back: where
    // there is no alternate screen, it is what the user is left with.
    console.present();
    message = end.message;
    hostDetail = end.hostDetail;
    return end.status;
  }
}

}  // namespace qf
