#pragma once
// The unit-data pools in the results database, the same tables in SQLite and PostgreSQL:
//
// - zarvex_pools: one row a pool: its kind (range, mac, import), whether it is secret (then
//   with its HMAC key), its size and the free count below which it warns.
// - zarvex_pool_values: one row a value, with its state (free, taken, sent), the run,
//   station and slot that took it and when. A value is unique within its pool, and a run
//   holds at most one value of a pool (a unique index), so a value cannot go out twice.
// - zarvex_pool_assignments: one row a value that went to a unit (the value as the record
//   keeps it: an HMAC for a secret pool), keyed by pool and value.
//
// The tables are made by the first `zarvex pool create` (the tables' owner); the station's
// role needs SELECT and UPDATE on them, and INSERT on the assignments.

#include <QSqlDatabase>

#include <string>

namespace zarvex {

inline constexpr const char* kPoolsTable = "zarvex_pools";
inline constexpr const char* kPoolValuesTable = "zarvex_pool_values";
inline constexpr const char* kPoolAssignmentsTable = "zarvex_pool_assignments";

// Whether the database holds the pool tables.
bool hasPoolTables(const QSqlDatabase& db);

// Makes the pool tables and their indexes where they are missing, inside the caller's
// transaction; false with `error`.
bool makePoolTables(QSqlDatabase& db, std::string& error);

} // namespace zarvex
