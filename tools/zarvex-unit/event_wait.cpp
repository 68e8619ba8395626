/*
 * Keeps the tool's clock and its single way to wait on descriptors. catchExitSignals() installs
 * onSignal for the exit signals and blocks them. waitFor() unblocks every signal only for the span
 * of ppoll(), so a pending exit signal sets g_signal and cuts the wait short. exitSignalled() then
 * reads that mark.
 */
#include "event_wait.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zarvex::unit {

namespace {

volatile sig_atomic_t g_signal = 0;

void onSignal(int sig) {
    g_signal = sig;
}

} // namespace

double now() {
    // Fixed on the first call, so that call returns 0.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void catchExitSignals() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&blocked, sig);
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigaction(sig, &sa, nullptr);
    }
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool exitSignalled() {
    return g_signal != 0;
}

int waitFor(pollfd* fds, nfds_t count, double seconds) {
    const double wait = std::max(0.0, seconds);
    // Splits the seconds into whole and nanosecond parts: 1.25 gives {1, 250000000}.
    timespec ts{static_cast<time_t>(wait), static_cast<long>((wait - std::floor(wait)) * 1e9)};
    sigset_t unblocked;
    sigemptyset(&unblocked);
    // An empty mask unblocks all signals during the wait, and ppoll restores the blocked set on
    // return.
    return ppoll(fds, count, &ts, &unblocked);
}

} // namespace zarvex::unit
