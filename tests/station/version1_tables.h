#pragma once
// The results tables as a zarvex of schema version 1 made them, for the tests that a
// newer zarvex still writes into them and migrates them.

namespace zarvex::test {

inline constexpr const char* kVersion1Tables[] = {
    "CREATE TABLE zarvex_schema (version INTEGER NOT NULL)",
    "INSERT INTO zarvex_schema (version) VALUES (1)",
    "CREATE TABLE zarvex_runs (run_id TEXT PRIMARY KEY, station TEXT NOT NULL, slot TEXT, port TEXT,"
    " device TEXT, serial TEXT, started_at TEXT NOT NULL, ended_at TEXT, duration_s DOUBLE PRECISION,"
    " script_path TEXT, script_sha256 TEXT, last_reply TEXT, result TEXT NOT NULL,"
    " exit_code INTEGER NOT NULL, error TEXT)",
    "CREATE TABLE zarvex_loads (run_id TEXT NOT NULL REFERENCES zarvex_runs (run_id),"
    " seq INTEGER NOT NULL, file TEXT, sha256 TEXT, size BIGINT, checksum TEXT, bytes_sent BIGINT,"
    " result TEXT, PRIMARY KEY (run_id, seq))",
};

} // namespace zarvex::test
