#pragma once
// Records every script run of the window (picked by the operator, or automatic mode's) and
// every Send File (the file sent in the script's place, its one raw load) as
// `zarvex run` records its own: the same zarvex.result/1 record and transcript, made by the
// same writers (RunSession, Transcript) from the loader's events, with the exit status
// `zarvex run` would have ended with, in a folder of its own under the runs folder, and in
// the results database that ZARVEX_RESULTS names. A run begins with script-started, when its
// record is written as `running` with this process, and ends with script-ended, when the
// finished record replaces it; one cut off (the window closes during it) is recorded as
// interrupted. The window only hosts it: nothing here knows about a widget.

#include "app/record/results_target.h"
#include "app/record/run_record.h"
#include "app/record/run_session.h"
#include "app/record/run_verdict.h"
#include "app/record/transcript.h"
#include "link/link_context.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zarvex {

class WindowRunRecorder {
public:
    struct Settings {
        std::string root; // the runs folder
        std::optional<ResultsTarget> results;
        // ZARVEX_RESULTS names nothing usable: a run that went well is then not-recorded.
        std::string resultsProblem;
    };
    // The runs folder, and the database of ZARVEX_RESULTS when it is set.
    static Settings settingsFromEnvironment();

    // The reason of a run cut off because the window closed during it.
    static constexpr const char* kWindowClosed = "the window was closed during the run";

    WindowRunRecorder(LinkContext& ctx, Settings settings);
    // A run still under way is recorded as interrupted.
    ~WindowRunRecorder();
    WindowRunRecorder(const WindowRunRecorder&) = delete;
    WindowRunRecorder& operator=(const WindowRunRecorder&) = delete;

    bool running() const { return open_; }
    // Ends the run under way as interrupted, with `reason`: record and transcript are
    // written before the process goes. Nothing when no run is under way.
    void interrupt(const std::string& reason);
    // The folder of the run under way or of the last one; empty before the first.
    const std::string& lastFolder() const { return folder_; }
    // Called with a run's folder once its record is written.
    std::function<void(const std::string& folder)> onRecorded;

private:
    void take(const Event& event);
    void begin(const std::string& script, bool fileSend);
    void end(const ScriptEndedEvent& ended);
    Verdict fileSendVerdict(Verdict verdict, const std::optional<Failure>& failure) const;
    void finish(Verdict verdict);
    bool writeRecord();
    void describeLink();
    bool linkUp() const;
    std::string shown(const std::string& text) const;

    LinkContext& ctx_;
    Settings settings_;
    EventBus::Token token_;
    bool open_ = false;
    bool cutOff_ = false;   // the last run was interrupted: its own end is not a run of its own
    bool fileSend_ = false; // the run is a Send File: its "script" is the file sent
    std::string folder_;
    std::string script_; // absolute
    int line_ = 0;       // the command line under way
    bool linkUpBefore_ = false;
    RunRecord record_;
    Transcript transcript_;
    std::unique_ptr<RunSession> session_;
    QElapsedTimer elapsed_;
};

} // namespace zarvex
