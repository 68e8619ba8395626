#pragma once
// What a run without a window shows of the loader's events: each status text as a
// "Status:" line and each port check as an "Info:" line, on streams of the caller's
// choice. Subscribes on construction, unsubscribes on destruction: the bus must outlive it.

#include "events/events.h"

#include <iosfwd>

namespace zarvex {

class HeadlessDisplay {
public:
    HeadlessDisplay(EventBus& events, std::ostream& statusOut, std::ostream& infoOut);
    ~HeadlessDisplay();
    HeadlessDisplay(const HeadlessDisplay&) = delete;
    HeadlessDisplay& operator=(const HeadlessDisplay&) = delete;

private:
    void show(const Event& event);

    EventBus& events_;
    std::ostream& statusOut_;
    std::ostream& infoOut_;
    EventBus::Token token_;
};

} // namespace zarvex
