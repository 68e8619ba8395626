#include "app/station/slot_runner.h"

#include "app/common/atomic_file.h"
#include "app/common/run_options.h"
#include "app/record/run_record.h"
#include "app/record/run_settlement.h"
#include "app/unit_data/unit_data_handoff.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace zarvex {

namespace {

QString utcNowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Whether the process is there and not a zombie (whoever it was left to may not reap it).
bool processLives(qint64 pid) {
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

QJsonObject jsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

SlotRunner::SlotRunner(StationSlot slot, const SlotSetup& setup)
    : slot_(std::move(slot)), setup_(setup), looping_(setup.loop), watch_(slot_.port) {
    folder_ = QDir(setup_.outDir).filePath(QString::fromStdString(slot_.name));
    state_ = looping_ ? State::AwaitingUnit : State::Queued;
    // A remote serial port is probed at the rate its runs are given.
    if (const std::optional<int> baud = parseRunOptions(setup_.runArgs).options.baud)
        watch_.setProbeBaud(*baud);
    if (setup_.launcher)
        connect(setup_.launcher, &RunLauncher::ended, this, &SlotRunner::onLaunchedEnded);
}

SlotRunner::~SlotRunner() {
    if (launchedPid_ > 0 && state_ == State::Running)
        ::kill(pid_t(launchedPid_), SIGKILL);
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

bool SlotRunner::prepare(std::string& error) {
    if (!QDir().mkpath(folder_)) {
        error = folder_.toStdString() + ": cannot make the slot's folder";
        return false;
    }
    numberAfterEarlierFiles();
    return true;
}

// A slot folder that an earlier station left: its last unit's files take the next number,
// as --loop gives them, and this station's units number on from there. Nothing is overwritten.
void SlotRunner::numberAfterEarlierFiles() {
    const QDir folder(folder_);
    static const QRegularExpression kNumbered(R"(^(result|transcript|stderr|events)\.(\d+)\.\w+$)");
    for (const QString& name : folder.entryList(QDir::Files)) {
        const QRegularExpressionMatch match = kNumbered.match(name);
        if (match.hasMatch())
            earlierUnits_ = std::max(earlierUnits_, match.captured(2).toInt());
    }
    static const std::pair<QString, QString> kCurrent[] = {
        {"result", ".json"}, {"transcript", ".txt"}, {"stderr", ".txt"}, {"events", ".jsonl"}};
    bool current = false;
    for (const auto& [name, suffix] : kCurrent)
        current = current || QFileInfo(folder.filePath(name + suffix)).isFile();
    if (!current)
        return;
    ++earlierUnits_;
    for (const auto& [name, suffix] : kCurrent)
        if (QFileInfo(folder.filePath(name + suffix)).isFile())
            QFile::rename(folder.filePath(name + suffix),
                          folder.filePath(name + "." + QString::number(earlierUnits_) + suffix));
}

// In --loop the files of the unit before keep its number: result.1.json, ...
void SlotRunner::keepEarlierFiles() {
    if (outcomes_.empty())
        return;
    UnitOutcome& last = outcomes_.back();
    const QString n = QString::number(earlierUnits_ + last.number);
    auto keep = [&](QString& path, const QString& name, const QString& suffix) {
        const QString kept = QDir(folder_).filePath(name + "." + n + suffix);
        QFile::remove(kept);
        if (QFile::rename(path, kept))
            path = kept;
    };
    keep(last.resultPath, "result", ".json");
    keep(last.transcriptPath, "transcript", ".txt");
    keep(last.stderrPath, "stderr", ".txt");
    keep(last.eventsPath, "events", ".jsonl");
}

QStringList runArguments(const StationSlot& slot, const SlotSetup& setup, const QString& folder) {
    const QDir dir(folder);
    QStringList args{"run",
                     "--port",
                     QString::fromStdString(slot.port),
                     "--json",
                     dir.filePath("result.json"),
                     "--transcript",
                     dir.filePath("transcript.txt"),
                     "--events",
                     dir.filePath("events.jsonl"),
                     "--progress",
                     "none",
                     "-q"};
    for (const std::string& arg : setup.runArgs)
        args << QString::fromStdString(arg);
    return args;
}

void SlotRunner::start(int unitDataFd) {
    keepEarlierFiles();
    const QDir folder(folder_);
    QStringList args = runArguments(slot_, setup_, folder_);
    if (unitDataFd >= 0)
        args << "--unit-data-fd" << QString::number(unitDataFd);
    QFile::remove(folder.filePath("result.json"));
    QFile::remove(folder.filePath("transcript.txt"));
    QFile::remove(folder.filePath("events.jsonl"));
    events_.close();
    events_.setFileName(folder.filePath("events.jsonl"));
    partialLine_.clear();
    phase_ = UnitPhase();
    startedAt_ = utcNowText();
    state_ = State::Running;
    launchedPid_ = 0;
    process_.reset();
    if (launch(args, unitDataFd)) {
        if (unitDataFd >= 0)
            ::close(unitDataFd);
        return;
    }
    process_ = std::make_unique<QProcess>();
    // No pipe between the station and its runs: a station that dies takes no run with it.
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setStandardErrorFile(folder.filePath("stderr.txt"));
    // A group of its own: the terminal's Ctrl-C goes to the station, which decides.
    process_->setChildProcessModifier([unitDataFd] {
        ::setpgid(0, 0);
        if (unitDataFd >= 0)
            keepAcrossExec(unitDataFd);
    });
    connect(process_.get(), &QProcess::finished, this, &SlotRunner::onFinished);
    // A run that cannot start never finishes: end it here, so that the station does not wait.
    connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onFinished(-1, QProcess::CrashExit);
    });
    process_->start(setup_.program, args);
    if (unitDataFd >= 0)
        ::close(unitDataFd);
}

bool SlotRunner::launch(const QStringList& args, int unitDataFd) {
    if (!setup_.launcher || !setup_.launcher->alive())
        return false;
    QString error;
    const std::optional<qint64> pid =
        setup_.launcher->start(args, QDir(folder_).filePath("stderr.txt"), error, unitDataFd);
    launchedPid_ = pid.value_or(0);
    return pid.has_value();
}

void SlotRunner::onLaunchedEnded(qint64 pid, int exitCode, bool crashed) {
    if (pid != launchedPid_ || state_ != State::Running)
        return;
    launchedPid_ = 0;
    onFinished(crashed ? 0 : exitCode, crashed ? QProcess::CrashExit : QProcess::NormalExit);
}

// Without its launcher nobody reports how the run ended: once its pid is gone it has ended,
// and its record says how. One that left its record unfinished counts as killed.
void SlotRunner::watchOrphan() {
    if (launchedPid_ <= 0 || (setup_.launcher && setup_.launcher->alive()))
        return;
    if (processLives(launchedPid_))
        return;
    launchedPid_ = 0;
    onFinished(0, QProcess::CrashExit);
}

void SlotRunner::poll() {
    if (state_ == State::Running) {
        readEvents();
        watchOrphan();
        return;
    }
    if (state_ != State::AwaitingRemoval && state_ != State::AwaitingUnit)
        return;
    watch_.look();
    const std::optional<bool> present = watch_.present();
    if (state_ == State::AwaitingRemoval && present == false) {
        state_ = State::AwaitingUnit;
        watch_.forget();
    } else if (state_ == State::AwaitingUnit && present == true) {
        state_ = State::Queued;
        watch_.forget();
    }
}

// The run writes its events a line at a time; a line not yet ended waits for its end.
void SlotRunner::readEvents() {
    if (!events_.isOpen() && !events_.open(QIODevice::ReadOnly))
        return; // the run has not made it yet
    partialLine_ += events_.readAll();
    qsizetype start = 0;
    for (qsizetype end = partialLine_.indexOf('\n'); end >= 0; end = partialLine_.indexOf('\n', start)) {
        phase_.takeLine(partialLine_.mid(start, end - start));
        start = end + 1;
    }
    partialLine_.remove(0, start);
}

void SlotRunner::stopLooping() {
    looping_ = false;
    if (state_ != State::Running)
        state_ = State::Finished;
}

void SlotRunner::signalRun(int signal) {
    if (state_ == State::Running && launchedPid_ > 0)
        ::kill(pid_t(launchedPid_), signal);
    else if (state_ == State::Running && process_ && process_->processId() > 0)
        ::kill(pid_t(process_->processId()), signal);
}

// The run's own record; when it left none (it could not start, or crashed), a stand-in
// that says so, never a success: "no record", and how the run ended among its messages.
QJsonObject SlotRunner::readRecord(int exitCode, QProcess::ExitStatus status) const {
    const QString path = QDir(folder_).filePath("result.json");
    QJsonObject record = jsonFile(path);
    const bool crashed = status != QProcess::NormalExit;
    // A run writes its record `running` when it starts and whole when it ends: one still
    // running after the process ended is settled here, in its file too, so that an import
    // finds it as the station recorded it.
    if (record.value("schema").toString() == kResultSchema &&
        record.value("result").toString() == "running") {
        const std::string why = crashed ? "zarvex run ended by a signal without finishing its record"
                                        : "zarvex run ended with status " + std::to_string(exitCode) +
                                              " without finishing its record";
        record = settledRecord(record, why, QDateTime::currentDateTimeUtc());
        QString ignored; // a file that cannot be written is settled again by an import
        writeFileAtomically(path, QJsonDocument(record).toJson(QJsonDocument::Indented), ignored);
        return record;
    }
    // A finished record is the unit's, however the process ended after it (else an import
    // would add it a second time).
    if (record.value("schema").toString() == kResultSchema)
        return record;
    const bool notStarted = process_ && process_->error() == QProcess::FailedToStart;
    const QString how = notStarted ? "zarvex run could not be started: " + process_->errorString()
                        : crashed
                            ? "zarvex run ended by a signal without its record"
                            : QString("zarvex run ended with status %1 without its record").arg(exitCode);
    return QJsonObject{
        {"schema", kResultSchema},
        {"result", "failed"},
        {"exit_code", crashed || exitCode == 0 ? 1 : exitCode},
        {"started_at", startedAt_},
        {"ended_at", utcNowText()},
        {"duration_s", 0.0},
        {"script", QJsonObject{{"path", setup_.scriptPath}}},
        {"link", QJsonObject{{"kind", "serial"}, {"port", QString::fromStdString(slot_.port)}}},
        {"loads", QJsonArray()},
        {"messages", QJsonArray{QJsonObject{{"at", utcNowText()}, {"level", "error"}, {"text", how}}}},
        {"error", notStarted ? how : QString("no record")}};
}

void SlotRunner::onFinished(int exitCode, QProcess::ExitStatus status) {
    if (state_ != State::Running)
        return; // a run that failed to start can say so twice
    readEvents();
    UnitOutcome outcome;
    outcome.number = int(outcomes_.size()) + 1;
    outcome.record = readRecord(exitCode, status);
    const QDir folder(folder_);
    outcome.resultPath = folder.filePath("result.json");
    outcome.transcriptPath = folder.filePath("transcript.txt");
    outcome.stderrPath = folder.filePath("stderr.txt");
    outcome.eventsPath = folder.filePath("events.jsonl");
    outcomes_.push_back(outcome);
    afterRun();
    emit unitEnded(this);
}

void SlotRunner::afterRun() {
    if (!looping_) {
        state_ = State::Finished;
        return;
    }
    watch_.forget();
    state_ = watch_.always() ? State::Queued : State::AwaitingRemoval;
}

SlotPhase SlotRunner::phase() const {
    switch (state_) {
    case State::Queued:
        return SlotPhase::Waiting;
    case State::Running:
        return phase_.kind();
    case State::AwaitingRemoval:
        return SlotPhase::AwaitingRemoval;
    case State::AwaitingUnit:
        return SlotPhase::AwaitingUnit;
    case State::Finished:
        return outcomes_.empty() ? SlotPhase::NotRun : SlotPhase::Done;
    }
    return SlotPhase::Waiting;
}

std::string SlotRunner::errorCode() const {
    if (state_ == State::Running || outcomes_.empty())
        return phase_.errorCode();
    return outcomes_.back().record.value("error_code").toString().toStdString();
}

std::string SlotRunner::unitId() const {
    if (state_ == State::Running || outcomes_.empty())
        return phase_.unitId();
    return outcomes_.back().record.value("unit").toObject().value("id").toString().toStdString();
}

int SlotRunner::failedUnits() const {
    int failed = 0;
    for (const UnitOutcome& outcome : outcomes_)
        failed += outcome.record.value("result").toString() != "ok" ? 1 : 0;
    return failed;
}

} // namespace zarvex
