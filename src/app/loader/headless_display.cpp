/*
 * Prints loader events from the bus as lines on the two streams. It subscribes while being
 * constructed and unsubscribes when destroyed.
 */
#include "app/loader/headless_display.h"

#include "app/loader/headless_views.h"

#include <ostream>

namespace zarvex {

HeadlessDisplay::HeadlessDisplay(EventBus& events, std::ostream& statusOut, std::ostream& infoOut)
    : events_(events), statusOut_(statusOut), infoOut_(infoOut),
      token_(events.subscribe([this](const Event& event) { show(event); })) {}

HeadlessDisplay::~HeadlessDisplay() {
    events_.unsubscribe(token_);
}

void HeadlessDisplay::show(const Event& event) {
    if (const auto* status = std::get_if<StatusEvent>(&event)) {
        if (status->text != " ") // a single blank only clears the line
            statusOut_ << "Status: " << printableText(status->text) << std::endl;
    } else if (const auto* check = std::get_if<PortCheckEvent>(&event)) {
        // Only a port check that is starting prints; the event that ends a check is dropped.
        if (check->checking)
            infoOut_ << "Info: " << check->text << std::endl;
    }
}

} // namespace zarvex
