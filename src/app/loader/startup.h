#pragma once
// The program's life cycle: the start-up sequence that runs when the main window is
// first shown, the automatic run with the program's end right after it, and
// the close request with its confirmation while an upload transfer runs.

#include "app/common/version.h"
#include "app/settings/config_lines.h"
#include "app/settings/startup_settings.h"
#include "app/settings/window_settings.h"
#include "link/port_discovery.h"
#include "script/script_engine.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zarvex {

// The parts start-up drives.
struct StartupParts {
    LinkContext& ctx;
    PortDiscovery& discovery;
    ScriptEngine& engine;
    ScriptState& script;
    StartupSettings& settings;
    WindowSettings& window; // what the settings file sets on the main window
};

class Startup {
public:
    // The version label shows this, then the version.
    static constexpr const char* kVersionLabel = "Version : ";
    static constexpr const char* kNoPortMessage = "Error!! COM port communication failed. Please check RS232 "
                                                  "connection/INI settings. Exiting application";
    static constexpr const char* kUploadingStatus = "Uploading file(s). Please wait....";
    static constexpr const char* kConfirmExitTitle = "Loader GUI : Confirm Exit";
    static constexpr const char* kConfirmExitText =
        "File upload in progress.\rAre you sure you want to cancel upload and exit the application?";
    static constexpr std::chrono::milliseconds kExitDelayMs{1};
    static constexpr const char* kAutomaticModeOff =
        "Nothing to run: automatic mode is off in LoaderDefault.ini";
    static constexpr const char* kSettingsMissing = "Nothing to run: LoaderDefault.ini was not found in ";

    explicit Startup(const StartupParts& parts);

    // The start-up sequence; runs once, whatever shows the main window again.
    void start();
    // True lets the window close, and then the process has been ended.
    bool confirmClose();
    void onAutomaticRunEnded();
    Timer& exitTimer() { return *exitTimer_; }

    // Filled in by the composition root and the windows; each may stay empty except
    // endProcess, which in a real run does not return.
    std::function<void(const std::string&)> setVersionLabel;
    std::function<void()> hideSplash;
    std::function<void(int status)> endProcess;
    // True while an upload transfer runs: closing then asks first.
    std::function<bool()> uploadInProgress;
    // Set by a run without a window, where only the automatic run has anything to do:
    // called right after the settings are read, instead of the port search, when they
    // ask for no automatic run; `why` says so, or that the file is missing.
    std::function<void(const std::string& why)> nothingToRun;
    std::string configPath = kLoaderDefaultsFile;

private:
    std::string settingsFolder() const;
    void findUnitOnSerialPort();
    void automaticRun();
    void end();

    LinkContext& ctx_;
    PortDiscovery& discovery_;
    ScriptEngine& engine_;
    ScriptState& script_;
    StartupSettings& settings_;
    WindowSettings& window_;
    std::unique_ptr<Timer> exitTimer_;
    bool shown_ = false;
};

} // namespace zarvex
