#pragma once
// The questions the line's page asks, read from a request's query parameters and checked:
// which runs (filters, a page size, the cursor of the next page) and which yields.

#include <map>
#include <optional>
#include <string>

namespace zarvex {

using QueryParams = std::map<std::string, std::string>;

inline constexpr int kRunsPageDefault = 100;
inline constexpr int kRunsPageMost = 500;
inline constexpr int kYieldDays = 30; // the yield's window when `since` is not given

// Where the previous page ended: the last run's start and id (runs are newest first).
struct RunsCursor {
    std::string startedAt;
    std::string runId;
};

struct RunsQuery {
    std::optional<std::string> station, slot, script, result, errorCode, unit;
    std::optional<std::string> since, until; // UTC text as the database keeps it
    int limit = kRunsPageDefault;
    std::optional<RunsCursor> after;
};

enum class YieldBy { Day, Station, Script };

struct YieldQuery {
    YieldBy by = YieldBy::Day;
    std::string since; // UTC text; the default: kYieldDays days ago
    std::optional<std::string> until;
};

// Each returns nullopt with `error` (for a 400) when a parameter cannot be used.
std::optional<RunsQuery> readRunsQuery(const QueryParams& params, std::string& error);
std::optional<YieldQuery> readYieldQuery(const QueryParams& params, std::string& error);

// The cursor as a URL-safe word, and back (nullopt for one that was not made here).
std::string cursorText(const RunsCursor& cursor);
std::optional<RunsCursor> readCursor(const std::string& text);

} // namespace zarvex
