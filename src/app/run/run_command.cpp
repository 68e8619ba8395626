#include "app/run/run_command.h"

#include "app/common/interrupt_stop.h"
#include "app/common/run_options.h"
#include "app/common/run_record.h"
#include "app/common/sim_unit.h"
#include "app/database/run_recorder.h"
#include "app/loader/headless_views.h"
#include "app/loader/loader_app.h"
#include "app/run/run_link.h"
#include "app/run/run_operator.h"
#include "app/run/run_progress.h"
#include "app/run/run_session.h"
#include "app/run/run_usage.h"
#include "app/run/transcript.h"
#include "app/settings/config_reader.h"
#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "platform/rfc2217_port.h"
#include "platform/system_ports.h"

#include <QElapsedTimer>
#include <QJsonDocument>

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

std::string absolutePath(const std::string& path) {
    std::error_code error;
    const fs::path full = fs::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

// Empty when the file can be read, else the reason.
std::string unreadableReason(const std::string& path) {
    std::error_code error;
    if (fs::is_directory(path, error))
        return "is a folder, not a file";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::strerror(errno);
    std::fclose(file);
    return {};
}

// Empty when the file can be created or replaced, else the reason.
std::string unwritableReason(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return std::strerror(errno);
    std::fclose(file);
    return {};
}

std::string plural(std::int64_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

} // namespace

class RunCommand {
public:
    explicit RunCommand(const ParsedRunOptions& parsed);
    int execute();

private:
    std::string prepare();
    void buildLoader();
    void wireRecording();
    void wireLink();
    void readSettings();
    void makeSimulatedUnit();
    void makeRemotePort();
    void wireRemotePort();
    LinkOpening openLink();
    LinkOpening openSimulatedUnit();
    RunResult runScript();
    RunResult resultAfterScript(bool completed, bool linkWasUp);
    std::string failureReason(RunResult result) const;
    int finish(RunResult result, const std::string& reason);
    void writeRecord(const std::string& json);
    bool recordResults(const std::string& json);
    void printSummary(const std::string& reason);
    std::string place() const;

    ParsedRunOptions parsed_;
    RunCommandOptions& o_;
    NullBuffer nullBuffer_;
    std::ostream null_{&nullBuffer_};
    std::string scriptPath_;
    std::string settingsPath_;
    std::string jsonPath_;
    std::optional<ResultsTarget> results_;
    RunRecord record_;
    Transcript transcript_;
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
    HeadlessMainView main_;
    RunProgress progress_;
    HeadlessEthernetDialog ethernet_;
    HeadlessInfo info_;
    std::unique_ptr<LoaderApp> app_;
    std::unique_ptr<RunSession> session_;
    std::unique_ptr<InterruptStop> interrupt_;
    bool scriptRunning_ = false;
    bool imageFolderNoted_ = false;
    std::string details_; // lines after the summary
};

RunCommand::RunCommand(const ParsedRunOptions& parsed)
    : parsed_(parsed), o_(parsed_.options), op_(o_.answerOk, std::cerr),
      main_(o_.quiet || o_.jsonPath == "-" ? null_ : std::cout, null_),
      progress_(resolveProgressMode(o_.progress, ::isatty(STDERR_FILENO) != 0), std::cerr),
      ethernet_(std::cerr), info_(std::cerr) {
    elapsed_.start();
    record_.startedAt = utcNow();
    makeSimulatedUnit();
    makeRemotePort();
}

void RunCommand::makeSimulatedUnit() {
    if (!parsed_.error.empty() || !o_.port || o_.port->kind != PortChoice::Kind::Sim)
        return;
    const SimOptions sim = parseSimOptions(o_.port->simOptions);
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
    remotePort_->setAddress(o_.port->host, o_.port->tcpPort);
    loaderPort_ = remotePort_.get();
}

// The negotiation goes to the transcript and the events, never as the unit's output; what
// the far end did not confirm is said on stderr, and under -v that it has no modem lines.
void RunCommand::wireRemotePort() {
    if (!remotePort_)
        return;
    remotePort_->stopRequested = [this] {
        return InterruptStop::signalSeen() != 0 || app_->stop.requested();
    };
    remotePort_->onNote = [this](Rfc2217Port::NoteKind kind, const std::string& text) {
        const std::string device = remotePort_->address();
        transcript_.event(device + ": " + Transcript::escaped(text));
        app_->events.publish(LinkNoteEvent{device, text});
        if (kind == Rfc2217Port::NoteKind::Unconfirmed ||
            (kind == Rfc2217Port::NoteKind::NoModemLines && o_.verbose))
            std::cerr << "zarvex: " << device << ": " << text << std::endl;
    };
}

int RunCommand::execute() {
    if (!parsed_.error.empty()) {
        std::cerr << "zarvex run: " << parsed_.error << "\nTry 'zarvex run --help'." << std::endl;
        if (!o_.jsonPath.empty() && o_.jsonPath != "-")
            jsonPath_ = absolutePath(o_.jsonPath);
        return finish(RunResult::Usage, parsed_.error);
    }
    if (o_.help) {
        std::cout << kRunUsageText;
        return 0;
    }
    if (const std::string problem = prepare(); !problem.empty())
        return finish(RunResult::Usage, problem);
    buildLoader();
    readSettings();
    interrupt_ = std::make_unique<InterruptStop>(
        app_->stop, InterruptActions{[this] { app_->progress.cancel(); }, -1, nullptr});
    record_.link = LinkEntry{};
    const LinkOpening opening = openLink();
    if (InterruptStop::signalSeen() != 0)
        return finish(RunResult::Interrupted, failureReason(RunResult::Interrupted));
    if (opening.result != RunResult::Ok)
        return finish(opening.result, opening.message);
    const RunResult result = runScript();
    return finish(result, failureReason(result));
}

LinkOpening RunCommand::openLink() {
    if (simPort_)
        return openSimulatedUnit();
    RunLink opener(*app_, port_, ethernet_, [] { return listSerialPorts(false); });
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
    const Prompts& p = app_->linkState.prompts;
    app_->link.setProbing(true);
    const PromptResult probe = app_->link.awaitEitherPrompt("\r", p.normal, p.loader, kProbeLimit);
    app_->link.setProbing(false);
    if (probe != PromptResult::Shown)
        return {RunResult::NoUnit,
                o_.port->text + ": no prompt from the unit (a CR got neither prompt back)"};
    return {};
}

// Paths given on the command line are taken from where zarvex was started.
std::string RunCommand::prepare() {
    scriptPath_ = absolutePath(o_.script);
    record_.scriptPath = scriptPath_;
    if (!o_.jsonPath.empty() && o_.jsonPath != "-") {
        jsonPath_ = absolutePath(o_.jsonPath);
        if (const std::string why = unwritableReason(jsonPath_); !why.empty())
            return o_.jsonPath + ": cannot write the JSON record: " + why;
    }
    if (const std::string why = unreadableReason(scriptPath_); !why.empty())
        return o_.script + ": cannot read the script: " + why;
    record_.scriptSha256 = fileSha256(scriptPath_);
    if (!o_.results.empty()) {
        std::string why;
        results_ = readResultsTarget(o_.results, why);
        if (!results_)
            return why;
    }
    std::error_code error;
    settingsPath_ = absolutePath(o_.settings.empty() ? kLoaderDefaultsFile : o_.settings);
    if (o_.settings.empty() && !fs::exists(settingsPath_, error))
        settingsPath_.clear(); // built-in defaults
    else if (const std::string why = unreadableReason(settingsPath_); !why.empty())
        return o_.settings + ": cannot read the settings file: " + why;
    if (!o_.transcriptPath.empty()) {
        const std::string path = absolutePath(o_.transcriptPath);
        std::string why;
        if (!transcript_.open(path, why))
            return "cannot write the transcript: " + why;
        record_.transcriptPath = path;
    }
    return {};
}

void RunCommand::buildLoader() {
    app_ = std::make_unique<LoaderApp>(PlatformParts{*loaderClock_, *loaderPort_, socket_, op_},
                                       ViewParts{main_, progress_, ethernet_, info_}, nullptr);
    session_ = std::make_unique<RunSession>(record_, transcript_, app_->image,
                                            [this] { return loaderClock_->nowMs(); });
    wireRecording();
    wireLink();
    wireRemotePort();
    transcript_.event("run " + Transcript::escaped(scriptPath_));
}

std::string RunCommand::place() const {
    if (!scriptRunning_)
        return {};
    return o_.script + ":" + std::to_string(app_->engine.fileLine()) + ": ";
}

void RunCommand::wireRecording() {
    op_.place = [this] { return place(); };
    op_.onMessage = [this](const std::string& text, bool error) {
        session_->message(text, error);
        const bool fileError = text.find("Unable to open file") != std::string::npos ||
                               text.find("Error opening ") != std::string::npos;
        if (scriptRunning_ && fileError && !imageFolderNoted_) {
            imageFolderNoted_ = true;
            std::cerr << "zarvex: note: image paths in a script are taken from its folder, "
                      << fs::path(scriptPath_).parent_path().string() << std::endl;
        }
    };
    op_.onQuestion = [this](const std::string& text, const std::string& answer) {
        session_->question(text, answer);
    };
    progress_.onShow = [this](const ImageRecord&) { session_->transferStarted(); };
    LoadHooks& hooks = app_->loads.hooks;
    hooks.started = [this](bool raw) { session_->loadStarted(raw); };
    hooks.headerSent = [this](const std::string& header) { session_->headerSent(header); };
    hooks.ended = [this](bool goOn) { session_->loadEnded(goOn, InterruptStop::signalSeen() != 0); };
}

void RunCommand::wireLink() {
    LinkTap& tap = app_->link.tap;
    tap.textSent = [this](std::string_view text) { transcript_.sent(text); };
    tap.socketRead = [this](std::string_view bytes) { transcript_.received(bytes); };
    tap.blockSent = [this](int count, bool sent) { session_->blockSent(count, sent); };
    loaderPort_->onReceived = [this](std::string_view bytes) {
        transcript_.received(bytes);
        main_.terminalWrite(bytes);
    };
    loaderPort_->onLost = [this](const std::string& reason) {
        std::cerr << "zarvex: the serial port was lost: " << reason << std::endl;
        transcript_.event("serial port lost: " + Transcript::escaped(reason));
    };
    SerialRecovery& recovery = app_->link.serialRecovery;
    recovery.seconds = o_.reconnectSeconds;
    recovery.onWaiting = [this](int seconds) {
        std::cerr << "zarvex: waiting up to " << seconds << " s for the serial port to come back"
                  << std::endl;
        transcript_.event("waiting up to " + std::to_string(seconds) + " s for the serial port to come back");
    };
    recovery.onBack = [this](double afterS, const std::string& device) {
        record_.reconnects.push_back({utcNow(), afterS, device});
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", afterS);
        std::cerr << "zarvex: the serial port is back after " << seconds << " s: " << device << std::endl;
        transcript_.event(std::string("serial port back after ") + seconds +
                          " s: " + Transcript::escaped(device));
    };
}

void RunCommand::readSettings() {
    if (!settingsPath_.empty()) {
        ConfigTargets targets{
            app_->linkState, app_->scriptState, app_->startupSettings, *loaderPort_, main_, ethernet_, op_};
        readLoaderDefaults(targets, settingsPath_);
    }
    // As at start-up: the loader prompt is awaited until a probe says otherwise.
    app_->linkState.prompts.awaited = app_->linkState.prompts.loader;
}

// Relative image paths in the script are taken from the script's folder, as when a
// script is picked in the window.
RunResult RunCommand::runScript() {
    std::error_code ignored;
    fs::current_path(fs::path(scriptPath_).parent_path(), ignored);
    LoaderApp& app = *app_;
    app.link.keepAliveTimer().setEnabled(false);
    app.linkState.keepAliveAllowed = false;
    app.scriptState.clearTable();
    app.scriptState.scriptPath = scriptPath_;
    app.stop.clear();
    const bool linkWasUp = app.link.anyLinkUp();
    transcript_.event("script started");
    scriptRunning_ = true;
    const bool completed = app.engine.runScript();
    scriptRunning_ = false;
    return resultAfterScript(completed, linkWasUp);
}

RunResult RunCommand::resultAfterScript(bool completed, bool linkWasUp) {
    if (InterruptStop::signalSeen() != 0)
        return RunResult::Interrupted;
    if (linkWasUp && !app_->link.anyLinkUp())
        return RunResult::LinkLost;
    if (!completed || session_->firstError() || app_->stop.requested())
        return RunResult::Failed;
    return RunResult::Ok;
}

std::string RunCommand::failureReason(RunResult result) const {
    switch (result) {
    case RunResult::Ok:
        return {};
    case RunResult::Interrupted:
        return InterruptStop::signalSeen() == SIGTERM ? "stopped by SIGTERM" : "stopped by SIGINT";
    case RunResult::LinkLost:
        return session_->firstError().value_or("the link to the unit was lost");
    default:
        return session_->firstError().value_or("the script was stopped");
    }
}

int RunCommand::finish(RunResult result, const std::string& reason) {
    record_.result = result;
    record_.exitCode = exitCodeFor(result, InterruptStop::signalSeen());
    record_.endedAt = utcNow();
    record_.durationS = double(elapsed_.elapsed()) / 1000.0;
    if (simClock_)
        record_.estimatedDurationS = double(simClock_->nowMs()) / 1000.0;
    if (app_ && !app_->scriptState.lastReply.empty())
        record_.lastReply = app_->scriptState.lastReply.str();
    if (result != RunResult::Ok)
        record_.error = reason;
    transcript_.event(std::string("run ended ") + resultName(result) + ", exit " +
                      std::to_string(record_.exitCode) +
                      (reason.empty() ? "" : ": " + Transcript::escaped(reason)));
    transcript_.close();
    const std::string json = recordJson(record_);
    writeRecord(json);
    const bool recorded = recordResults(json);
    printSummary(reason);
    loaderPort_->close();
    socket_.close();
    // A run that went well but is recorded nowhere has not done all it was asked to.
    return record_.exitCode == 0 && !recorded ? 1 : record_.exitCode;
}

// False when the run was asked to go into a results database and is in none.
bool RunCommand::recordResults(const std::string& json) {
    if (!results_)
        return true;
    const RunRow row =
        runRowFromRecord(QJsonDocument::fromJson(QByteArray::fromStdString(json)).object(), {});
    return recordRun(*results_, row, std::cerr, "zarvex") != Recorded::Lost;
}

void RunCommand::writeRecord(const std::string& json) {
    if (o_.jsonPath.empty())
        return;
    if (o_.jsonPath == "-") {
        std::cout << json << std::flush;
        return;
    }
    std::FILE* file = std::fopen(jsonPath_.c_str(), "w");
    const bool written = file && std::fwrite(json.data(), 1, json.size(), file) == json.size();
    if (file && std::fclose(file) != 0)
        std::cerr << "zarvex: " << jsonPath_ << ": " << std::strerror(errno) << std::endl;
    else if (!written)
        std::cerr << "zarvex: cannot write the JSON record to " << jsonPath_ << std::endl;
}

void RunCommand::printSummary(const std::string& reason) {
    if (record_.result != RunResult::Ok) {
        std::cerr << "zarvex: " << resultName(record_.result) << " (exit " << record_.exitCode
                  << "): " << reason << std::endl
                  << details_ << std::flush;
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
