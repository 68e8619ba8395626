/*
 * Runs the zarvex binary as a child with "run" put in front of the given arguments, in the given
 * folder, optionally keeping one descriptor open across exec. waitForEnd collects stderr and
 * stdout, so stdErr and stdOut hold nothing until it is called. exitCode reports only a normal
 * end, and the destructor kills a run that is still going. readEvents turns each non-empty line of
 * a file into a JSON object.
 */
#include "run_rig.h"

#include "app/unit_data/unit_data_handoff.h"

#include <QFile>
#include <QJsonDocument>

namespace zarvex::test {

ZarvexRun::ZarvexRun(const QString& workDir, const QStringList& args, int inherited) {
    process_.setWorkingDirectory(workDir);
    if (inherited >= 0)
        process_.setChildProcessModifier([inherited] { keepAcrossExec(inherited); });
    process_.start(ZARVEX_PATH, QStringList{"run"} + args);
    process_.waitForStarted(kProcessPatienceMs);
}

ZarvexRun::~ZarvexRun() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(kProcessPatienceMs);
    }
}

bool ZarvexRun::waitForEnd(int ms) {
    // Output is appended, so a later call after a timeout keeps what was already read.
    const bool ended = process_.state() == QProcess::NotRunning || process_.waitForFinished(ms);
    err_ += QString::fromLocal8Bit(process_.readAllStandardError());
    out_ += process_.readAllStandardOutput();
    return ended;
}

std::optional<int> ZarvexRun::exitCode() const {
    if (process_.state() != QProcess::NotRunning || process_.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_.exitCode();
}

std::vector<QJsonObject> readEvents(const QString& path) {
    QFile file(path);
    std::vector<QJsonObject> events;
    if (!file.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            events.push_back(QJsonDocument::fromJson(line).object());
    return events;
}

} // namespace zarvex::test
