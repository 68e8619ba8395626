#pragma once
// Watches what the unit sends, from the moment it is made, for prompt characters: a wait
// that must take only a prompt that came after some point (the last block of an image, a
// probe) makes one at that point and asks it afterwards. It follows the bytes received
// as the link publishes them.

#include "events/events.h"

#include <string>

namespace zarvex {

class PromptWatch {
public:
    // Watches for any of `prompts`.
    PromptWatch(EventBus& events, std::string prompts);

    // The first of the prompts that arrived, or NUL while none has.
    char seen() const { return seen_; }

private:
    std::string prompts_;
    char seen_ = '\0';
    ScopedSubscription subscription_;
};

} // namespace zarvex
