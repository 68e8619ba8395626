#pragma once
// The tool's clock, and its one way to wait. SIGINT, SIGTERM and SIGHUP stay blocked except
// inside waitFor(), so none is lost between a look at exitSignalled() and the next wait.

#include <poll.h>

namespace zarvex::unit {

// Monotonic seconds since the first call.
double now();

// Installs the handlers of the exit signals and blocks them; ignores SIGPIPE.
void catchExitSignals();
bool exitSignalled();

// ppoll() for at most `seconds` (an entry with fd < 0 only waits), taking the exit signals
// meanwhile: its result, -1 with errno EINTR when a signal came.
int waitFor(pollfd* fds, nfds_t count, double seconds);

} // namespace zarvex::unit
