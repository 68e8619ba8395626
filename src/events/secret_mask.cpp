/*
 * Replaces every hidden secret's bytes with its shown text in the text fields of events before
 * they are passed on. Secrets stay sorted longest first, so secretAt gives the longest match at a
 * position, and maskedUpTo walks the text once, either substituting or copying one byte. For
 * received bytes, a tail that could still grow into a secret goes into held_ and is put in front
 * of the next piece. releaseHeld hands that tail back unmasked. Other event kinds are masked field
 * by field and hold nothing back.
 */
#include "events/secret_mask.h"

#include <algorithm>
#include <utility>

namespace zarvex {

void SecretMask::hide(const std::string& bytes, const std::string& shown) {
    if (bytes.empty())
        return;
    secrets_.push_back({bytes, shown});
    // A stable sort keeps equal-length secrets in the order they were hidden. With "ab" and "abc",
    // "abc" comes first, so "abcd" shows as abc's text followed by "d".
    std::stable_sort(secrets_.begin(), secrets_.end(),
                     [](const Secret& a, const Secret& b) { return a.bytes.size() > b.bytes.size(); });
}

const SecretMask::Secret* SecretMask::secretAt(std::string_view text, std::size_t at) const {
    for (const Secret& secret : secrets_)
        if (text.substr(at).starts_with(secret.bytes))
            return &secret;
    return nullptr;
}

bool SecretMask::beginsSecret(std::string_view text, std::size_t at) const {
    const std::string_view rest = text.substr(at);
    return std::any_of(secrets_.begin(), secrets_.end(), [&](const Secret& secret) {
        // Only a strictly shorter rest counts. A rest that equals a whole secret is complete, and
        // secretAt masks it.
        return rest.size() < secret.bytes.size() && std::string_view(secret.bytes).starts_with(rest);
    });
}

std::string SecretMask::text(std::string_view text) const {
    return maskedUpTo(text, nullptr);
}

std::string SecretMask::received(std::string_view bytes) {
    const std::string text = held_.append(bytes);
    // Cleared after copying so that maskedUpTo, which writes held_ only when it cuts a tail,
    // leaves it empty otherwise.
    held_.clear();
    return maskedUpTo(text, &held_);
}

// The text with every secret replaced. With `held`, a tail that may still become a secret
// (a longer secret may follow the shorter one it begins with) is cut off into `held`.
std::string SecretMask::maskedUpTo(std::string_view text, std::string* held) const {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // Checked before secretAt, so with secrets "ab" and "abc" a piece ending in "ab" is held,
        // not masked as "ab".
        if (held && beginsSecret(text, at)) {
            *held = std::string(text.substr(at));
            break;
        }
        if (const Secret* secret = secretAt(text, at)) {
            shown += secret->shown;
            at += secret->bytes.size();
        } else {
            shown += text[at++];
        }
    }
    return shown;
}

std::string SecretMask::releaseHeld() {
    return std::exchange(held_, std::string());
}

std::optional<Event> SecretMask::masked(const Event& event) {
    // Without secrets, received bytes are never held.
    if (secrets_.empty())
        return event;
    Event shown = event;
    const auto mask = [this](std::string& text) { text = this->text(text); };
    if (auto* e = std::get_if<RxEvent>(&shown)) {
        e->bytes = received(e->bytes);
        // The whole piece was held back, so no event is shown until later bytes settle it.
        if (e->bytes.empty())
            return std::nullopt;
    } else if (auto* e = std::get_if<TxEvent>(&shown)) {
        mask(e->text);
    } else if (auto* e = std::get_if<LineEvent>(&shown)) {
        mask(e->text);
    } else if (auto* e = std::get_if<MessageEvent>(&shown)) {
        mask(e->text);
    } else if (auto* e = std::get_if<QuestionEvent>(&shown)) {
        mask(e->text);
    } else if (auto* e = std::get_if<QueryEvent>(&shown)) {
        mask(e->query);
        mask(e->reply);
        if (e->unitId)
            mask(*e->unitId);
    } else if (auto* e = std::get_if<StatusEvent>(&shown)) {
        mask(e->text);
    } else if (auto* e = std::get_if<HeaderSentEvent>(&shown)) {
        mask(e->header);
    } else if (auto* e = std::get_if<LoadEndedEvent>(&shown)) {
        mask(e->message);
    } else if (auto* e = std::get_if<LinkLostEvent>(&shown)) {
        mask(e->reason);
    } else if (auto* e = std::get_if<FailureEvent>(&shown)) {
        mask(e->failure.message);
    } else if (auto* e = std::get_if<ScriptEndedEvent>(&shown)) {
        mask(e->command);
        if (e->failure)
            mask(e->failure->message);
    } else if (auto* e = std::get_if<RunEndedEvent>(&shown)) {
        mask(e->reason);
        if (e->errorAt)
            mask(e->errorAt->command);
    }
    return shown;
}

} // namespace zarvex
