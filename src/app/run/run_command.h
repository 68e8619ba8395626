#pragma once
// `zarvex run SCRIPT [options]`: runs one script against one unit without a window, on the
// same LoaderApp and engine as every other run, and ends with an exit status that tells
// what happened, a summary line on stderr, and if asked a JSON record and a transcript.

#include <string>
#include <vector>

namespace zarvex {

// `args` after the word "run". Needs a QCoreApplication; returns the exit status.
int runCommand(const std::vector<std::string>& args);

} // namespace zarvex
