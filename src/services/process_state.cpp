#include "services/process_state.h"

#include <signal.h>

#include "services/program_end.h"

namespace qf {
namespace {

volatile sig_atomic_t gStopSignal = 0;

}  // namespace

void noteStopSignal() { gStopSignal = 1; }

bool stopSignalled() { return gStopSignal != 0; }

void stopIfSignalled() {
  if (stopSignalled()) throw ProgramEnd{kStopStatus, ""};
}

}  // namespace qf
