#pragma once
// Runs written many to a statement, so that a batch costs a few round trips, not a few a run:
// one INSERT of many runs that skips those already there (ON CONFLICT (run_id) DO NOTHING,
// the same in SQLite and PostgreSQL) and names those it added (RETURNING run_id), then one
// INSERT of the added runs' loads. SQLite gets multi-row VALUES; PostgreSQL gets one array a
// column, unnest()ed into rows, since the Qt driver sends each bound value as a literal that
// the server parses and converts one by one. Each statement is prepared once (in SQLite for
// its number of rows) and reused for as long as the connection lasts.

#include "app/record/results_database.h"
#include "app/record/results_schema.h"
#include "app/record/run_row.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zarvex {

class BatchInsert {
public:
    // Writes the columns of runColumns() and loadColumns() that `facts` says the tables have.
    BatchInsert(const QSqlDatabase& db, bool postgres, const SchemaFacts& facts);

    // Writes `rows` (no run id twice) in the transaction that is open; `added` gets the ids of
    // the runs that were not there before. Nothing is kept of a failed call but the error.
    bool insert(const std::vector<const RunRow*>& rows, std::set<std::string>& added, std::string& error);

private:
    enum class Table { Runs, Loads };
    // The prepared statement for `count` rows of `table`; nullptr with `error` when it fails.
    QSqlQuery* statement(Table table, int count, std::string& error);
    QString sql(Table table, int count) const;
    QString valuesSql(Table table, const QStringList& names, int count) const;
    QString unnestSql(Table table, const QStringList& names) const;
    // Binds the rows' values: each in turn (SQLite), or one array a column (PostgreSQL).
    void bind(QSqlQuery& query, const std::vector<Columns>& rows) const;
    bool insertRuns(const std::vector<const RunRow*>& rows, std::set<std::string>& added, std::string& error);
    bool insertLoads(const std::vector<std::pair<const RunRow*, int>>& loads, std::string& error);

    QSqlDatabase db_;
    bool postgres_;
    std::vector<bool> runKept_;  // for each of runColumns(): whether the table has it
    std::vector<bool> loadKept_; // the same for loadColumns()
    QStringList runNames_;       // the columns written, in that order
    QStringList loadNames_;
    std::map<std::pair<Table, int>, QSqlQuery> prepared_;
};

} // namespace zarvex
