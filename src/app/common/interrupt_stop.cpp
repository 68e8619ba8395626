#include "app/common/interrupt_stop.h"

#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace zarvex {

namespace {

int g_pipe[2] = {-1, -1};
// Signals written to the pipe that the event loop has not read yet.
std::atomic<int> g_undrained{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
// One more undrained signal than this ends the program in the handler.
volatile std::sig_atomic_t g_undrainedLimit = 1;
volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_twiceStatus = 0;

const char kEndingNow[] = "\nInterrupted twice: ending now.\n";
const char kEndingUnread[] = "\nInterrupted three times while busy: ending now, nothing more is written.\n";

int exitStatusFor(int signal) {
    return g_twiceStatus < 0 ? 128 + signal : int(g_twiceStatus);
}

// Only async-signal-safe calls here: a byte into the pipe wakes the event loop, which
// decides. Only when the loop has not yet read the signals before (one, or two with
// onSecond) does this end the program itself.
void onSignal(int signal) {
    if (g_undrained.load() >= g_undrainedLimit) {
        if (g_undrainedLimit > 1)
            (void)!::write(STDERR_FILENO, kEndingUnread, sizeof kEndingUnread - 1);
        else
            (void)!::write(STDERR_FILENO, kEndingNow, sizeof kEndingNow - 1);
        ::_exit(exitStatusFor(signal));
    }
    g_undrained.fetch_add(1);
    g_signal = signal;
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1);
}

bool terminating(int signal) {
    return signal == SIGTERM || signal == SIGHUP;
}

} // namespace

InterruptStop::InterruptStop(const StopToken& stop, InterruptActions actions)
    : stop_(stop), actions_(std::move(actions)) {
    g_twiceStatus = actions_.twiceStatus;
    g_undrained = 0;
    g_undrainedLimit = actions_.onSecond ? 2 : 1;
    if (g_pipe[0] < 0 && ::pipe(g_pipe) != 0) {
        std::perror("zarvex: interrupt pipe");
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &InterruptStop::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    if (actions_.onTerminate)
        ::sigaction(SIGHUP, &action, nullptr);
}

InterruptStop::~InterruptStop() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    if (actions_.onTerminate)
        ::signal(SIGHUP, SIG_DFL);
}

int InterruptStop::signalSeen() {
    return int(g_signal);
}

void InterruptStop::endNow(int signal) {
    std::fputs(kEndingNow + 1, stderr);
    std::fflush(nullptr);
    ::_exit(exitStatusFor(signal));
}

void InterruptStop::drain() {
    char byte = 0;
    (void)!::read(g_pipe[0], &byte, 1);
    const int signal = int(g_signal);
    g_undrained.fetch_sub(1); // after the read: a signal from here on gets a drain of its own
    if (terminating(signal) && actions_.onTerminate) {
        std::fprintf(stderr, "zarvex: %s: stopping the run and ending\n",
                     signal == SIGHUP ? "SIGHUP" : "SIGTERM");
        if (actions_.onStop)
            actions_.onStop();
        actions_.onTerminate(signal);
        return;
    }
    if (stop_.requested()) { // the second signal of this run
        if (!actions_.onSecond)
            endNow(signal);
        std::fputs(kEndingNow + 1, stderr);
        actions_.onSecond(signal);
    }
    if (signal == SIGINT)
        std::fputs("zarvex: stop requested; the script stops before its next line (Ctrl-C again ends now)\n",
                   stderr);
    else
        std::fprintf(stderr,
                     "zarvex: %s: stop requested; the script stops before its next line (a second "
                     "signal ends now)\n",
                     terminating(signal) ? (signal == SIGHUP ? "SIGHUP" : "SIGTERM") : "signal");
    if (actions_.onStop)
        actions_.onStop();
}

} // namespace zarvex
