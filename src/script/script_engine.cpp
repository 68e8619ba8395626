// The run of a script: the reader takes the command lines of the file one at a time, each
// is published and executed as soon as its line end has been read, and the run returns the
// first failure it met.

#include "script/script_engine.h"

#include <algorithm>
#include <cstring>

namespace zarvex {

using namespace std::chrono_literals;

ScriptEngine::ScriptEngine(LinkContext& ctx, Link& link, LoadCommands& loads, ScriptState& script)
    : ctx_(ctx), link_(link), loads_(loads), script_(script) {}

RunOutcome ScriptEngine::runScript() {
    RunOutcome outcome;
    // Failures are reported where they are detected, down to the link; the first one is
    // the run's, with the script line it was met at.
    const ScopedSubscription failures(ctx_.events, [this, &outcome](const Event& event) {
        if (const auto* failed = std::get_if<FailureEvent>(&event); failed && !outcome.failure) {
            outcome.failure = failed->failure;
            outcome.line = fileLine_;
            outcome.command = lineText_;
            failed_ = true;
        }
    });
    fileLine_ = 0;
    lineText_.clear();
    failed_ = false;
    script_.unitDataTaken.clear();
    script_.unitDataSent.clear();
    ctx_.setScriptReady(false);
    script_.finishRequested = false;
    ctx_.publish(ScriptStartedEvent{script_.scriptPath});
    ctx_.showStatus("Reading script file. Please wait....");
    ctx_.wait.pump();

    ScriptLineReader file(script_.scriptPath);
    if (!file.isOpen()) {
        ctx_.reportFailure(ErrorCode::UnreadableScript,
                           "Error opening file " + script_.scriptPath + " for read.");
        outcome.completed = endRun(false);
        return outcome;
    }
    if (!readCommandLines(file)) {
        outcome.completed = endRun(false);
        return outcome;
    }
    ctx_.showStatus(" ");
    ctx_.showStatus(ctx_.stopRequested() ? "Script file reading terminated by user/error(s)."
                                         : "SUCCESS. Reading script file complete");
    ctx_.setScriptReady(true);
    outcome.completed = true;
    return outcome;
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
        ctx_.reportFailure(ErrorCode::LinkLost, "Exiting script");
        return false;
    }
    return true;
}

// Each command line is copied into the script table, published and run. False when a
// command or a limit of the table stopped the run.
bool ScriptEngine::readCommandLines(ScriptLineReader& file) {
    ScriptState& s = script_;
    const bool ethernetAtStart = ctx_.socket.active();
    while (!ctx_.stopRequested()) {
        const std::optional<ScriptLine> line = file.next();
        if (!line)
            return !file.limit() || refuseInputLimit(*file.limit());
        fileLine_ = line->fileLine;
        lineText_ = line->text;
        if (s.lineIndex < 0 || s.lineIndex >= ScriptState::kRows)
            return refuseTooManyLines();
        // The dispatcher's working line holds 199 characters; a longer line is refused
        // rather than written past the table.
        if (line->tooLong)
            return refuseLongLine();
        std::copy(line->text.begin(), line->text.end(), s.row(s.lineIndex));
        s.columnIndex = std::int32_t(line->text.size());
        ctx_.publish(LineEvent{script_.scriptPath, line->fileLine, line->text});
        if (!executeCommandLine(ethernetAtStart) || (stopAtFirstFailure && failed_))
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

bool ScriptEngine::executeLine() {
    ScriptState& s = script_;
    if (s.lineIndex < 0 || s.lineIndex >= ScriptState::kRows)
        return refuseTooManyLines();
    char* row = s.row(s.lineIndex);
    if (row[0] != '_')
        return true;
    if (s.columnIndex >= 0 && s.columnIndex < ScriptState::kColumns)
        row[s.columnIndex] = '\0';
    const std::size_t length = ::strnlen(row, ScriptState::kColumns);
    if (length > std::size_t(kWorkingLine - 1))
        return refuseLongLine();
    const std::string line(row, length);
    const std::string_view word = std::string_view(line).substr(0, 3);

    ctx_.wait.pump();
    ctx_.wait.pause(1ms);

    // An unknown word is no command: nothing happens, and the line counts.
    if (const Command* command = findCommand(word);
        command && !(this->*command->run)(word, readArgument(command->rules.form, line)))
        return false;
    ++s.lineIndex;
    s.columnIndex = 0;
    return true;
}

bool ScriptEngine::refuseTooManyLines() {
    ctx_.reportFailure(ErrorCode::ScriptTooLong,
                       "Error! Script has more than " + std::to_string(ScriptState::kRows) +
                           " command lines (line " + std::to_string(fileLine_) + "). Exiting script");
    return false;
}

bool ScriptEngine::refuseLongLine() {
    ctx_.reportFailure(ErrorCode::LineTooLong, "Error! Script line " + std::to_string(fileLine_) +
                                                   " is longer than " + std::to_string(kWorkingLine - 1) +
                                                   " characters. Exiting script");
    return false;
}

bool ScriptEngine::refuseInputLimit(const InputLimit& limit) {
    fileLine_ = limit.line;
    lineText_.clear();
    ctx_.reportFailure(limit.kind == InputLimit::Kind::LineTooLong ? ErrorCode::LineTooLong
                                                                   : ErrorCode::ScriptTooLong,
                       "Error! Script file: " + inputLimitText(limit) + ". Exiting script");
    return false;
}

bool ScriptEngine::runNested(std::string_view nested, const char* missingMessage) {
    if (nested.empty()) {
        ctx_.reportFailure(ErrorCode::BadArgument, missingMessage);
        return true;
    }
    char* row = script_.row(script_.lineIndex);
    const std::size_t n = std::min(nested.size(), std::size_t(ScriptState::kColumns - 1));
    std::memcpy(row, nested.data(), n);
    row[n] = '\0';
    return executeLine();
}

bool ScriptEngine::finish(std::string_view, const std::optional<Argument>&) {
    script_.finishRequested = true;
    return true;
}

// The load commands: _LA counts only after _LF named a file, _LV only after _LA.
bool ScriptEngine::loadPause(std::string_view, const std::optional<Argument>& argument) {
    loads_.setPostUploadPause(argument);
    return true;
}
bool ScriptEngine::loadWord(std::string_view, const std::optional<Argument>& argument) {
    loads_.setLoadWord(argument);
    return true;
}
bool ScriptEngine::loadFile(std::string_view, const std::optional<Argument>& argument) {
    loads_.nameImage(argument);
    return true;
}
bool ScriptEngine::loadAddress(std::string_view, const std::optional<Argument>& argument) {
    if (script_.imageNamed)
        loads_.setLoadAddress(argument);
    return true;
}
bool ScriptEngine::loadVersion(std::string_view, const std::optional<Argument>& argument) {
    if (script_.imageSummed)
        loads_.setImageVersion(argument);
    return true;
}
// Only a load that could not begin stops the script here. A missing image is reported and
// the script goes on; a transfer that failed has stopped the run, which ends the script
// before its next line. Stopping at any failure is the caller's choice (stopAtFirstFailure).
bool ScriptEngine::loadImage(std::string_view, const std::optional<Argument>&) {
    return !loads_.loadImage().stopsScript;
}

} // namespace zarvex
