#pragma once
// The transcript of a run: one line per event, written and flushed as it happens, so that
// a crash keeps everything up to it; while an image loads, its lines (one a block) are
// flushed together at least every kLoadFlushMs instead of one write each. "<UTC time> TX <bytes>", "... RX
// <bytes>",
// "... EV <what happened>". Bytes outside printable ASCII are written as \r, \n, \\ and
// \xNN. Received bytes are gathered and written after 50 ms of quiet, before the next TX
// or EV line, or at a line end once a long burst has piled up. It is one consumer of the
// run's events: TX and RX lines come from tx and rx, and the EV texts of the others from
// one table in transcript.cpp.

#include "events/events.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarvex {

class Transcript {
public:
    static constexpr int kQuietMs = 50;
    static constexpr int kLoadFlushMs = 100;
    // A burst longer than this is written up to its last line end without waiting.
    static constexpr std::size_t kLongBurst = 256;

    Transcript();
    ~Transcript();
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    // Creates or empties the file; false with the system's reason.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return file_ != nullptr; }
    void close();

    // Writes what the event says, when the transcript keeps that kind of event.
    void take(const Event& event);
    // A message as the run shows it (its place in front); unset: as sent.
    std::function<std::string(const std::string& text)> shown;

    void sent(std::string_view bytes);
    void received(std::string_view bytes);
    void event(const std::string& text);
    // Writes what has been received and not yet written.
    void flushReceived();

    static std::string escaped(std::string_view bytes);
    // One line as the transcript writes it: "<time> <kind> <text>" and a line end, where
    // kind is TX, RX or EV and text is already escaped.
    static std::string lineText(const std::string& time, std::string_view kind, const std::string& text);

private:
    void writeLine(const char* kind, const std::string& text);
    void onQuiet();

    std::FILE* file_ = nullptr;
    std::string pendingRx_;
    // Armed once for a burst: a firing that comes before the burst has been quiet for
    // kQuietMs waits out the rest, instead of every chunk restarting the timer.
    QTimer quiet_;
    QElapsedTimer sinceRx_;
    bool loading_ = false;    // between a load's start and its end
    bool deferFlush_ = false; // the EV line being written is a block's
    QTimer loadFlush_;
};

} // namespace zarvex
