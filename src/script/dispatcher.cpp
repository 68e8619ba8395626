// The table of commands: each word with its argument form and its handler.

#include "script/script_engine.h"

#include <array>

namespace zarvex {

namespace {
using Form = ArgumentForm;
using Check = CommandCheck;
} // namespace

// Looks up a command word by exact, case-sensitive comparison of the whole word. It returns a
// pointer into the static table, which stays valid for the rest of the program, or nullptr when no
// row has that word.
const ScriptEngine::Command* ScriptEngine::findCommand(std::string_view word) {
    // The table is built once, on the first call, and shared by every later call. Each row pairs
    // its rules with a handler. The form decides how the line's argument is cut out, and the check
    // decides what the script checker looks at. Several words share one handler, such as _AG, _AL,
    // _IG and _IL, and the handler tells them apart by the word it is given. The element count
    // must be raised with each new row, or the initializer does not compile.
    static const std::array<Command, 28> kCommands = {{
        {"_SC", {Form::Quoted, Check::FormOnly}, &ScriptEngine::sendCommand},
        {"_SR", {Form::Quoted, Check::FormOnly}, &ScriptEngine::sendCommand},
        {"_ST", {Form::Quoted, Check::Reconnects}, &ScriptEngine::sendCommand},
        {"_TC", {Form::Quoted, Check::FormOnly}, &ScriptEngine::testLoaderMode},
        {"_DY", {Form::AfterBlank, Check::DelayCount}, &ScriptEngine::delay},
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
        {"_UD", {Form::Quoted, Check::UnitData}, &ScriptEngine::takeUnitData},
    }};
    // No two rows share a word, so the first match is the only one and row order does not change
    // the result.
    for (const Command& command : kCommands)
        if (command.word == word)
            return &command;
    // An unknown word, such as a lower-case "_sc", gets no row. The checker reports it as an
    // unknown or lower-case command.
    return nullptr;
}

// Gives the checker a word's form and check without a handler to call.
std::optional<CommandRules> ScriptEngine::commandRules(std::string_view word) {
    const Command* command = findCommand(word);
    // Copies the rules out of the row, or gives nullopt for an unknown word.
    return command ? std::optional(command->rules) : std::nullopt;
}

} // namespace zarvex
