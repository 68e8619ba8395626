/*
 * Finds who got a value from a unit-data pool: the NAME=VALUE text is split at its first '=', the
 * pool catalog of the target is opened, whoGot fills the assignments, and they are printed as
 * JSON, CSV or an aligned table with the same seven columns.
 */
#include "app/results/results_data.h"

#include "app/common/text_table.h"
#include "app/unit_data/pool_catalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>

namespace zarvex {

namespace {

constexpr const char* kWho = "zarvex results";

TextRow rowOf(const Assignment& a) {
    return {a.pool, a.state, a.runId, a.unitId, a.station, std::to_string(a.slot), a.assignedAt};
}

void print(const std::vector<Assignment>& found, const std::string& format) {
    const TextRow header{"pool", "state", "run_id", "unit_id", "station", "slot", "at"};
    if (format == "json") {
        QJsonArray list;
        for (const Assignment& a : found) {
            QJsonObject object;
            const TextRow row = rowOf(a);
            for (std::size_t i = 0; i < header.size(); ++i)
                object[QString::fromStdString(header[i])] = QString::fromStdString(row[i]);
            // The slot was added as text from rowOf; here it is replaced by a JSON number.
            object["slot"] = a.slot;
            list.append(object);
        }
        std::cout << QJsonDocument(list).toJson(QJsonDocument::Indented).toStdString();
        return;
    }
    std::vector<TextRow> rows;
    for (const Assignment& a : found)
        rows.push_back(rowOf(a));
    if (format == "csv") {
        std::cout << csvLine(header);
        for (const TextRow& row : rows)
            std::cout << csvLine(row);
        return;
    }
    std::cout << alignedTable(header, rows);
}

} // namespace

int findUnitData(const ResultsTarget& target, const std::string& data, const std::string& format) {
    // Split at the first '=': "pool=a=b" gives the pool "pool" and the value "a=b".
    const std::size_t equals = data.find('=');
    const std::string pool = data.substr(0, equals);
    const std::string value = data.substr(equals + 1);
    PoolCatalog catalog(target);
    std::string error;
    if (!catalog.open(error)) {
        std::cerr << kWho << ": " << target.text << ": " << error << std::endl;
        return 1;
    }
    std::vector<Assignment> found;
    if (const CatalogResult problem = catalog.whoGot(pool, value, found)) {
        std::cerr << kWho << ": " << problem->message << std::endl;
        // A problem with the input (no such pool) is a usage error, 2; any other problem is 1.
        return problem->badInput ? 2 : 1;
    }
    // Nothing found is still exit status 0, and the header is still printed in table and CSV form.
    if (found.empty())
        std::cerr << kWho << ": no run has taken that value of the pool '" << pool << "'" << std::endl;
    print(found, format);
    return 0;
}

} // namespace zarvex
