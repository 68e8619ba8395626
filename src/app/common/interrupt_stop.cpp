#include "app/common/interrupt_stop.h"

#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace zarvex {

namespace {

int g_pipe[2] = {-1, -1};
// Signals written to the pipe that the event loop has not read yet.
volatile std::sig_atomic_t g_undrained = 0;
volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_twiceStatus = 0;

const char kEndingNow[] = "\nInterrupted twice: ending now.\n";

int exitStatusFor(int signal) {
    return g_twiceStatus < 0 ? 128 + signal : int(g_twiceStatus);
}

// Only async-signal-safe calls here: a byte into the pipe wakes the event loop, which
// decides. Only when the loop has not yet read the previous signal does this end the
// program itself.
void onSignal(int signal) {
    if (g_undrained) {
        (void)!::write(STDERR_FILENO, kEndingNow, sizeof kEndingNow - 1);
        ::_exit(exitStatusFor(signal));
    }
    g_undrained = 1;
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
    g_undrained = 0; // after the read: a signal from here on gets a drain of its own
    if (terminating(signal) && actions_.onTerminate) {
        std::fprintf(stderr, "zarvex: %s: stopping the run and ending\n",
                     signal == SIGHUP ? "SIGHUP" : "SIGTERM");
        if (actions_.onStop)
            actions_.onStop();
        actions_.onTerminate(signal);
        return;
    }
    if (stop_.requested())
        endNow(signal); // the second Ctrl-C of this run
    std::fputs("zarvex: stop requested; the script stops before its next line (Ctrl-C again ends now)\n",
               stderr);
    if (actions_.onStop)
        actions_.onStop();
}

} // namespace zarvex
