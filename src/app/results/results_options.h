#pragma once
// The command line of `zarvex results`: the list (the default), summary, failures, push and
// migrate, with the filters they share.

#include "app/record/results_query.h"

#include <string>
#include <vector>

namespace zarvex {

struct ResultsOptions {
    enum class Action { List, Summary, Failures, Push, Migrate };
    Action action = Action::List;
    std::string results;
    std::string from;
    RunFilter filter;
    RunOrder order;
    SummaryBy by = SummaryBy::Day;
    std::string format = "table";
    std::string data; // NAME=VALUE: who got VALUE from the unit-data pool NAME
    bool help = false;
};

// Reads `args` (after "results") into `o`; the problem, or empty.
std::string readResultsOptions(const std::vector<std::string>& args, ResultsOptions& o);

} // namespace zarvex
