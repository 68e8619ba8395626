#pragma once
// The results database over Qt SQL, the same tables in SQLite and PostgreSQL:
// zarvex_schema, zarvex_runs (one row a run, keyed by its unique id) and zarvex_loads
// (one row a load of a run). The tables are made on first use; after that a writer needs
// only INSERT and SELECT on them.
//
// Schema version 2 adds the nullable columns unit_id, bundle_sha256 and bundle_label to
// zarvex_runs; a program knows a version-2 database by those columns. zarvex_schema holds
// the oldest version a writer must know to write here: a version that only adds nullable
// columns leaves it as it is, so that older programs go on writing (version 2 keeps 1).
// Adding the columns changes the tables, which needs their owner: migrate() does it.

#include "app/record/results_target.h"
#include "app/record/run_row.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarvex {

// The schema this program makes and writes in full.
inline constexpr int kResultsSchemaVersion = 2;
// The version zarvex_schema holds for it: the oldest a writer must know.
inline constexpr int kResultsWriterVersion = 1;

struct RunFilter {
    std::optional<std::string> since; // ISO 8601 in UTC; runs that started then or later
    std::optional<std::string> serial;
    std::optional<std::string> unitId; // needs schema version 2
    std::optional<std::string> label;  // the bundle's label; needs schema version 2
};

// The columns of a row and their values (null where a field is missing), in the tables'
// order: what is written, and the names the JSON list gives them. `schemaVersion` 1 leaves
// out the columns of version 2.
using Columns = std::vector<std::pair<QString, QVariant>>;
Columns runColumns(const RunRow& row, int schemaVersion = kResultsSchemaVersion);
// The columns that version 2 adds to zarvex_runs.
const std::vector<QString>& version2Columns();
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
    // Adds what schema version 2 adds to a version-1 database; needs the tables' owner.
    // `added` names the columns added (none when the database had them already).
    bool migrate(std::vector<QString>& added, std::string& error);

    const ResultsTarget& target() const { return target_; }
    // After open(): 1 or 2, what the database's tables hold.
    int schemaVersion() const { return schemaVersion_; }

private:
    bool ensureSchema(std::string& error);
    bool createSchema(std::string& error);
    std::vector<QString> missingColumns() const;

    ResultsTarget target_;
    QString connection_;
    int schemaVersion_ = kResultsSchemaVersion;
};

// Said once per database and program when a database lacks the columns of version 2:
// "TARGET has schema version 1: ... are not recorded; its owner adds them with ...".
// Empty when it was said before or the database is of version 2.
std::string oldSchemaNote(const ResultsDatabase& db);

} // namespace zarvex
