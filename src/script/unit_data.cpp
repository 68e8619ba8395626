/*
 * Finds `{NAME}` markers by scanning for '{' and pairing each with the nearest following '}', then
 * either replaces them from the given values or lists their names. Both paths share nameAt, so
 * they agree on what counts as a marker.
 */
#include "script/unit_data.h"

#include <algorithm>

namespace zarvex {

namespace {

bool isPoolCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The name of a `{NAME}` that starts at `open` (a '{'), or empty when none does.
std::string_view nameAt(std::string_view text, std::size_t open) {
    // The nearest '}' decides: in "{A{B}" the first '{' yields "A{B", which is no pool name, so
    // the result is empty.
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos)
        return {};
    const std::string_view name = text.substr(open + 1, close - open - 1);
    return isPoolName(name) ? name : std::string_view();
}

void addOnce(std::vector<std::string>& names, std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.emplace_back(name);
}

} // namespace

bool isPoolName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), isPoolCharacter);
}

bool fillsUnitData(std::string_view word) {
    return word == "_SC" || word == "_QC" || word == "_TC";
}

FilledText fillUnitData(std::string_view text, const std::vector<const UnitValue*>& values) {
    FilledText filled;
    // Without values or any '{', the text comes back unchanged and no pools are listed.
    if (values.empty() || text.find('{') == std::string_view::npos) {
        filled.text = text;
        return filled;
    }
    filled.text.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', at)) {
        const std::string_view name = nameAt(text, open);
        // With two values of one pool, the first in `values` wins.
        const auto value = std::find_if(values.begin(), values.end(),
                                        [&](const UnitValue* v) { return !name.empty() && v->pool == name; });
        // Traced with X given: in "{{X}}" the first '{' names nothing and is copied, the second
        // fills X, and the final '}' stays, so the result is '{', X's value, '}'.
        if (value == values.end()) {
            filled.text.append(text.substr(at, open + 1 - at)); // the brace stays; look on after it
            at = open + 1;
            continue;
        }
        filled.text.append(text.substr(at, open - at)).append((*value)->value);
        addOnce(filled.pools, name);
        // Skips the name and both braces.
        at = open + name.size() + 2;
    }
    filled.text.append(text.substr(at));
    return filled;
}

std::vector<std::string> unitDataNames(std::string_view text) {
    std::vector<std::string> names;
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1))
        if (const std::string_view name = nameAt(text, open); !name.empty())
            addOnce(names, name);
    return names;
}

} // namespace zarvex
