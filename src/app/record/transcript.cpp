/*
 * Writes a run's transcript file as timestamped TX, RX and EV lines. Received bytes pile up in
 * pendingRx_ and are written when the quiet timer fires, when a long burst reaches a line end, or
 * just before the next TX or EV line, so the file keeps the order things happened in. take routes
 * each event: tx to sent, rx to received, and every other event through eventText, which returns
 * nothing for kinds it does not keep. Each line is flushed at once, except during a load, where
 * the loadFlush_ timer flushes in batches. Until open succeeds, every writer does nothing.
 */
#include "app/record/transcript.h"

#include "app/common/escaped_text.h"
#include "app/common/paths.h"
#include "app/record/run_record.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zarvex {

namespace {

// Merges several lambdas into one visitor, so std::visit can pick the overload that matches each
// event type.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
// clang 14 (the fuzz build) deduces an aggregate's arguments only with a guide.
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

std::string linkWord(bool network) {
    return network ? "TCP link" : "serial port";
}

// One decimal place, so 12.04 seconds shows as "12.0".
std::string secondsText(double seconds) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f", seconds);
    return text.data();
}

// The EV text of each event the transcript keeps: the transcript's words, defined here
// only. Lines, status texts, failures (their message has its own line) and the transfer's
// start and end are left out.
std::optional<std::string> eventText(const Event& event, const std::string& shownMessage) {
    using Text = std::optional<std::string>;
    // Event types with no case of their own match the generic lambda and give nullopt, so take
    // writes no line for them.
    return std::visit(
        Overloaded{
            [](const RunStartedEvent& e) -> Text { return "run " + escapedBytes(e.script); },
            [](const ScriptStartedEvent& e) -> Text {
                return e.fileSend ? "file send started" : "script started";
            },
            [&](const MessageEvent& e) -> Text {
                return (e.level == MessageLevel::Error ? "error: " : "message: ") +
                       escapedBytes(shownMessage);
            },
            [](const QuestionEvent& e) -> Text {
                return "question: " + escapedBytes(printableText(e.text)) + " answer: " + e.answer;
            },
            [](const QueryEvent& e) -> Text {
                return "query: " + escapedBytes(e.query) + " reply: " + escapedBytes(e.reply);
            },
            [](const LoadStartedEvent& e) -> Text {
                return (e.raw ? "raw send started " : "load started ") + absolutePath(e.file);
            },
            [](const HeaderSentEvent&) -> Text { return "load header sent"; },
            [](const LoadProgressEvent& e) -> Text {
                // The count is clamped to at least 1 so the line never shows "/0"; a block 0 of 0
                // reads "0/1".
                return "block " + std::to_string(e.block) + "/" + std::to_string(std::max(e.blocks, 1)) +
                       " " + std::to_string(e.count) + " bytes" + (e.sent ? "" : " not sent");
            },
            [](const LoadEndedEvent& e) -> Text {
                return "load ended " + std::string(loadResultId(e.result)) + ", " +
                       std::to_string(e.bytesSent) + " bytes sent";
            },
            [](const LinkLostEvent& e) -> Text {
                return linkWord(e.network) + " lost: " + escapedBytes(e.reason);
            },
            [](const LinkWaitingEvent& e) -> Text {
                return "waiting up to " + std::to_string(e.seconds) + " s for the serial port to come back";
            },
            [](const LinkBackEvent& e) -> Text {
                return linkWord(e.network) + " back after " + secondsText(e.afterS) +
                       " s: " + escapedBytes(e.device);
            },
            [](const LinkNoteEvent& e) -> Text {
                return escapedBytes(e.device) + ": " + escapedBytes(e.text);
            },
            [](const UnitDataSentEvent& e) -> Text { return "unit data sent: " + escapedBytes(e.pool); },
            [](const RunEndedEvent& e) -> Text {
                return "run ended " + e.result + ", exit " + std::to_string(e.exitCode) +
                       (e.reason.empty() ? "" : ": " + escapedBytes(e.reason));
            },
            [](const auto&) -> Text { return std::nullopt; },
        },
        event);
}

} // namespace

// Both timers are single-shot: quiet_ writes out pending received bytes through onQuiet, and
// loadFlush_ flushes whatever the load lines have buffered.
Transcript::Transcript() {
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    QObject::connect(&quiet_, &QTimer::timeout, [this] { onQuiet(); });
    loadFlush_.setSingleShot(true);
    loadFlush_.setInterval(kLoadFlushMs);
    QObject::connect(&loadFlush_, &QTimer::timeout, [this] {
        if (file_)
            std::fflush(file_);
    });
}

Transcript::~Transcript() {
    close();
}

// A file already open is closed first, so its pending received bytes go to that file and not the
// new one; mode "w" empties an existing file.
bool Transcript::open(const std::string& path, std::string& error) {
    close();
    file_ = std::fopen(path.c_str(), "w");
    if (!file_)
        error = path + ": " + std::strerror(errno);
    return file_ != nullptr;
}

// Pending received bytes are written before the timers stop and the file closes, so nothing
// gathered is lost.
void Transcript::close() {
    if (!file_)
        return;
    flushReceived();
    quiet_.stop();
    loadFlush_.stop();
    std::fclose(file_);
    file_ = nullptr;
}

std::string Transcript::escaped(std::string_view bytes) {
    return escapedBytes(bytes);
}

std::string Transcript::lineText(const std::string& time, std::string_view kind, const std::string& text) {
    std::string line;
    // The three extra bytes are the two spaces and the line end.
    line.reserve(time.size() + kind.size() + text.size() + 3);
    line.append(time).append(" ").append(kind).append(" ").append(text).append("\n");
    return line;
}

void Transcript::writeLine(const char* kind, const std::string& text) {
    if (!file_)
        return;
    std::fputs(lineText(utcNow(), kind, text).c_str(), file_);
    // An EV line waits only when it is a block line (deferFlush_); TX and RX lines wait whenever a
    // load runs. The batch timer starts only if it is idle, so a deferred line is flushed within
    // kLoadFlushMs of the first line in the batch.
    const bool deferred = *kind == 'E' ? deferFlush_ : loading_;
    if (!deferred)
        std::fflush(file_);
    else if (!loadFlush_.isActive())
        loadFlush_.start();
}

void Transcript::sent(std::string_view bytes) {
    flushReceived();
    writeLine("TX", escaped(bytes));
}

void Transcript::received(std::string_view bytes) {
    // An empty chunk neither adds anything nor resets the quiet clock.
    if (!file_ || bytes.empty())
        return;
    pendingRx_.append(bytes);
    // With 300 bytes pending and the last line end at index 279, the first 280 bytes are written
    // and 20 stay; with no line end, all of it stays.
    if (pendingRx_.size() > kLongBurst) {
        const auto end = pendingRx_.rfind('\n');
        if (end != std::string::npos) {
            writeLine("RX", escaped(std::string_view(pendingRx_).substr(0, end + 1)));
            pendingRx_.erase(0, end + 1);
        }
    }
    // The clock restarts on every chunk, but the timer is armed only once; onQuiet works out the
    // real silence from the clock.
    sinceRx_.start();
    if (!quiet_.isActive())
        quiet_.start(kQuietMs);
}

void Transcript::onQuiet() {
    // A clock that never started counts as fully quiet. If the last chunk came 30 ms ago, the
    // timer is armed again for the remaining 20 ms.
    const qint64 quietFor = sinceRx_.isValid() ? sinceRx_.elapsed() : kQuietMs;
    if (quietFor < kQuietMs && !pendingRx_.empty()) {
        quiet_.start(int(kQuietMs - quietFor));
        return;
    }
    flushReceived();
}

// The quiet timer is left armed: a firing with nothing pending does nothing, and a burst
// that follows does not restart it.
void Transcript::flushReceived() {
    if (pendingRx_.empty())
        return;
    const std::string text = escaped(pendingRx_);
    pendingRx_.clear();
    writeLine("RX", text);
}

void Transcript::take(const Event& event) {
    if (!file_)
        return;
    // TX and RX events return before the load flags, so they never change loading_.
    if (const auto* tx = std::get_if<TxEvent>(&event)) {
        sent(tx->text);
        return;
    }
    if (const auto* rx = std::get_if<RxEvent>(&event)) {
        received(rx->bytes);
        return;
    }
    // While a load runs, its block lines and the bytes between them are flushed together;
    // every other line flushes all before it at once.
    if (std::holds_alternative<LoadStartedEvent>(event))
        loading_ = true;
    else if (std::holds_alternative<LoadEndedEvent>(event) || std::holds_alternative<RunEndedEvent>(event))
        loading_ = false;
    // Only a block line inside a load is deferred, and the flag is reset after the line so it
    // cannot leak into later lines.
    deferFlush_ = loading_ && std::holds_alternative<LoadProgressEvent>(event);
    const auto* message = std::get_if<MessageEvent>(&event);
    // shown is applied only to message events; the other cases ignore this text.
    const std::string shownText = message ? (shown ? shown(message->text) : message->text) : std::string();
    if (const std::optional<std::string> text = eventText(event, shownText))
        this->event(*text);
    deferFlush_ = false;
}

void Transcript::event(const std::string& text) {
    // Received bytes go first, so RX data that came before the event sits above it in the file.
    flushReceived();
    writeLine("EV", text);
}

} // namespace zarvex
