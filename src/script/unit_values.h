#pragma once
// The values a run was given from unit-data pools (`_UD "NAME"`). They are taken before
// anything is sent to the unit, replace `{NAME}` in later command arguments, and, for a
// secret pool, are shown as `{NAME}` wherever their bytes appear on a screen or in a log.

#include <string>
#include <vector>

namespace zarvex {

struct UnitValue {
    std::string pool;     // the pool's name, as `_UD` gives it
    std::string value;    // the bytes the unit receives
    std::string recorded; // what the run's record keeps: the value, or an HMAC for a secret pool
    bool secret = false;
};

using UnitValues = std::vector<UnitValue>;

} // namespace zarvex
