#pragma once
// The tables in which stations report live (schema version 4, made by results_schema):
// zarvex_stations, one row a
// station run keyed by its name, host, pid and start time, with its script or bundle, its
// heartbeat by the database's clock (seconds since 1970), its end and its totals; and
// zarvex_station_slots, one row a slot of a station run: phase, unit id, progress of the load
// in progress (0 to 1), run id and last error code. A station needs INSERT, UPDATE and SELECT
// on the two tables; a program that knows nothing of them writes its runs as before.

#include <QSqlDatabase>
#include <QString>

#include <vector>

namespace zarvex {

// The live tables that `db` lacks: none on a database that has been brought to version 4.
std::vector<QString> missingLiveTables(const QSqlDatabase& db);

} // namespace zarvex
