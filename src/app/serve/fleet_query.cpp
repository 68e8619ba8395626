/*
 * Turns the fleet server's query parameters into RunsQuery and YieldQuery values and encodes the
 * paging cursor of the runs list. A parameter given empty counts as absent. On failure, nullopt is
 * returned and error names the parameter and the rejected value. A cursor is the start time and
 * run id joined by a newline and base64url-encoded without padding; readCursor undoes cursorText
 * and rejects text that does not decode or lacks either part.
 */
#include "app/serve/fleet_query.h"

#include "app/common/utc_time.h"

#include <QByteArray>
#include <QDateTime>

namespace zarvex {

namespace {

// readCursor splits at the first newline, so the start time must hold none; the run id after it
// may.
constexpr char kCursorSeparator = '\n';

std::optional<std::string> param(const QueryParams& params, const char* name) {
    const auto at = params.find(name);
    if (at == params.end() || at->second.empty())
        return std::nullopt;
    return at->second;
}

// `since` and `until`: a date or an ISO 8601 time.
bool readTimes(const QueryParams& params, std::optional<std::string>& since,
               std::optional<std::string>& until, std::string& error) {
    // Each pair points at the output it fills. A given value is normalised by utcTimeText. A value
    // it rejects returns at once, so when since fails, until is not read.
    for (auto [name, out] : {std::pair{"since", &since}, std::pair{"until", &until}}) {
        const auto given = param(params, name);
        if (!given)
            continue;
        *out = utcTimeText(*given);
        if (!*out) {
            error = std::string(name) +
                    " takes a date (2026-12-12) or an ISO 8601 time (2026-12-12T08:00:00Z), not '" + *given +
                    "'";
            return false;
        }
    }
    return true;
}

} // namespace

std::string cursorText(const RunsCursor& cursor) {
    const QByteArray raw = QByteArray::fromStdString(cursor.startedAt + kCursorSeparator + cursor.runId);
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

std::optional<RunsCursor> readCursor(const std::string& text) {
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                        QByteArray::Base64UrlEncoding |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const std::string raw = decoded.decoded.toStdString();
    const std::size_t at = raw.find(kCursorSeparator);
    // A separator at the very start or end would leave the start time or the run id empty, so the
    // cursor is rejected, as is a start time that utcTimeText cannot read.
    if (at == std::string::npos || at == 0 || at + 1 == raw.size())
        return std::nullopt;
    RunsCursor cursor{raw.substr(0, at), raw.substr(at + 1)};
    if (!utcTimeText(cursor.startedAt))
        return std::nullopt;
    return cursor;
}

std::optional<RunsQuery> readRunsQuery(const QueryParams& params, std::string& error) {
    RunsQuery q;
    q.station = param(params, "station");
    q.slot = param(params, "slot");
    q.script = param(params, "script");
    q.result = param(params, "result");
    q.errorCode = param(params, "error_code");
    q.unit = param(params, "unit");
    if (!readTimes(params, q.since, q.until, error))
        return std::nullopt;
    if (const auto limit = param(params, "limit")) {
        // At most six digits keeps stoi within range and rejects signs and spaces. Anything else
        // becomes 0 so that it fails the range check: "abc" and "1234567" both give the error.
        const bool digits = limit->size() <= 6 && limit->find_first_not_of("0123456789") == std::string::npos;
        q.limit = digits ? std::stoi(*limit) : 0;
        if (q.limit < 1 || q.limit > kRunsPageMost) {
            error =
                "limit takes a number from 1 to " + std::to_string(kRunsPageMost) + ", not '" + *limit + "'";
            return std::nullopt;
        }
    }
    if (const auto cursor = param(params, "cursor")) {
        // A cursor that does not decode is reported as an error rather than ignored.
        q.after = readCursor(*cursor);
        if (!q.after) {
            error = "cursor '" + *cursor + "' is not one this server gave (take the next link of a page)";
            return std::nullopt;
        }
    }
    return q;
}

std::optional<YieldQuery> readYieldQuery(const QueryParams& params, std::string& error) {
    YieldQuery q;
    const std::string by = param(params, "by").value_or("day");
    if (by == "day") {
        q.by = YieldBy::Day;
    } else if (by == "station") {
        q.by = YieldBy::Station;
    } else if (by == "script") {
        q.by = YieldBy::Script;
    } else {
        error = "by takes day, station or script, not '" + by + "'";
        return std::nullopt;
    }
    std::optional<std::string> since;
    if (!readTimes(params, since, q.until, error))
        return std::nullopt;
    // Without since, the window starts at midnight UTC kYieldDays - 1 days before today, so it
    // covers kYieldDays calendar days including today. With 7, for example, it starts six days
    // back at 00:00.
    const QDateTime start =
        QDateTime(QDateTime::currentDateTimeUtc().date().addDays(-(kYieldDays - 1)), QTime(0, 0), Qt::UTC);
    q.since = since.value_or(start.toString(Qt::ISODateWithMs).toStdString());
    return q;
}

} // namespace zarvex
