#pragma once
// `zarvex results [--results DB] [--since DATE] [--serial S] [--format table|csv|json]`
// lists the runs a results database holds; `zarvex results push --results postgresql://...`
// sends the runs kept locally while the server could not be reached.

#include <string>
#include <vector>

namespace zarvex {

// `args` after the word "results". Needs a QCoreApplication; returns the exit status:
// 0 done, 1 the database could not be read or written, 2 usage.
int resultsCommand(const std::vector<std::string>& args);

extern const char* const kResultsUsageText;

} // namespace zarvex
