// The lines on standard error that account for the logs a run met, once
// the terminal is given back: where a stopped conversion left the log and
// the one command that puts it back, and how each log converted or warned
// about as converted before stands now, as --status would say it.
#pragma once

#include <string>
#include <vector>

#include "interaction/run_account.h"

namespace qf {

// The lines, each ready to print (a path escaped for the terminal, a
// command as shell words), the stopped log's first; none when there is
// nothing to say. With judge, the logs converted or warned about are
// judged afresh as --status judges them; without (after a stop, which may
// take no longer), what the run itself knows is said.
std::vector<std::string> accountLines(const RunAccount& account, bool judge);

}  // namespace qf
