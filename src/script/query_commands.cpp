// _QC asks the unit and keeps its reply; the version compares and text conditionals act
// on that reply; _PC changes the loader prompt.

#include "script/arguments.h"
#include "script/script_engine.h"

#include <algorithm>
#include <chrono>

namespace zarvex {

using namespace std::chrono_literals;

namespace {
constexpr int kQueryPasses = 2000;
constexpr std::chrono::milliseconds kAfterQueryMs{100};
} // namespace

bool ScriptEngine::setLoaderPrompt(std::string_view, const std::optional<Argument>& argument) {
    // Nothing after the quote would make the prompt NUL: such a _PC is ignored.
    if (argument && !argument->text.empty())
        ctx_.state.prompts.loader = argument->text[0];
    return true;
}

bool ScriptEngine::queryUnit(std::string_view, const std::optional<Argument>& argument) {
    ctx_.wait.sleep(1ms);
    if (!argument)
        return true;
    const std::string reply = askUnit(withUnitData(replaceEscape(argument->text, "^M", ' ')));
    // A reply of a full buffer is one character more than lastReply holds.
    script_.lastReply.assign(std::string_view(reply).substr(0, decltype(script_.lastReply)::maxLength));
    if (script_.lastReply.empty())
        ctx_.reportFailure(ErrorCode::NoResponse, "Error! No response detected with _QC command");
    return true;
}

std::string ScriptEngine::replyTo(const std::string& question) {
    // A version query's answer is short; anything else is taken as a longer text.
    const int minReplyLength = question.starts_with("VER") ? 3 : 10;
    std::string reply = link_.query(question, minReplyLength, kQueryPasses).text;
    ctx_.wait.pause(kAfterQueryMs);
    std::erase(reply, '\r');
    std::erase(reply, '\n');
    return reply;
}

std::string ScriptEngine::askUnit(const std::string& question) {
    std::string reply = replyTo(question);
    ctx_.publish(QueryEvent{question, reply, false, std::nullopt});
    return reply;
}

std::optional<std::string> ScriptEngine::askUnitId(const std::string& question) {
    const std::string reply = replyTo(question);
    const Prompts& prompts = ctx_.state.prompts;
    // A unit that does not know the query answers with its prompt alone: that is no id.
    const bool noId =
        reply.find_first_not_of(std::string{' ', '\t', prompts.normal, prompts.loader}) == std::string::npos;
    const std::optional<std::string> id = noId ? std::nullopt : std::optional(reply);
    ctx_.publish(QueryEvent{question, reply, true, id});
    return id;
}

bool ScriptEngine::compareVersion(std::string_view word, const std::optional<Argument>& argument) {
    if (!argument)
        return true;
    const auto version = readVersion(script_.lastReply.view());
    if (!version) {
        ctx_.showInfo("Prev _QC does not have version info.");
        return true;
    }
    const long n = readDecimal(replaceEscape(argument->text, "\\r", '\r'));
    const bool holds = word == "_AG"   ? version->major >= n
                       : word == "_AL" ? version->major < n
                       : word == "_IG" ? version->minor >= n
                                       : version->minor < n;
    return holds ? runNested(argument->nested, "Error! No line found after successful _CS/_CN") : true;
}

bool ScriptEngine::compareText(std::string_view word, const std::optional<Argument>& argument) {
    if (!argument)
        return true;
    const std::string text = replaceEscape(replaceEscape(argument->text, "\\r", '\r'), "\\n", '\n');
    const std::string_view reply = script_.lastReply.view();
    const bool contains = reply.find(text) != std::string_view::npos;
    const bool holds = word == "_CE" ? reply == text : word == "_CS" ? contains : !contains;
    if (!holds)
        return true;
    return runNested(argument->nested, word == "_CE" ? "Error! No line found after successful _CE"
                                                     : "Error! No line found after successful _CS/_CN");
}

} // namespace zarvex
