#pragma once
// The window and automatic mode take no unit data: a script that names a pool (`_UD`) is
// refused before anything is sent, with pool-unavailable and a message that says where
// values are taken (`zarvex run --results DB`, `zarvex station`).

#include "events/error_code.h"

#include <optional>
#include <string>

namespace zarvex {

// The failure to report for the script at `scriptPath`, or none when it takes no values.
std::optional<Failure> unitDataRefusal(const std::string& scriptPath);

} // namespace zarvex
