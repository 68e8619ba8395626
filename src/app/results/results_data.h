#pragma once
// `zarvex results --data NAME=VALUE`: the run and unit that got VALUE from the unit-data pool
// NAME (a secret pool's value compared by its HMAC), or the run that holds it taken.

#include "app/record/results_target.h"

#include <string>

namespace zarvex {

// Prints what was found as `format` (table, csv, json); the exit status: 0 done (found or
// not), 1 the database could not be read, 2 no such pool.
int findUnitData(const ResultsTarget& target, const std::string& data, const std::string& format);

} // namespace zarvex
