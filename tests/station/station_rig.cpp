/*
 * Runs the zarvex binary as a child process for tests and reads back the runs it recorded.
 * readOutput appends whatever stderr and stdout hold to the buffers; waitForText and waitForEnd
 * call it, so stdErr and stdOut show only what the last wait read. waitForText polls stderr in 100
 * ms steps and waitUntil polls a predicate every 50 ms, each giving up after its bound.
 */
#include "station_rig.h"

#include "app/record/results_database.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

namespace zarvex::test {

ZarvexProcess::ZarvexProcess(const QString& workDir, const QStringList& args, const QString& dataHome) {
    process_.setWorkingDirectory(workDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!dataHome.isEmpty())
        env.insert("XDG_DATA_HOME", dataHome);
    process_.setProcessEnvironment(env);
    process_.start(ZARVEX_PATH, args);
    process_.waitForStarted(kProcessPatienceMs);
}

ZarvexProcess::~ZarvexProcess() {
    // A test that stops early still leaves no child behind; the wait reaps the killed process.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(kProcessPatienceMs);
    }
}

void ZarvexProcess::readOutput() {
    err_ += QString::fromLocal8Bit(process_.readAllStandardError());
    out_ += process_.readAllStandardOutput();
}

bool ZarvexProcess::waitForText(const QString& text, int count, int ms) {
    QElapsedTimer patience;
    patience.start();
    for (;;) {
        readOutput();
        // Counts over all stderr read so far, not only since this call: with count 2, text seen
        // once earlier and once now is enough.
        if (err_.count(text) >= count)
            return true;
        // The text is checked before the state, so text that came just before the process ended
        // still counts.
        if (process_.state() == QProcess::NotRunning || patience.elapsed() >= ms)
            return false;
        process_.waitForReadyRead(100);
    }
}

bool ZarvexProcess::waitForEnd(int ms) {
    const bool ended = process_.state() == QProcess::NotRunning || process_.waitForFinished(ms);
    readOutput();
    return ended;
}

std::optional<int> ZarvexProcess::exitCode() const {
    // A process still running, or one killed by a signal, has no exit code.
    if (process_.state() != QProcess::NotRunning || process_.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_.exitCode();
}

void ZarvexProcess::signal(int number) const {
    ::kill(pid_t(process_.processId()), number);
}

std::vector<RunRow> rowsIn(const QString& sqliteFile) {
    std::string error;
    ResultsDatabase db(*readResultsTarget(sqliteFile.toStdString(), error));
    std::optional<std::vector<RunRow>> rows;
    if (db.open(error, false))
        rows = db.select({}, error);
    // A file that cannot be opened or read records a test failure yet returns an empty list, so
    // the caller goes on.
    if (!rows)
        ADD_FAILURE() << sqliteFile.toStdString() << ": " << error;
    return rows.value_or(std::vector<RunRow>());
}

bool waitUntil(const std::function<bool()>& fact, int ms) {
    QElapsedTimer patience;
    patience.start();
    while (!fact()) {
        if (patience.elapsed() >= ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace zarvex::test
