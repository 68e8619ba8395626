// The script reader: takes the command lines of the file one at a time and executes each
// as soon as its line end has been read.

#include "script/script_engine.h"

#include <algorithm>

namespace zarvex {

bool ScriptEngine::runScript() {
    ctx_.setScriptReady(false);
    script_.finishRequested = false;
    ctx_.showStatus("Reading script file. Please wait....");
    ctx_.wait.pump();

    ScriptLineReader file(script_.scriptPath);
    if (!file.isOpen()) {
        ctx_.showError("Error opening file " + script_.scriptPath + " for read.");
        return endRun(false);
    }
    if (!readCommandLines(file))
        return endRun(false);
    ctx_.showStatus(" ");
    ctx_.showStatus(ctx_.stopRequested() ? "Script file reading terminated by user/error(s)."
                                         : "SUCCESS. Reading script file complete");
    ctx_.setScriptReady(true);
    return true;
}

bool ScriptEngine::endRun(bool completed) {
    ctx_.showStatus(" ");
    ctx_.setScriptReady(true);
    return completed;
}

// Runs the assembled command line; false when the run must stop.
bool ScriptEngine::executeCommandLine(bool ethernetAtStart) {
    if (!executeLine())
        return false;
    if (ethernetAtStart && !ctx_.socket.active()) {
        ctx_.op.showMessage("Exiting script");
        return false;
    }
    return true;
}

// Each command line is copied into the script table and run. False when a command or a
// limit of the table stopped the run.
bool ScriptEngine::readCommandLines(ScriptLineReader& file) {
    ScriptState& s = script_;
    const bool ethernetAtStart = ctx_.socket.active();
    while (!ctx_.stopRequested()) {
        const std::optional<ScriptLine> line = file.next();
        if (!line)
            return true;
        fileLine_ = line->fileLine;
        if (s.lineIndex < 0 || s.lineIndex >= ScriptState::kRows)
            return refuseTooManyLines();
        // The dispatcher's working line holds 199 characters; a longer line is refused
        // rather than written past the table.
        if (line->tooLong)
            return refuseLongLine();
        std::copy(line->text.begin(), line->text.end(), s.row(s.lineIndex));
        s.columnIndex = std::int32_t(line->text.size());
        if (lineTaken)
            lineTaken(*line);
        if (!executeCommandLine(ethernetAtStart))
            return false;
        // The last command line had no line end: the file is done.
        if (!line->lineEnded)
            return true;
        ctx_.wait.pump();
        if (s.finishRequested)
            return true;
    }
    return true;
}

} // namespace zarvex
