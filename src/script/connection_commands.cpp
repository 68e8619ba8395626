// _SC and _SR send a command line; _TC makes sure the unit is in loader mode; _ST sends
// like _SC and then takes the link down and up again.

#include "link/prompt_watch.h"
#include "script/arguments.h"
#include "script/script_engine.h"
#include "script/unit_data.h"

#include <algorithm>
#include <chrono>

namespace zarvex {

using namespace std::chrono_literals;

namespace {
constexpr std::chrono::milliseconds kAfterSendMs{100};
constexpr std::chrono::milliseconds kReconnectPauseMs{4500};
constexpr std::chrono::milliseconds kBeforeProbeMs{200};
constexpr std::chrono::milliseconds kAfterEntryCommandMs{500};
constexpr std::chrono::milliseconds kAfterLoaderModeMs{500};
// Waiting on the unit: how long the loader prompt is looked for after the entry command,
// how long its answer may carry it before a CR asks, and the longest one CR is waited for.
constexpr std::chrono::milliseconds kLoaderEntryLimit{10000};
constexpr std::chrono::milliseconds kEntryAnswerMs{500};
constexpr std::chrono::milliseconds kEntryProbeMs{2500};

PromptLimit limitOf(std::chrono::milliseconds time) {
    return {SerialTicks::covering(time), EthernetPasses::covering(time)};
}
} // namespace

bool ScriptEngine::sendCommand(std::string_view word, const std::optional<Argument>& argument) {
    if (!argument)
        return true;
    const std::string text = replaceEscape(argument->text + "\r", "^M", '\r');
    link_.sendCommand(fillsUnitData(word) ? withUnitData(text) : text);
    ctx_.wait.pause(kAfterSendMs);
    return word == "_ST" ? reconnectLink() : true;
}

bool ScriptEngine::reconnectLink() {
    if (ctx_.port.isOpen()) {
        if (reconnect.closeSerial)
            reconnect.closeSerial();
        else
            ctx_.port.close();
    } else if (ctx_.socket.active()) {
        if (reconnect.closeEthernet)
            reconnect.closeEthernet();
        else
            ctx_.socket.close();
    }
    ctx_.wait.sleep(kReconnectPauseMs);
    bool up = true;
    if (ctx_.state.linkKind == LinkKind::Serial) {
        if (reconnect.openSerial)
            reconnect.openSerial(ctx_.state.lastComPort);
        up = ctx_.port.isOpen();
    } else if (ctx_.state.linkKind == LinkKind::Ethernet) {
        ctx_.publish(LinkStepEvent{LinkStep::ConnectOffered}); // without waiting for the operator
        up = ctx_.socket.active();
    }
    if (!up) {
        ctx_.reportFailure(ErrorCode::LinkLost, "Error! Unable to connect to unit! Exiting script");
        return false;
    }
    return true;
}

bool ScriptEngine::testLoaderMode(std::string_view, const std::optional<Argument>& argument) {
    if (!argument)
        return true;
    LinkState& s = ctx_.state;
    ctx_.wait.sleep(kBeforeProbeMs);
    s.prompts.awaited = s.prompts.loader;
    s.promptWait = kLoaderModeWait;
    const std::string probe = withUnitData(replaceEscape(argument->text, "^M", '\r'));
    const bool onPrompt = s.waits == WaitMode::Prompt && link_.anyLinkUp();
    bool normal = false;
    if (onPrompt ? !enterLoaderModeOnPrompt(probe, &normal) : !enterLoaderMode(probe)) {
        s.prompts.awaited = s.prompts.normal;
        if (!onPrompt)
            normal = link_.sendAndAwaitPrompt("\r", s.prompts.normal, promptLimit(s.promptWait)) ==
                     PromptResult::Shown;
        ctx_.reportFailure(ErrorCode::NotInLoaderMode,
                           normal ? "Error! Unit not in Loader Mode! Exiting script"
                                  : "Error! Unable to get response from unit(_TC)! Exiting script");
        return false;
    }
    s.promptWait = kDefaultPromptWait;
    // The unit has shown its loader prompt: waiting on it, there is nothing more to wait for.
    if (!onPrompt)
        ctx_.wait.sleep(kAfterLoaderModeMs);
    return true;
}

// The probe first; then the entry command and up to three more looks for the loader prompt.
bool ScriptEngine::enterLoaderMode(std::string_view probe) {
    const char loader = ctx_.state.prompts.loader;
    const PromptLimit limit = promptLimit(kLoaderModeWait);
    if (link_.sendAndAwaitPrompt(probe, loader, limit) == PromptResult::Shown)
        return true;
    link_.sendText(script_.loaderEntryCommand);
    ctx_.wait.sleep(kAfterEntryCommandMs);
    if (link_.sendAndAwaitPrompt("\r", loader, limit) == PromptResult::Shown)
        return true;
    for (std::chrono::milliseconds pause : {2500ms, 2000ms}) {
        if (ctx_.stopRequested())
            return false;
        ctx_.wait.pause(pause);
        if (link_.sendAndAwaitPrompt("\r", loader, limit) == PromptResult::Shown)
            return true;
    }
    return false;
}

} // namespace zarvex

namespace zarvex {

char ScriptEngine::probeForEitherPrompt(std::string_view probe, std::chrono::milliseconds limit) {
    const Prompts& p = ctx_.state.prompts;
    if (link_.serialOpen())
        ctx_.port.flushInBuffer();
    const PromptWatch watch(ctx_.events, std::string{p.loader, p.normal});
    link_.sendText(probe);
    // A prompt exchange over Ethernet ends its text with CR LF.
    if (link_.ethernetActive())
        link_.sendText("\r\n");
    ctx_.wait.forTime(limit, [&] { return watch.seen() != '\0' || !link_.anyLinkUp(); });
    return watch.seen();
}

// A unit that shows its normal prompt is not in its loader mode: the entry command goes at
// once. Its answer may carry the loader prompt; otherwise a CR asks for it now and then, until
// kLoaderEntryLimit has passed since the entry command.
bool ScriptEngine::enterLoaderModeOnPrompt(std::string_view probe, bool* normalSeen) {
    const Prompts& p = ctx_.state.prompts;
    Waiter& wait = ctx_.wait;
    Clock& clock = wait.clock();
    const PromptWatch normal(ctx_.events, std::string(1, p.normal));
    const char first = probeForEitherPrompt(probe, kLoaderModeWait.duration());
    const auto done = [&](bool entered) {
        *normalSeen = normal.seen() != '\0';
        return entered;
    };
    if (first == p.loader)
        return done(true);
    if (ctx_.stopRequested())
        return done(false);
    const std::int64_t deadline = clock.nowMs() + kLoaderEntryLimit.count();
    {
        const PromptWatch answer(ctx_.events, std::string(1, p.loader));
        link_.sendText(script_.loaderEntryCommand);
        wait.forTime(kEntryAnswerMs, [&] { return answer.seen() != '\0' || !link_.anyLinkUp(); });
        if (answer.seen() != '\0')
            return done(true);
    }
    for (std::int64_t left; (left = deadline - clock.nowMs()) > 0;) {
        if (ctx_.stopRequested())
            return done(false);
        const std::chrono::milliseconds slot(std::min<std::int64_t>(left, kEntryProbeMs.count()));
        const std::int64_t start = clock.nowMs();
        const PromptResult result = link_.sendAndAwaitPrompt("\r", p.loader, limitOf(slot));
        if (result == PromptResult::Shown)
            return done(true);
        if (result == PromptResult::Stopped)
            return done(false);
        // A probe that ended early (no link to send on) waits out its slot: one CR per slot.
        wait.forTime(slot - std::chrono::milliseconds(clock.nowMs() - start), [] { return false; });
    }
    return done(false);
}

} // namespace zarvex
