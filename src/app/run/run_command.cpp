#include "app/run/run_command.h"

#include "app/common/atomic_file.h"
#include "app/common/finding_text.h"
#include "app/common/interrupt_stop.h"
#include "app/common/junit_report.h"
#include "app/common/paths.h"
#include "app/common/run_bundle.h"
#include "app/common/run_options.h"
#include "app/common/sim_unit.h"
#include "app/loader/headless_views.h"
#include "app/loader/loader_app.h"
#include "app/record/run_record.h"
#include "app/record/run_recorder.h"
#include "app/record/run_session.h"
#include "app/record/run_verdict.h"
#include "app/record/transcript.h"
#include "app/run/events_file.h"
#include "app/run/run_link.h"
#include "app/run/run_operator.h"
#include "app/run/run_progress.h"
#include "app/run/run_unit_data.h"
#include "app/run/run_usage.h"
#include "app/settings/config_reader.h"
#include "platform/bounded_input.h"
#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "platform/rfc2217_port.h"
#include "platform/system_ports.h"
#include "script/script_check.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace zarvex {

namespace fs = std::filesystem;

namespace {

// Takes what is written and keeps nothing.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

std::string plural(std::int64_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Loads that ended ok with at least one byte sent.
int goodLoads(const std::vector<LoadEntry>& loads) {
    return int(std::count_if(loads.begin(), loads.end(), [](const LoadEntry& load) {
        return load.result == "ok" && load.bytesSent > 0;
    }));
}

} // namespace

class RunCommand {
public:
    explicit RunCommand(const ParsedRunOptions& parsed);
    int execute();

private:
    std::string openEvents();
    std::optional<Failure> prepare();
    std::string takeBundle();
    void buildLoader();
    void wireLink();
    std::optional<Failure> readSettings();
    std::optional<Verdict> preflight();
    std::optional<Verdict> askUnitId();
    std::optional<Verdict> takeUnitData();
    void readHandedUnitData();
    Verdict expectedLoads(Verdict verdict) const;
    void makeSimulatedUnit();
    void makeRemotePort();
    void wireRemotePort();
    LinkOpening openLink();
    LinkOpening openSimulatedUnit();
    Verdict runScript();
    Verdict interrupted() const;
    [[noreturn]] void endNow();
    int finish(Verdict verdict);
    void writeRunningRecord();
    void writeRecord(const std::string& json);
    void writeJunit();
    void printSummary(const std::string& reason);
    std::string place() const;
    std::string shown(const std::string& text) const { return shownMessage(place(), text); }

    // Every event of the run goes to the bus once the loader exists; before (a usage
    // error), straight to the consumers that are there.
    void publish(const Event& event);
    // The consumers of `zarvex run`: the transcript, the record, the progress display, the
    // --events file, the terminal copy and the notes on stderr.
    void take(const Event& event);
    void takeShown(const Event& event);
    void noteOnStderr(const Event& event);

    ParsedRunOptions parsed_;
    RunCommandOptions& o_;
    NullBuffer nullBuffer_;
    std::ostream null_{&nullBuffer_};
    std::string scriptPath_;
    std::string settingsPath_;
    std::string jsonPath_;
    std::string junitPath_; // absolute, taken before the run moves to the script's folder
    std::optional<ResultsTarget> results_;
    RunRecord record_;
    Transcript transcript_;
    EventsFile eventsFile_;
    QElapsedTimer elapsed_;
    QtClock clock_;
    QtSerialPort port_{clock_};
    QtClientSocket socket_;
    // --port sim: the unit model in process, on its own clock and port.
    std::unique_ptr<SimClock> simClock_;
    std::unique_ptr<SimSerialPort> simPort_;
    // --port rfc2217://: the serial port across the network.
    std::unique_ptr<Rfc2217Port> remotePort_;
    Clock* loaderClock_ = &clock_;
    SerialPort* loaderPort_ = &port_;
    RunOperator op_;
    HeadlessTerminal terminal_; // the unit's output goes to stdout from its events instead
    NoWindowSettings windowSettings_;
    HiddenProgress progressWindow_;
    RunProgress progress_;
    HeadlessEthernetDialog ethernet_;
    bool terminalToStdout_;
    std::unique_ptr<LoaderApp> app_;
    std::unique_ptr<HeadlessDisplay> display_; // port checks on stderr; statuses are not shown
    std::unique_ptr<RunSession> session_;
    std::unique_ptr<InterruptStop> interrupt_;
    RunBundle bundle_; // a release bundle in place of the script, and its private folder
    bool scriptRunning_ = false;
    bool openingLink_ = false;
    bool imageFolderNoted_ = false;
    std::string details_;            // lines after the summary
    std::vector<std::string> pools_; // the unit-data pools the script names
    RunUnitData unitData_;
};

RunCommand::RunCommand(const ParsedRunOptions& parsed)
    : parsed_(parsed), o_(parsed_.options), op_(o_.answerOk, std::cerr), terminal_(null_),
      progress_(resolveProgressMode(o_.progress, ::isatty(STDERR_FILENO) != 0), std::cerr),
      ethernet_(std::cerr), terminalToStdout_(!o_.quiet && o_.jsonPath != "-" && o_.eventsPath != "-") {
    elapsed_.start();
    if (!o_.junitPath.empty())
        junitPath_ = absolutePath(o_.junitPath);
    showPortNotes(o_.verbose);
    if (::isatty(STDOUT_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0)
        progress_.shareLineWith(std::cout); // the unit's output and the bar on one terminal
    record_.runId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    record_.startedAt = utcNow();
    record_.process = thisProcess();
    readHandedUnitData();
    makeSimulatedUnit();
    makeRemotePort();
    transcript_.shown = [this](const std::string& text) { return shown(text); };
    eventsFile_.shown = [this](const std::string& text) { return shown(text); };
}

// A station's run takes the run id its values were taken under from what the station
// handed over; a hand-over that cannot be read fails the run when its script takes values.
void RunCommand::readHandedUnitData() {
    if (!parsed_.error.empty() || !o_.unitDataFd)
        return;
    std::string ignored; // said by the take, where it fails the run
    if (unitData_.readHanded(*o_.unitDataFd, ignored))
        record_.runId = *unitData_.handedRunId();
}

void RunCommand::makeSimulatedUnit() {
    if (!parsed_.error.empty() || !o_.port || o_.port->kind != PortChoice::Kind::Sim)
        return;
    const SimReading reading = readSimOptions(o_.port->simOptions);
    if (!reading.options)
        return; // refused when the port text was read
    const SimOptions& sim = *reading.options;
    simClock_ = std::make_unique<SimClock>(sim.realtime);
    simPort_ = std::make_unique<SimSerialPort>(*simClock_, sim.unit);
    loaderClock_ = simClock_.get();
    loaderPort_ = simPort_.get();
    record_.simulated = true;
}

void RunCommand::makeRemotePort() {
    if (!parsed_.error.empty() || !o_.port || o_.port->kind != PortChoice::Kind::Rfc2217)
        return;
    remotePort_ = std::make_unique<Rfc2217Port>(clock_);
    remotePort_->setAddress(o_.port->endpoint.host, o_.port->endpoint.port);
    loaderPort_ = remotePort_.get();
}

// The negotiation is published as link-note events (the transcript's EV lines), never as
// the unit's output; what the far end did not confirm is said on stderr, and under -v that
// it has never reported CTS set.
void RunCommand::wireRemotePort() {
    if (!remotePort_)
        return;
    remotePort_->stopRequested = [this] {
        return InterruptStop::signalSeen() != 0 || app_->stop.requested();
    };
    remotePort_->onNote = [this](Rfc2217Port::NoteKind kind, const std::string& text) {
        const std::string device = remotePort_->address();
        publish(LinkNoteEvent{device, text});
        if (kind == Rfc2217Port::NoteKind::Unconfirmed ||
            (kind == Rfc2217Port::NoteKind::NoModemLines && o_.verbose))
            std::cerr << "zarvex: " << device << ": " << text << std::endl;
    };
}

int RunCommand::execute() {
    if (parsed_.error.empty() && o_.help) {
        std::cout << kRunUsageText;
        return 0;
    }
    // The stream is open before anything can fail, so that run-started comes first and
    // run-ended last whatever the outcome.
    const std::string eventsProblem = openEvents();
    record_.waits = waitModeName(o_.waits);
    const RunStartedEvent started{record_.runId, o_.script.empty() ? std::string() : absolutePath(o_.script),
                                  o_.port ? o_.port->text : std::string(), record_.waits};
    if (!parsed_.error.empty() || !eventsProblem.empty()) {
        if (!parsed_.error.empty())
            std::cerr << "zarvex run: " << parsed_.error << "\nTry 'zarvex run --help'." << std::endl;
        if (!o_.jsonPath.empty() && o_.jsonPath != "-")
            jsonPath_ = absolutePath(o_.jsonPath);
        publish(started);
        return finish(
            {RunResult::Usage, ErrorCode::Usage, parsed_.error.empty() ? eventsProblem : parsed_.error});
    }
    const std::optional<Failure> problem = prepare();
    publish(started);
    if (problem)
        return finish({RunResult::Usage, problem->code, problem->message});
    writeRunningRecord();
    if (bundle_.refusal)
        return finish({RunResult::Refused, ErrorCode::BundleRefused, bundle_.refusal->message});
    buildLoader();
    interrupt_ =
        std::make_unique<InterruptStop>(app_->stop, InterruptActions{[this] { app_->progress.cancel(); }, -1,
                                                                     nullptr, [this](int) { endNow(); }});
    if (const std::optional<Failure> settingsProblem = readSettings())
        return finish({RunResult::Usage, settingsProblem->code, settingsProblem->message});
    // Nothing goes to the unit from a script the checker refuses.
    if (const std::optional<Verdict> refused = preflight())
        return finish(*refused);
    if (const std::optional<Verdict> noValue = takeUnitData())
        return finish(*noValue);
    if (InterruptStop::signalSeen() != 0)
        return finish(interrupted());
    record_.link = LinkEntry{};
    openingLink_ = true;
    const LinkOpening opening = openLink();
    openingLink_ = false;
    if (InterruptStop::signalSeen() != 0)
        return finish(interrupted());
    if (opening.result != RunResult::Ok)
        return finish({opening.result, opening.code, opening.message});
    if (const std::optional<Verdict> noId = askUnitId())
        return finish(*noId);
    return finish(expectedLoads(runScript()));
}

// Empty when there is no stream to write or it is open, else the reason.
std::string RunCommand::openEvents() {
    // Both on stdout is a usage error of its own: then neither gets stdout to itself.
    if (o_.eventsPath.empty() || (o_.eventsPath == "-" && o_.jsonPath == "-"))
        return {};
    std::string why;
    const std::string path = o_.eventsPath == "-" ? o_.eventsPath : absolutePath(o_.eventsPath);
    if (!eventsFile_.open(path, why))
        return "cannot write the events: " + why;
    return {};
}

void RunCommand::publish(const Event& event) {
    if (app_)
        app_->events.publish(event);
    else
        take(event);
}

// Every consumer takes the events with secret values shown as `{NAME}`: masked here, once.
void RunCommand::take(const Event& event) {
    SecretMask& mask = unitData_.mask();
    if (mask.empty())
        return takeShown(event);
    if (std::holds_alternative<RunEndedEvent>(event))
        if (std::string held = mask.releaseHeld(); !held.empty())
            takeShown(RxEvent{std::move(held)});
    if (const std::optional<Event> shown = mask.masked(event))
        takeShown(*shown);
}

void RunCommand::takeShown(const Event& event) {
    noteOnStderr(event);
    transcript_.take(event);
    if (session_)
        session_->take(event);
    // A value about to reach the unit is in the running record before its first byte goes.
    if (std::holds_alternative<UnitDataSentEvent>(event))
        writeRunningRecord();
    progress_.take(event);
    if (const auto* rx = std::get_if<RxEvent>(&event); rx && terminalToStdout_)
        std::cout << rx->bytes << std::flush;
    eventsFile_.take(event);
}

void RunCommand::noteOnStderr(const Event& event) {
    // A TCP link lost while it is being opened is said once, by the opening's own message.
    const auto* lost = std::get_if<LinkLostEvent>(&event);
    if (!(lost && lost->network && openingLink_))
        noteLinkEvent(std::cerr, event);
    // An image the script names is looked for beside the script: say so once.
    const auto* failed = std::get_if<FailureEvent>(&event);
    if (failed && scriptRunning_ && failed->failure.code == ErrorCode::ImageUnreadable &&
        !imageFolderNoted_) {
        imageFolderNoted_ = true;
        std::cerr << "zarvex: note: image paths in a script are taken from its folder, "
                  << fs::path(scriptPath_).parent_path().string() << std::endl;
    }
}

LinkOpening RunCommand::openLink() {
    if (simPort_)
        return openSimulatedUnit();
    RunLink opener(*app_, port_, [] { return listSerialPorts(false); });
    const LinkOpening opening =
        remotePort_ ? opener.openRemote(*remotePort_, o_, *record_.link) : opener.open(o_, *record_.link);
    details_ = opener.portsList();
    return opening;
}

// The simulated unit is always there; the probe still asks it for a prompt, as it would a
// real unit, so that a unit made silent fails the same way.
LinkOpening RunCommand::openSimulatedUnit() {
    if (o_.baud)
        simPort_->setBaud(*o_.baud);
    LinkEntry& entry = *record_.link;
    entry.simulated = true;
    entry.port = o_.port->text;
    entry.baud = simPort_->baud();
    simPort_->open(nullptr);
    app_->linkState.linkKind = LinkKind::Serial;
    app_->linkState.lastComPort = simPort_->comNumber();
    if (o_.noProbe)
        return {};
    if (app_->link.probe() != ProbeResult::Answered)
        return {RunResult::NoUnit,
                o_.port->text + ": no prompt from the unit (a CR got neither prompt back)"};
    return {};
}

// Paths given on the command line are taken from where zarvex was started.
std::optional<Failure> RunCommand::prepare() {
    scriptPath_ = absolutePath(o_.script);
    record_.scriptPath = scriptPath_;
    if (!o_.jsonPath.empty() && o_.jsonPath != "-") {
        jsonPath_ = absolutePath(o_.jsonPath);
        // Only looked at: the record is made whole when the run ends, never left empty before.
        if (const QString why = unwritableReason(QString::fromStdString(jsonPath_)); !why.isEmpty())
            return Failure{ErrorCode::Usage,
                           o_.jsonPath + ": cannot write the JSON record: " + why.toStdString()};
    }
    if (!junitPath_.empty())
        if (const QString why = unwritableReason(QString::fromStdString(junitPath_)); !why.isEmpty())
            return Failure{ErrorCode::Usage,
                           o_.junitPath + ": cannot write the JUnit file: " + why.toStdString()};
    if (const std::string why = unreadableInputReason(scriptPath_); !why.empty())
        return Failure{ErrorCode::UnreadableScript, o_.script + ": cannot read the script: " + why};
    record_.scriptSha256 = fileSha256(scriptPath_);
    if (!o_.results.empty()) {
        std::string why;
        results_ = readResultsTarget(o_.results, why);
        if (!results_)
            return Failure{ErrorCode::Usage, why};
    }
    if (const std::string why = takeBundle(); !why.empty())
        return Failure{ErrorCode::Usage, why};
    std::error_code error;
    settingsPath_ = absolutePath(o_.settings.empty() ? kLoaderDefaultsFile : o_.settings);
    if (o_.settings.empty() && (bundle_.entry || bundle_.refusal))
        settingsPath_ = bundle_.settingsPath.value_or(""); // never the current folder's file
    else if (o_.settings.empty() && !fs::exists(settingsPath_, error))
        settingsPath_.clear(); // built-in defaults
    else if (const std::string why = unreadableInputReason(settingsPath_); !why.empty())
        return Failure{ErrorCode::UnreadableScript, o_.settings + ": cannot read the settings file: " + why};
    if (!o_.transcriptPath.empty()) {
        const std::string path = absolutePath(o_.transcriptPath);
        std::string why;
        if (!transcript_.open(path, why))
            return Failure{ErrorCode::Usage, "cannot write the transcript: " + why};
        record_.transcriptPath = path;
    }
    return std::nullopt;
}

// A release bundle in place of the script is checked whole and unpacked into its private
// folder before anything is sent; the run takes the script from there. Empty unless the key
// of --require-signature cannot be read; a refused bundle is left in `bundle_`.
std::string RunCommand::takeBundle() {
    bundle_ = openRunBundle(scriptPath_, o_.requireSignature);
    if (bundle_.entry) {
        record_.bundle = bundle_.entry;
        scriptPath_ = bundle_.scriptPath;
        record_.scriptPath = scriptPath_;
        record_.scriptSha256 = fileSha256(scriptPath_);
    }
    return bundle_.usageError;
}

void RunCommand::buildLoader() {
    app_ = std::make_unique<LoaderApp>(PlatformParts{*loaderClock_, *loaderPort_, socket_, op_},
                                       ViewParts{terminal_, windowSettings_, progressWindow_, ethernet_},
                                       nullptr);
    display_ = std::make_unique<HeadlessDisplay>(app_->events, null_, std::cerr);
    session_ = std::make_unique<RunSession>(
        record_, [this] { return loaderClock_->nowMs(); },
        [this](const std::string& text) { return shown(text); });
    app_->events.subscribe([this](const Event& event) { take(event); });
    op_.place = [this] { return place(); };
    wireLink();
    wireRemotePort();
}

// While the script runs, a message carries the script and the line it came from.
std::string RunCommand::place() const {
    if (!scriptRunning_)
        return {};
    return o_.script + ":" + std::to_string(app_->engine.fileLine()) + ": ";
}

void RunCommand::wireLink() {
    app_->link.serialRecovery.seconds = o_.reconnectSeconds;
    app_->linkState.waits = o_.waits;
}

// A settings file that passes a bound of every input file is refused, as one that cannot be read.
std::optional<Failure> RunCommand::readSettings() {
    // As at start-up: the loader prompt is awaited until a probe says otherwise.
    app_->linkState.prompts.awaited = app_->linkState.prompts.loader;
    if (settingsPath_.empty())
        return std::nullopt;
    SettingsOperator notes(op_, app_->events);
    ConfigTargets targets{app_->linkState, app_->scriptState, app_->startupSettings,
                          *loaderPort_,    windowSettings_,   notes,
                          app_->events};
    const ConfigScan scan = readLoaderDefaults(targets, settingsPath_);
    app_->linkState.prompts.awaited = app_->linkState.prompts.loader;
    if (!scan.opened)
        return Failure{ErrorCode::UnreadableScript, settingsPath_ + ": cannot read the settings file"};
    if (scan.limit)
        return Failure{ErrorCode::UnreadableScript,
                       settingsPath_ + ": cannot read the settings file: " + inputLimitText(*scan.limit)};
    return std::nullopt;
}

// The checker reads the script as the run would, with the load word the settings give. Its
// errors (and with --strict its warnings) refuse the run; every finding goes to stderr as
// `zarvex check` prints it, so that a warning is seen even when the run goes ahead.
std::optional<Verdict> RunCommand::preflight() {
    ScriptCheck check = checkScript(scriptPath_, app_->scriptState.loadCommandWord);
    pools_ = check.pools;
    const std::string named = bundle_.entry ? scriptPath_ : o_.script;
    if (!check.readable)
        return Verdict{RunResult::Usage, ErrorCode::UnreadableScript,
                       named + ": cannot read the script: " + check.unreadableReason};
    for (Finding& f : check.findings) {
        f.file = named;
        std::cerr << findingLine(f) << "\n";
    }
    std::cerr << std::flush;
    const auto refuses = [this](const Finding& f) {
        return f.severity == Severity::Error || (o_.strict && f.severity == Severity::Warning);
    };
    const auto first = std::find_if(check.findings.begin(), check.findings.end(), refuses);
    if (first == check.findings.end())
        return std::nullopt;
    const auto refused = std::count_if(check.findings.begin(), check.findings.end(), refuses);
    return Verdict{RunResult::Failed, ErrorCode::CheckFailed,
                   findingPlace(*first) + ": the check refuses the script (" + plural(refused, "finding") +
                       "; the first: " + first->message + " [" + first->rule + "]); nothing was sent",
                   ErrorPlace{named, first->line, first->command}};
}

// The values the script names are taken before the link opens: an empty or unreachable pool
// costs the unit nothing. The record names them from here on, also when the run is killed.
std::optional<Verdict> RunCommand::takeUnitData() {
    const UnitDataOrigin origin{record_.simulated, results_};
    if (const std::optional<Failure> failure = unitData_.take(pools_, record_.runId, origin, std::cerr))
        return Verdict{RunResult::Failed, failure->code, failure->message + "; nothing was sent"};
    if (unitData_.values().empty())
        return std::nullopt;
    for (const UnitValue& value : unitData_.values())
        record_.unitData.emplace_back(value.pool, value.recorded);
    app_->scriptState.unitData = unitData_.values();
    writeRunningRecord();
    return std::nullopt;
}

// --unit-id: one query right after the probe (or the link's opening), before the script;
// its reply is the unit's id in the record. The script's own queries never change it. A
// reply that gives no id (none, or only a prompt) ends the run before the script: a unit
// history kept under a prompt would mix every unit that does not know the query.
std::optional<Verdict> RunCommand::askUnitId() {
    if (o_.unitIdQuery.empty())
        return std::nullopt;
    const std::optional<std::string> id = app_->engine.askUnitId(o_.unitIdQuery);
    if (InterruptStop::signalSeen() != 0)
        return interrupted();
    if (id) {
        record_.unitId = *id;
        return std::nullopt;
    }
    const std::string reply = record_.queries.empty() ? std::string() : record_.queries.back().reply;
    return Verdict{RunResult::Failed, ErrorCode::UnitIdMissing,
                   "the unit gave no id in reply to --unit-id '" + o_.unitIdQuery + "' (" +
                       (reply.empty() ? std::string("no reply") : "only '" + printableText(reply) + "'") +
                       "); the script was not run"};
}

// --expect-loads: a run that went well fails unless exactly that many loads ended ok with
// at least one byte sent.
Verdict RunCommand::expectedLoads(Verdict verdict) const {
    if (verdict.result != RunResult::Ok || !o_.expectLoads)
        return verdict;
    const int good = goodLoads(record_.loads);
    if (good == *o_.expectLoads)
        return verdict;
    return {RunResult::Failed, ErrorCode::UnexpectedLoadCount,
            plural(good, "load") + " ended ok with bytes sent; --expect-loads asked for " +
                std::to_string(*o_.expectLoads)};
}

// Relative image paths in the script are taken from the script's folder, as when a
// script is picked in the window.
Verdict RunCommand::runScript() {
    std::error_code ignored;
    fs::current_path(fs::path(scriptPath_).parent_path(), ignored);
    LoaderApp& app = *app_;
    app.link.keepAliveTimer().setEnabled(false);
    app.linkState.keepAliveAllowed = false;
    app.scriptState.clearTable();
    app.scriptState.scriptPath = scriptPath_;
    app.stop.clear();
    app.engine.stopAtFirstFailure = !o_.keepGoing;
    app.loads.requireLoaderPrompt = true;
    const bool linkWasUp = app.link.anyLinkUp();
    scriptRunning_ = true;
    const RunOutcome outcome = app.engine.runScript();
    scriptRunning_ = false;
    return verdictAfterScript(
        outcome, o_.script,
        {linkWasUp, app.link.anyLinkUp(), app.stop.requested(), InterruptStop::signalSeen()});
}

Verdict RunCommand::interrupted() const {
    return interruptedBySignal(InterruptStop::signalSeen());
}

// The second signal: the run ends inside whatever wait it was in, yet leaves behind what
// every run leaves, a load under way ended as cancelled, the record, the events' last line
// and the JUnit file.
void RunCommand::endNow() {
    if (session_)
        session_->cutOff(ErrorCode::Interrupted, "interrupted twice");
    scriptRunning_ = false;
    const int status = finish(interrupted());
    std::fflush(nullptr);
    ::_exit(status);
}

int RunCommand::finish(Verdict verdict) {
    record_.endedAt = utcNow();
    record_.durationS = double(elapsed_.elapsed()) / 1000.0;
    if (simClock_)
        record_.estimatedDurationS = double(simClock_->nowMs()) / 1000.0;
    if (app_ && !app_->scriptState.lastReply.empty())
        record_.lastReply = unitData_.mask().text(app_->scriptState.lastReply.str());
    verdict.reason = unitData_.mask().text(verdict.reason);
    if (verdict.at)
        verdict.at->command = unitData_.mask().text(verdict.at->command);
    verdict = settleAndRecord(record_, verdict, InterruptStop::signalSeen(), results_, std::cerr, "zarvex");
    unitData_.settle(record_.runId, record_.unitDataSent, std::cerr);
    publish(RunEndedEvent{resultName(record_.result), record_.exitCode, record_.errorCode, verdict.reason,
                          record_.errorAt});
    transcript_.close();
    eventsFile_.close();
    writeRecord(recordJson(record_));
    writeJunit();
    printSummary(verdict.reason);
    loaderPort_->close();
    socket_.close();
    return record_.exitCode;
}

// The record file says `running` from here on, until finish() replaces it: a run whose
// process is killed leaves a record that `zarvex results import` can settle.
// A device or pipe (--json /dev/stdout) gets the finished record only: a reader of it takes
// one JSON object.
void RunCommand::writeRunningRecord() {
    if (jsonPath_.empty() || o_.jsonPath == "-")
        return;
    if (const QFileInfo file(QString::fromStdString(jsonPath_)); file.exists() && !file.isFile())
        return;
    RunRecord running = record_;
    running.result = RunResult::Running;
    running.endedAt.clear();
    QString error;
    if (!writeFileAtomically(QString::fromStdString(jsonPath_),
                             QByteArray::fromStdString(recordJson(running)), error))
        std::cerr << "zarvex: cannot write the JSON record: " << error.toStdString() << std::endl;
}

void RunCommand::writeRecord(const std::string& json) {
    if (o_.jsonPath.empty())
        return;
    if (o_.jsonPath == "-") {
        std::cout << json << std::flush;
        return;
    }
    // Whole or absent, also across a power cut: whoever gathers records never reads half of one.
    QString error;
    if (!writeFileAtomically(QString::fromStdString(jsonPath_), QByteArray::fromStdString(json), error))
        std::cerr << "zarvex: cannot write the JSON record: " << error.toStdString() << std::endl;
}

// From the typed record's JSON object, never its text parsed back.
void RunCommand::writeJunit() {
    if (junitPath_.empty())
        return;
    std::string error;
    if (!writeJunitFile(junitPath_, runJunit(recordObject(record_)), error))
        std::cerr << "zarvex: " << error << std::endl;
}

void RunCommand::printSummary(const std::string& reason) {
    if (record_.result != RunResult::Ok) {
        std::cerr << "zarvex: " << resultName(record_.result) << " (exit " << record_.exitCode
                  << "): " << reason << std::endl
                  << details_ << std::flush;
        return;
    }
    if (record_.loads.empty()) {
        std::cerr << "zarvex: ok: 0 loads (no image was loaded)" << std::endl;
        return;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", record_.durationS);
    const std::int64_t bytes = session_ ? session_->bytesSent() : 0;
    std::cerr << "zarvex: ok: " << plural(std::int64_t(record_.loads.size()), "load") << ", " << bytes
              << " bytes in " << seconds << " s";
    if (record_.estimatedDurationS) {
        std::snprintf(seconds, sizeof seconds, "%.1f", *record_.estimatedDurationS);
        std::cerr << " (simulated; " << seconds << " s at " << loaderPort_->baud() << " baud)";
    }
    std::cerr << std::endl;
}

int runCommand(const std::vector<std::string>& args) {
    RunCommand command(parseRunOptions(args));
    return command.execute();
}

} // namespace zarvex
