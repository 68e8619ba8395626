/*
 * Holds the statements that make the live station tables and the zarvex_runs indexes the line's
 * page needs, and finds which live tables a database lacks. Each statement uses IF NOT EXISTS, so
 * both making a new schema and migrating an old one can run the whole list against a database that
 * already has part of it.
 */
#include "app/database/live_tables.h"

#include <QStringList>

namespace zarvex {

const std::vector<QString>& liveTableStatements() {
    // The last three statements index zarvex_runs, so the list only succeeds once that table
    // exists; createSchema appends it after the statement that makes zarvex_runs.
    static const std::vector<QString> kStatements = {
        "CREATE TABLE IF NOT EXISTS zarvex_stations (station TEXT NOT NULL, host TEXT NOT NULL,"
        " pid INTEGER NOT NULL, started_at TEXT NOT NULL, script_path TEXT, script_sha256 TEXT,"
        " bundle_label TEXT, bundle_sha256 TEXT, heartbeat_s DOUBLE PRECISION, ended_at TEXT,"
        " ok INTEGER NOT NULL DEFAULT 0, failed INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY (station, host, pid, started_at))",
        "CREATE TABLE IF NOT EXISTS zarvex_station_slots (station TEXT NOT NULL, host TEXT NOT NULL,"
        " pid INTEGER NOT NULL, started_at TEXT NOT NULL, slot TEXT NOT NULL, position INTEGER NOT NULL,"
        " phase TEXT, unit_id TEXT, progress DOUBLE PRECISION, run_id TEXT, error_code TEXT,"
        " PRIMARY KEY (station, host, pid, started_at, slot))",
        "CREATE INDEX IF NOT EXISTS zarvex_stations_latest ON zarvex_stations (station, started_at)",
        // What the line's page asks of the runs: newest first, by station, by unit.
        "CREATE INDEX IF NOT EXISTS zarvex_runs_newest ON zarvex_runs (started_at, run_id)",
        "CREATE INDEX IF NOT EXISTS zarvex_runs_station_started ON zarvex_runs (station, started_at)",
        "CREATE INDEX IF NOT EXISTS zarvex_runs_unit_started ON zarvex_runs (unit_id, started_at)",
    };
    return kStatements;
}

std::vector<QString> missingLiveTables(const QSqlDatabase& db) {
    const QStringList tables = db.tables();
    std::vector<QString> missing;
    // Only these two tables are checked, not the indexes; migrate reports the names found missing
    // as added.
    for (const char* name : {"zarvex_stations", "zarvex_station_slots"})
        if (!tables.contains(name))
            missing.emplace_back(name);
    return missing;
}

} // namespace zarvex
