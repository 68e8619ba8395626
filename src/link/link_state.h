#pragma once
// What the link keeps between exchanges: the prompts, the prompt wait in force, which
// link reached the unit last, and the flags of the Ethernet connection's life cycle.
// What belongs to one exchange (its text, its reply, its limits) is passed and returned.

#include "events/events.h"
#include "link/prompt_limits.h"

namespace zarvex {

struct Prompts {
    char normal = '#';
    char loader = '>';
    // The prompt the next exchange looks for when the caller names none: an Ethernet
    // reply ends only at this one.
    char awaited = '\0';

    char otherThan(char prompt) const { return prompt == normal ? loader : normal; }
};

enum class LinkKind { None, Serial, Ethernet };

// How the loader waits for the unit. Fixed: the classic pauses and size-scaled sleeps.
// Prompt: it goes on as soon as the unit shows the prompt it waits for (after an image,
// at loader-mode entry), with the same overall limits; over Ethernet, image blocks follow
// each other as fast as the socket takes them.
enum class WaitMode { Fixed, Prompt };

struct LinkState {
    Prompts prompts;
    // What a prompt wait gives the unit on the serial link; commands change it for their
    // own waits, and a wait for the prompt after the last command uses what they left.
    SerialTicks promptWait = kDefaultPromptWait;

    WaitMode waits = WaitMode::Fixed;
    LinkKind linkKind = LinkKind::None; // the link the unit was last reached over
    int lastComPort = 0;
    int configuredComPort = 0;

    bool keepAliveAllowed = true;
    bool ethernetRetried = false;  // the one silent reconnect has been used
    bool userDisconnected = false; // the operator closed the Ethernet link
    bool handlingSocketError = false;

    // What the displays show of the link; LinkContext::changeLinkStatus publishes each change.
    LinkStatusEvent shown;
};

} // namespace zarvex
