/*
 * Looks up the two live tables by exact name in the database's table list and returns the absent
 * ones in that order.
 */
#include "app/record/live_tables.h"

#include <QStringList>

namespace zarvex {

std::vector<QString> missingLiveTables(const QSqlDatabase& db) {
    const QStringList tables = db.tables();
    std::vector<QString> missing;
    for (const char* name : {"zarvex_stations", "zarvex_station_slots"})
        if (!tables.contains(name))
            missing.emplace_back(name);
    return missing;
}

} // namespace zarvex
