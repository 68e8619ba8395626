#pragma once
// `zarvex run --events FILE`: the run's event stream as JSON lines ("schema":
// "zarvex.event/1"), one object per event, written and flushed as it happens, for IDEs, CI
// systems and dashboards that want live progress (a load's load-progress lines, one a
// block, are flushed together at least every kProgressFlushMs). Every object has `t` (UTC,
// ISO 8601 with milliseconds and Z) and `event` (the event's name); the first is run-started,
// the last run-ended.

#include "events/events.h"

#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>

namespace zarvex {

inline constexpr const char* kEventSchema = "zarvex.event/1";

class EventsFile {
public:
    static constexpr int kProgressFlushMs = 100;

    EventsFile();
    ~EventsFile();
    EventsFile(const EventsFile&) = delete;
    EventsFile& operator=(const EventsFile&) = delete;

    // "-" is stdout; any other path is created or emptied. False with the system's reason.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return file_ != nullptr; }
    void close();

    // Writes the event as one line.
    void take(const Event& event);
    // A message as the run shows it (its place in front); unset: as sent.
    std::function<std::string(const std::string& text)> shown;

    // The event's fields, without `t` and `event`.
    QJsonObject fields(const Event& event) const;
    // The event's line, with `t` as given and its line end.
    QByteArray line(const Event& event, const std::string& time) const;

private:
    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
    QTimer progressFlush_; // armed by the first unflushed load-progress line
};

} // namespace zarvex
