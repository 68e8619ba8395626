// Operator dialogs (_DM, _DQ and the answer-driven _DO/_DC), waits (_DY, _WP) and the
// terminal switch for uploads (_LT).

#include "script/arguments.h"
#include "script/script_engine.h"

#include <algorithm>
#include <chrono>

namespace zarvex {

using namespace std::chrono_literals;

namespace {
// A delay never blocks for more than an hour, whatever number a script gives.
constexpr long kMaxDelaySleeps = 3600L * 1000;
static_assert(double(ScriptEngine::kMaxDelayCount) * 8.8 * 0.5 <= double(kMaxDelaySleeps) &&
              double(ScriptEngine::kMaxDelayCount + 1) * 8.8 * 0.5 > double(kMaxDelaySleeps));
constexpr long kDelayPumpEvery = 50;
} // namespace

// Whatever its words, a script's own message is information: it never fails the run.
bool ScriptEngine::showDialogMessage(std::string_view, const std::optional<Argument>& argument) {
    if (argument)
        ctx_.showInfo(replaceEscape(argument->text, "^M", '\r'));
    return true;
}

bool ScriptEngine::askQuestion(std::string_view, const std::optional<Argument>& argument) {
    if (!argument)
        return true;
    const std::string question = replaceEscape(argument->text, "^M", '\r');
    script_.questionAsked = true;
    script_.questionConfirmed = ctx_.op.askOkCancel("Zarvex - Query", question);
    ctx_.publish(QuestionEvent{question, script_.questionConfirmed ? "ok" : "cancel"});
    return true;
}

bool ScriptEngine::runOnAnswer(std::string_view word, const std::optional<Argument>& argument) {
    const bool wanted = word == "_DO" ? script_.questionConfirmed : !script_.questionConfirmed;
    if (!script_.questionAsked || !wanted)
        return true;
    if (!argument)
        return true;
    return runNested(argument->nested, word == "_DO" ? "Error! No line found after successful _DO"
                                                     : "Error! No line found after successful _DC");
}

bool ScriptEngine::delay(std::string_view, const std::optional<Argument>& argument) {
    ctx_.wait.pump();
    const long n = readDecimal(argument ? argument->text : std::string());
    const double count = double(n) * 8.8 * 0.5;
    const long sleeps = count <= 0 ? 0 : long(std::min(count, double(kMaxDelaySleeps)));
    // Events are pumped only every kDelayPumpEvery sleeps, so the delay keeps its length, yet a
    // Stop, Esc or Ctrl-C given during it still ends the run.
    for (long i = 0; i < sleeps && !ctx_.stopRequested(); ++i) {
        if (i % kDelayPumpEvery == kDelayPumpEvery - 1)
            ctx_.wait.pump();
        ctx_.wait.sleep(1ms);
    }
    ctx_.wait.pause(1ms);
    return true;
}

// The prompt awaited now; then either prompt, round after round, until one comes or the
// run is stopped (without a unit no prompt ever comes).
bool ScriptEngine::waitForPrompt(std::string_view, const std::optional<Argument>&) {
    LinkState& s = ctx_.state;
    const PromptLimit limit = promptLimit(s.promptWait);
    if (link_.sendAndAwaitPrompt("\r", s.prompts.awaited, limit) == PromptResult::Shown)
        return true;
    while (!ctx_.stopRequested()) {
        if (link_.awaitEitherPrompt("\r", s.prompts.normal, s.prompts.loader, limit) == PromptResult::Shown)
            return true;
        ctx_.wait.pump();
        ctx_.wait.sleep(1ms);
    }
    return true;
}

bool ScriptEngine::setTerminalDuringUpload(std::string_view, const std::optional<Argument>& argument) {
    if (argument)
        loads_.setTerminalDuringUpload(argument->text.empty() ? '\0' : argument->text[0]);
    return true;
}

} // namespace zarvex
