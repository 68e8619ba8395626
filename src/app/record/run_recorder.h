#pragma once
// Writes one run to the results database, for a program that records a run of its own
// (`zarvex run --results`, the window, the headless loader). A run that cannot reach a
// PostgreSQL server (server down, network gone) is kept in the spool for that server
// instead (run_spool.h), and `zarvex results push` sends it later; each run's unique id
// makes a second send harmless. A station writes through its ResultsWriter instead.

#include "app/record/results_target.h"
#include "app/record/run_row.h"

#include <iosfwd>
#include <string>

namespace zarvex {

enum class Recorded { Written, Kept, Lost };

// Writes `row` to `target`; says on `err` what went wrong and where the run went instead,
// each line starting with `who` ("zarvex run").
Recorded recordRun(const ResultsTarget& target, const RunRow& row, std::ostream& err, const std::string& who);

} // namespace zarvex
