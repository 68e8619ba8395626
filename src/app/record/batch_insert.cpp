/*
 * Writes runs and their loads to zarvex_runs and zarvex_loads in as few statements as it can. The
 * constructor keeps only the columns the schema has, as name lists and per-column masks. insert
 * sends runs in batches whose statement skips run ids already stored and returns the ones it
 * added, then sends loads only for those runs. SQLite gets a multi-row VALUES statement, prepared
 * once per row count used; PostgreSQL gets one array per column unnested into rows, so one
 * statement serves any count. Prepared statements are cached in prepared_.
 */
#include "app/record/batch_insert.h"

#include "app/record/database_connection.h"

#include <QSqlError>

#include <algorithm>

namespace zarvex {

namespace {

// Rows a statement at most. SQLite: 250 runs of 22 columns stay far below the values it allows
// in one statement (32,766). PostgreSQL's arrays have no such bound; a statement a batch.
constexpr std::size_t kSqliteRowsPerStatement = 250;
// Also the number of loads per statement on PostgreSQL.
constexpr std::size_t kPostgresRowsPerStatement = 5000;

// Keeps the columns of `all` that `facts` finds in `table`; `kept` marks them.
QStringList keptColumns(const Columns& all, const char* table, const SchemaFacts& facts,
                        std::vector<bool>& kept) {
    QStringList names;
    for (const auto& column : all) {
        // kept gets one flag per column of `all`, in order. runRowColumns and loadRowColumns
        // filter a row by index with it, so they rely on runColumns and loadColumns giving the
        // same columns in the same order for every row.
        kept.push_back(facts.hasColumn(table, column.first));
        if (kept.back())
            names << column.first;
    }
    return names;
}

// The PostgreSQL type of a column; text unless named here.
QString postgresType(const QString& column) {
    if (column == "duration_s")
        return "DOUBLE PRECISION";
    if (column == "exit_code" || column == "seq")
        return "INTEGER";
    if (column == "size" || column == "bytes_sent")
        return "BIGINT";
    if (column == "record")
        return "JSONB";
    return "TEXT";
}

// One element of a PostgreSQL array literal: NULL, or the text in double quotes with `"` and
// `\` escaped.
QString arrayElement(const QVariant& value) {
    if (value.isNull())
        return "NULL";
    QString text =
        value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'g', 17) : value.toString();
    // Backslashes are doubled before quotes are escaped; the other order would also double the
    // backslash put before each quote. So a"b\c becomes "a\"b\\c". Doubles keep 17 significant
    // digits so they read back as the same number.
    text.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + text + '"';
}

// The rows' columns in the table's order, the load's run_id and seq first.
Columns runRowColumns(const RunRow& row, const std::vector<bool>& kept) {
    Columns all = runColumns(row);
    Columns columns;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (kept[i])
            columns.push_back(std::move(all[i]));
    return columns;
}

Columns loadRowColumns(const RunRow& row, int index, const std::vector<bool>& kept) {
    Columns all = loadColumns(row.loads[std::size_t(index)]);
    // seq counts from 1, so the load at index 0 gets seq 1. These two columns lead, matching the
    // order in which sql() names them.
    Columns columns{{"run_id", QString::fromStdString(row.runId)}, {"seq", index + 1}};
    for (std::size_t i = 0; i < all.size(); ++i)
        if (kept[i])
            columns.push_back(std::move(all[i]));
    return columns;
}

} // namespace

BatchInsert::BatchInsert(const QSqlDatabase& db, bool postgres, const SchemaFacts& facts)
    : db_(db), postgres_(postgres) {
    runNames_ = keptColumns(runColumns({}), "zarvex_runs", facts, runKept_);
    loadNames_ = keptColumns(loadColumns({}), "zarvex_loads", facts, loadKept_);
}

QString BatchInsert::valuesSql(Table table, const QStringList& names, int count) const {
    QStringList marks;
    for (qsizetype i = 0; i < names.size(); ++i)
        marks << "?";
    const QString row = "(" + marks.join(", ") + ")";
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows << row;
    // Three columns and two rows give INSERT INTO zarvex_runs (a, b, c) VALUES (?, ?, ?), (?, ?,
    // ?).
    return QString("INSERT INTO %1 (%2) VALUES %3")
        .arg(table == Table::Runs ? "zarvex_runs" : "zarvex_loads", names.join(", "), rows.join(", "));
}

QString BatchInsert::unnestSql(Table table, const QStringList& names) const {
    QStringList arrays;
    QStringList values;
    for (const QString& name : names) {
        // The record goes as text and becomes JSONB per row: an array of JSONB would be parsed twice.
        const QString type = name == "record" ? "TEXT" : postgresType(name);
        // duration_s gives CAST(? AS DOUBLE PRECISION[]). unnest of several arrays yields one row
        // per index, and AS v(...) gives those columns the table's names.
        arrays << QString("CAST(? AS %1[])").arg(type);
        values << (name == "record" ? "CAST(v.record AS JSONB)" : "v." + name);
    }
    return QString("INSERT INTO %1 (%2) SELECT %3 FROM unnest(%4) AS v(%2)")
        .arg(table == Table::Runs ? "zarvex_runs" : "zarvex_loads", names.join(", "), values.join(", "),
             arrays.join(", "));
}

QString BatchInsert::sql(Table table, int count) const {
    const QStringList names = table == Table::Runs ? runNames_ : QStringList{"run_id", "seq"} + loadNames_;
    QString text = postgres_ ? unnestSql(table, names) : valuesSql(table, names, count);
    // RETURNING yields a row only for a run actually inserted. A run_id already stored is skipped
    // without error and returns nothing, which is how insertRuns learns which runs are new.
    if (table == Table::Runs)
        text += " ON CONFLICT (run_id) DO NOTHING RETURNING run_id";
    return text;
}

QSqlQuery* BatchInsert::statement(Table table, int count, std::string& error) {
    // The SQLite text depends on the row count, so it is cached per count. The PostgreSQL text
    // does not, so count 0 keys its single statement per table.
    const auto key = std::make_pair(table, postgres_ ? 0 : count);
    auto at = prepared_.find(key);
    if (at != prepared_.end())
        return &at->second;
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    if (!query.prepare(sql(table, count))) {
        error = sqlFailure(query.lastError().text());
        return nullptr;
    }
    return &prepared_.emplace(key, std::move(query)).first->second;
}

void BatchInsert::bind(QSqlQuery& query, const std::vector<Columns>& rows) const {
    if (!postgres_) {
        // Binds cell by cell, row after row, in the order of valuesSql's placeholders. Each row
        // must have exactly as many columns as the statement names.
        int at = 0;
        for (const Columns& row : rows)
            for (const auto& column : row)
                query.bindValue(at++, column.second);
        return;
    }
    // One array literal per column, built across the rows: seq 1 and 2 bind as {"1","2"} to CAST(?
    // AS INTEGER[]). The width comes from the first row, because every row is filtered by the same
    // mask.
    const std::size_t width = rows.empty() ? 0 : rows.front().size();
    for (std::size_t c = 0; c < width; ++c) {
        QStringList elements;
        elements.reserve(qsizetype(rows.size()));
        for (const Columns& row : rows)
            elements << arrayElement(row[c].second);
        query.bindValue(int(c), "{" + elements.join(',') + "}");
    }
}

bool BatchInsert::insertRuns(const std::vector<const RunRow*>& rows, std::set<std::string>& added,
                             std::string& error) {
    QSqlQuery* query = statement(Table::Runs, int(rows.size()), error);
    if (!query)
        return false;
    std::vector<Columns> values;
    values.reserve(rows.size());
    for (const RunRow* row : rows)
        values.push_back(runRowColumns(*row, runKept_));
    bind(*query, values);
    if (!query->exec()) {
        error = sqlFailure(query->lastError().text());
        return false;
    }
    while (query->next())
        added.insert(query->value(0).toString().toStdString());
    // Checked again after the returned rows are read, since an error can also arise while reading
    // them.
    const bool whole = !query->lastError().isValid();
    if (!whole)
        error = sqlFailure(query->lastError().text());
    query->finish(); // SQLite commits no transaction while a statement is unfinished
    return whole;
}

bool BatchInsert::insertLoads(const std::vector<std::pair<const RunRow*, int>>& loads, std::string& error) {
    QSqlQuery* query = statement(Table::Loads, int(loads.size()), error);
    if (!query)
        return false;
    std::vector<Columns> values;
    values.reserve(loads.size());
    for (const auto& [row, index] : loads)
        values.push_back(loadRowColumns(*row, index, loadKept_));
    bind(*query, values);
    const bool done = query->exec();
    if (!done)
        error = sqlFailure(query->lastError().text());
    query->finish();
    return done;
}

bool BatchInsert::insert(const std::vector<const RunRow*>& rows, std::set<std::string>& added,
                         std::string& error) {
    const std::size_t perStatement = postgres_ ? kPostgresRowsPerStatement : kSqliteRowsPerStatement;
    std::set<std::string> fresh;
    for (std::size_t first = 0; first < rows.size(); first += perStatement) {
        const std::size_t end = std::min(rows.size(), first + perStatement);
        // A failing batch ends the call with `added` untouched, because fresh is merged only at
        // the end; earlier batches may already be written.
        if (!insertRuns({rows.begin() + long(first), rows.begin() + long(end)}, fresh, error))
            return false;
    }
    // Only a run added now gets its loads: one that was there has them already.
    std::vector<std::pair<const RunRow*, int>> loads;
    for (const RunRow* row : rows) {
        if (!fresh.count(row->runId))
            continue;
        for (std::size_t i = 0; i < row->loads.size(); ++i) {
            loads.emplace_back(row, int(i));
            // Loads of several runs share a statement. With SQLite's 250, three new runs of 100
            // loads each go as one statement of 250, then one of 50.
            if (loads.size() == perStatement) {
                if (!insertLoads(loads, error))
                    return false;
                loads.clear();
            }
        }
    }
    if (!loads.empty() && !insertLoads(loads, error))
        return false;
    added.merge(fresh);
    return true;
}

} // namespace zarvex
