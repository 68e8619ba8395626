/*
 * Carries out the pool commands against a results database through one PoolConnection. Every
 * change runs inside inTransaction, which rolls the whole body back when it returns a problem, so
 * a refused value also undoes the pool row and any batches already written. poolRow is the common
 * first step: it reads a pool's kind, secret flag, key and size, and it turns missing tables or an
 * unknown name into bad input rather than a database error. create and add feed their ValueSource
 * through insertValues. settleHeld moves a run's taken values on, and whoGot matches a secret
 * pool's values by the form recordedSecret gives them.
 */
#include "app/unit_data/pool_catalog.h"

#include "app/record/results_schema.h"
#include "app/unit_data/pool_tables.h"
#include "app/unit_data/value_hmac.h"

#include <QDateTime>
#include <QStringList>

#include <unordered_map>
#include <unordered_set>

namespace zarvex {

namespace {

// Values a statement: four parameters each stay under SQLite's oldest limit of 999.
constexpr int kValuesPerInsert = 200;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

std::string str(const QVariant& v) {
    return v.toString().toStdString();
}

// Any stored name other than the three gives nullopt, which poolRow reads as Import.
std::optional<PoolKind> kindNamed(const QString& name) {
    for (PoolKind kind : {PoolKind::Range, PoolKind::Mac, PoolKind::Import})
        if (name == poolKindName(kind))
            return kind;
    return std::nullopt;
}

CatalogProblem badInput(const std::string& message) {
    return CatalogProblem{true, message};
}

// How a value is named in a message: never a secret one, whose HMAC hint tells it apart.
std::string shown(const std::string& value, bool secret, const QByteArray& key) {
    return secret ? "a secret value (hash " + secretHint(key, value) + ")" : "'" + value + "'";
}

double ageSeconds(const std::string& takenAt) {
    // A takenAt that does not parse gives age 0 rather than failing the listing; the age is in
    // seconds with millisecond fractions.
    const QDateTime taken = QDateTime::fromString(text(takenAt), Qt::ISODateWithMs);
    return taken.isValid() ? double(taken.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0 : 0.0;
}

} // namespace

const char* poolKindName(PoolKind kind) {
    switch (kind) {
    case PoolKind::Range:
        return "range";
    case PoolKind::Mac:
        return "mac";
    case PoolKind::Import:
        return "import";
    }
    // Reached only for a value outside the three enumerators, and it falls back to the range name.
    return "range";
}

PoolCatalog::PoolCatalog(const ResultsTarget& target) : connection_(target) {}

bool PoolCatalog::open(std::string& error, bool create) {
    return connection_.open(error, create);
}

CatalogProblem PoolCatalog::database(const std::string& error) const {
    // Database problems carry badInput false and name the target, so the caller can tell them from
    // refused input.
    return CatalogProblem{false, connection_.target().text + ": " + error};
}

CatalogResult PoolCatalog::inTransaction(const std::function<CatalogResult()>& body) {
    std::string error;
    if (!connection_.begin(error))
        return database(error);
    // Any problem from the body, bad input or database, rolls back everything it wrote; only a
    // body that returns nullopt reaches commit.
    if (CatalogResult problem = body()) {
        connection_.rollback();
        return problem;
    }
    if (!connection_.commit(error))
        return database(error);
    return std::nullopt;
}

std::optional<PoolCatalog::PoolRow> PoolCatalog::poolRow(const std::string& pool, CatalogProblem& problem) {
    // Checked first, so that a database without pool tables gives a plain message instead of an
    // SQL error about a missing table.
    if (!hasPoolTables(connection_.db())) {
        problem = badInput("there are no unit-data pools in " + connection_.target().text);
        return std::nullopt;
    }
    std::string error;
    QSqlQuery query = connection_.query();
    if (!connection_.run(query, "SELECT kind, secret, hmac_key, size FROM zarvex_pools WHERE name = ?",
                         {text(pool)}, error)) {
        problem = database(error);
        return std::nullopt;
    }
    if (!query.next()) {
        problem = badInput("there is no pool '" + pool + "' in " + connection_.target().text);
        return std::nullopt;
    }
    PoolRow row;
    row.kind = kindNamed(query.value(0).toString()).value_or(PoolKind::Import);
    row.secret = query.value(1).toInt() != 0;
    // The key is stored as text and read back as Latin-1 bytes, as create writes it with
    // fromLatin1.
    row.key = query.value(2).toString().toLatin1();
    row.size = query.value(3).toLongLong();
    return row;
}

CatalogResult PoolCatalog::checkMacOverlap(const PoolSpec& spec) {
    std::string error;
    QSqlQuery query = connection_.query();
    // Two closed ranges overlap when each starts no later than the other ends. Example: an
    // existing pool 100..199 and a new 150..250 match (100 ≤ 250, 199 ≥ 150), while a new 200..250
    // does not, since 199 < 200.
    if (!connection_.run(query,
                         "SELECT name, mac_first, mac_last FROM zarvex_pools WHERE kind = 'mac'"
                         " AND mac_first <= ? AND mac_last >= ? ORDER BY name LIMIT 1",
                         {qint64(spec.macLast), qint64(spec.macFirst)}, error))
        return database(error);
    if (!query.next())
        return std::nullopt;
    // Only the first overlapping pool by name is reported.
    return badInput("the MAC addresses overlap those of pool '" + str(query.value(0)) + "'");
}

CatalogResult PoolCatalog::create(const PoolSpec& spec, const ValueSource& values) {
    return inTransaction([&]() -> CatalogResult {
        std::string error;
        QSqlDatabase db = connection_.db();
        if (!hasPoolTables(db) && !makePoolTables(db, error))
            return database(error);
        QSqlQuery query = connection_.query();
        // Pools are made one at a time, so that two MAC pools cannot overlap unseen.
        if (connection_.postgres() &&
            !connection_.run(query, "LOCK TABLE zarvex_pools IN SHARE ROW EXCLUSIVE MODE", {}, error))
            return database(error);
        // On Postgres this check runs under the table lock, so two creators cannot both pass it.
        if (!connection_.run(query, "SELECT 1 FROM zarvex_pools WHERE name = ?", {text(spec.name)}, error))
            return database(error);
        if (query.next())
            return badInput("there is a pool '" + spec.name + "' already");
        if (spec.kind == PoolKind::Mac)
            if (CatalogResult overlap = checkMacOverlap(spec))
                return overlap;
        // A secret pool gets a new key here. Size starts at 0, so insertValues reads no existing
        // values, and its closing UPDATE sets the real count.
        PoolRow row{spec.kind, spec.secret, spec.secret ? newPoolKey() : QByteArray(), 0};
        const bool mac = spec.kind == PoolKind::Mac;
        // The MAC bounds of other kinds are stored as LongLong-typed null QVariants.
        if (!connection_.run(
                query,
                "INSERT INTO zarvex_pools (name, kind, secret, hmac_key, size, warn_below, pattern,"
                " mac_first, mac_last, created_at) VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, " +
                    connection_.now() + ")",
                {text(spec.name), poolKindName(spec.kind), spec.secret ? 1 : 0,
                 spec.secret ? QVariant(QString::fromLatin1(row.key)) : nullText(), qint64(spec.warnBelow),
                 spec.pattern.empty() ? nullText() : text(spec.pattern),
                 mac ? QVariant(qint64(spec.macFirst)) : QVariant(QMetaType(QMetaType::LongLong)),
                 mac ? QVariant(qint64(spec.macLast)) : QVariant(QMetaType(QMetaType::LongLong))},
                error))
            return database(error);
        std::int64_t added = 0;
        if (CatalogResult problem = insertValues(spec.name, row, values, added))
            return problem;
        // A pool with no values is refused, and inTransaction rolls back its row as well.
        if (added == 0)
            return badInput("the pool '" + spec.name + "' would hold no values");
        return std::nullopt;
    });
}

CatalogResult PoolCatalog::add(const std::string& pool, const ValueSource& values) {
    return inTransaction([&]() -> CatalogResult {
        CatalogProblem problem;
        const std::optional<PoolRow> row = poolRow(pool, problem);
        if (!row)
            return problem;
        // Only Import pools take added values; any other kind is refused before anything is
        // written.
        if (row->kind != PoolKind::Import)
            return badInput("values are added only to an imported pool; '" + pool + "' is a " +
                            poolKindName(row->kind) + " pool");
        std::int64_t added = 0;
        return insertValues(pool, *row, values, added);
    });
}

// Reads the pool's values that are there (for an add), refuses a value twice with both its
// places, and writes the new ones many to a statement.
CatalogResult PoolCatalog::insertValues(const std::string& pool, const PoolRow& row,
                                        const ValueSource& values, std::int64_t& added) {
    std::string error;
    QSqlQuery query = connection_.query();
    std::unordered_set<std::string> there;
    std::int64_t seq = 0;
    // Existing values are read only when the pool has some. New seq numbers continue from the
    // highest one found, so a pool whose top seq is 5 gets 6 next.
    if (row.size > 0) {
        if (!connection_.run(query, "SELECT value, seq FROM zarvex_pool_values WHERE pool = ?", {text(pool)},
                             error))
            return database(error);
        while (query.next()) {
            there.insert(str(query.value(0)));
            seq = std::max<std::int64_t>(seq, query.value(1).toLongLong());
        }
    }
    std::unordered_map<std::string, int> lines; // an import's values, by their first line
    std::vector<QVariant> batch;
    const auto flush = [&]() -> bool {
        if (batch.empty())
            return true;
        QStringList rows;
        // One placeholder group for every four parameters, so 800 parameters make 200 rows.
        for (std::size_t i = 0; i < batch.size(); i += 4)
            rows << "(?, ?, ?, ?)";
        const bool done = connection_.run(
            query, "INSERT INTO zarvex_pool_values (pool, seq, value, recorded) VALUES " + rows.join(", "),
            batch, error);
        // The batch is cleared even when the write fails; the caller then returns the error, and
        // the transaction is rolled back.
        batch.clear();
        return done;
    };
    NewValue next;
    while (values(next)) {
        const std::string where = next.line > 0 ? "line " + std::to_string(next.line) + ": " : "";
        // The comparison is against the plain value column, which insertValues also fills for
        // secret pools, next to recorded.
        if (there.count(next.value))
            return badInput(where + shown(next.value, row.secret, row.key) + " is in the pool '" + pool +
                            "' already");
        // Duplicates within the input are caught only for imported lines; generated values are
        // checked only against what the pool already holds.
        if (next.line > 0) {
            const auto [at, fresh] = lines.emplace(next.value, next.line);
            if (!fresh)
                return badInput(where + shown(next.value, row.secret, row.key) + " is on line " +
                                std::to_string(at->second) + " too");
        }
        // A secret pool stores the recordedSecret form of the value in recorded; other pools store
        // the value itself.
        const std::string recorded = row.secret ? recordedSecret(row.key, next.value) : next.value;
        batch.insert(batch.end(), {text(pool), qint64(++seq), text(next.value), text(recorded)});
        ++added;
        // Writes after every kValuesPerInsert values, at 800 parameters a statement. Example: 450
        // values write 200, then 200, then 50 after the loop.
        if (batch.size() >= std::size_t(kValuesPerInsert) * 4 && !flush())
            return database(error);
    }
    if (!flush())
        return database(error);
    // Size rises by the count added, so create's 0 becomes the number of values.
    if (!connection_.run(query, "UPDATE zarvex_pools SET size = size + ? WHERE name = ?",
                         {qint64(added), text(pool)}, error))
        return database(error);
    return std::nullopt;
}

CatalogResult PoolCatalog::setWarnBelow(const std::string& pool, std::int64_t warnBelow) {
    return inTransaction([&]() -> CatalogResult {
        CatalogProblem problem;
        // Confirms that the pool exists, so an unknown name is refused instead of updating no row.
        if (!poolRow(pool, problem))
            return problem;
        std::string error;
        QSqlQuery query = connection_.query();
        if (!connection_.run(query, "UPDATE zarvex_pools SET warn_below = ? WHERE name = ?",
                             {qint64(warnBelow), text(pool)}, error))
            return database(error);
        return std::nullopt;
    });
}

std::optional<std::vector<PoolLevel>> PoolCatalog::levels(const std::string& pool, std::string& error) {
    // Without pool tables there are no pools, so the result is an empty list rather than an error.
    if (!hasPoolTables(connection_.db()))
        return std::vector<PoolLevel>();
    return readPoolLevels(connection_, pool, error);
}

std::optional<std::vector<HeldValue>> PoolCatalog::held(const std::string& pool, std::string& error) {
    if (!hasPoolTables(connection_.db()))
        return std::vector<HeldValue>();
    QSqlQuery query = connection_.query();
    // The filter and its parameter are added together; an empty pool name lists the values of all
    // pools.
    const QString onePool = pool.empty() ? "" : " AND v.pool = ?";
    const std::vector<QVariant> values =
        pool.empty() ? std::vector<QVariant>{} : std::vector<QVariant>{text(pool)};
    if (!connection_.run(
            query,
            "SELECT v.pool, CASE WHEN p.secret = 0 THEN v.value END, v.run_id, v.station, v.slot,"
            " v.taken_at FROM zarvex_pool_values v JOIN zarvex_pools p ON p.name = v.pool"
            " WHERE v.state = 'taken'" +
                onePool + " ORDER BY v.taken_at, v.pool, v.seq",
            values, error))
        return std::nullopt;
    std::vector<HeldValue> held;
    while (query.next()) {
        const std::string takenAt = str(query.value(5));
        held.push_back(HeldValue{str(query.value(0)), str(query.value(1)), str(query.value(2)),
                                 str(query.value(3)), query.value(4).toInt(), takenAt, ageSeconds(takenAt)});
    }
    return held;
}

CatalogResult PoolCatalog::forEachValue(const std::string& pool, const std::string& state, bool& secret,
                                        const std::function<void(const std::string&)>& take) {
    CatalogProblem problem;
    const std::optional<PoolRow> row = poolRow(pool, problem);
    if (!row)
        return problem;
    // Secret is set before the early return, so the caller can tell a secret pool, whose values
    // are skipped, from an empty one.
    secret = row->secret;
    if (secret)
        return std::nullopt;
    std::string error;
    QSqlQuery query = connection_.query();
    if (!connection_.run(query,
                         "SELECT value FROM zarvex_pool_values WHERE pool = ? AND state = ? ORDER BY seq",
                         {text(pool), text(state)}, error))
        return database(error);
    while (query.next())
        take(str(query.value(0)));
    return std::nullopt;
}

CatalogResult PoolCatalog::release(const std::string& pool, const std::string& runId, std::int64_t& moved) {
    return settleHeld(pool, runId, false, moved);
}

CatalogResult PoolCatalog::burn(const std::string& pool, const std::string& runId, std::int64_t& moved) {
    return settleHeld(pool, runId, true, moved);
}

// A person's decision on a run that left no record: its values of the pool back to free,
// or spent (sent, and in the assignments: they may have reached the run's unit).
CatalogResult PoolCatalog::settleHeld(const std::string& pool, const std::string& runId, bool burn,
                                      std::int64_t& moved) {
    // Zeroed before the transaction, so it is 0 if the transaction stops before the UPDATE.
    moved = 0;
    return inTransaction([&]() -> CatalogResult {
        CatalogProblem problem;
        if (!poolRow(pool, problem))
            return problem;
        std::string error;
        QSqlQuery query = connection_.query();
        const std::vector<QVariant> values{text(pool), text(runId)};
        const QString which = " FROM zarvex_pool_values WHERE pool = ? AND run_id = ? AND state = 'taken'";
        // The assignments are copied before the UPDATE, because afterwards the rows are no longer
        // 'taken' and the same WHERE would find none. The assignment gets recorded, not value.
        if (burn &&
            !connection_.run(query,
                             "INSERT INTO zarvex_pool_assignments (pool, value, run_id, station, slot,"
                             " assigned_at) SELECT pool, recorded, run_id, station, slot, " +
                                 connection_.now() + which,
                             values, error))
            return database(error);
        // Release clears the run, station, slot and times so the value can be taken again; burn
        // keeps them and stamps settled_at.
        const QString change = burn ? "state = 'sent', settled_at = " + connection_.now()
                                    : QString("state = 'free', run_id = NULL, station = NULL, slot = NULL,"
                                              " taken_at = NULL, settled_at = NULL");
        if (!connection_.run(query,
                             "UPDATE zarvex_pool_values SET " + change +
                                 " WHERE pool = ? AND run_id = ? AND state = 'taken'",
                             values, error))
            return database(error);
        // The count comes from the UPDATE; a run with no taken values in this pool gives 0 and no
        // problem.
        moved = query.numRowsAffected();
        return std::nullopt;
    });
}

CatalogResult PoolCatalog::whoGot(const std::string& pool, const std::string& value,
                                  std::vector<Assignment>& found) {
    CatalogProblem problem;
    const std::optional<PoolRow> row = poolRow(pool, problem);
    if (!row)
        return problem;
    // Computed the same way insertValues fills recorded, so the lookups match on the stored form.
    const std::string recorded = row->secret ? recordedSecret(row->key, value) : value;
    // When zarvex_runs has no unit_id column, only the assignment's own unit id is read; otherwise
    // the run's id fills in where the assignment has none.
    const bool withRuns = SchemaFacts::read(connection_.db()).hasColumn("zarvex_runs", "unit_id");
    const QString unitId = withRuns ? "COALESCE(a.unit_id, r.unit_id)" : "a.unit_id";
    const QString runs = withRuns ? " LEFT JOIN zarvex_runs r ON r.run_id = a.run_id" : "";
    std::string error;
    QSqlQuery query = connection_.query();
    if (!connection_.run(query,
                         "SELECT a.run_id, " + unitId + ", a.station, a.slot, a.assigned_at" +
                             " FROM zarvex_pool_assignments a" + runs + " WHERE a.pool = ? AND a.value = ?",
                         {text(pool), text(recorded)}, error))
        return database(error);
    // Found is added to, not cleared first.
    while (query.next())
        found.push_back(Assignment{"sent", pool, str(query.value(0)), str(query.value(1)),
                                   str(query.value(2)), query.value(3).toInt(), str(query.value(4))});
    if (!connection_.run(query,
                         "SELECT run_id, station, slot, taken_at FROM zarvex_pool_values"
                         " WHERE pool = ? AND recorded = ? AND state = 'taken'",
                         {text(pool), text(recorded)}, error))
        return database(error);
    // These taken rows carry no unit id here, so that field is left empty.
    while (query.next())
        found.push_back(Assignment{"taken", pool, str(query.value(0)), "", str(query.value(1)),
                                   query.value(2).toInt(), str(query.value(3))});
    return std::nullopt;
}

} // namespace zarvex
