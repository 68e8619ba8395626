/*
 * Builds fresh results databases for the pool tests and gives them plain access to SQL. A rig on
 * SQLite points at a file in its own temporary folder. A rig on PostgreSQL creates a new database
 * inside one cluster, which sharedCluster starts on first use and keeps for the whole program;
 * restartPostgres stops and starts that same cluster. The other methods work through target(),
 * which is read from the rig's URL: makePool fills a pool through PoolCatalog, while execute and
 * scalar each open a named connection, run one statement and close it again.
 */
#include "pool_rig.h"

#include "app/record/database_connection.h"
#include "station/pg_cluster.h"

#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <memory>

namespace zarvex::test {

namespace {

// One cluster for every test of the program: initdb takes seconds; a database is cheap.
PgCluster* sharedCluster(std::string& why) {
    // Static, so the cluster and any failure to start it outlive each test. The failure text is
    // never empty, because a prefix is always added, so a missing or broken server is not tried
    // again by every later rig.
    static std::unique_ptr<PgCluster> cluster;
    static std::string failure;
    if (!cluster && failure.empty()) {
        if (PgCluster::binFolder().isEmpty()) {
            failure = "the PostgreSQL server (initdb, pg_ctl in /usr/lib/postgresql/*/bin) is not installed";
        } else {
            cluster = std::make_unique<PgCluster>();
            if (!cluster->create()) {
                failure = "cannot start PostgreSQL: " + cluster->error().toStdString();
                // Dropped after a failed start, so callers get null together with the reason.
                cluster.reset();
            }
        }
    }
    why = failure;
    return cluster.get();
}

} // namespace

std::string backendName(Backend backend) {
    return backend == Backend::Sqlite ? "Sqlite" : "Postgres";
}

PoolRig::PoolRig(Backend backend) {
    if (backend == Backend::Sqlite) {
        // Each rig has its own folder, so every SQLite test starts on an empty file.
        url_ = dir_.filePath("results.sqlite").toStdString();
        ready_ = dir_.isValid();
        return;
    }
    PgCluster* cluster = sharedCluster(skipReason_);
    if (!cluster)
        return;
    static std::atomic<int> databases{0};
    // Numbered from one per process, e.g. pools1, pools2, so rigs on the shared cluster never
    // meet.
    const QString name = QString("pools%1").arg(++databases);
    if (!cluster->execute("CREATE DATABASE " + name)) {
        skipReason_ = "cannot make a database: " + cluster->error().toStdString();
        return;
    }
    // The cluster's URL names the database lines; swapping that segment, e.g. /lines? to /pools2?,
    // points the rig at its own database.
    url_ = cluster->url("zarvex").replace("/lines?", "/" + name + "?").toStdString();
    ready_ = true;
}

bool PoolRig::restartPostgres() {
    std::string why;
    PgCluster* cluster = sharedCluster(why);
    return cluster && cluster->stop() && cluster->start();
}

ResultsTarget PoolRig::target() const {
    std::string error;
    return *readResultsTarget(url_, error);
}

std::string PoolRig::makePool(const std::string& name, const std::vector<std::string>& values, bool secret,
                              std::int64_t warnBelow) {
    PoolCatalog catalog(target());
    std::string error;
    if (!catalog.open(error, true))
        return error;
    PoolSpec spec;
    spec.name = name;
    spec.kind = PoolKind::Import;
    spec.secret = secret;
    spec.warnBelow = warnBelow;
    std::size_t at = 0;
    const CatalogResult problem = catalog.create(spec, [&](NewValue& next) {
        if (at >= values.size())
            return false;
        // Sequence numbers start at one: values S1, S2 become NewValue{S1, 1} and NewValue{S2, 2},
        // then false ends the feed.
        next = NewValue{values[at], int(at + 1)};
        ++at;
        return true;
    });
    return problem ? problem->message : std::string();
}

bool PoolRig::execute(const std::string& sql, std::string& error) {
    const QString name = "pool-rig-execute";
    bool done = openConnection(target(), name, error);
    if (done) {
        QSqlQuery query(QSqlDatabase::database(name, false));
        done = query.exec(QString::fromStdString(sql));
        if (!done)
            error = sqlFailure(query.lastError().text());
    }
    closeConnection(name);
    return done;
}

std::string PoolRig::scalar(const std::string& sql) {
    const QString name = "pool-rig-scalar";
    std::string error;
    std::string value;
    if (!openConnection(target(), name, error)) {
        // Failures come back as text in brackets, so a test's comparison fails while showing the
        // reason.
        value = "(" + error + ")";
    } else {
        QSqlQuery query(QSqlDatabase::database(name, false));
        value = query.exec(QString::fromStdString(sql)) && query.next()
                    ? query.value(0).toString().toStdString()
                    : sqlFailure(query.lastError().text());
    }
    closeConnection(name);
    return value;
}

std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> values;
    for (int i = 1; i <= count; ++i)
        values.push_back(prefix + std::to_string(i));
    return values;
}

} // namespace zarvex::test
