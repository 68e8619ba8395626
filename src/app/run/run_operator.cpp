/*
 * RunOperator writes each message to the given stream, prefixed by whatever its `place` callback
 * returns, and hands every question to a HeadlessOperator built with the preset answer.
 * SettingsOperator wraps another Operator: it publishes each message on the event bus as an Info
 * MessageEvent, then passes the same text to the wrapped operator, and it forwards questions
 * unchanged. noteLinkEvent turns a link-lost, link-waiting or link-back event into one stderr line
 * and writes nothing for any other event.
 */
#include "app/run/run_operator.h"

#include <cstdio>
#include <ostream>

namespace zarvex {

RunOperator::RunOperator(std::optional<bool> answerOk, std::ostream& err)
    : err_(err), questions_(answerOk, err) {}

void RunOperator::showMessage(const std::string& text) {
    // `place` may be left unset, and then an empty place goes to shownMessage; std::endl flushes,
    // so the line appears as soon as it is shown.
    err_ << shownMessage(place ? place() : std::string(), text) << std::endl;
}

bool RunOperator::askOkCancel(const std::string& title, const std::string& text) {
    return questions_.askOkCancel(title, text);
}

bool RunOperator::askYesNo(const std::string& title, const std::string& text) {
    return questions_.askYesNo(title, text);
}

std::optional<std::string> RunOperator::chooseOpenFile(const std::string& initialDir,
                                                       const std::string& filter) {
    return questions_.chooseOpenFile(initialDir, filter);
}

std::optional<FontChoice> RunOperator::chooseFont(const FontChoice& current) {
    return questions_.chooseFont(current);
}

void SettingsOperator::showMessage(const std::string& text) {
    // The event is published before the wrapped operator shows the text, and its level is always
    // Info, whatever the note says.
    events_.publish(MessageEvent{MessageLevel::Info, text});
    op_.showMessage(text);
}

bool SettingsOperator::askOkCancel(const std::string& title, const std::string& text) {
    return op_.askOkCancel(title, text);
}

bool SettingsOperator::askYesNo(const std::string& title, const std::string& text) {
    return op_.askYesNo(title, text);
}

std::optional<std::string> SettingsOperator::chooseOpenFile(const std::string& dir,
                                                            const std::string& filter) {
    return op_.chooseOpenFile(dir, filter);
}

std::optional<FontChoice> SettingsOperator::chooseFont(const FontChoice& current) {
    return op_.chooseFont(current);
}

void noteLinkEvent(std::ostream& err, const Event& event) {
    if (const auto* lost = std::get_if<LinkLostEvent>(&event)) {
        // The `network` flag only chooses the wording: "TCP link" when set, "serial port"
        // otherwise.
        err << "zarvex: the " << (lost->network ? "TCP link" : "serial port") << " was lost: " << lost->reason
            << std::endl;
    } else if (const auto* waiting = std::get_if<LinkWaitingEvent>(&event)) {
        err << "zarvex: waiting up to " << waiting->seconds << " s for the serial port to come back"
            << std::endl;
    } else if (const auto* back = std::get_if<LinkBackEvent>(&event)) {
        // Waited seconds are written with one decimal, so 2.345 gives "2.3"; snprintf truncates
        // rather than overflows if the text ever exceeded the buffer.
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", back->afterS);
        err << "zarvex: the " << (back->network ? "TCP link" : "serial port") << " is back after " << seconds
            << " s: " << back->device << std::endl;
    }
}

} // namespace zarvex
