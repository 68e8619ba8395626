#pragma once
// The operator's two ways to start work: pickAndRunScript chooses a script and runs it,
// pickAndSendFile chooses any file and uploads it as it is (no load header, no prompt
// wait afterwards). Both pause the Ethernet keep-alive while they run, start from an
// empty script line table and a cleared stop flag, and show the hourglass meanwhile.
// Choosing a file makes its folder the current directory, as the open dialog does.

#include "app/settings/window_settings.h"
#include "link/link.h"
#include "script/script_check.h"
#include "script/script_state.h"
#include "upload/image_record.h"

#include <functional>
#include <optional>
#include <string>

namespace zarvex {

class ScriptEngine;
class Uploader;
struct RunOutcome;

inline constexpr const char* kScriptDialogFilter = "Script files (*.sld)|*.sld|All files (*.*)|*.*";

// The process's current directory as an absolute path; empty if it cannot be read.
std::string currentDirectory();

class ScriptSelection {
public:
    ScriptSelection(LinkContext& ctx, Link& link, ScriptEngine& engine, Uploader& uploader,
                    ScriptState& script, ImageRecord& image, WindowSettings& window);

    void pickAndRunScript();
    // Recorded as a run of its own (script-started and script-ended, marked fileSend).
    void pickAndSendFile();

    bool running() const { return running_; }
    // True (with a note to the operator) while a run or an upload is under way: what
    // would disturb it is refused then.
    bool refuseWhileBusy();
    // True when a run starts, false when it ends: the window shows its Stop action meanwhile.
    std::function<void(bool running)> onRunningChanged;
    // A picked script is checked before it runs, as `zarvex check` checks it, when this is
    // set; it gets the findings when there are any. With errors (`asks`) it asks the
    // operator, and true runs the script anyway; with warnings only it shows them and the
    // run starts at once, whatever it returns. Automatic mode is not checked.
    std::function<bool(const std::vector<Finding>& findings, bool asks)> reviewFindings;

private:
    // Steps 1 and 2 of both: the dialog from the current directory. The chosen name as an
    // absolute path, or nullopt when the operator cancelled (nothing has changed then).
    std::optional<std::string> chooseFile();
    // False when the check found errors and the operator chose not to run the script.
    bool checkBeforeRun(const std::string& path);
    // Steps 3 to 8: keep-alive off, hourglass, empty table, scriptPath, stop token cleared.
    void beginRun(const std::string& path);
    // The last step: arrow cursor, keep-alive on again.
    void endRun();
    void setRunning(bool on);
    // The file of a Send File, refused when its name does not fit, else sent as it is.
    void sendFile(const std::string& path);
    // The run's outcome, for those that follow the window's runs (the run records).
    void publishEnd(const RunOutcome& outcome);

    LinkContext& ctx_;
    Link& link_;
    ScriptEngine& engine_;
    Uploader& uploader_;
    ScriptState& script_;
    ImageRecord& image_;
    WindowSettings& window_; // the script dialog's folder
    bool running_ = false;
};

} // namespace zarvex
