// The table of commands: each word with its argument form and its handler.

#include "script/script_engine.h"

#include <array>

namespace zarvex {

namespace {
using Form = ArgumentForm;
} // namespace

const ScriptEngine::Command* ScriptEngine::findCommand(std::string_view word) {
    static const std::array<Command, 27> kCommands = {{
        {"_SC", Form::Quoted, &ScriptEngine::sendCommand},
        {"_SR", Form::Quoted, &ScriptEngine::sendCommand},
        {"_ST", Form::Quoted, &ScriptEngine::sendCommand},
        {"_TC", Form::Quoted, &ScriptEngine::testLoaderMode},
        {"_DY", Form::AfterBlank, &ScriptEngine::delay},
        {"_LP", Form::AfterBlank, &ScriptEngine::loadPause},
        {"_LC", Form::Quoted, &ScriptEngine::loadWord},
        {"_LF", Form::AfterBlank, &ScriptEngine::loadFile},
        {"_LA", Form::AfterBlank, &ScriptEngine::loadAddress},
        {"_LV", Form::AfterBlank, &ScriptEngine::loadVersion},
        {"_LD", Form::None, &ScriptEngine::loadImage},
        {"_PC", Form::Character, &ScriptEngine::setLoaderPrompt},
        {"_QC", Form::Quoted, &ScriptEngine::queryUnit},
        {"_AG", Form::QuotedThenNested, &ScriptEngine::compareVersion},
        {"_AL", Form::QuotedThenNested, &ScriptEngine::compareVersion},
        {"_IG", Form::QuotedThenNested, &ScriptEngine::compareVersion},
        {"_IL", Form::QuotedThenNested, &ScriptEngine::compareVersion},
        {"_CE", Form::QuotedThenNested, &ScriptEngine::compareText},
        {"_CS", Form::QuotedThenNested, &ScriptEngine::compareText},
        {"_CN", Form::QuotedThenNested, &ScriptEngine::compareText},
        {"_FI", Form::None, &ScriptEngine::finish},
        {"_DM", Form::Quoted, &ScriptEngine::showDialogMessage},
        {"_DQ", Form::Quoted, &ScriptEngine::askQuestion},
        {"_DO", Form::AfterBlankNested, &ScriptEngine::runOnAnswer},
        {"_DC", Form::AfterBlankNested, &ScriptEngine::runOnAnswer},
        {"_WP", Form::None, &ScriptEngine::waitForPrompt},
        {"_LT", Form::AfterBlank, &ScriptEngine::setTerminalDuringUpload},
    }};
    for (const Command& command : kCommands)
        if (command.word == word)
            return &command;
    return nullptr;
}

std::optional<ArgumentForm> ScriptEngine::argumentForm(std::string_view word) {
    const Command* command = findCommand(word);
    return command ? std::optional(command->form) : std::nullopt;
}

} // namespace zarvex
