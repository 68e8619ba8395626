// The command dispatcher: takes the command word from the current row, looks it up in
// the table of commands and runs the command.

#include "script/script_engine.h"

#include <array>
#include <cstring>

namespace zarvex {

namespace {
using Form = ArgumentForm;
using Check = CommandCheck;
} // namespace

ScriptEngine::ScriptEngine(LinkContext& ctx, Link& link, LoadCommands& loads, ScriptState& script)
    : ctx_(ctx), link_(link), loads_(loads), script_(script) {}

const ScriptEngine::Command* ScriptEngine::findCommand(std::string_view word) {
    static const std::array<Command, 27> kCommands = {{
        {"_SC", {Form::Quoted, Check::FormOnly}, &ScriptEngine::sendCommand},
        {"_SR", {Form::Quoted, Check::FormOnly}, &ScriptEngine::sendCommand},
        {"_ST", {Form::Quoted, Check::Reconnects}, &ScriptEngine::sendCommand},
        {"_TC", {Form::Quoted, Check::FormOnly}, &ScriptEngine::testLoaderMode},
        {"_DY", {Form::AfterBlank, Check::FormOnly}, &ScriptEngine::delay},
        {"_LP", {Form::AfterBlank, Check::PauseSeconds}, &ScriptEngine::loadPause},
        {"_LC", {Form::Quoted, Check::LoadWord}, &ScriptEngine::loadWord},
        {"_LF", {Form::AfterBlank, Check::ImageFile}, &ScriptEngine::loadFile},
        {"_LA", {Form::AfterBlank, Check::LoadAddress}, &ScriptEngine::loadAddress},
        {"_LV", {Form::AfterBlank, Check::LoadVersion}, &ScriptEngine::loadVersion},
        {"_LD", {Form::None, Check::LoadImage}, &ScriptEngine::loadImage},
        {"_PC", {Form::Character, Check::OneCharacter}, &ScriptEngine::setLoaderPrompt},
        {"_QC", {Form::Quoted, Check::Query}, &ScriptEngine::queryUnit},
        {"_AG", {Form::QuotedThenNested, Check::CompareReply}, &ScriptEngine::compareVersion},
        {"_AL", {Form::QuotedThenNested, Check::CompareReply}, &ScriptEngine::compareVersion},
        {"_IG", {Form::QuotedThenNested, Check::CompareReply}, &ScriptEngine::compareVersion},
        {"_IL", {Form::QuotedThenNested, Check::CompareReply}, &ScriptEngine::compareVersion},
        {"_CE", {Form::QuotedThenNested, Check::CompareReply}, &ScriptEngine::compareText},
        {"_CS", {Form::QuotedThenNested, Check::CompareReply}, &ScriptEngine::compareText},
        {"_CN", {Form::QuotedThenNested, Check::CompareReply}, &ScriptEngine::compareText},
        {"_FI", {Form::None, Check::Finish}, &ScriptEngine::finish},
        {"_DM", {Form::Quoted, Check::FormOnly}, &ScriptEngine::showDialogMessage},
        {"_DQ", {Form::Quoted, Check::Question}, &ScriptEngine::askQuestion},
        {"_DO", {Form::AfterBlankNested, Check::OnAnswer}, &ScriptEngine::runOnAnswer},
        {"_DC", {Form::AfterBlankNested, Check::OnAnswer}, &ScriptEngine::runOnAnswer},
        {"_WP", {Form::None, Check::FormOnly}, &ScriptEngine::waitForPrompt},
        {"_LT", {Form::AfterBlank, Check::FormOnly}, &ScriptEngine::setTerminalDuringUpload},
    }};
    for (const Command& command : kCommands)
        if (command.word == word)
            return &command;
    return nullptr;
}

std::optional<CommandRules> ScriptEngine::commandRules(std::string_view word) {
    const Command* command = findCommand(word);
    return command ? std::optional(command->rules) : std::nullopt;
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
    ctx_.wait.pause(1);

    // An unknown word is no command: nothing happens, and the line counts.
    if (const Command* command = findCommand(word); command && !(this->*command->run)(word, line))
        return false;
    ++s.lineIndex;
    s.columnIndex = 0;
    return true;
}

bool ScriptEngine::refuseTooManyLines() {
    ctx_.showError("Error! Script has more than " + std::to_string(ScriptState::kRows) +
                   " command lines (line " + std::to_string(fileLine_) + "). Exiting script");
    return false;
}

bool ScriptEngine::refuseLongLine() {
    ctx_.showError("Error! Script line " + std::to_string(fileLine_) + " is longer than " +
                   std::to_string(kWorkingLine - 1) + " characters. Exiting script");
    return false;
}

bool ScriptEngine::runNested(std::string_view nested, const char* missingMessage) {
    if (nested.empty()) {
        ctx_.op.showMessage(missingMessage);
        return true;
    }
    char* row = script_.row(script_.lineIndex);
    const std::size_t n = std::min(nested.size(), std::size_t(ScriptState::kColumns - 1));
    std::memcpy(row, nested.data(), n);
    row[n] = '\0';
    return executeLine();
}

bool ScriptEngine::finish(std::string_view, std::string_view) {
    script_.finishRequested = true;
    return true;
}

// The load commands: _LA counts only after _LF named a file, _LV only after _LA.
bool ScriptEngine::loadPause(std::string_view, std::string_view line) {
    loads_.setPostUploadPause(line);
    return true;
}
bool ScriptEngine::loadWord(std::string_view, std::string_view line) {
    loads_.setLoadWord(line);
    return true;
}
bool ScriptEngine::loadFile(std::string_view, std::string_view line) {
    loads_.nameImage(line);
    return true;
}
bool ScriptEngine::loadAddress(std::string_view, std::string_view line) {
    if (script_.imageNamed)
        loads_.setLoadAddress(line);
    return true;
}
bool ScriptEngine::loadVersion(std::string_view, std::string_view line) {
    if (script_.imageSummed)
        loads_.setImageVersion(line);
    return true;
}
bool ScriptEngine::loadImage(std::string_view, std::string_view) {
    return loads_.loadImage();
}

} // namespace zarvex
