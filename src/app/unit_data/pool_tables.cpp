#include "app/unit_data/pool_tables.h"

#include "app/record/database_connection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace zarvex {

namespace {

// BIGINT in both: a MAC address is 48 bits.
constexpr const char* kStatements[] = {
    "CREATE TABLE IF NOT EXISTS zarvex_pools (name TEXT PRIMARY KEY, kind TEXT NOT NULL,"
    " secret INTEGER NOT NULL DEFAULT 0, hmac_key TEXT, size BIGINT NOT NULL DEFAULT 0,"
    " warn_below BIGINT NOT NULL DEFAULT 0, pattern TEXT, mac_first BIGINT, mac_last BIGINT,"
    " created_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS zarvex_pool_values (pool TEXT NOT NULL REFERENCES zarvex_pools (name),"
    " seq BIGINT NOT NULL, value TEXT NOT NULL, recorded TEXT NOT NULL,"
    " state TEXT NOT NULL DEFAULT 'free' CHECK (state IN ('free', 'taken', 'sent')),"
    " run_id TEXT, station TEXT, slot INTEGER, taken_at TEXT, settled_at TEXT,"
    " PRIMARY KEY (pool, seq), UNIQUE (pool, value))",
    "CREATE TABLE IF NOT EXISTS zarvex_pool_assignments (pool TEXT NOT NULL, value TEXT NOT NULL,"
    " run_id TEXT NOT NULL, unit_id TEXT, station TEXT, slot INTEGER, assigned_at TEXT NOT NULL,"
    " PRIMARY KEY (pool, value))",
    // One value of a pool a run: a second take by the same run cannot take another.
    "CREATE UNIQUE INDEX IF NOT EXISTS zarvex_pool_values_run ON zarvex_pool_values (pool, run_id)"
    " WHERE run_id IS NOT NULL",
    // The next free value of a pool, and the counts per state.
    "CREATE INDEX IF NOT EXISTS zarvex_pool_values_state ON zarvex_pool_values (pool, state, seq)",
    // The values a run holds, for settling it.
    "CREATE INDEX IF NOT EXISTS zarvex_pool_values_held ON zarvex_pool_values (run_id) WHERE run_id IS NOT "
    "NULL",
    // Who holds a value, found by what the record keeps of it (`zarvex results --data`).
    "CREATE INDEX IF NOT EXISTS zarvex_pool_values_recorded ON zarvex_pool_values (pool, recorded)",
    "CREATE INDEX IF NOT EXISTS zarvex_pool_assignments_run ON zarvex_pool_assignments (run_id)",
};

} // namespace

bool hasPoolTables(const QSqlDatabase& db) {
    const QStringList tables = db.tables();
    return tables.contains(kPoolsTable) && tables.contains(kPoolValuesTable) &&
           tables.contains(kPoolAssignmentsTable);
}

bool makePoolTables(QSqlDatabase& db, std::string& error) {
    QSqlQuery query(db);
    for (const char* sql : kStatements) {
        if (!query.exec(sql)) {
            error = "cannot make the pool tables (their owner can): " + sqlFailure(query.lastError().text());
            return false;
        }
    }
    return true;
}

} // namespace zarvex
