#pragma once
// `{NAME}` in command arguments: after `_UD "NAME"` the text `{NAME}` in a `_SC`, `_QC` or
// `_TC` argument is the value of pool NAME given to this run. Nothing else changes: braces
// that name no such pool stay as they are, so a script without `_UD` sends what it always sent.

#include "script/unit_values.h"

#include <string>
#include <string_view>
#include <vector>

namespace zarvex {

// Pool names: letters, digits, '-' and '_', at least one.
bool isPoolName(std::string_view name);

// The commands whose argument takes values: _SC, _QC and _TC.
bool fillsUnitData(std::string_view word);

// `text` with each `{NAME}` of a pool in `values` replaced by its value, and the pools
// whose value went in, each once, in the order met.
struct FilledText {
    std::string text;
    std::vector<std::string> pools;
};
FilledText fillUnitData(std::string_view text, const std::vector<const UnitValue*>& values);

// Every well-formed `{NAME}` in `text` (the names, each once, in the order met), whether or
// not a pool of that name was taken: what the check warns about.
std::vector<std::string> unitDataNames(std::string_view text);

} // namespace zarvex
