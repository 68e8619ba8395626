#pragma once
// The command line of `zarvex pool`: create, add, status, list, set, release and burn, each
// with the options it takes; everything a person can get wrong is found here, before the
// database is touched.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

struct PoolOptions {
    enum class Action { Create, Add, Status, List, Set, Release, Burn };
    Action action = Action::Status;
    std::string name; // empty: status of every pool
    std::string file; // add's FILE
    std::string results;
    std::string range;
    std::string pattern = "%d";
    std::string mac;
    std::string importFile;
    std::string state;
    std::string runId;
    std::string format = "table";
    std::optional<std::int64_t> count;
    std::optional<std::int64_t> warnBelow;
    bool secret = false;
    bool help = false;
};

// Reads `args` (after "pool") into `o`; the problem, or empty.
std::string readPoolOptions(const std::vector<std::string>& args, PoolOptions& o);

// Letters, digits, - and _.
bool isPoolName(const std::string& name);

} // namespace zarvex
