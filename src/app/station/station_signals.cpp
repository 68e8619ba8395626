/*
 * Turns SIGINT, SIGTERM and SIGHUP into the received() signal on the Qt event loop through a
 * self-pipe shared by all instances. The handler writes the signal number as one byte, and a
 * QSocketNotifier then wakes drain(). The destructor restores default handling.
 */
#include "app/station/station_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zarvex {

namespace {

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    (void)!::write(g_pipe[1], &byte, 1);
}

} // namespace

StationSignals::StationSignals() {
    // Nonblocking, so the handler's write and drain's read loop never block. Close-on-exec keeps
    // the pipe out of child runs.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("zarvex station: signal pipe");
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &StationSignals::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

StationSignals::~StationSignals() {
    for (const int signal : kSignals)
        ::signal(signal, SIG_DFL);
}

void StationSignals::drain() {
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit received(int(byte));
}

} // namespace zarvex
