// _SC and _SR send a command line; _TC makes sure the unit is in loader mode; _ST sends
// like _SC and then takes the link down and up again.

#include "script/arguments.h"
#include "script/script_engine.h"

#include <chrono>

namespace zarvex {

using namespace std::chrono_literals;

namespace {
constexpr std::chrono::milliseconds kAfterSendMs{100};
constexpr std::chrono::milliseconds kReconnectPauseMs{4500};
constexpr int kLoaderModeTicks = 135;
constexpr std::chrono::milliseconds kBeforeProbeMs{200};
constexpr std::chrono::milliseconds kAfterEntryCommandMs{500};
constexpr std::chrono::milliseconds kAfterLoaderModeMs{500};
} // namespace

bool ScriptEngine::sendCommand(std::string_view word, std::string_view line) {
    const auto text = formQ(line);
    if (!text)
        return true;
    link_.sendCommand(replaceEscape(*text + "\r", "^M", '\r'));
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
        if (reconnect.showEthernetDialog)
            reconnect.showEthernetDialog();
        up = ctx_.socket.active();
    }
    if (!up) {
        ctx_.reportFailure(ErrorCode::LinkLost, "Error! Unable to connect to unit! Exiting script");
        return false;
    }
    return true;
}

bool ScriptEngine::testLoaderMode(std::string_view, std::string_view line) {
    const auto text = formQ(line);
    if (!text)
        return true;
    LinkState& s = ctx_.state;
    ctx_.wait.sleep(kBeforeProbeMs);
    s.prompts.awaited = s.prompts.loader;
    s.promptWaitTicks = kLoaderModeTicks;
    if (!enterLoaderMode(replaceEscape(*text, "^M", '\r'))) {
        s.prompts.awaited = s.prompts.normal;
        const bool normal = link_.sendAndAwaitPrompt("\r", s.prompts.normal,
                                                     promptLimit(s.promptWaitTicks)) == PromptResult::Shown;
        ctx_.reportFailure(ErrorCode::NotInLoaderMode,
                           normal ? "Error! Unit not in Loader Mode! Exiting script"
                                  : "Error! Unable to get response from unit(_TC)! Exiting script");
        return false;
    }
    s.promptWaitTicks = LinkState::kDefaultPromptWaitTicks;
    ctx_.wait.sleep(kAfterLoaderModeMs);
    return true;
}

// The probe first; then the entry command and up to three more looks for the loader prompt.
bool ScriptEngine::enterLoaderMode(std::string_view probe) {
    const char loader = ctx_.state.prompts.loader;
    const PromptLimit limit = promptLimit(kLoaderModeTicks);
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
