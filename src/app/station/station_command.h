#pragma once
// `zarvex station SCRIPT --slot NAME=PORT [--slot ...] [options]`: one script on many
// units at once, each unit a child `zarvex run`, with one screen for them all, a folder
// of results, a row per unit in the results database and an exit status for the lot.

#include <string>
#include <vector>

namespace zarvex {

// `args` after the word "station". Needs a QCoreApplication; returns the exit status:
// 0 every unit succeeded, 1 one failed (or did not run, or is recorded nowhere), 2 usage.
int stationCommand(const std::vector<std::string>& args);

} // namespace zarvex
