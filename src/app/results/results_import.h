#pragma once
// `zarvex results import DIR [--results DB]`: records the runs whose records lie under DIR
// and that the database does not hold yet, such as those of a station that died before it
// could record them.

#include <string>
#include <vector>

namespace zarvex {

// `args` after the words "results import". Exit status: 0 every readable record is in the
// database, 1 one is not (or the database cannot be opened), 2 usage.
int resultsImportCommand(const std::vector<std::string>& args);

} // namespace zarvex
