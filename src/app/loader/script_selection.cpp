#include "app/loader/script_selection.h"

#include "app/loader/unit_data_refusal.h"
#include "script/script_engine.h"
#include "upload/image_facts.h"
#include "upload/uploader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace zarvex {

namespace fs = std::filesystem;

std::string currentDirectory() {
    std::error_code error;
    const fs::path dir = fs::current_path(error);
    return error ? std::string() : dir.string();
}

ScriptSelection::ScriptSelection(LinkContext& ctx, Link& link, ScriptEngine& engine, Uploader& uploader,
                                 ScriptState& script, ImageRecord& image, WindowSettings& window)
    : ctx_(ctx), link_(link), engine_(engine), uploader_(uploader), script_(script), image_(image),
      window_(window) {}

bool ScriptSelection::refuseWhileBusy() {
    // A second run inside the first would mix its bytes into the image under way.
    if (!running_ && !uploader_.inProgress())
        return false;
    ctx_.showInfo("Note: A script or file transfer is already running. Stop it or wait for its end first.");
    return true;
}

std::optional<std::string> ScriptSelection::chooseFile() {
    const std::string dir = currentDirectory();
    window_.setScriptDialogDir(dir);
    const std::optional<std::string> chosen = ctx_.op.chooseOpenFile(dir, kScriptDialogFilter);
    if (!chosen || chosen->empty())
        return std::nullopt;
    std::error_code error;
    const fs::path full = fs::absolute(*chosen, error);
    return error ? *chosen : full.lexically_normal().string();
}

bool ScriptSelection::checkBeforeRun(const std::string& path) {
    if (!reviewFindings)
        return true;
    // The same reader and command table as the run, with the load word in force. A script
    // that cannot be read is left to the run, which says so as it always has.
    ScriptCheck check = checkScript(path, script_.loadCommandWord);
    if (check.findings.empty())
        return true;
    for (Finding& finding : check.findings)
        finding.file = path;
    const bool errors = std::any_of(check.findings.begin(), check.findings.end(),
                                    [](const Finding& f) { return f.severity == Severity::Error; });
    const bool go = reviewFindings(check.findings, errors);
    return go || !errors;
}

void ScriptSelection::beginRun(const std::string& path) {
    // The chosen file's folder becomes the current directory: the next dialog starts
    // there and a script's relative image names are found beside it.
    std::error_code ignored;
    fs::current_path(fs::path(path).parent_path(), ignored);

    link_.keepAliveTimer().setEnabled(false);
    ctx_.state.keepAliveAllowed = false;
    ctx_.setBusy(true);
    script_.clearTable();
    script_.scriptPath = path;
    window_.setScriptDialogDir("");
    ctx_.wait.stopToken().clear();
    setRunning(true);
}

void ScriptSelection::endRun() {
    setRunning(false);
    ctx_.setBusy(false);
    link_.keepAliveTimer().setEnabled(true);
    ctx_.state.keepAliveAllowed = true;
}

void ScriptSelection::setRunning(bool on) {
    running_ = on;
    if (onRunningChanged)
        onRunningChanged(on);
}

void ScriptSelection::pickAndRunScript() {
    if (refuseWhileBusy())
        return;
    const std::optional<std::string> path = chooseFile();
    if (!path || !checkBeforeRun(*path))
        return;
    if (const std::optional<Failure> refused = unitDataRefusal(*path)) {
        ctx_.reportFailure(refused->code, refused->message);
        ctx_.publish(ScriptEndedEvent{*path, false, refused, 0, {}});
        return;
    }
    beginRun(*path);
    publishEnd(engine_.runScript());
    ctx_.publish(OperatorTurnEvent{});
    endRun();
}

void ScriptSelection::publishEnd(const RunOutcome& outcome) {
    ctx_.publish(ScriptEndedEvent{script_.scriptPath, outcome.completed, outcome.failure, outcome.line,
                                  outcome.command});
}

// A Send File is a run of its own, recorded as a script run is: it begins and ends with
// the script events, marked as a file send, and ends with the first failure met.
void ScriptSelection::pickAndSendFile() {
    if (refuseWhileBusy())
        return;
    const std::optional<std::string> path = chooseFile();
    if (!path)
        return;
    ctx_.publish(ScriptStartedEvent{*path, true});
    const FirstFailure first(ctx_.events);
    sendFile(*path);
    ctx_.publish(ScriptEndedEvent{*path, true, first.failure(), 0, {}, true});
}

void ScriptSelection::sendFile(const std::string& path) {
    if (path.size() > image_.fileName.maxLength) {
        ctx_.reportFailure(ErrorCode::ValueTooLong, "Error! The file name " + path + " is longer than " +
                                                        std::to_string(image_.fileName.maxLength) +
                                                        " characters. File not sent.");
        return;
    }
    beginRun(path);
    image_.fileName.assign(path);
    // One load, sent as it is, for those that record the run.
    ctx_.publish(LoadStartedEvent{true, path, 0, 0, {}, {}});
    // Without its size and sum the transfer would go by the last image's size, so a file
    // that cannot be read is not sent, and why is said. No load header went before it, so
    // no prompt wait follows it.
    LoadOutcome outcome;
    if (const auto failure = measureImage(image_))
        outcome.failure = ctx_.reportFailure(failure->code, failure->message);
    else
        outcome = uploader_.upload(false);
    ctx_.publish(LoadEndedEvent{loadResultOf(outcome), outcome.bytesSent,
                                outcome.failure ? std::optional(outcome.failure->code) : std::nullopt,
                                outcome.failure ? outcome.failure->message : std::string()});
    endRun();
}

} // namespace zarvex
