#pragma once
// Secret values out of sight: wherever the bytes of a secret appear in an event's text
// (sent, received, a reply, a message), the event is passed on with `{NAME}` in their place.
// Received bytes arrive in pieces, so a piece's end that could begin a secret is held back
// until the next piece shows whether it does. The consumers of a run's events (transcript,
// --events, the terminal copy, the record) take the masked stream, never the unit's bytes.

#include "events/events.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvex {

class SecretMask {
public:
    // From now on `bytes` is shown as `shown`; an empty secret hides nothing.
    void hide(const std::string& bytes, const std::string& shown);
    bool empty() const { return secrets_.empty(); }

    // `text` with every secret replaced.
    std::string text(std::string_view text) const;
    // The event as it may be shown; nullopt for received bytes that are all held back.
    std::optional<Event> masked(const Event& event);
    // The received bytes held back (a secret's beginning that the unit never finished), as
    // they are; empty when none are.
    std::string releaseHeld();

private:
    struct Secret {
        std::string bytes;
        std::string shown;
    };
    // The secret that begins at `at`, or none.
    const Secret* secretAt(std::string_view text, std::size_t at) const;
    // Whether the text from `at` to its end begins some secret without completing it.
    bool beginsSecret(std::string_view text, std::size_t at) const;
    std::string received(std::string_view bytes);
    std::string maskedUpTo(std::string_view text, std::string* held) const;

    std::vector<Secret> secrets_; // longest first, so that the longest match wins
    std::string held_;
};

} // namespace zarvex
