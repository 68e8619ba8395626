#pragma once
// `zarvex results summary` and `zarvex results failures` printed: a table, CSV or JSON.

#include "app/record/results_database.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace zarvex {

// by: "day", "station" or "script", the name of the first column.
void printSummary(const std::vector<SummaryRow>& rows, const std::string& by, const std::string& format,
                  std::ostream& out);
void printFailures(const std::vector<FailureRow>& rows, const std::string& format, std::ostream& out);

} // namespace zarvex
