#pragma once
// What start-up takes from the settings file for itself: the automatic run and whether
// the serial ports are searched at all.

#include "platform/fixed_text.h"

namespace zarvex {

struct StartupSettings {
    bool automaticMode = false;
    bool skipPortSearch = false;
    FixedText<200> autoScriptPath;
};

} // namespace zarvex
