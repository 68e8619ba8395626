// _UD gives the unit the value of a pool that was taken for this run before it started;
// from then on `{NAME}` in the arguments of _SC, _QC and _TC is that value.

#include "script/script_engine.h"
#include "script/unit_data.h"

#include <algorithm>

namespace zarvex {

bool ScriptEngine::takeUnitData(std::string_view, const std::optional<Argument>& argument) {
    if (!argument)
        return true;
    const std::string& pool = argument->text;
    const bool given = std::any_of(script_.unitData.begin(), script_.unitData.end(),
                                   [&](const UnitValue& value) { return value.pool == pool; });
    if (!given) {
        ctx_.reportFailure(ErrorCode::PoolUnavailable, "Error! No value of the unit-data pool '" + pool +
                                                           "' was taken for this run. Exiting script");
        return false;
    }
    // A second _UD of the same pool means the same value.
    if (std::find(script_.unitDataTaken.begin(), script_.unitDataTaken.end(), pool) ==
        script_.unitDataTaken.end())
        script_.unitDataTaken.push_back(pool);
    return true;
}

std::string ScriptEngine::withUnitData(std::string_view text) {
    std::vector<const UnitValue*> active;
    for (const UnitValue& value : script_.unitData)
        if (std::find(script_.unitDataTaken.begin(), script_.unitDataTaken.end(), value.pool) !=
            script_.unitDataTaken.end())
            active.push_back(&value);
    FilledText filled = fillUnitData(text, active);
    for (const std::string& pool : filled.pools) {
        if (std::find(script_.unitDataSent.begin(), script_.unitDataSent.end(), pool) !=
            script_.unitDataSent.end())
            continue;
        script_.unitDataSent.push_back(pool);
        ctx_.publish(UnitDataSentEvent{pool});
    }
    return std::move(filled.text);
}

} // namespace zarvex
