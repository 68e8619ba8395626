/*
 * Builds the SQL behind the results queries: runs with their loads, summaries with first-pass
 * yield, unit totals per station and outcome, and failures per error code. Each optional RunFilter
 * field maps to a fragment with a :v placeholder. `where` turns the fields that are set into a
 * WHERE clause whose values carry unique names, and each builder splices that clause into its text
 * and returns both for the caller to bind. Summaries read zarvex_first_runs (as f), or they derive
 * the same answer from zarvex_runs with kFirstRun and kPassedEver.
 */
#include "app/record/results_query.h"

#include <QStringList>

namespace zarvex {

namespace {

// A run still under way is no outcome yet.
constexpr const char* kSettled = "r.result <> 'running'";

QVariant value(const std::string& text) {
    return QString::fromStdString(text);
}

struct Condition {
    // The filter member this condition tests, read through `filter.*field`; an unset member adds
    // nothing.
    std::optional<std::string> RunFilter::*field;
    const char* sql; // over the runs as r, with :v for the value
};

// The order here sets the order of the fragments and of their value names. keptFor keeps runs
// whose spool rows name the target, and also runs with no spool row at all.
const std::vector<Condition>& conditions() {
    static const std::vector<Condition> kConditions = {
        {&RunFilter::since, "r.started_at >= :v"},
        {&RunFilter::until, "r.started_at < :v"},
        {&RunFilter::serial, "r.serial = :v"},
        {&RunFilter::unitId, "r.unit_id = :v"},
        {&RunFilter::label, "r.bundle_label = :v"},
        {&RunFilter::station, "r.station = :v"},
        {&RunFilter::slot, "r.slot = :v"},
        {&RunFilter::script, "(r.script_sha256 = :v OR r.bundle_label = :v)"},
        {&RunFilter::result, "r.result = :v"},
        {&RunFilter::errorCode, "r.error_code = :v"},
        {&RunFilter::keptFor, "(r.run_id IN (SELECT s.run_id FROM zarvex_spool s WHERE s.target = :v)"
                              " OR r.run_id NOT IN (SELECT s.run_id FROM zarvex_spool s))"},
    };
    return kConditions;
}

// The conditions over the first runs as f, where they hold their own copy of the column; the
// others ask the run itself (as r).
const std::vector<Condition>& firstRunConditions() {
    // Built once; entries are matched by member pointer, not by position.
    static const std::vector<Condition> kConditions = [] {
        std::vector<Condition> list = conditions();
        for (Condition& c : list) {
            if (c.field == &RunFilter::since)
                c.sql = "f.started_at >= :v";
            else if (c.field == &RunFilter::until)
                c.sql = "f.started_at < :v";
            else if (c.field == &RunFilter::station)
                c.sql = "f.station = :v";
        }
        return list;
    }();
    return kConditions;
}

// Whether a condition of the filter needs the runs beside the first runs.
bool asksTheRun(const RunFilter& filter) {
    // A fragment that still starts with r. needs the run. A filter on station alone gives false
    // and no join; adding serial gives true.
    for (const Condition& c : firstRunConditions())
        if (filter.*c.field && !QString(c.sql).startsWith("f."))
            return true;
    return false;
}

// The conditions of the filter joined with AND (and `extra`), each value under a name of its own.
Statement where(const RunFilter& filter, const QStringList& extra = {},
                const std::vector<Condition>& table = conditions()) {
    Statement s;
    QStringList parts;
    int n = 0;
    for (const Condition& c : table) {
        const std::optional<std::string>& given = filter.*c.field;
        if (!given)
            continue;
        // A name once in the text: a value used twice is bound twice.
        QString sql = c.sql;
        // The search resumes at the new name, which holds no :v. With n at 0, the script fragment
        // gets :f0 and :f1, and both are bound to the same value.
        for (qsizetype at = sql.indexOf(":v"); at >= 0; at = sql.indexOf(":v", at)) {
            const QString name = QString(":f%1").arg(n++);
            sql.replace(at, 2, name);
            s.values.emplace_back(name, value(*given));
        }
        parts << sql;
    }
    // The extra parts give a WHERE even for an empty filter.
    parts << extra;
    s.sql = parts.isEmpty() ? QString() : " WHERE " + parts.join(" AND ");
    return s;
}

// Example: {run_id, station} with r. gives r.run_id, r.station.
QString prefixed(const QStringList& names, const QString& prefix) {
    QStringList out;
    for (const QString& name : names)
        out << prefix + name;
    return out.join(", ");
}

QString groupKey(SummaryBy by, SummarySource source) {
    switch (by) {
    case SummaryBy::Day:
        // The first ten characters of an ISO 8601 start time are its date.
        return source == SummarySource::FirstRuns ? "f.day" : "SUBSTR(r.started_at, 1, 10)";
    case SummaryBy::Station:
        return source == SummarySource::FirstRuns ? "f.station" : "r.station";
    case SummaryBy::Script:
        return source == SummarySource::FirstRuns ? "f.script_key"
               : source == SummarySource::Runs    ? "COALESCE(r.bundle_label, r.script_sha256, r.script_path)"
                                                  : "COALESCE(r.script_sha256, r.script_path)";
    }
    return "r.station";
}

// No earlier settled run of the same unit; a run without a unit id is a unit of its own.
constexpr const char* kFirstRun =
    "(r.unit_id IS NULL OR NOT EXISTS (SELECT 1 FROM zarvex_runs e WHERE e.unit_id = r.unit_id"
    " AND e.result <> 'running' AND (e.started_at < r.started_at"
    " OR (e.started_at = r.started_at AND e.run_id < r.run_id))))";

// 1 when this run went well or, for a run with a unit id, when any run of that unit did.
constexpr const char* kPassedEver =
    "CASE WHEN r.result = 'ok' OR (r.unit_id IS NOT NULL AND EXISTS (SELECT 1 FROM zarvex_runs p"
    " WHERE p.unit_id = r.unit_id AND p.result = 'ok')) THEN 1 ELSE 0 END";

} // namespace

// The highest requirement is checked first, so unitId together with errorCode needs 3.
int versionNeeded(const RunFilter& filter) {
    if (filter.errorCode)
        return 3;
    if (filter.unitId || filter.label || filter.script)
        return 2;
    return 1;
}

Statement runsStatement(const RunFilter& filter, const RunOrder& order, const QStringList& columns,
                        const QStringList& loadColumns) {
    Statement s = where(filter);
    const QString direction = order.newest ? " DESC" : "";
    QString limit = order.limit ? QString(" LIMIT %1").arg(*order.limit) : QString();
    if (order.limit && order.skip > 0)
        limit += QString(" OFFSET %1").arg(order.skip);
    // The inner query sorts and limits runs before the join, so LIMIT and OFFSET count runs, not
    // load rows. The outer ORDER keeps each run's loads together by l.seq, and run_id breaks ties
    // in start time.
    s.sql =
        QString("SELECT %1, %2 FROM (SELECT %3 FROM zarvex_runs r%4 ORDER BY r.started_at%5, r.run_id%5%6) r"
                " LEFT JOIN zarvex_loads l ON l.run_id = r.run_id"
                " ORDER BY r.started_at%5, r.run_id%5, l.seq")
            .arg(prefixed(columns, "r."), prefixed(loadColumns, "l."), prefixed(columns, "r."), s.sql,
                 direction, limit);
    return s;
}

Statement summaryStatement(const RunFilter& filter, SummaryBy by, SummarySource source) {
    if (source == SummarySource::FirstRuns) {
        Statement s = where(filter, {}, firstRunConditions());
        const QString runs = asksTheRun(filter) ? " JOIN zarvex_runs r ON r.run_id = f.run_id" : "";
        // SUM(f.passed) counts the units that ever passed; the CASE counts those whose first run
        // did.
        s.sql = QString("SELECT %1, COUNT(*), SUM(f.passed), SUM(CASE WHEN f.result = 'ok' THEN 1 ELSE 0 END)"
                        " FROM zarvex_first_runs f%2%3 GROUP BY %1 ORDER BY %1")
                    .arg(groupKey(by, source), runs, s.sql);
        return s;
    }
    const bool units = source == SummarySource::Runs;
    // With unit ids, only each unit's first settled run counts. Without them, '1 = 1' lets every
    // settled run count as a unit that passes on its own result.
    Statement s = where(filter, {kSettled, units ? kFirstRun : "1 = 1"});
    s.sql = QString("SELECT k, COUNT(*), SUM(passed), SUM(first_ok) FROM (SELECT %1 AS k, %2 AS passed,"
                    " CASE WHEN r.result = 'ok' THEN 1 ELSE 0 END AS first_ok FROM zarvex_runs r%3) s"
                    " GROUP BY k ORDER BY k")
                .arg(groupKey(by, source),
                     units ? kPassedEver : "CASE WHEN r.result = 'ok' THEN 1 ELSE 0 END", s.sql);
    return s;
}

Statement unitTotalsStatement(SummarySource source) {
    switch (source) {
    case SummarySource::FirstRuns:
        // Kept totals, without the rows of zero units.
        return {
            "SELECT station, result, units FROM zarvex_unit_totals WHERE units > 0 ORDER BY station, result",
            {}};
    case SummarySource::Runs:
        break;
    case SummarySource::RunsWithoutUnits:
        return {QString("SELECT r.station, r.result, COUNT(*) FROM zarvex_runs r WHERE %1"
                        " GROUP BY r.station, r.result ORDER BY r.station, r.result")
                    .arg(kSettled),
                {}};
    }
    // Runs: each unit's first settled run, counted under 'ok' when any run of the unit went well.
    return {QString("SELECT station, outcome, COUNT(*) FROM (SELECT r.station, CASE WHEN %1 = 1 THEN 'ok'"
                    " ELSE r.result END AS outcome FROM zarvex_runs r WHERE %2 AND %3) s"
                    " GROUP BY station, outcome ORDER BY station, outcome")
                .arg(kPassedEver, kSettled, kFirstRun),
            {}};
}

Statement failuresStatement(const RunFilter& filter) {
    Statement s = where(filter, {kSettled, "r.result <> 'ok'"});
    // A run without an error code groups under its result; a run without a unit id counts as its
    // own unit.
    s.sql = QString("SELECT COALESCE(r.error_code, r.result) AS code, COUNT(*),"
                    " COUNT(DISTINCT COALESCE(r.unit_id, r.run_id)) FROM zarvex_runs r%1"
                    " GROUP BY COALESCE(r.error_code, r.result) ORDER BY COUNT(*) DESC, code")
                .arg(s.sql);
    return s;
}

} // namespace zarvex
