#include "interaction/main_loop.h"

#include "interaction/file_picker.h"
#include "interaction/integrity_check.h"
#include "records/conversion_pass.h"
#include "services/program_end.h"
#include "services/dos_directory.h"
#include "services/record_file.h"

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

void chooseFile(Console& console, ProgramState& state) {
  do {
    console.clearScreen();
    assign(state.selectedName, pickSourceFile(console, state.sourceDrive.text()));
    console.setForeground(kColorLightGrey);
    assign(state.targetName, state.selectedName);
    state.fileAccepted =
        checkSourceFile(console, state.sourceDrive.text(), state.selectedName.text(), state.judged);
  } while (!state.fileAccepted);
}

void showRenameError(Console& console, ProgramState& state) {
  console.clearScreen();
  console.writeLine("**** ERROR");
  console.writeLine("While attempting to rename your data base file, an error occurred.");
  console.write("Apparently, ");
  console.write(state.selectedName.text());
  console.writeLine("OLD  already exists.");
  console.writeLine("Press any key to continue....");
  state.lastKey = static_cast<char>(console.readKey());
}

}  // namespace

std::string completeDrive(std::string answer) {
  if (answer.find(':') == std::string::npos) answer += ':';
  return answer.substr(0, 2);
}

void runMainLoop(Console& console) {
  ProgramState state;
  for (;;) {
    askDrives(console, state);
    chooseFile(console, state);

    std::string drive = state.sourceDrive.text();
    DosPath current{drive, state.selectedName.text()};
    std::string selected = state.selectedName.text();
    std::size_t dat = selected.find(".DAT");
    assign(state.selectedName, dat == std::string::npos ? std::string() : selected.substr(0, dat + 1));
    DosPath backup{drive, state.selectedName.text() + "OLD"};
    console.checkBreak();  // a stop renames nothing
    if (renameFile(current, backup, &state.judged) != 0) {
      showRenameError(console, state);
      continue;
    }

    console.clearScreen();
    console.write("File renamed to ");
    console.writeLine(backup.name);
    convertRecords(console, backup, DosPath{state.destinationDrive.text(), state.targetName.text()},
                   state.targetName.text(), state.judged);

    console.clearScreen();
    console.write("\a");
    console.write("Your Quillfin data base file ");
    console.write(state.targetName.text());
    console.writeLine(" has been converted for use");
    console.writeLine("with versions 2.5 (or newer) of Quillfin ][. Press ESC to EXIT to DOS,");
    console.write("or any other key to continue converting data base files.");
    state.lastKey = static_cast<char>(console.readKey());
    if (state.lastKey == kKeyEsc) {
      console.clearScreen();
      throw ProgramEnd{0, ""};
    }
  }
}

int runProgram(Terminal& terminal, std::string& message, std::string& hostDetail) {
  Console console(terminal);
  try {
    runMainLoop(console);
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
