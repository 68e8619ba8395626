/*
 * Turns the pools a script names into a pool-unavailable failure, or into no failure when the
 * script names no pool.
 */
#include "app/loader/unit_data_refusal.h"

#include "script/script_check.h"

namespace zarvex {

std::optional<Failure> unitDataRefusal(const std::string& scriptPath) {
    const ScriptCheck check = checkScript(scriptPath);
    if (check.pools.empty())
        return std::nullopt;
    std::string named;
    for (const std::string& pool : check.pools)
        named += (named.empty() ? "_UD \"" : ", _UD \"") + pool + "\"";
    return Failure{ErrorCode::PoolUnavailable,
                   "Error! The script takes unit data (" + named +
                       "), which only zarvex run --results DB and zarvex station take from a results "
                       "database. Nothing was sent. Exiting script"};
}

} // namespace zarvex
