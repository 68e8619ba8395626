/*
 * Gives events their text words and runs the bus that delivers them. eventName and isDisplayState
 * dispatch on the Event variant's alternative. EventBus keeps subscribers as token and handler
 * pairs in subscription order and hands out increasing tokens. publish calls each handler over a
 * snapshot of that list, so changes made while handling take effect at the next publish.
 */
#include "events/events.h"

#include <algorithm>

namespace zarvex {

namespace {

// Merges the lambdas below into one visitor; std::visit needs a match for every alternative, so a
// new event type without its lambda fails to compile.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
// clang 14 (the fuzz build) deduces an aggregate's arguments only with a guide.
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

} // namespace

std::string_view messageLevelId(MessageLevel level) {
    // Any level other than Error reads as "info".
    return level == MessageLevel::Error ? "error" : "info";
}

std::string_view loadResultId(LoadResult result) {
    switch (result) {
    case LoadResult::Ok:
        return "ok";
    case LoadResult::Failed:
        return "failed";
    case LoadResult::Cancelled:
        return "cancelled";
    case LoadResult::FileError:
        return "file-error";
    }
    // Reached only for a value outside the four named results, such as one cast from an int; it
    // reads as failed.
    return "failed";
}

std::string_view eventName(const Event& event) {
    // Each lambda returns a string literal, which outlives the returned string_view.
    return std::visit(Overloaded{
                          [](const LineEvent&) { return "line"; },
                          [](const TxEvent&) { return "tx"; },
                          [](const RxEvent&) { return "rx"; },
                          [](const MessageEvent&) { return "message"; },
                          [](const QuestionEvent&) { return "question"; },
                          [](const QueryEvent&) { return "query"; },
                          [](const StatusEvent&) { return "status"; },
                          [](const LoadStartedEvent&) { return "load-started"; },
                          [](const HeaderSentEvent&) { return "header-sent"; },
                          [](const TransferStartedEvent&) { return "transfer-started"; },
                          [](const LoadProgressEvent&) { return "load-progress"; },
                          [](const TransferEndedEvent&) { return "transfer-ended"; },
                          [](const LoadEndedEvent&) { return "load-ended"; },
                          [](const LinkLostEvent&) { return "link-lost"; },
                          [](const LinkWaitingEvent&) { return "link-waiting"; },
                          [](const LinkBackEvent&) { return "link-back"; },
                          [](const LinkNoteEvent&) { return "link-note"; },
                          [](const FailureEvent&) { return "failure"; },
                          [](const RunStartedEvent&) { return "run-started"; },
                          [](const ScriptStartedEvent&) { return "script-started"; },
                          [](const RunEndedEvent&) { return "run-ended"; },
                          [](const LinkStatusEvent&) { return "link-status"; },
                          [](const BusyEvent&) { return "busy"; },
                          [](const ScriptReadyEvent&) { return "script-ready"; },
                          [](const PortCheckEvent&) { return "port-check"; },
                          [](const AutomaticRunEvent&) { return "automatic-run"; },
                          [](const EndingEvent&) { return "ending"; },
                          [](const ScriptEndedEvent&) { return "script-ended"; },
                          [](const UnitDataSentEvent&) { return "unit-data-sent"; },
                          [](const LinkStepEvent&) { return "link-step"; },
                          [](const EthernetDefaultsEvent&) { return "ethernet-defaults"; },
                          [](const TypingHeldEvent&) { return "typing-held"; },
                          [](const OperatorTurnEvent&) { return "operator-turn"; },
                      },
                      event);
}

// These ten alternatives are the display-only ones; a new display event must be added here too, or
// it counts as not display state.
bool isDisplayState(const Event& event) {
    return std::holds_alternative<LinkStatusEvent>(event) || std::holds_alternative<BusyEvent>(event) ||
           std::holds_alternative<ScriptReadyEvent>(event) || std::holds_alternative<PortCheckEvent>(event) ||
           std::holds_alternative<AutomaticRunEvent>(event) || std::holds_alternative<EndingEvent>(event) ||
           std::holds_alternative<LinkStepEvent>(event) ||
           std::holds_alternative<EthernetDefaultsEvent>(event) ||
           std::holds_alternative<TypingHeldEvent>(event) || std::holds_alternative<OperatorTurnEvent>(event);
}

EventBus::Token EventBus::subscribe(Handler handler) {
    // Tokens start at 1 and each call takes the next, so a token is not handed out again after an
    // unsubscribe.
    handlers_.emplace_back(next_, std::move(handler));
    return next_++;
}

void EventBus::unsubscribe(Token token) {
    // Removes every entry with this token; an unknown or already removed token changes nothing.
    std::erase_if(handlers_, [token](const auto& entry) { return entry.first == token; });
}

void EventBus::publish(const Event& event) const {
    // A copy, so that a handler that changes the subscriptions does not pull the list
    // from under this loop.
    const auto handlers = handlers_;
    // A handler unsubscribed during this publish may still be called, since the loop runs over the
    // copy; one subscribed during it waits for the next publish. Empty handlers are skipped.
    for (const auto& [token, handler] : handlers)
        if (handler)
            handler(event);
}

} // namespace zarvex
