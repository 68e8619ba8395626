#include "app/record/run_spool.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

namespace zarvex {

namespace {

constexpr int kPushPage = 500; // runs a transaction when a spool is sent

ResultsTarget sqliteAt(const std::string& path) {
    ResultsTarget local;
    local.text = local.path = path;
    return local;
}

bool run(QSqlQuery& query, std::string& error) {
    if (query.exec())
        return true;
    error = query.lastError().text().simplified().toStdString();
    return false;
}

// Pages of `source`'s runs of `filter`, each written to `server` in one transaction and then
// handed to `done`; a page read again after `done` removed it is not there any more.
bool sendPages(ResultsDatabase& source, ResultsDatabase& server, const RunFilter& filter, bool pageAgain,
               RunSpool::PushReport& report, std::string& error,
               const std::function<bool(const std::vector<RunRow>&, std::string&)>& done) {
    std::vector<RunRow> page;
    const auto send = [&]() {
        int added = 0;
        if (!server.insertAll(page, added, error))
            return false;
        report.sent += added;
        report.already += int(page.size()) - added;
        const bool ok = done(page, error);
        page.clear();
        return ok;
    };
    RunOrder order;
    order.withRecord = true;
    if (pageAgain) {
        order.limit = kPushPage;
        for (;;) {
            if (!source.forEachRun(
                    filter, order,
                    [&](const RunRow& row) {
                        page.push_back(row);
                        return true;
                    },
                    error))
                return false;
            if (page.empty())
                return true;
            if (!send())
                return false;
        }
    }
    bool failed = false;
    const bool read = source.forEachRun(
        filter, order,
        [&](const RunRow& row) {
            page.push_back(row);
            if (int(page.size()) >= kPushPage && !send())
                failed = true;
            return !failed;
        },
        error);
    if (!read || failed)
        return false;
    return page.empty() || send();
}

} // namespace

std::string unsentRunsPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/zarvex";
    return (folder + "/unsent.sqlite").toStdString();
}

std::string spoolKey(const ResultsTarget& target) {
    if (!target.isPostgres())
        return target.path;
    return "postgresql://" + target.user + "@" + target.host + ":" + std::to_string(target.port) + "/" +
           target.database;
}

RunSpool::RunSpool(std::string path) : path_(std::move(path)) {}

bool RunSpool::open(std::string& error) {
    if (db_)
        return true;
    QDir().mkpath(QString::fromStdString(path_).section('/', 0, -2));
    db_.emplace(sqliteAt(path_));
    if (!db_->open(error)) {
        db_.reset();
        return false;
    }
    // The spool is ours: one kept by an older program gets this program's columns.
    SchemaChange change;
    if (!db_->missingColumns().empty() && !db_->migrate(change, error)) {
        db_.reset();
        return false;
    }
    QSqlQuery query(db_->connection());
    query.prepare("CREATE TABLE IF NOT EXISTS zarvex_spool (run_id TEXT PRIMARY KEY, target TEXT NOT NULL)");
    if (!run(query, error)) {
        db_.reset();
        return false;
    }
    return true;
}

bool RunSpool::keep(const std::vector<RunRow>& rows, const ResultsTarget& target, std::string& error) {
    if (!open(error))
        return false;
    // The targets first: a push on another connection (the station's writer) that reads the
    // runs meanwhile finds each with its target, never as a run kept without one.
    if (!markTargets(rows, spoolKey(target), error))
        return false;
    int added = 0;
    if (db_->insertAll(rows, added, error))
        return true;
    QSqlQuery query(db_->connection());
    query.prepare("DELETE FROM zarvex_spool WHERE run_id = :run_id AND run_id NOT IN "
                  "(SELECT run_id FROM zarvex_runs)");
    for (const RunRow& row : rows) {
        query.bindValue(":run_id", QString::fromStdString(row.runId));
        query.exec(); // a target without its run is never read; this only tidies
    }
    return false;
}

bool RunSpool::markTargets(const std::vector<RunRow>& rows, const std::string& key, std::string& error) {
    QSqlDatabase db = db_->connection();
    if (!db.transaction()) {
        error = db.lastError().text().toStdString();
        return false;
    }
    QSqlQuery query(db);
    query.prepare("INSERT INTO zarvex_spool (run_id, target) VALUES (:run_id, :target) ON CONFLICT (run_id) "
                  "DO NOTHING");
    for (const RunRow& row : rows) {
        query.bindValue(":run_id", QString::fromStdString(row.runId));
        query.bindValue(":target", QString::fromStdString(key));
        if (!run(query, error)) {
            db.rollback();
            return false;
        }
    }
    if (db.commit())
        return true;
    error = db.lastError().text().toStdString();
    db.rollback();
    return false;
}

bool RunSpool::holdsRunsFor(const ResultsTarget& target) {
    std::string error;
    if (!db_ && !QFile::exists(QString::fromStdString(path_)))
        return false;
    if (!open(error))
        return false;
    RunFilter filter;
    filter.keptFor = spoolKey(target);
    RunOrder order;
    order.limit = 1;
    bool any = false;
    db_->forEachRun(
        filter, order,
        [&](const RunRow&) {
            any = true;
            return false;
        },
        error);
    return any;
}

bool RunSpool::push(ResultsDatabase& server, PushReport& report, std::string& error,
                    std::vector<std::string>* sentIds) {
    if (!open(error))
        return false;
    RunFilter filter;
    filter.keptFor = spoolKey(server.target());
    return sendPages(*db_, server, filter, true, report, error,
                     [this, sentIds](const std::vector<RunRow>& page, std::string& why) {
                         if (sentIds)
                             for (const RunRow& row : page)
                                 sentIds->push_back(row.runId);
                         return forget(page, why);
                     });
}

bool RunSpool::forget(const std::vector<RunRow>& rows, std::string& error) {
    QSqlDatabase db = db_->connection();
    if (!db.transaction()) {
        error = db.lastError().text().toStdString();
        return false;
    }
    for (const char* table : {"zarvex_loads", "zarvex_runs", "zarvex_spool"}) {
        QSqlQuery query(db);
        query.prepare(QString("DELETE FROM %1 WHERE run_id = :run_id").arg(table));
        for (const RunRow& row : rows) {
            query.bindValue(":run_id", QString::fromStdString(row.runId));
            if (!run(query, error)) {
                db.rollback();
                return false;
            }
        }
    }
    if (db.commit())
        return true;
    error = db.lastError().text().toStdString();
    db.rollback();
    return false;
}

bool pushAll(ResultsDatabase& source, ResultsDatabase& server, RunSpool::PushReport& report,
             std::string& error) {
    return sendPages(source, server, {}, false, report, error,
                     [](const std::vector<RunRow>&, std::string&) { return true; });
}

} // namespace zarvex
