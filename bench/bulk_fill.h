#pragma once
// A benchmark's million runs put in with one statement. In PostgreSQL the first runs'
// triggers (a function call a row) would take minutes for that: they are switched off for the
// statement and the first runs filled after it with the schema's own fill, as `migrate` fills
// them; SQLite's triggers are quick enough to keep.

#include "app/record/results_schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <functional>

namespace zarvex::bench {

inline bool execOrSay(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    std::fprintf(stderr, "  SQL failed: %s\n  %s\n", qPrintable(query.lastError().text()),
                 qPrintable(sql.left(200)));
    return false;
}

inline bool bulkInsertRuns(const QSqlDatabase& db, const std::function<bool()>& insert) {
    if (db.driverName() != "QPSQL") {
        // The one statement's journal in a file, not in this process's memory: the children
        // spawned later would count it in their peak (a vfork'd child starts with its parent's).
        const bool done = execOrSay(db, "PRAGMA temp_store=FILE") && insert();
        return execOrSay(db, "PRAGMA temp_store=MEMORY") && done;
    }
    const QString tables[] = {"zarvex_runs", "zarvex_first_runs"};
    for (const QString& table : tables)
        if (!execOrSay(db, "ALTER TABLE " + table + " DISABLE TRIGGER USER"))
            return false;
    bool done = insert() && execOrSay(db, "DELETE FROM zarvex_first_runs") &&
                execOrSay(db, "DELETE FROM zarvex_unit_totals");
    for (const SchemaStep& step : schemaSteps())
        for (const SchemaObject& object : step.objects)
            if (done && object.kind == SchemaObject::Kind::Fill)
                done = execOrSay(db, object.postgresSql ? object.postgresSql : object.sql);
    for (const QString& table : tables)
        done = execOrSay(db, "ALTER TABLE " + table + " ENABLE TRIGGER USER") && done;
    return done;
}

} // namespace zarvex::bench
