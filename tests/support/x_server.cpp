/*
 * Runs child programs that end with the test: each Child asks the kernel for SIGTERM when the
 * parent dies, and its stop escalates to SIGKILL after a bounded wait. XServer uses one Child to
 * start Xvfb, which writes the display number it chose on standard output. start keeps that number
 * as ":N", or fills the error and returns false.
 */
#include "support/x_server.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <csignal>

#include <sys/prctl.h>

namespace zarvex::test {

namespace {

// Bounds against hangs, never measurements.
constexpr int kServerMs = 30000; // Xvfb names its display
constexpr int kEndMs = 10000;    // a program ends after SIGTERM

} // namespace

Child::Child() {
    // The modifier runs in the child between fork and exec, so the death signal is set for the
    // started program itself.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

bool Child::running() {
    // waitForFinished(0) lets QProcess notice an end without an event loop running.
    return process.state() != QProcess::NotRunning && !process.waitForFinished(0);
}

int Child::stop() {
    // Already ended: report the stored status without sending a signal.
    if (process.state() == QProcess::NotRunning)
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    process.terminate();
    if (!process.waitForFinished(kEndMs)) {
        process.kill();
        process.waitForFinished(kEndMs);
        // A kill counts as -1 even though the process then ends.
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool XServer::start(QString& error, const QString& screen) {
    const QString program = QStandardPaths::findExecutable("Xvfb");
    if (program.isEmpty()) {
        error = "Xvfb is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    server_.process.setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd 1 makes Xvfb pick a free display and write its number to fd 1, read here as
    // standard output; -nolisten tcp keeps it on local sockets only.
    server_.process.start(program, {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
    if (!server_.process.waitForStarted(kServerMs)) {
        error = "Xvfb did not start: " + server_.process.errorString();
        return false;
    }
    QElapsedTimer patience;
    patience.start();
    // Stops on a whole line, on the deadline or when Xvfb exits; the 500 ms waits keep the
    // deadline checked.
    while (!server_.process.canReadLine() && patience.elapsed() < kServerMs &&
           server_.process.state() == QProcess::Running)
        server_.process.waitForReadyRead(500);
    const QString number = QString::fromUtf8(server_.process.readLine()).trimmed();
    bool ok = false;
    // Anything but a number fails, including an empty line after a time-out; standard error is
    // kept on its own channel so it can be quoted.
    number.toInt(&ok);
    if (!ok) {
        error = QString("Xvfb named no display within %1 s: %2")
                    .arg(kServerMs / 1000)
                    .arg(QString::fromUtf8(server_.process.readAllStandardError()));
        return false;
    }
    display_ = ":" + number;
    return true;
}

} // namespace zarvex::test
