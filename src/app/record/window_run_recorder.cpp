#include "app/record/window_run_recorder.h"

#include "app/common/atomic_file.h"
#include "app/common/escaped_text.h"
#include "app/common/paths.h"
#include "app/record/runs_folder.h"
#include "link/tcp_endpoint.h"
#include "platform/com_map.h"

#include <QDateTime>
#include <QUuid>

#include <cstdlib>
#include <iostream>
#include <utility>

namespace zarvex {

WindowRunRecorder::Settings WindowRunRecorder::settingsFromEnvironment() {
    Settings settings;
    settings.root = runsFolder();
    const char* results = std::getenv("ZARVEX_RESULTS");
    if (results && *results) {
        std::string why;
        settings.results = readResultsTarget(results, why);
        if (!settings.results) {
            settings.resultsProblem = "ZARVEX_RESULTS: " + why;
            std::cerr << "zarvex: " << settings.resultsProblem << "; the window's runs go into no database"
                      << std::endl;
        }
    }
    return settings;
}

WindowRunRecorder::WindowRunRecorder(LinkContext& ctx, Settings settings)
    : ctx_(ctx), settings_(std::move(settings)),
      token_(ctx.events.subscribe([this](const Event& event) { take(event); })) {}

WindowRunRecorder::~WindowRunRecorder() {
    interrupt(kWindowClosed);
    ctx_.events.unsubscribe(token_);
}

bool WindowRunRecorder::linkUp() const {
    return ctx_.port.isOpen() || ctx_.socket.active();
}

void WindowRunRecorder::take(const Event& event) {
    if (const auto* started = std::get_if<ScriptStartedEvent>(&event); started && !open_) {
        cutOff_ = false;
        begin(started->file, started->fileSend);
    }
    if (const auto* ended = std::get_if<ScriptEndedEvent>(&event)) {
        if (std::exchange(cutOff_, false))
            return;
        if (!open_)
            begin(ended->file, ended->fileSend); // automatic mode without a port: the script never began
        end(*ended);
        return;
    }
    if (!open_)
        return;
    if (const auto* line = std::get_if<LineEvent>(&event))
        line_ = line->line;
    if (const auto* query = std::get_if<QueryEvent>(&event); query && !query->reply.empty())
        record_.lastReply = query->reply;
    transcript_.take(event);
    session_->take(event);
}

// A message as the record keeps it: the script and its line in front, as `zarvex run` shows it.
// A file send has no lines: its messages are shown as they are.
std::string WindowRunRecorder::shown(const std::string& text) const {
    return fileSend_ ? text : shownMessage(script_ + ":" + std::to_string(line_) + ": ", text);
}

void WindowRunRecorder::begin(const std::string& script, bool fileSend) {
    open_ = true;
    fileSend_ = fileSend;
    line_ = 0;
    script_ = absolutePath(script);
    elapsed_.start();
    record_ = RunRecord{};
    record_.runId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    record_.startedAt = utcStamp(now);
    record_.scriptPath = script_;
    record_.scriptSha256 = fileSha256(script_);
    record_.process = thisProcess();
    record_.result = RunResult::Running;
    linkUpBefore_ = linkUp();
    describeLink();
    session_ = std::make_unique<RunSession>(
        record_, [this] { return ctx_.wait.clock().nowMs(); },
        [this](const std::string& text) { return shown(text); });
    transcript_.shown = [this](const std::string& text) { return shown(text); };

    std::string why;
    folder_ = makeRunFolder(settings_.root, now, script_, why);
    if (folder_.empty()) {
        std::cerr << "zarvex: this run is not recorded: " << why << std::endl;
        return;
    }
    const std::string transcript = folder_ + "/" + kRunTranscriptFile;
    if (transcript_.open(transcript, why))
        record_.transcriptPath = transcript;
    else
        std::cerr << "zarvex: cannot write the transcript: " << why << std::endl;
    std::string link;
    if (record_.link)
        link = record_.link->tcp ? "tcp://" + TcpEndpoint{record_.link->host, record_.link->tcpPort}.text()
                                 : record_.link->port;
    transcript_.take(RunStartedEvent{record_.runId, script_, link, record_.waits});
    writeRecord(); // `running` until the run ends: a process that dies leaves it so
}

bool WindowRunRecorder::writeRecord() {
    QString error;
    const QString path = QString::fromStdString(folder_ + "/" + kRunRecordFile);
    if (writeFileAtomically(path, QByteArray::fromStdString(recordJson(record_)), error))
        return true;
    std::cerr << "zarvex: cannot write the JSON record: " << error.toStdString() << std::endl;
    return false;
}

// The link the run goes over, as the loader sends: the serial port when it is open, else
// the TCP link; none when neither is up.
void WindowRunRecorder::describeLink() {
    if (ctx_.port.isOpen()) {
        LinkEntry entry;
        entry.port = "COM" + std::to_string(ctx_.port.comNumber());
        // The device itself, as `zarvex run` records it, not a link the COM mapping names.
        entry.device = ctx_.port.devicePath(ctx_.port.comNumber());
        if (const std::string device = canonicalDevicePath(entry.device); !device.empty())
            entry.device = device;
        entry.baud = ctx_.port.baud();
        record_.link = entry;
    } else if (ctx_.socket.active()) {
        LinkEntry entry;
        entry.tcp = true;
        entry.host = ctx_.socket.address();
        entry.tcpPort = ctx_.socket.port();
        record_.link = entry;
    }
}

void WindowRunRecorder::end(const ScriptEndedEvent& ended) {
    RunOutcome outcome;
    outcome.completed = ended.completed;
    outcome.failure = ended.failure;
    outcome.line = ended.line;
    outcome.command = ended.command;
    Verdict verdict =
        verdictAfterScript(outcome, script_, {linkUpBefore_, linkUp(), ctx_.stopRequested(), 0});
    if (fileSend_)
        verdict = fileSendVerdict(verdict, ended.failure);
    finish(verdict);
}

// A file send has no script line to name; and without a link it sent nothing, whether or
// not something said so.
Verdict WindowRunRecorder::fileSendVerdict(Verdict verdict, const std::optional<Failure>& failure) const {
    if (!linkUpBefore_ && !linkUp())
        return {RunResult::NoUnit, ErrorCode::NoUnit,
                failure ? failure->message : "no link to a unit was open: the file was not sent"};
    if (failure) {
        verdict.reason = failure->message;
        verdict.at.reset();
    }
    return verdict;
}

void WindowRunRecorder::interrupt(const std::string& reason) {
    if (!open_)
        return;
    session_->cutOff(ErrorCode::Interrupted, reason);
    cutOff_ = true;
    finish({RunResult::Interrupted, ErrorCode::Interrupted, reason});
}

void WindowRunRecorder::finish(Verdict verdict) {
    open_ = false;
    record_.endedAt = utcNow();
    record_.durationS = double(elapsed_.elapsed()) / 1000.0;
    // Asked to go into a database that cannot be used, a run that went well is in none.
    if (!settings_.resultsProblem.empty() && verdict.result == RunResult::Ok)
        verdict = {RunResult::Failed, ErrorCode::NotRecorded,
                   "the run went well but is in no results database (" + settings_.resultsProblem + ")"};
    verdict = settleAndRecord(record_, verdict, 0, settings_.results, std::cerr, "zarvex");
    transcript_.take(RunEndedEvent{resultName(record_.result), record_.exitCode, record_.errorCode,
                                   verdict.reason, record_.errorAt});
    transcript_.close();
    session_.reset();
    if (folder_.empty() || !writeRecord())
        return;
    if (onRecorded)
        onRecorded(folder_);
}

} // namespace zarvex
