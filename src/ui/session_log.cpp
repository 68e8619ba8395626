/*
 * Keeps received bytes as time-stamped lines within limits on line count, total bytes and line
 * length, and renders them for display and as a transcript. follow subscribes to an event bus and
 * hands RxEvent bytes to append. append splits the bytes into lines, trims the oldest lines once a
 * limit is passed, and calls onChanged. transcriptText and save turn the kept lines into EV and RX
 * transcript lines, and displayText renders one line's bytes on its own.
 */
#include "ui/session_log.h"

#include "app/common/atomic_file.h"
#include "app/record/run_record.h"
#include "app/record/transcript.h"

#include <QDateTime>

#include <algorithm>

namespace zarvex {

namespace {

// Shown for bytes 0x80 to 0x9F, which have no glyph of their own (as in the terminal).
constexpr char16_t kHighControlGlyph = 0x00B7;

std::string utcText(std::int64_t ms) {
    return utcStamp(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

} // namespace

SessionLog::SessionLog(Limits limits, std::function<std::int64_t()> nowMs)
    : limits_(limits), nowMs_(std::move(nowMs)) {
    // Without a clock, the system clock in UTC milliseconds is used.
    if (!nowMs_)
        nowMs_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // A line must fit well inside the byte bound, or trimming could not make room.
    limits_.lineBytes =
        std::clamp<std::size_t>(limits_.lineBytes, 1, std::max<std::size_t>(1, limits_.bytes / 2));
    // At least one line, so the line goal in trim is never zero.
    limits_.lines = std::max<std::size_t>(limits_.lines, 1);
    openedMs_ = nowMs_();
}

SessionLog::~SessionLog() = default;

void SessionLog::follow(EventBus& bus) {
    // Replacing the pointer destroys any earlier subscription first.
    subscription_ = std::make_unique<ScopedSubscription>(bus, [this](const Event& event) { take(event); });
}

void SessionLog::unfollow() {
    subscription_.reset();
}

void SessionLog::take(const Event& event) {
    if (const auto* rx = std::get_if<RxEvent>(&event))
        append(rx->bytes);
}

void SessionLog::append(std::string_view bytes) {
    if (bytes.empty())
        return;
    // Every line begun in one call gets the same time stamp.
    const std::int64_t now = nowMs_();
    for (const char c : bytes) {
        // A CR ends its line unless LF follows; that is known only at the next byte.
        if (open_ && lines_.back().bytes.back() == '\r' && c != '\n')
            closeLine();
        if (!open_) {
            lines_.push_back({now, {}});
            open_ = true;
        }
        std::string& line = lines_.back().bytes;
        line.push_back(c);
        ++bytes_;
        // With lineBytes 4096, 5000 bytes without line ends make a closed 4096-byte line and an
        // open 904-byte line.
        if (c == '\n' || line.size() >= limits_.lineBytes)
            closeLine();
    }
    // Trims once per call, not per byte, so the bounds can be exceeded until the call ends.
    trim();
    if (onChanged)
        onChanged();
}

void SessionLog::trim() {
    if (lines_.size() <= limits_.lines && bytes_ <= limits_.bytes)
        return;
    // Down to nine tenths of each bound, so that the next lines cost nothing to keep.
    const std::size_t lineGoal = limits_.lines - limits_.lines / 10;
    const std::size_t byteGoal = limits_.bytes - limits_.bytes / 10;
    // The last line is never removed, since it may still be open, even when it alone is over the
    // byte goal.
    while (lines_.size() > 1 && (lines_.size() > lineGoal || bytes_ > byteGoal)) {
        bytes_ -= lines_.front().bytes.size();
        lines_.pop_front();
        ++droppedLines_;
    }
}

std::string SessionLog::transcriptText() const {
    std::string text = Transcript::lineText(utcText(openedMs_), "EV", "session opened");
    // The dropped-lines note carries the start time of the first line kept.
    if (droppedLines_ > 0)
        text += Transcript::lineText(utcText(lines_.empty() ? openedMs_ : lines_.front().startedMs), "EV",
                                     std::to_string(droppedLines_) + " earlier lines not kept");
    for (const SessionLine& line : lines_)
        text += Transcript::lineText(utcText(line.startedMs), "RX", Transcript::escaped(line.bytes));
    return text;
}

bool SessionLog::save(const QString& path, QString& error) const {
    const std::string text = transcriptText();
    // The text is written whole or not at all; on failure error holds the reason.
    return writeFileAtomically(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())), error);
}

QString SessionLog::displayText(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Line ends and NUL produce nothing.
        if (byte == '\r' || byte == '\n' || byte == 0)
            continue;
        // TAB, printable ASCII and 0xA0 to 0xFF map one to one to Latin-1 code points.
        if (byte == '\t' || (byte >= 0x20 && byte < 0x7F) || byte >= 0xA0) {
            text += QChar(static_cast<char16_t>(byte));
        } else if (byte >= 0x80) {
            text += QChar(kHighControlGlyph);
        } else {
            text += QLatin1Char('^');
            // XOR with 0x40 gives caret form: 0x1B becomes "^[", 0x01 becomes "^A", and 0x7F
            // becomes "^?".
            text += QChar(static_cast<char16_t>(byte ^ 0x40));
        }
    }
    return text;
}

} // namespace zarvex
