#pragma once
// Writes one run to the results database. A run that cannot reach a PostgreSQL server
// (server down, network gone) is kept in a local SQLite file instead, and
// `zarvex results push` sends it later; each run's unique id makes a second send harmless.

#include "app/record/results_target.h"
#include "app/record/run_row.h"

#include <iosfwd>
#include <string>

namespace zarvex {

enum class Recorded { Written, Kept, Lost };

// The local file of runs kept back: $XDG_DATA_HOME/zarvex/unsent.sqlite
// (~/.local/share/zarvex/unsent.sqlite).
std::string unsentRunsPath();

// Writes `row` to `target`; says on `err` what went wrong and where the run went instead,
// each line starting with `who` ("zarvex station").
Recorded recordRun(const ResultsTarget& target, const RunRow& row, std::ostream& err, const std::string& who);

} // namespace zarvex
