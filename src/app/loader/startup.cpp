#include "app/loader/startup.h"

#include "app/loader/unit_data_refusal.h"
#include "app/settings/config_reader.h"

#include <filesystem>

namespace zarvex {

Startup::Startup(const StartupParts& parts)
    : ctx_(parts.ctx), discovery_(parts.discovery), engine_(parts.engine), script_(parts.script),
      settings_(parts.settings), window_(parts.window),
      exitTimer_(parts.ctx.wait.clock().createTimer(kExitDelayMs, false)) {
    exitTimer_->onTimer = [this] { onAutomaticRunEnded(); };
}

void Startup::start() {
    if (shown_)
        return;
    shown_ = true;
    if (setVersionLabel)
        setVersionLabel(kVersionLabel + zarvexVersion());
    ConfigTargets targets{ctx_.state, script_, settings_, ctx_.port, window_, ctx_.op, ctx_.events};
    const ConfigScan scan = readLoaderDefaults(targets, configPath);
    const bool settingsRead = scan.opened;
    if (scan.limit)
        ctx_.showError(configPath + ": " + inputLimitText(*scan.limit));
    ctx_.state.prompts.awaited = ctx_.state.prompts.loader;
    if (!settings_.automaticMode && nothingToRun) {
        nothingToRun(settingsRead ? kAutomaticModeOff : kSettingsMissing + settingsFolder());
        return;
    }
    if (settings_.skipPortSearch)
        ctx_.setScriptReady(false); // no port is opened, the lights stay as they are
    else
        findUnitOnSerialPort();
    if (hideSplash)
        hideSplash();
    if (settings_.automaticMode)
        automaticRun();
    else
        ctx_.publish(OperatorTurnEvent{});
}

std::string Startup::settingsFolder() const {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(configPath, error);
    return error ? configPath : file.parent_path().string();
}

// The configured port first; then the search of ports 1 to 14, which tries it again.
void Startup::findUnitOnSerialPort() {
    const int configured = ctx_.state.configuredComPort;
    bool found = configured != 0 && discovery_.probePort(configured) > 0;
    if (!found)
        found = discovery_.searchPorts() > 0;
    if (!found && !settings_.automaticMode)
        discovery_.openConfiguredPort();
    else
        ctx_.changeLinkStatus([](LinkStatusEvent& shown) { shown.searchSettled = true; });
    ctx_.changeLinkStatus([this](LinkStatusEvent& shown) {
        shown.serialWatched = ctx_.port.isOpen() && shown.comPort != "None";
    });
}

void Startup::automaticRun() {
    // Whatever port the search left open counts: the script's own commands then tell
    // whether a unit answers on it.
    if (!ctx_.port.isOpen()) {
        const Failure failure = ctx_.reportFailure(ErrorCode::NoUnit, kNoPortMessage);
        // The script never began; its record still says why.
        ctx_.publish(ScriptEndedEvent{settings_.autoScriptPath.str(), false, failure, 0, {}});
        exitTimer_->setEnabled(true);
        return;
    }
    if (const std::optional<Failure> refused = unitDataRefusal(settings_.autoScriptPath.str())) {
        const Failure failure = ctx_.reportFailure(refused->code, refused->message);
        ctx_.publish(ScriptEndedEvent{settings_.autoScriptPath.str(), false, failure, 0, {}});
        exitTimer_->setEnabled(true);
        return;
    }
    ctx_.showStatus(kUploadingStatus);
    ctx_.wait.pump();
    ctx_.publish(AutomaticRunEvent{true});
    script_.scriptPath = settings_.autoScriptPath.str();
    ctx_.wait.stopToken().clear();                  // a run starts: only a stop during it ends it
    const RunOutcome outcome = engine_.runScript(); // the script reports its own failures
    ctx_.publish(ScriptEndedEvent{script_.scriptPath, outcome.completed, outcome.failure, outcome.line,
                                  outcome.command});
    ctx_.publish(AutomaticRunEvent{false});
    ctx_.showStatus(" ");
    ctx_.wait.pump();
    exitTimer_->setEnabled(true);
}

void Startup::onAutomaticRunEnded() {
    exitTimer_->setEnabled(false);
    ctx_.publish(EndingEvent{});
    end();
}

bool Startup::confirmClose() {
    const bool uploading = uploadInProgress && uploadInProgress();
    if (uploading && !ctx_.op.askYesNo(kConfirmExitTitle, kConfirmExitText))
        return false; // No: the upload goes on
    // In automatic mode the window is left to the close under way.
    if (!settings_.automaticMode)
        ctx_.publish(EndingEvent{});
    end();
    return true;
}

// The exit status is 0 whatever happened: failures have been reported to the operator.
void Startup::end() {
    if (endProcess)
        endProcess(0);
}

} // namespace zarvex
