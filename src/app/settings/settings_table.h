#pragma once
// The positions of LoaderDefault.ini in one table: for each, its label, the room its value
// has and the rule that takes the value (converts and validates it, and sets what the
// position sets). The start-up reader and `zarvex check` both take every value through
// takeSetting, so that the check says of a value exactly what the reader does with it.

#include "app/settings/config_lines.h"
#include "script/script_check.h"

#include <optional>
#include <string>
#include <string_view>

namespace zarvex {

struct ConfigTargets;

// What the reader writes to: the targets, and the two prompts, which take effect only once
// the whole file has been read.
struct SettingWrites {
    ConfigTargets& targets;
    std::optional<char> normalPrompt;
    std::optional<char> loaderPrompt;
};

// What becomes of a value.
enum class ValueFate {
    Taken,   // the position takes it
    Ignored, // it changes nothing, and the check has no rule against it (an empty value,
             // a colour out of range)
    Refused, // it changes nothing, and the check reports it under the row's refusal
    TooLong, // longer than the row's room: it changes nothing, the reader notes it and the
             // check reports it
};

// A position's rule: judges the value as the row takes it and, given writes, sets what the
// position sets. Without writes it only judges.
using SettingRule = ValueFate (*)(std::string_view value, SettingWrites* writes);

// A refused value: how `zarvex check` words it after the value in quotes, and the message
// the reader shows the operator (nullptr: none). The defaults word a value out of range.
struct Refusal {
    Severity severity = Severity::Warning;
    const char* rule = "invalid-value";
    const char* consequence = "is refused; the default stays";
    const char* readerMessage = nullptr;
};

// How the value a position takes is made from the text after '='.
enum class ValueText {
    BlanksSkipped, // leading blanks (spaces) skipped; a tab belongs to the value
    BlanksDropped, // blanks dropped wherever they stand, small letters raised (the run mode)
};

struct SettingRow {
    int position;
    const char* label; // as in the demo file; "SpareN" for a position that carries nothing
    ValueText text;
    std::size_t room; // the most characters of the value as taken; 0: the line's limit alone
    SettingRule rule; // nullptr: the position carries nothing
    Refusal refusal;  // for a rule that can refuse
    bool namesScript; // the value names the automatic script, which the check looks for
};

// Row n of the table, 1 to kConfigPositions.
const SettingRow& settingRow(int position);

// The last position that carries a setting; the ones after it are spare.
inline constexpr int kLastSettingPosition = 27;
// The run mode, whose value AUTOMATIC makes the automatic run.
inline constexpr int kRunModePosition = 8;

// The value as the row takes it from the text after '='.
std::string takenValue(const SettingRow& row, std::string_view value);

// Takes the text after '=' of the row's line through its room and its rule; with writes,
// sets what the position sets.
ValueFate takeSetting(const SettingRow& row, std::string_view value, SettingWrites* writes = nullptr);

// The position a label names (any case), 0 for a label of no position or a spare one.
int positionNamed(std::string_view label);

} // namespace zarvex
