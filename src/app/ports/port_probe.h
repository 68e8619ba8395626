#pragma once
// The --probe of `zarvex ports`: a CR to one free port, and either prompt awaited as long
// as the loader's own probe waits for it.

#include "app/ports/ports_listing.h"

#include <string>

namespace zarvex {

// What `device` answered at `baud`; not answered when it cannot be opened.
ProbeAnswer probePort(const std::string& device, int baud);

} // namespace zarvex
