#pragma once
// Everything the unit sent since the windows opened, kept as lines with the time each one
// began: what the Session window shows, searches and saves. It follows the received bytes
// of the loader's event stream (RxEvent) and nothing else, so it can never change what goes
// to the unit, and it is independent of the terminal pane's 100 rows.
//
// A line ends after LF, after a CR that is not followed by LF, or when it reaches
// SessionLimits::lineBytes (a unit that sends binary without line ends still makes lines). Memory
// is bounded: past SessionLimits::lines lines or SessionLimits::bytes bytes the oldest lines go, a tenth
// at a time so that appending stays cheap, and droppedLines() counts them.

#include "events/events.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zarvex {

struct SessionLine {
    std::int64_t startedMs = 0; // when its first byte arrived, milliseconds since 1970 (UTC)
    std::string bytes;          // as received, with its line end
};

// What a session keeps at most: lines, bytes, and the bytes of one line.
struct SessionLimits {
    std::size_t lines = 100000;
    std::size_t bytes = std::size_t{8} << 20;
    std::size_t lineBytes = 4096;
};

class SessionLog {
public:
    using Limits = SessionLimits;

    // `nowMs` gives the time in milliseconds since 1970 (UTC); unset: the system clock.
    explicit SessionLog(Limits limits = {}, std::function<std::int64_t()> nowMs = {});
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // Takes the received bytes of `bus` until unfollow() (or the end of this object).
    void follow(EventBus& bus);
    void unfollow();

    void take(const Event& event);
    void append(std::string_view bytes);
    // Called after every append that added bytes: a display gathers them on a timer.
    std::function<void()> onChanged;

    const std::deque<SessionLine>& lines() const { return lines_; }
    // The number of lines()[0] in the whole session (0 until lines were dropped).
    std::uint64_t firstNumber() const { return droppedLines_; }
    std::uint64_t droppedLines() const { return droppedLines_; }
    std::size_t byteCount() const { return bytes_; }
    // The last line may still grow: it has no line end yet, or ends in a CR that LF may follow.
    bool lastLineOpen() const { return open_; }
    std::int64_t openedMs() const { return openedMs_; }
    const Limits& limits() const { return limits_; }

    // The kept lines in the format of `zarvex run --transcript`: an EV line for the start
    // of the session (and one for the lines no longer kept), then one RX line per line,
    // stamped with the time it began.
    std::string transcriptText() const;
    // Writes transcriptText() whole or not at all; false with the reason.
    bool save(const QString& path, QString& error) const;

    // A line's bytes as the window shows them: line ends and NUL left out, any other control
    // byte but TAB in caret form ("^[" for ESC), as the terminal shows them; bytes 0x80 to
    // 0x9F as a middle dot, the rest as Latin-1.
    static QString displayText(std::string_view bytes);

private:
    void closeLine() { open_ = false; }
    void trim();

    Limits limits_;
    std::function<std::int64_t()> nowMs_;
    std::int64_t openedMs_ = 0;
    std::deque<SessionLine> lines_;
    bool open_ = false; // the last line takes more bytes
    std::size_t bytes_ = 0;
    std::uint64_t droppedLines_ = 0;
    std::unique_ptr<ScopedSubscription> subscription_;
};

} // namespace zarvex
