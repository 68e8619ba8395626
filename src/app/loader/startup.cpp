#include "app/loader/startup.h"

#include "app/settings/config_reader.h"

#include <filesystem>

namespace zarvex {

Startup::Startup(const StartupParts& parts)
    : ctx_(parts.ctx), discovery_(parts.discovery), engine_(parts.engine), ethernet_(parts.ethernet),
      script_(parts.script), settings_(parts.settings),
      exitTimer_(parts.ctx.wait.clock().createTimer(kExitDelayMs, false)) {
    exitTimer_->onTimer = [this] { onAutomaticRunEnded(); };
}

void Startup::start() {
    if (shown_)
        return;
    shown_ = true;
    if (setVersionLabel)
        setVersionLabel(kVersionLabel + zarvexVersion());
    ConfigTargets targets{ctx_.state, script_, settings_, ctx_.port, ctx_.view, ethernet_, ctx_.op};
    const bool settingsRead = readLoaderDefaults(targets, configPath);
    ctx_.state.prompts.awaited = ctx_.state.prompts.loader;
    if (!settings_.automaticMode && nothingToRun) {
        nothingToRun(settingsRead ? kAutomaticModeOff : kSettingsMissing + settingsFolder());
        return;
    }
    if (settings_.skipPortSearch)
        ctx_.disableScriptButtons(); // no port is opened, the lights stay as they are
    else
        findUnitOnSerialPort();
    if (hideSplash)
        hideSplash();
    if (settings_.automaticMode)
        automaticRun();
    else
        ctx_.view.terminalFocus();
}

std::string Startup::settingsFolder() const {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(configPath, error);
    return error ? configPath : file.parent_path().string();
}

// The configured port first; then the search of ports 1 to 14, which tries it again.
void Startup::findUnitOnSerialPort() {
    const int configured = ctx_.state.configuredComPort;
    MainView& view = ctx_.view;
    bool found = configured != 0 && discovery_.probePort(configured) > 0;
    if (!found)
        found = discovery_.searchPorts() > 0;
    if (!found && !settings_.automaticMode)
        discovery_.openConfiguredPort();
    else
        view.setUsePortEnabled(false);
    view.setLightsMonitoring(ctx_.port.isOpen() && view.comNumberLabel() != "None");
}

void Startup::automaticRun() {
    // Whatever port the search left open counts: the script's own commands then tell
    // whether a unit answers on it.
    if (!ctx_.port.isOpen()) {
        ctx_.reportFailure(ErrorCode::NoUnit, kNoPortMessage);
        exitTimer_->setEnabled(true);
        return;
    }
    ctx_.showStatus(kUploadingStatus);
    ctx_.wait.pump();
    ctx_.view.setWindowEnabled(false);
    script_.scriptPath = settings_.autoScriptPath.str();
    ctx_.wait.stopToken().clear(); // a run starts: only a stop during it ends it
    engine_.runScript();           // the script reports its own failures
    ctx_.view.setWindowEnabled(true);
    ctx_.showStatus(" ");
    ctx_.wait.pump();
    exitTimer_->setEnabled(true);
}

void Startup::onAutomaticRunEnded() {
    exitTimer_->setEnabled(false);
    ctx_.view.hideWindow();
    end();
}

bool Startup::confirmClose() {
    const bool uploading = uploadInProgress && uploadInProgress();
    if (uploading && !ctx_.op.askYesNo(kConfirmExitTitle, kConfirmExitText))
        return false; // No: the upload goes on
    if (!settings_.automaticMode)
        ctx_.view.hideWindow();
    end();
    return true;
}

// The exit status is 0 whatever happened: failures have been reported to the operator.
void Startup::end() {
    if (endProcess)
        endProcess(0);
}

} // namespace zarvex
