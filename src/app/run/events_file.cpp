/*
 * Turns each run event into one JSON line and writes it to a file or stdout as the event arrives.
 * fields() maps every event kind to its own keys through one visitor; line() adds `t` and `event`
 * and serialises compactly; take() writes the line and decides when to flush. load-progress lines
 * skip the JSON object on a hand-made fast path and are flushed by a single-shot timer at most
 * kProgressFlushMs after the first unflushed one, while every other event flushes at once. open()
 * must come before take() writes anything, and close() stops the timer and gives up the file.
 */
#include "app/run/events_file.h"

#include "app/common/escaped_text.h"
#include "app/common/paths.h"
#include "app/loader/headless_views.h"
#include "app/record/run_record.h"

#include <QJsonDocument>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zarvex {

namespace {

// Merges the lambdas into one callable for std::visit; the visit compiles only when one of them
// takes each Event alternative.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
// clang 14 (the fuzz build) deduces an aggregate's arguments only with a guide.
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

QJsonValue text(const std::string& value) {
    return QString::fromStdString(value);
}

// An empty string is written as null, not as "".
QJsonValue textOrNull(const std::string& value) {
    return value.empty() ? QJsonValue(QJsonValue::Null) : text(value);
}

QJsonValue codeOrNull(const std::optional<ErrorCode>& code) {
    return code ? text(std::string(errorCodeId(*code))) : QJsonValue(QJsonValue::Null);
}

// Lowercase hex without leading zeros: 0x00ff gives "ff".
QString hexText(std::uint16_t value) {
    return QString::number(value, 16);
}

} // namespace

EventsFile::EventsFile() {
    // The timer fires only through a running Qt event loop. A single shot is enough, since take()
    // arms it again for the next unflushed load-progress line.
    progressFlush_.setSingleShot(true);
    progressFlush_.setInterval(kProgressFlushMs);
    QObject::connect(&progressFlush_, &QTimer::timeout, [this] {
        if (file_)
            std::fflush(file_);
    });
}

EventsFile::~EventsFile() {
    // Closing flushes or closes the file, so lines still buffered reach it.
    close();
}

bool EventsFile::open(const std::string& path, std::string& error) {
    // A file already open is finished first; "w" empties an existing file.
    close();
    if (path == "-") {
        // stdout is borrowed: ownsFile_ stays false, so close() only flushes it.
        file_ = stdout;
        return true;
    }
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    ownsFile_ = true;
    return true;
}

void EventsFile::close() {
    // Stopped first, so the timer cannot flush a file that has just been closed.
    progressFlush_.stop();
    if (file_ && ownsFile_)
        std::fclose(file_);
    else if (file_)
        std::fflush(file_);
    file_ = nullptr;
    // Reset so that a later open("-") does not have stdout closed.
    ownsFile_ = false;
}

QJsonObject EventsFile::fields(const Event& event) const {
    return std::visit(
        Overloaded{
            [](const RunStartedEvent& e) {
                return QJsonObject{{"schema", kEventSchema},
                                   {"run_id", text(e.runId)},
                                   {"script", textOrNull(e.script)},
                                   {"link", textOrNull(e.link)},
                                   {"waits", text(e.waits)}};
            },
            [](const ScriptStartedEvent& e) {
                return QJsonObject{{"file", text(e.file)}};
            },
            [](const LineEvent& e) {
                return QJsonObject{{"file", text(e.file)}, {"line", e.line}, {"text", text(e.text)}};
            },
            [](const TxEvent& e) {
                return QJsonObject{{"text", text(escapedBytes(e.text))}};
            },
            [](const RxEvent& e) {
                return QJsonObject{{"text", text(escapedBytes(e.bytes))}};
            },
            [this](const MessageEvent& e) {
                // The only lambda that captures this: a message goes through `shown` when it is
                // set, so its text is as the run shows it.
                return QJsonObject{{"level", text(std::string(messageLevelId(e.level)))},
                                   {"text", text(shown ? shown(e.text) : e.text)}};
            },
            [](const QuestionEvent& e) {
                return QJsonObject{{"text", text(printableText(e.text))}, {"answer", text(e.answer)}};
            },
            [](const QueryEvent& e) {
                QJsonObject fields{{"query", text(e.query)}, {"reply", text(e.reply)}};
                // unit_id appears only when the query is the unit-id query; a default QJsonValue
                // is null, so such a query that gave no id writes "unit_id":null.
                if (e.unitIdQuery)
                    fields.insert("unit_id", e.unitId ? QJsonValue(text(*e.unitId)) : QJsonValue());
                return fields;
            },
            [](const StatusEvent& e) {
                return QJsonObject{{"text", text(e.text)}};
            },
            [](const LoadStartedEvent& e) {
                // A plain send measures its file as its transfer begins: its size comes
                // with load-progress, and it has no header facts.
                const QJsonValue none(QJsonValue::Null);
                // The checksum goes out as hex text, so 4660 becomes "1234".
                return QJsonObject{{"raw", e.raw},
                                   {"file", text(absolutePath(e.file))},
                                   {"size", e.raw ? none : QJsonValue(double(e.size))},
                                   {"checksum", e.raw ? none : QJsonValue(hexText(e.checksum))},
                                   {"address", e.raw ? none : text(e.address)},
                                   {"version", e.raw ? none : text(e.version)}};
            },
            [](const HeaderSentEvent& e) {
                return QJsonObject{{"header", text(e.header)}};
            },
            [](const TransferStartedEvent& e) {
                return QJsonObject{{"size", double(e.size)}, {"blocks", e.blocks}};
            },
            [](const LoadProgressEvent& e) {
                return QJsonObject{{"bytes_sent", double(e.bytesSent)},
                                   {"size", double(e.size)},
                                   {"block", e.block},
                                   {"blocks", e.blocks},
                                   {"sent", e.sent}};
            },
            [](const TransferEndedEvent&) { return QJsonObject{}; },
            [](const LoadEndedEvent& e) {
                return QJsonObject{{"result", text(std::string(loadResultId(e.result)))},
                                   {"bytes_sent", double(e.bytesSent)},
                                   {"error_code", codeOrNull(e.error)},
                                   {"message", textOrNull(e.message)}};
            },
            [](const LinkLostEvent& e) {
                return QJsonObject{{"device", text(e.device)}, {"reason", text(e.reason)}};
            },
            [](const LinkWaitingEvent& e) {
                return QJsonObject{{"seconds", e.seconds}};
            },
            [](const LinkBackEvent& e) {
                return QJsonObject{{"device", text(e.device)}, {"after_s", e.afterS}};
            },
            [](const LinkNoteEvent& e) {
                return QJsonObject{{"device", text(e.device)}, {"text", text(e.text)}};
            },
            [](const UnitDataSentEvent& e) {
                return QJsonObject{{"pool", text(e.pool)}};
            },
            [](const FailureEvent& e) {
                return QJsonObject{{"error_code", text(std::string(errorCodeId(e.failure.code)))},
                                   {"message", text(e.failure.message)}};
            },
            [](const ScriptEndedEvent& e) {
                return QJsonObject{{"completed", e.completed},
                                   {"error_code", e.failure ? text(std::string(errorCodeId(e.failure->code)))
                                                            : QJsonValue(QJsonValue::Null)},
                                   {"line", e.line}};
            },
            [](const RunEndedEvent& e) {
                return QJsonObject{{"result", text(e.result)},
                                   {"exit_code", e.exitCode},
                                   {"error_code", codeOrNull(e.error)},
                                   {"error", textOrNull(e.reason)},
                                   {"error_at", errorPlaceJson(e.errorAt)}};
            },
            // Display state: take() never writes it.
            [](const LinkStatusEvent&) { return QJsonObject{}; },
            [](const BusyEvent&) { return QJsonObject{}; },
            [](const ScriptReadyEvent&) { return QJsonObject{}; },
            [](const PortCheckEvent&) { return QJsonObject{}; },
            [](const AutomaticRunEvent&) { return QJsonObject{}; },
            [](const EndingEvent&) { return QJsonObject{}; },
            [](const LinkStepEvent&) { return QJsonObject{}; },
            [](const EthernetDefaultsEvent&) { return QJsonObject{}; },
            [](const TypingHeldEvent&) { return QJsonObject{}; },
            [](const OperatorTurnEvent&) { return QJsonObject{}; },
        },
        event);
}

namespace {

// load-progress comes once a block: its line is written as the JSON writer writes it (the
// keys in their order, the numbers as integers), without an object built and serialised.
// Nullopt for figures the writer would write otherwise.
std::optional<QByteArray> progressLine(const LoadProgressEvent& e, const std::string& time) {
    // Below 2^53 every integer is held exactly by the double that QJsonValue stores, so the writer
    // prints it as the same integer digits.
    constexpr std::int64_t kExactInDouble = std::int64_t(1) << 53;
    // Negative or larger figures, and a time with a quote or backslash that would need escaping,
    // take the slow way.
    const bool plain = e.bytesSent >= 0 && e.bytesSent < kExactInDouble && e.size >= 0 &&
                       e.size < kExactInDouble && time.find_first_of("\"\\") == std::string::npos;
    if (!plain)
        return std::nullopt;
    std::array<char, 256> text{};
    // The keys are in alphabetical order, the order in which QJsonObject keeps them. For example,
    // block 3 of 10 with 3072 of 10240 bytes gives
    // {"block":3,"blocks":10,"bytes_sent":3072,...,"size":10240,"t":"..."}.
    const int length =
        std::snprintf(text.data(), text.size(),
                      "{\"block\":%d,\"blocks\":%d,\"bytes_sent\":%lld,\"event\":\"load-progress\","
                      "\"sent\":%s,\"size\":%lld,\"t\":\"%s\"}\n",
                      e.block, e.blocks, static_cast<long long>(e.bytesSent), e.sent ? "true" : "false",
                      static_cast<long long>(e.size), time.c_str());
    // snprintf returns the length it needed, so 256 or more means the line was cut off and a
    // negative value means an encoding error; in either case the JSON writer takes over.
    if (length <= 0 || length >= int(text.size()))
        return std::nullopt;
    return QByteArray(text.data(), length);
}

} // namespace

QByteArray EventsFile::line(const Event& event, const std::string& time) const {
    // Only load-progress tries the fast path; when it declines, the event is built like any other.
    if (const auto* progress = std::get_if<LoadProgressEvent>(&event))
        if (std::optional<QByteArray> fast = progressLine(*progress, time))
            return *fast;
    QJsonObject object = fields(event);
    // `t` and `event` are added after fields(), which never sets them.
    object["t"] = text(time);
    object["event"] = text(std::string(eventName(event)));
    // Compact output holds no line ends, so each event is exactly one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

void EventsFile::take(const Event& event) {
    // Nothing is written before open() or after close().
    if (!file_ || isDisplayState(event))
        return;
    // The time is taken when the event is written.
    const QByteArray bytes = line(event, utcNow());
    // A load-progress line waits in the buffer. Later ones leave an armed timer alone, so the
    // buffered lines go out together at most kProgressFlushMs after the first.
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file_);
    // Any other event flushes the block lines before it with itself.
    if (!std::holds_alternative<LoadProgressEvent>(event))
        std::fflush(file_);
    else if (!progressFlush_.isActive())
        progressFlush_.start();
}

} // namespace zarvex
