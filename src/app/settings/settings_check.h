#pragma once
// `zarvex check` for LoaderDefault.ini: reads the file with the program's own line rules,
// lists the value each of the 29 positions gets, and flags values a position refuses,
// labels that name another position, lines that count only because their comment or
// section header is indented, and a file with too few or too many settings.

#include "app/settings/config_lines.h"
#include "script/script_check.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

struct SettingRead {
    int line = 0;                     // 0: the file has no line for this position
    std::optional<std::string> value; // nullopt: no '=' (or the line is too long)
};

struct SettingsCheck {
    bool readable = false;
    std::array<SettingRead, kConfigPositions> positions{}; // position n at index n - 1
    std::vector<Finding> findings;
};

SettingsCheck checkSettings(const std::string& path);

// The label each position has in the demo file: ComPort, BaudRate, ...
const char* settingLabel(int position);

} // namespace zarvex
