#pragma once
// The line's page's reader of the results database: every question of the page and its API
// as one query (or two), answered as JSON with a typed status. Each thread that asks keeps
// its own read-only connection, every statement has a time limit, and a database that cannot
// be read is Unavailable, with the connection made anew at the next question so that the
// page recovers by itself. Columns that a database lacks (an older schema) read as null.

#include "app/record/results_target.h"
#include "app/serve/fleet_query.h"

#include <QJsonObject>
#include <QString>

class QSqlQuery;

#include <chrono>
#include <optional>
#include <string>

namespace zarvex {

inline constexpr const char* kFleetSchema = "zarvex.fleet/1";
inline constexpr double kStaleAfterS = 15; // a heartbeat older than this: the station is stale

enum class AnswerStatus { Ok, BadRequest, NotFound, Unavailable };

struct Answer {
    AnswerStatus status = AnswerStatus::Ok;
    QJsonObject body;    // Ok: what the API returns
    std::string message; // otherwise: why, for a person
};

Answer badRequest(std::string message);

class FleetReader {
public:
    FleetReader(ResultsTarget target, std::chrono::milliseconds statementTimeout);
    ~FleetReader();
    FleetReader(const FleetReader&) = delete;
    FleetReader& operator=(const FleetReader&) = delete;

    // {"schema", "live", "stations": [...]}: the newest run of each station and host.
    Answer stations() const;
    // {"schema", "runs": [...], "next"}: newest first.
    Answer runs(const RunsQuery& query) const;
    // The stored record (zarvex.result/1), or one made from the run's columns.
    Answer record(const std::string& runId) const;
    // For the run's page: {"run": row, "record", "loads": [...], "transcript": path or null}.
    Answer runDetail(const std::string& runId) const;
    // {"schema", "unit_id", "runs": [...]}.
    Answer unit(const std::string& unitId) const;
    // {"schema", "by", "rows": [{"key", "units", "ok", "failed", "first_pass_yield"}]}: each unit
    // on the day, station or script of its first run ever, when that run is in the range.
    Answer yield(const YieldQuery& query) const;
    // {"schema", "rows": [{"error_code", "count"}]}: failed runs by error code, most first.
    Answer failures(const std::optional<std::string>& since, const std::optional<std::string>& until) const;
    // {"rows": [{"station", "result", "count"}]}: units by the station of their first run and
    // their outcome ("ok" when one of their runs was, else their first run's result).
    Answer unitTotals() const;

    const ResultsTarget& target() const { return target_; }

    struct Session; // one thread's connection

private:
    Session* session(std::string& error) const;
    // Runs a prepared query; on failure the answer (and the next question connects anew).
    std::optional<Answer> execute(QSqlQuery& query) const;
    template <typename Ask> Answer fresh(Ask ask) const;
    Answer askStations() const;
    Answer askRuns(const RunsQuery& query) const;
    Answer askRunDetail(const std::string& runId) const;
    Answer askUnit(const std::string& unitId) const;
    Answer askYield(const YieldQuery& query) const;
    Answer askFailures(const std::optional<std::string>& since,
                       const std::optional<std::string>& until) const;
    Answer askUnitTotals() const;

    ResultsTarget target_;
    std::chrono::milliseconds statementTimeout_;
    QString id_;
};

} // namespace zarvex
