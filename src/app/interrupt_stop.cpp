/*
 * Turns SIGINT and SIGTERM into a stop request on the Qt event loop. The handler only writes a
 * byte into a pipe. A QSocketNotifier on the pipe's read end then calls drain on the UI thread,
 * and drain runs onStop. The pipe and the flags are process-wide, shared by every instance.
 */
#include "app/interrupt_stop.h"

#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace zarvex {

namespace {

// The pipe is made by the first instance and reused by later ones; it is not closed.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_pending = 0;
volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_twiceStatus = 0;

// Only async-signal-safe calls here: a byte into the pipe wakes the event loop.
void onSignal(int signal) {
    // g_pending is only ever set, so every signal after the first ends the process, even after
    // drain has run.
    if (g_pending) {
        static const char kMessage[] = "\nInterrupted twice: ending now.\n";
        (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        ::_exit(g_twiceStatus < 0 ? 128 + signal : int(g_twiceStatus));
    }
    g_pending = 1;
    g_signal = signal;
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1);
}

} // namespace

InterruptStop::InterruptStop(std::function<void()> onStop, int twiceStatus) : onStop_(std::move(onStop)) {
    g_twiceStatus = twiceStatus;
    // If the pipe cannot be made, neither the notifier nor the handlers are installed, and the
    // signals keep their default action.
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
}

InterruptStop::~InterruptStop() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
}

int InterruptStop::signalSeen() {
    return int(g_signal);
}

void InterruptStop::drain() {
    char buffer[16];
    (void)!::read(g_pipe[0], buffer, sizeof buffer);
    std::fputs("zarvex: stop requested; the script stops before its next line (Ctrl-C again ends now)\n",
               stderr);
    if (onStop_)
        onStop_();
}

} // namespace zarvex
