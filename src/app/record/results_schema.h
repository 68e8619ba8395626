#pragma once
// The tables of the results database as a list of steps, each a schema version: the
// columns it adds to a table that is there already, and the tables and indexes it makes
// (statements that may run again). A new database gets the first step's tables and then
// every step, so it is complete at once; `migrate` applies the steps an older database
// lacks. A step is in place when its columns and tables are there; a program knows the
// version of a database by that, not by zarvex_schema, which holds the oldest version a
// writer must know (steps that only add nullable columns leave it at 1). A later step is
// appended to the list.
//
// Step 5 keeps a table of first runs (one row a unit: its first settled run ever, and whether
// any of its runs went well) and the units per station and outcome, both filled by triggers
// on every insert into zarvex_runs, so that no writer (an older zarvex included) can leave
// them behind. In PostgreSQL the trigger functions run with their owner's rights (SECURITY
// DEFINER, a fixed search_path): a role that may only SELECT and INSERT on the runs records.

#include <QSqlDatabase>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace zarvex {

// The schema this program makes and writes in full.
inline constexpr int kResultsSchemaVersion = 5;
// The version zarvex_schema holds for it: the oldest a writer must know.
inline constexpr int kResultsWriterVersion = 1;

struct NewColumn {
    const char* table;
    const char* name;
    const char* sqliteType;
    const char* postgresType;
};

// A table, an index, a trigger (in PostgreSQL with its function) or the filling of a table
// the step made, each made by one statement when the database lacks it. `sql` serves both
// databases unless `postgresSql` is given; a null `sql` is nothing to do in SQLite.
struct SchemaObject {
    enum class Kind { Table, Index, Function, Trigger, Fill };
    Kind kind;
    const char* name; // of a Fill: the table it fills, only when this migration made it
    const char* sql;
    const char* postgresSql = nullptr;
};

struct SchemaStep {
    int version;
    std::vector<SchemaObject> objects; // tables first
    std::vector<NewColumn> columns;    // added with ALTER TABLE to tables made before
};

const std::vector<SchemaStep>& schemaSteps();

// What a database holds of the schema, read from its catalogue.
class SchemaFacts {
public:
    static SchemaFacts read(const QSqlDatabase& db);

    bool hasColumn(const QString& table, const QString& column) const;
    bool hasObject(const QString& name) const;
    // The highest version whose step and every earlier one have their tables, columns,
    // triggers and functions (an index that is missing makes a database slower, not older).
    int version() const;

private:
    bool needed(const SchemaObject& object) const;

    bool postgres_ = false;
    std::vector<QString> objects_;                     // tables, indexes, triggers, functions
    std::vector<std::pair<QString, QString>> columns_; // table, column
};

// Makes the base tables of version 1 and then applies every step, in one transaction.
bool createSchema(QSqlDatabase& db, std::string& error);

// What `migrate` added: columns (table.column); tables, indexes, triggers and functions by
// name; and the tables it filled from the rows there, with their row counts.
struct SchemaChange {
    std::vector<QString> columns;
    std::vector<QString> objects;
    std::vector<std::pair<QString, qint64>> filled;
    bool empty() const { return columns.empty() && objects.empty(); }
};

// Applies what every step lacks in one transaction; needs the tables' owner.
bool migrateSchema(QSqlDatabase& db, SchemaChange& change, std::string& error);

// The columns (table.column) of this program's schema that a database lacks.
std::vector<QString> missingColumns(const SchemaFacts& facts);

} // namespace zarvex
