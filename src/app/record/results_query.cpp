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
    std::optional<std::string> RunFilter::*field;
    const char* sql; // over the runs as r, with :v for the value
};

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

// The conditions of the filter joined with AND (and `extra`), each value under a name of its own.
Statement where(const RunFilter& filter, const QStringList& extra = {}) {
    Statement s;
    QStringList parts;
    int n = 0;
    for (const Condition& c : conditions()) {
        const std::optional<std::string>& given = filter.*c.field;
        if (!given)
            continue;
        // A name once in the text: a value used twice is bound twice.
        QString sql = c.sql;
        for (qsizetype at = sql.indexOf(":v"); at >= 0; at = sql.indexOf(":v", at)) {
            const QString name = QString(":f%1").arg(n++);
            sql.replace(at, 2, name);
            s.values.emplace_back(name, value(*given));
        }
        parts << sql;
    }
    parts << extra;
    s.sql = parts.isEmpty() ? QString() : " WHERE " + parts.join(" AND ");
    return s;
}

QString prefixed(const QStringList& names, const QString& prefix) {
    QStringList out;
    for (const QString& name : names)
        out << prefix + name;
    return out.join(", ");
}

QString groupKey(SummaryBy by) {
    switch (by) {
    case SummaryBy::Day:
        return "SUBSTR(r.started_at, 1, 10)";
    case SummaryBy::Station:
        return "r.station";
    case SummaryBy::Script:
        return "COALESCE(r.bundle_label, r.script_sha256, r.script_path)";
    }
    return "r.station";
}

// No earlier settled run of the same unit; a run without a unit id is a unit of its own.
constexpr const char* kFirstRun =
    "(r.unit_id IS NULL OR NOT EXISTS (SELECT 1 FROM zarvex_runs e WHERE e.unit_id = r.unit_id"
    " AND e.result <> 'running' AND (e.started_at < r.started_at"
    " OR (e.started_at = r.started_at AND e.run_id < r.run_id))))";

constexpr const char* kPassedEver =
    "CASE WHEN r.result = 'ok' OR (r.unit_id IS NOT NULL AND EXISTS (SELECT 1 FROM zarvex_runs p"
    " WHERE p.unit_id = r.unit_id AND p.result = 'ok')) THEN 1 ELSE 0 END";

} // namespace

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
    s.sql =
        QString("SELECT %1, %2 FROM (SELECT %3 FROM zarvex_runs r%4 ORDER BY r.started_at%5, r.run_id%5%6) r"
                " LEFT JOIN zarvex_loads l ON l.run_id = r.run_id"
                " ORDER BY r.started_at%5, r.run_id%5, l.seq")
            .arg(prefixed(columns, "r."), prefixed(loadColumns, "l."), prefixed(columns, "r."), s.sql,
                 direction, limit);
    return s;
}

Statement summaryStatement(const RunFilter& filter, SummaryBy by) {
    Statement s = where(filter, {kSettled, kFirstRun});
    s.sql = QString("SELECT k, COUNT(*), SUM(passed), SUM(first_ok) FROM (SELECT %1 AS k, %2 AS passed,"
                    " CASE WHEN r.result = 'ok' THEN 1 ELSE 0 END AS first_ok FROM zarvex_runs r%3) s"
                    " GROUP BY k ORDER BY k")
                .arg(groupKey(by), kPassedEver, s.sql);
    return s;
}

Statement failuresStatement(const RunFilter& filter) {
    Statement s = where(filter, {kSettled, "r.result <> 'ok'"});
    s.sql = QString("SELECT COALESCE(r.error_code, r.result) AS code, COUNT(*),"
                    " COUNT(DISTINCT COALESCE(r.unit_id, r.run_id)) FROM zarvex_runs r%1"
                    " GROUP BY COALESCE(r.error_code, r.result) ORDER BY COUNT(*) DESC, code")
                .arg(s.sql);
    return s;
}

} // namespace zarvex
