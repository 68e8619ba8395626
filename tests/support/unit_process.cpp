#include "unit_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/prctl.h>

namespace zarvex::test {

namespace {

constexpr int kStartPatienceMs = 10000; // a bound against hangs, never a measurement
constexpr int kPollMs = 5;

// The value after `option` in `args`, or an empty string.
QString valueOf(const QStringList& args, const QString& option) {
    const qsizetype at = args.indexOf(option);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

} // namespace

UnitProcess::UnitProcess(QStringList args, Stderr stderrTo) {
    // Put first, so that the caller's own arguments, even a bad one, come last as given.
    if (!args.contains("--timeout"))
        args = QStringList{"--timeout", "300"} + args;
    if (!args.contains("--log"))
        args = QStringList{"--log", dir_.filePath("unit.log")} + args;
    logPath_ = valueOf(args, "--log");
    // A test that dies before it could end the tool (a time-out of ctest) takes it along.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.setProcessChannelMode(stderrTo == Stderr::InFirstLine ? QProcess::MergedChannels
                                                                   : QProcess::ForwardedErrorChannel);
    process_.start(program(), args);
    launched_ = process_.waitForStarted(kStartPatienceMs);
    if (!launched_)
        return;
    while (!process_.canReadLine() && process_.waitForReadyRead(kStartPatienceMs)) {
    }
    firstLine_ = process_.readLine().trimmed().toStdString();
    if (firstLine_.starts_with("PTY ") || firstLine_.starts_with("TCP "))
        where_ = firstLine_.substr(4);
}

UnitProcess::~UnitProcess() {
    stop();
}

QString UnitProcess::program() {
    // Made absolute at the first call: a script run moves into its script's folder.
    static const QString chosen = qEnvironmentVariableIsEmpty("ZARVEX_UNIT")
                                      ? QString()
                                      : QFileInfo(qEnvironmentVariable("ZARVEX_UNIT")).absoluteFilePath();
    if (!chosen.isEmpty())
        return chosen;
#ifdef ZARVEX_UNIT_PATH
    return ZARVEX_UNIT_PATH;
#else
    return {};
#endif
}

int UnitProcess::port() const {
    return firstLine_.starts_with("TCP ") ? QString::fromStdString(where_).toInt() : 0;
}

std::vector<QJsonObject> UnitProcess::events(const QString& kind) const {
    std::vector<QJsonObject> found;
    QFile log(logPath_);
    if (logPath_.isEmpty() || !log.open(QIODevice::ReadOnly))
        return found;
    const QList<QByteArray> lines = log.readAll().split('\n');
    // The last piece is empty, or a line the tool is still writing.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i], &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            ADD_FAILURE() << "the unit's log holds a line that is not a JSON object: "
                          << lines[i].toStdString();
            continue;
        }
        if (kind.isEmpty() || doc.object().value("event").toString() == kind)
            found.push_back(doc.object());
    }
    return found;
}

bool UnitProcess::waitForEvents(const QString& kind, std::size_t count, int ms,
                                const std::function<void()>& meanwhile) {
    QElapsedTimer patience;
    patience.start();
    for (;;) {
        // Whether the tool still runs is asked before the log is read: what it wrote before it
        // ended is all there will be.
        const bool ended = !running();
        if (events(kind).size() >= count)
            return true;
        if (ended || patience.elapsed() >= ms)
            return false;
        if (meanwhile)
            meanwhile();
        QThread::msleep(kPollMs);
    }
}

bool UnitProcess::waitForLinksToEnd(int ms) {
    return waitForEvents("disconnect", events("connect").size(), ms);
}

std::optional<int> UnitProcess::waitForExit(int ms) {
    if (!launched_)
        return std::nullopt;
    if (running())
        process_.waitForFinished(ms);
    if (running())
        return std::nullopt;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void UnitProcess::terminate() {
    process_.terminate();
}

void UnitProcess::stop() {
    if (!running())
        return;
    process_.terminate();
    if (!process_.waitForFinished(kStartPatienceMs)) {
        process_.kill();
        process_.waitForFinished(kStartPatienceMs);
    }
}

// QProcess learns of the end only from its event loop or a wait: look without waiting.
bool UnitProcess::running() {
    return process_.state() != QProcess::NotRunning && !process_.waitForFinished(0);
}

} // namespace zarvex::test
