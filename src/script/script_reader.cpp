// The script reader: reads the file a character at a time and executes each command
// line as soon as its line end has been read.

#include "script/script_engine.h"

#include <fstream>

namespace zarvex {

// Reads a file as text: a CR LF pair reads as one LF.
class ScriptFile {
public:
    explicit ScriptFile(const std::string& path) : in_(path, std::ios::binary) {}
    bool isOpen() const { return in_.is_open(); }
    bool atEnd() { return in_.peek() == std::char_traits<char>::eof(); }
    char next() {
        char c = char(in_.get());
        if (c == '\r' && in_.peek() == '\n')
            c = char(in_.get());
        return c;
    }

private:
    std::ifstream in_;
};

bool ScriptEngine::runScript() {
    ctx_.disableScriptButtons();
    script_.finishRequested = false;
    ctx_.showStatus("Reading script file. Please wait....");
    ctx_.wait.pump();

    ScriptFile file(script_.scriptPath);
    if (!file.isOpen()) {
        ctx_.showError("Error opening file " + script_.scriptPath + " for read.");
        return endRun(false);
    }
    if (!readCommandLines(file))
        return endRun(false);
    ctx_.showStatus(" ");
    ctx_.showStatus(ctx_.stopRequested() ? "Script file reading terminated by user/error(s)."
                                         : "SUCCESS. Reading script file complete");
    ctx_.enableScriptButtons();
    return true;
}

bool ScriptEngine::endRun(bool completed) {
    ctx_.showStatus(" ");
    ctx_.enableScriptButtons();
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

// Lines that start with "_" are command lines; each runs at its line end. False when a
// command or a limit of the table stopped the run.
bool ScriptEngine::readCommandLines(ScriptFile& file) {
    ScriptState& s = script_;
    const bool ethernetAtStart = ctx_.socket.active();
    bool lineStart = true;
    bool inCommand = false;
    fileLine_ = 1;
    while (!file.atEnd() && !ctx_.stopRequested()) {
        const char c = file.next();
        if (c == '\n') {
            lineStart = true;
            if (inCommand) {
                inCommand = false;
                if (!executeCommandLine(ethernetAtStart))
                    return false;
                ctx_.wait.pump();
                if (s.finishRequested)
                    return true;
            }
            ++fileLine_;
            continue;
        }
        if (lineStart && c == '_') {
            inCommand = true;
            if (s.lineIndex < 0 || s.lineIndex >= ScriptState::kRows)
                return refuseTooManyLines();
        }
        if (lineStart && (c == '_' || c == ';'))
            lineStart = false;
        if (inCommand) {
            // The dispatcher's working line holds 199 characters; refuse a longer line
            // here rather than write past the table.
            if (s.columnIndex < 0 || s.columnIndex >= kWorkingLine - 1)
                return refuseLongLine();
            s.row(s.lineIndex)[s.columnIndex++] = c;
        }
    }
    // The last command line had no line end.
    if (inCommand && file.atEnd() && !s.finishRequested && !ctx_.stopRequested())
        return executeCommandLine(ethernetAtStart);
    return true;
}

} // namespace zarvex
