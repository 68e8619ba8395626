#pragma once
// What `zarvex pool status` and `zarvex pool list` print: a table for people, or JSON.

#include "app/unit_data/pool_catalog.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace zarvex {

// Each pool's counts per state and warning level, then the values runs took and never
// settled, with their run, station, slot and age.
void printPoolStatus(const std::vector<PoolLevel>& levels, const std::vector<HeldValue>& held,
                     const std::string& format, std::ostream& out);

// The values of one pool in one state as JSON: a secret pool's only counted.
void printPoolValuesJson(const std::string& pool, const std::string& state, bool secret,
                         const std::vector<std::string>& values, std::int64_t count, std::ostream& out);

// An age for people: 45s, 12m, 3h05m, 2d04h.
std::string ageText(double seconds);

} // namespace zarvex
