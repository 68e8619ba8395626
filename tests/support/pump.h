#pragma once

#include "platform/qt_clock.h"

#include <functional>

namespace zarvex::test {

// Runs the real event loop and sleeps 1 ms at a time until `done` holds or `boundMs` have passed;
// returns done().
bool pumpUntil(QtClock& clock, const std::function<bool()>& done, int boundMs = 5000);

} // namespace zarvex::test
