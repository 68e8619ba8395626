#pragma once
// The tables of the results database as a list of steps, each a schema version: the
// columns it adds to a table that is there already, and the tables and indexes it makes
// (statements that may run again). A new database gets the first step's tables and then
// every step, so it is complete at once; `migrate` applies the steps an older database
// lacks. A step is in place when its columns and tables are there; a program knows the
// version of a database by that, not by zarvex_schema, which holds the oldest version a
// writer must know (steps that only add nullable columns leave it at 1). A later step is
// appended to the list.

#include <QSqlDatabase>
#include <QString>

#include <string>
#include <vector>

namespace zarvex {

// The schema this program makes and writes in full.
inline constexpr int kResultsSchemaVersion = 4;
// The version zarvex_schema holds for it: the oldest a writer must know.
inline constexpr int kResultsWriterVersion = 1;

struct NewColumn {
    const char* table;
    const char* name;
    const char* sqliteType;
    const char* postgresType;
};

// A table or an index, made by a statement that may run again (IF NOT EXISTS).
struct SchemaObject {
    enum class Kind { Table, Index };
    Kind kind;
    const char* name;
    const char* sql;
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
    // The highest version whose step and every earlier one have their tables and columns
    // (an index that is missing makes a database slower, not older).
    int version() const;

private:
    std::vector<QString> objects_;                     // tables and indexes
    std::vector<std::pair<QString, QString>> columns_; // table, column
};

// Makes the base tables of version 1 and then applies every step, in one transaction.
bool createSchema(QSqlDatabase& db, std::string& error);

// What `migrate` added: columns (table.column), and tables and indexes by name.
struct SchemaChange {
    std::vector<QString> columns;
    std::vector<QString> objects;
    bool empty() const { return columns.empty() && objects.empty(); }
};

// Applies what every step lacks in one transaction; needs the tables' owner.
bool migrateSchema(QSqlDatabase& db, SchemaChange& change, std::string& error);

// The columns (table.column) of this program's schema that a database lacks.
std::vector<QString> missingColumns(const SchemaFacts& facts);

} // namespace zarvex
