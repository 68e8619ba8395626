#pragma once
// The plan of a results question, for the benchmarks' figures: the lines that name an index
// or a scan of a whole table. PostgreSQL cannot prepare EXPLAIN, so its statement is run as
// text, each named value put in as a quoted literal.

#include "app/record/results_query.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace zarvex::bench {

// `sql` with each value of `values` in place of its name, the longest names first (so that
// :f1 does not eat the start of :f10).
inline QString withLiterals(QString sql, std::vector<std::pair<QString, QVariant>> values) {
    std::sort(values.begin(), values.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [name, value] : values) {
        QString literal = value.toString();
        literal.replace("'", "''");
        sql.replace(name, "'" + literal + "'");
    }
    return sql;
}

inline void printPlan(const QSqlDatabase& db, const Statement& statement, const char* indent = "    ") {
    const bool postgres = db.driverName() == "QPSQL";
    QSqlQuery query(db);
    bool done = false;
    if (postgres) {
        done = query.exec("EXPLAIN " + withLiterals(statement.sql, statement.values));
    } else {
        query.prepare("EXPLAIN QUERY PLAN " + statement.sql);
        for (const auto& [name, value] : statement.values)
            query.bindValue(name, value);
        done = query.exec();
    }
    if (!done) {
        std::printf("%splan: %s\n", indent, qPrintable(query.lastError().text()));
        return;
    }
    while (query.next()) {
        const QString line = query.value(postgres ? 0 : 3).toString().trimmed();
        if (line.contains("Index", Qt::CaseInsensitive) || line.contains("SCAN") || line.contains("Seq Scan"))
            std::printf("%splan: %s\n", indent, qPrintable(line));
    }
}

} // namespace zarvex::bench
