#pragma once
// `zarvex pool create|add|status|list|set|release|burn`: the unit-data pools of a results
// database, made and looked after by people; runs and stations take their values.

#include <string>
#include <vector>

namespace zarvex {

// `args` after the word "pool". Needs a QCoreApplication; returns the exit status: 0 done,
// 1 the database could not be read or written, 2 usage or input refused (nothing changed).
int poolCommand(const std::vector<std::string>& args);

extern const char* const kPoolUsageText;

} // namespace zarvex
