#include "app/station/station.h"

#include "app/common/atomic_file.h"
#include "app/common/junit_report.h"
#include "app/common/paths.h"
#include "app/common/run_bundle.h"
#include "app/common/run_options.h"
#include "app/record/record_import.h"
#include "app/record/results_database.h"
#include "app/record/run_record.h"
#include "app/record/run_spool.h"
#include "app/station/live_snapshot.h"
#include "script/script_check.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <csignal>
#include <iostream>
#include <map>

namespace zarvex {

namespace {

constexpr const char* kWho = "zarvex station";
constexpr int kTickMs = 100; // how often the runs' events and the ports are looked at
constexpr int kStartsPerTick = 4;
// How long the end of a station waits for its writer before the runs it holds go to the spool.
constexpr std::chrono::milliseconds kWriterFinish{8000};
// The summaries (and the JUnit report) are written anew whole, synced to disk: at most this
// often while units end, so that a long --loop does not spend its loop on them.
constexpr std::chrono::milliseconds kSummaryEvery{1000};

std::string nowUtc() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// Whole or not at all, also across a power cut.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QString error;
    return writeFileAtomically(path, bytes, error);
}

} // namespace

Station::Station(StationOptions options, QString runProgram, StationObserver& board)
    : o_(std::move(options)), runProgram_(std::move(runProgram)), board_(board) {}

int Station::execute() {
    if (const std::string problem = prepare(); !problem.empty()) {
        std::cerr << kWho << ": " << problem << std::endl;
        return bundleRefused_ ? exitCodeFor(RunResult::Refused, 0) : 2;
    }
    prepared_ = true;
    board_.started();
    connect(signals_.get(), &StationSignals::received, this, &Station::onSignal);
    connect(&timer_, &QTimer::timeout, this, &Station::tick);
    timer_.start(kTickMs);
    tick();
    if (!allFinished())
        loop_.exec();
    return finish();
}

std::string Station::prepare() {
    const QFileInfo script(QString::fromStdString(o_.script));
    if (!script.isFile() || !script.isReadable())
        return o_.script + ": cannot read the script";
    if (const std::string problem = checkBundle(script); !problem.empty())
        return problem;
    std::string refused;
    if (!o_.results.empty() && !readResultsTarget(o_.results, refused))
        return refused; // before any folder is made
    if (o_.loop)
        for (const StationSlot& slot : o_.unitSlots)
            if (const std::string why = PortWatch::unwatchableReason(slot.port); !why.empty())
                return why;
    const QString out = QString::fromStdString(
        o_.outDir.empty()
            ? "station-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString()
            : o_.outDir);
    setup_.outDir = QDir::cleanPath(QDir::current().absoluteFilePath(out));
    if (!o_.junit.empty())
        o_.junit = absolutePath(o_.junit);
    if (!QDir().mkpath(setup_.outDir))
        return setup_.outDir.toStdString() + ": cannot make the output folder";
    setup_.program = runProgram_;
    setup_.runArgs = o_.runArgs;
    setup_.scriptPath = script.absoluteFilePath();
    setup_.loop = o_.loop;
    setup_.launcher = RunLauncher::current();
    facts_ = {
        o_.station.empty() ? hostName() : o_.station, {}, setup_.scriptPath, nowUtc(), {}, o_.loop, false};
    if (const std::string problem = prepareResults(); !problem.empty())
        return problem;
    importEarlierRuns();
    unitData_ = std::make_unique<StationUnitData>(scriptPools(), *results_, facts_.station);
    live_ = std::make_unique<LiveStateWriter>(*results_, liveStationOf(facts_, bundle_));
    for (const StationSlot& slot : o_.unitSlots) {
        slots_.push_back(std::make_unique<SlotRunner>(slot, setup_));
        std::string error;
        if (!slots_.back()->prepare(error))
            return error;
        connect(slots_.back().get(), &SlotRunner::unitEnded, this, &Station::onUnitEnded);
    }
    // From the start, so that whoever finds the folder (zarvex results import after a
    // station that died) knows the station and its database.
    writeSummary();
    return {};
}

// A release bundle is checked once, with the signature rule the runs get, before any unit
// starts; each run checks it again as it unpacks it.
std::string Station::checkBundle(const QFileInfo& script) {
    const std::string key = parseRunOptions(o_.runArgs).options.requireSignature;
    const RunBundle bundle = openRunBundle(script.absoluteFilePath().toStdString(), key, false);
    if (!bundle.usageError.empty())
        return bundle.usageError;
    bundleRefused_ = bundle.refusal.has_value();
    bundle_ = bundle.entry;
    return bundle.refusal ? "refused: " + bundle.refusal->message : std::string();
}

// The unit-data pools the script names; a bundle's script is read from a private copy.
std::vector<std::string> Station::scriptPools() const {
    if (!bundle_)
        return checkScript(setup_.scriptPath.toStdString()).pools;
    const RunBundle bundle =
        openRunBundle(setup_.scriptPath.toStdString(), parseRunOptions(o_.runArgs).options.requireSignature);
    return bundle.scriptPath.empty() ? std::vector<std::string>() : checkScript(bundle.scriptPath).pools;
}

// The database is tried once at the start, so that a wrong file name is found before any
// unit runs; a server that cannot be reached now may be back by the time a unit ends.
std::string Station::prepareResults() {
    const std::string given =
        o_.results.empty() ? QDir(setup_.outDir).filePath("results.sqlite").toStdString() : o_.results;
    std::string error;
    results_ = readResultsTarget(given, error);
    if (!results_)
        return error;
    facts_.results = results_->isPostgres() ? results_->text : results_->path; // a URL has no password
    ResultsDatabase db(*results_);
    const bool opened = db.open(error);
    if (!opened && !results_->isPostgres())
        return results_->text + ": " + error;
    writer_ = std::make_unique<ResultsWriter>(*results_);
    if (opened) {
        if (const std::string note = oldSchemaNote(db); !note.empty())
            std::cerr << kWho << ": " << note << std::endl;
        return {};
    }
    std::cerr << kWho << ": " << results_->text << ": " << error
              << "; the runs are kept locally until it can be reached" << std::endl;
    return {};
}

// An output folder that an earlier station left: the runs it did not record (it died, say)
// go into the database first. Its files are all kept: its summary as summary.N.json, the
// slots' files under their numbers (SlotRunner).
void Station::importEarlierRuns() {
    const QString out = setup_.outDir;
    if (!holdsRecords(out))
        return;
    ResultsDatabase db(*results_);
    std::string error;
    if (!db.open(error)) {
        std::cerr << kWho << ": " << results_->text << ": " << error << "; the earlier runs in "
                  << out.toStdString() << " are left for zarvex results import" << std::endl;
    } else {
        const ImportReport report = importRecords(out, db);
        printImportProblems(report, std::cerr, kWho);
        std::cerr << kWho << ": earlier runs in " << out.toStdString() << ": " << importLine(report)
                  << std::endl;
    }
    keepEarlierSummary();
}

void Station::keepEarlierSummary() {
    QDir out(setup_.outDir);
    if (!out.exists("summary.json") && !out.exists("summary.csv"))
        return;
    int n = 1;
    while (out.exists(QString("summary.%1.json").arg(n)) || out.exists(QString("summary.%1.csv").arg(n)))
        ++n;
    for (const char* suffix : {".json", ".csv"})
        if (out.exists(QString("summary") + suffix))
            out.rename(QString("summary") + suffix, QString("summary.%1%2").arg(n).arg(suffix));
}

void Station::tick() {
    takeRecordOutcomes();
    if (summaryDue_ && !(summaryWritten_.isValid() && summaryWritten_.elapsed() < kSummaryEvery.count()))
        writeSummary();
    for (const auto& slot : slots_)
        slot->poll();
    startQueued();
    const std::vector<SlotLine> now = lines();
    board_.slotsChanged(now);
    live_->update(liveSnapshotOf(slots_, now));
    if (allFinished())
        loop_.quit();
}

// At most kStartsPerTick runs start in one tick: a run's start (its event loop, the script's
// check, the port opened, the probe) takes the CPU for a while, and a hundred of them at once
// on a small machine kept probes from seeing their units' prompts in time.
void Station::startQueued() {
    int running = 0;
    for (const auto& slot : slots_)
        running += slot->state() == SlotRunner::State::Running ? 1 : 0;
    int started = 0;
    for (const auto& slot : slots_) {
        if ((o_.jobs > 0 && running >= o_.jobs) || started >= kStartsPerTick)
            return;
        if (slot->state() == SlotRunner::State::Queued && interrupts_ == 0) {
            const int number = int(&slot - &slots_.front()) + 1;
            const UnitDataHandoff handoff = unitData_->take(slot->slot(), number, std::cerr);
            slot->start(handoff.fd);
            if (!handoff.runId.empty())
                board_.poolsLow(unitData_->lowPools());
            ++running;
            ++started;
        }
    }
}

void Station::onUnitEnded(SlotRunner* slot) {
    UnitOutcome& unit = slot->outcomes().back();
    board_.noteFollows(); // what is said now goes below the rows, and they are drawn anew under it
    const std::string folder =
        QDir(setup_.outDir).filePath(QString::fromStdString(slot->slot().name)).toStdString();
    RunRow row =
        runRowFromRecord(unit.record, {facts_.station, slot->slot().name, slot->slot().port, folder});
    unit.runId = row.runId;
    unit.recorded = "pending";
    unitData_->settle(unit.record, std::cerr);
    writer_->add(std::move(row));
    board_.unitEnded(lineOf(*slot), unitFigures(unit.record).message);
    summaryDue_ = true;
}

// What the writer has done with the units' runs since the last tick; the watchdog turns here.
void Station::takeRecordOutcomes() {
    if (!writer_)
        return;
    writer_->check();
    const std::vector<ResultsWriter::Outcome> outcomes = writer_->takeOutcomes();
    if (outcomes.empty())
        return;
    std::map<std::string, UnitOutcome*> units;
    for (const auto& slot : slots_)
        for (UnitOutcome& unit : slot->outcomes())
            units[unit.runId] = &unit;
    bool changed = false;
    for (const ResultsWriter::Outcome& outcome : outcomes) {
        const auto at = units.find(outcome.runId);
        if (outcome.recorded != Recorded::Written && (outcome.recorded == Recorded::Lost || !spoolSaid_)) {
            board_.noteFollows();
            std::cerr << kWho << ": cannot record in " << results_->text << ": " << outcome.problem;
            if (outcome.recorded == Recorded::Kept)
                std::cerr << "; the runs are kept in " << unsentRunsPath()
                          << " and sent as soon as it answers";
            std::cerr << std::endl;
            spoolSaid_ = spoolSaid_ || outcome.recorded == Recorded::Kept;
        }
        if (outcome.recorded == Recorded::Written && spoolSaid_ && at != units.end() &&
            at->second->recorded == "kept") {
            board_.noteFollows();
            std::cerr << kWho << ": " << results_->text << " answers again; the kept runs are sent"
                      << std::endl;
            spoolSaid_ = false;
        }
        if (at == units.end())
            continue;
        static const char* const kNames[] = {"written", "kept", "lost"};
        at->second->recorded = kNames[int(outcome.recorded)];
        changed = true;
    }
    summaryDue_ = summaryDue_ || changed;
}

void Station::stop() {
    onSignal(SIGINT);
}

void Station::stopAll() {
    while (!stoppingAll_)
        onSignal(SIGINT);
}

void Station::onSignal(int signal) {
    facts_.interrupted = true;
    ++interrupts_;
    board_.noteFollows();
    for (const auto& slot : slots_)
        slot->stopLooping();
    if (signal == SIGINT && interrupts_ == 1) {
        std::cerr << kWho << ": stopping: the units in progress finish, no new one starts"
                  << " (Ctrl-C again stops them all)" << std::endl;
        board_.stopping(StopStage::Finishing);
        return;
    }
    stoppingAll_ = true;
    const int passed = signal == SIGINT ? SIGINT : SIGTERM;
    std::cerr << kWho << ": stopping every unit now" << std::endl;
    board_.stopping(StopStage::StoppingAll);
    for (const auto& slot : slots_)
        slot->signalRun(passed);
}

SlotLine Station::lineOf(const SlotRunner& slot) const {
    const bool ran = !slot.outcomes().empty();
    const bool running = slot.state() == SlotRunner::State::Running;
    SlotLine line;
    line.slot = slot.slot().name;
    line.unitId = slot.unitId();
    line.port = slot.slot().port;
    line.phase = slot.phase();
    if (running) {
        const UnitPhase& load = slot.unitPhase();
        line.percent = load.percent();
        line.bytesSent = load.bytesSent();
        line.bytesTotal = load.size();
        line.bytesPerSecond = load.bytesPerSecond();
    }
    if (ran) {
        const QJsonObject& record = slot.outcomes().back().record;
        line.result = record.value("result").toString().toStdString();
        line.message = unitFigures(record).message;
    }
    line.errorCode = slot.errorCode();
    line.running = running;
    line.units = int(slot.outcomes().size());
    line.failed = slot.failedUnits();
    return line;
}

std::vector<SlotLine> Station::lines() const {
    std::vector<SlotLine> all;
    for (const auto& slot : slots_)
        all.push_back(lineOf(*slot));
    return all;
}

bool Station::allFinished() const {
    for (const auto& slot : slots_)
        if (slot->state() != SlotRunner::State::Finished)
            return false;
    return true;
}

void Station::writeSummary() {
    summaryDue_ = false;
    summaryWritten_.start();
    const QDir out(setup_.outDir);
    const QByteArray json = QJsonDocument(summaryJson(facts_, slots_)).toJson(QJsonDocument::Indented);
    if (!writeFile(out.filePath("summary.json"), json))
        std::cerr << kWho << ": cannot write " << out.filePath("summary.json").toStdString() << std::endl;
    if (!writeFile(out.filePath("summary.csv"), QByteArray::fromStdString(summaryCsv(slots_))))
        std::cerr << kWho << ": cannot write " << out.filePath("summary.csv").toStdString() << std::endl;
    writeJunit();
}

// One testcase a unit that ran. Once the station has ended, a slot whose unit never ran
// (stopped before its turn) fails as "not-run", as the exit status counts it; in --loop a
// slot without a unit is only idle.
void Station::writeJunit() {
    if (o_.junit.empty())
        return;
    std::vector<JunitUnit> units;
    for (const auto& slot : slots_) {
        if (slot->outcomes().empty() && !o_.loop && !facts_.endedAt.empty())
            units.push_back({slot->slot().name, slot->slot().port,
                             QJsonObject{{"result", "not-run"}, {"error", "the slot's unit was not run"}},
                             ""});
        for (const UnitOutcome& unit : slot->outcomes()) {
            const std::string number = o_.loop ? " #" + std::to_string(unit.number) : std::string();
            const bool transcript = QFileInfo::exists(unit.transcriptPath);
            units.push_back({slot->slot().name + number, slot->slot().port, unit.record,
                             transcript ? unit.transcriptPath.toStdString() : std::string()});
        }
    }
    const double seconds =
        double(QDateTime::fromString(QString::fromStdString(facts_.startedAt), Qt::ISODateWithMs)
                   .msecsTo(QDateTime::currentDateTimeUtc())) /
        1000.0;
    std::string error;
    if (!writeJunitFile(
            o_.junit,
            stationJunit({facts_.station, setup_.scriptPath.toStdString(), facts_.startedAt, seconds}, units),
            error))
        std::cerr << kWho << ": " << error << std::endl;
}

int Station::finish() {
    timer_.stop();
    if (writer_) {
        writer_->finish(kWriterFinish);
        takeRecordOutcomes();
    }
    // Every unit has ended: a signal from now on (while a board is still open, say) ends the
    // program as it would any other.
    signals_.reset();
    board_.slotsChanged(lines());
    board_.noteFollows();
    facts_.endedAt = nowUtc();
    live_->end(liveSnapshotOf(slots_, lines()));
    writeSummary();
    std::cerr << "\n" << summaryTable(slots_);
    const StationTotals t = stationTotals(slots_);
    std::cerr << kWho << ": " << t.ok << " of " << t.units << " units ok, " << t.failed << " failed";
    if (!o_.loop && t.notRun > 0)
        std::cerr << ", " << t.notRun << " not run";
    if (t.kept > 0)
        std::cerr << ", " << t.kept << " kept locally for zarvex results push";
    if (t.lost > 0)
        std::cerr << ", " << t.lost << " recorded nowhere";
    std::cerr << "; results in " << setup_.outDir.toStdString() << std::endl;
    const bool allWell = t.failed == 0 && t.lost == 0 && (o_.loop || t.notRun == 0);
    const int status = allWell ? 0 : 1;
    live_.reset(); // waits for the end to be written, a few seconds at most
    board_.ended(status);
    return status;
}

} // namespace zarvex
