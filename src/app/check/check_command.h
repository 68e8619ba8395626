#pragma once
// `zarvex check SCRIPT... [--format text|json] [--strict] [--settings FILE]`: reads each
// script as a run reads it, and each settings file as start-up reads it, without touching
// any port, and reports in compiler style (text on stderr) or as a JSON array (stdout).
// Exit 0 without errors (1 with --strict and warnings), 1 with errors, 2 when a file
// cannot be read or the command line is not understood.

#include <string>
#include <vector>

namespace zarvex {

// `args` after the word "check".
int checkCommand(const std::vector<std::string>& args);

extern const char* const kCheckUsageText;

} // namespace zarvex
