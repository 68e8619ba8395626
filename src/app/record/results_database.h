#pragma once
// The results database over Qt SQL, the same tables in SQLite and PostgreSQL:
// zarvex_schema, zarvex_runs (one row a run, keyed by its unique id) and zarvex_loads
// (one row a load of a run), made on first use with every index (results_schema.h). After
// that a writer needs only INSERT and SELECT on them.
//
// A program writes the columns the tables have: on an older schema it records what that
// schema holds and says once that `zarvex results migrate` (the owner's) adds the rest.
// Runs are written many to a transaction; reading streams one forward-only query, so no
// list is ever held whole.

#include "app/record/results_query.h"
#include "app/record/results_schema.h"
#include "app/record/results_target.h"
#include "app/record/run_row.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QSqlDatabase;

namespace zarvex {

class BatchInsert;

// The columns of a row and their values (null where a field is missing), in the tables'
// order: what is written.
using Columns = std::vector<std::pair<QString, QVariant>>;
Columns runColumns(const RunRow& row);
Columns loadColumns(const LoadRow& load);
// What `zarvex results` lists of a run and of a load, in its CSV and JSON: the columns of
// schema version 2, which users' scripts read.
Columns listedRunColumns(const RunRow& row);
Columns listedLoadColumns(const LoadRow& load);

// A time as the database keeps it: UTC with milliseconds and Z, so that text order is time
// order in both databases; a text that is no time is kept as it is.
std::string storedTime(const std::string& text);

struct SummaryRow {
    std::string key; // the day (YYYY-MM-DD, UTC), the station or the script
    std::int64_t units = 0;
    std::int64_t ok = 0;
    std::int64_t firstPass = 0;
};

struct FailureRow {
    std::string errorCode;
    std::int64_t runs = 0;
    std::int64_t units = 0;
};

class ResultsDatabase {
public:
    explicit ResultsDatabase(ResultsTarget target);
    ~ResultsDatabase();
    ResultsDatabase(const ResultsDatabase&) = delete;
    ResultsDatabase& operator=(const ResultsDatabase&) = delete;

    // Connects, makes the tables when there are none and checks their version.
    // `create` false: an SQLite file that is not there is an error, not a new database.
    bool open(std::string& error, bool create = true);
    void close();
    // Writes the run and its loads in one transaction. `added` is false when a run of
    // that id was there already (nothing is written twice).
    bool insert(const RunRow& row, bool& added, std::string& error);
    // Writes the runs in one transaction, many to a statement; `added` counts the new ones,
    // `fresh` (when given) says for each whether it was new. Nothing is written when it fails.
    bool insertAll(const std::vector<RunRow>& rows, int& added, std::string& error,
                   std::vector<bool>* fresh = nullptr);
    // Whether the server still answers on this connection: after a failed write, whether the
    // data was refused (it answers) or the connection lost (it does not).
    bool answers();

    // Hands each run of the filter with its loads to `take`, in the order asked, as the
    // rows come; `take` returns false to stop.
    bool forEachRun(const RunFilter& filter, const RunOrder& order,
                    const std::function<bool(const RunRow&)>& take, std::string& error);
    std::optional<std::vector<RunRow>> select(const RunFilter& filter, std::string& error);
    std::optional<std::vector<SummaryRow>> summary(const RunFilter& filter, SummaryBy by, std::string& error);
    std::optional<std::vector<FailureRow>> failures(const RunFilter& filter, std::string& error);

    // Adds what this program's schema has and the database lacks; needs the tables' owner.
    bool migrate(SchemaChange& change, std::string& error);

    const ResultsTarget& target() const { return target_; }
    // After open(): what the database's tables hold, 1 to kResultsSchemaVersion.
    int schemaVersion() const { return schemaVersion_; }
    // The columns (table.column) of this program's schema that the tables lack.
    std::vector<QString> missingColumns() const { return zarvex::missingColumns(facts_); }
    // The connection, for the watchdog that may have to cut it.
    QSqlDatabase connection() const;

private:
    bool ensureSchema(std::string& error);
    bool checkFilter(const RunFilter& filter, std::string& error) const;

    ResultsTarget target_;
    QString connection_;
    int schemaVersion_ = kResultsSchemaVersion;
    SchemaFacts facts_;
    std::unique_ptr<BatchInsert> inserter_; // made on the first write after open
};

// Said once per database and program when a database lacks columns of this program's
// schema: "TARGET has schema version N: ... are not recorded; its owner adds them with ...".
// Empty when it was said before or the database is complete.
std::string oldSchemaNote(const ResultsDatabase& db);

} // namespace zarvex
