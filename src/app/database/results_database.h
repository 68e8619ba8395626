#pragma once
// The results database over Qt SQL, the same tables in SQLite and PostgreSQL:
// zarvex_schema (the schema's version), zarvex_runs (one row a run, keyed by its unique
// id) and zarvex_loads (one row a load of a run). The tables are made on first use;
// after that a writer needs only INSERT and SELECT on them.

#include "app/database/results_target.h"
#include "app/database/run_row.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarvex {

inline constexpr int kResultsSchemaVersion = 1;

struct RunFilter {
    std::optional<std::string> since; // ISO 8601 in UTC; runs that started then or later
    std::optional<std::string> serial;
};

// The columns of a row and their values (null where a field is missing), in the tables'
// order: what is written, and the names the JSON list gives them.
using Columns = std::vector<std::pair<QString, QVariant>>;
Columns runColumns(const RunRow& row);
// Without the run's id and the load's number.
Columns loadColumns(const LoadRow& load);

class ResultsDatabase {
public:
    explicit ResultsDatabase(ResultsTarget target);
    ~ResultsDatabase();
    ResultsDatabase(const ResultsDatabase&) = delete;
    ResultsDatabase& operator=(const ResultsDatabase&) = delete;

    // Connects, makes the tables when there are none and checks their version.
    // `create` false: an SQLite file that is not there is an error, not a new database.
    bool open(std::string& error, bool create = true);
    // Writes the run and its loads in one transaction. `added` is false when a run of
    // that id was there already (nothing is written twice).
    bool insert(const RunRow& row, bool& added, std::string& error);
    std::optional<std::vector<RunRow>> select(const RunFilter& filter, std::string& error);

    const ResultsTarget& target() const { return target_; }

private:
    bool ensureSchema(std::string& error);
    bool createSchema(std::string& error);

    ResultsTarget target_;
    QString connection_;
};

} // namespace zarvex
