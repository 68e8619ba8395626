#pragma once
// Times as the results database keeps them: UTC, ISO 8601 with milliseconds
// (2026-12-12T08:00:00.000Z), which sort as text in the order of time.

#include <optional>
#include <string>

namespace zarvex {

// 2026-12-12 (its midnight in UTC) or an ISO 8601 time (without a zone: UTC) as the text the
// database keeps; nullopt when `text` is neither.
std::optional<std::string> utcTimeText(const std::string& text);

} // namespace zarvex
