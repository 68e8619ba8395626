#include "app/record/run_spool.h"

#include "app/record/batch_retry.h"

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

// Sends `page` to `server` (batch_retry.h); `taken` gets the runs the server holds now and
// `report` counts them and names those it refused. False with `error` when the connection
// is lost: the runs not taken then stay where they are, unnamed.
bool sendPage(const std::vector<RunRow>& page, ResultsDatabase& server, Reconnects& reconnects,
              RunSpool::PushReport& report, std::vector<RunRow>& taken, std::string& error) {
    const std::vector<SentRun> outcomes = sendBatch(server, page, reconnects);
    std::vector<RunSpool::RefusedRun> refused;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (outcomes[i].fate == RunFate::NotTaken) {
            refused.push_back({page[i].runId, outcomes[i].error});
            continue;
        }
        (outcomes[i].fate == RunFate::Added ? report.sent : report.already) += 1;
        taken.push_back(page[i]);
    }
    if (!refused.empty() && !server.answers()) {
        error = refused.front().error;
        return false;
    }
    report.refused.insert(report.refused.end(), refused.begin(), refused.end());
    return true;
}

// Pages of `source`'s runs of `filter`, each written to `server` in one transaction; the runs
// the server took are handed to `done`. With `pageAgain` each page is read anew after `done`
// removed the runs taken, past those that the server refused (they stay, first in order).
bool sendPages(ResultsDatabase& source, ResultsDatabase& server, const RunFilter& filter, bool pageAgain,
               const ReconnectPolicy& policy, RunSpool::PushReport& report, std::string& error,
               const std::function<bool(const std::vector<RunRow>&, std::string&)>& done) {
    Reconnects reconnects(policy);
    std::vector<RunRow> page;
    const auto send = [&]() {
        std::vector<RunRow> taken;
        const std::size_t refusedBefore = report.refused.size();
        const bool ok =
            sendPage(page, server, reconnects, report, taken, error) && (taken.empty() || done(taken, error));
        page.clear();
        return ok ? int(report.refused.size() - refusedBefore) : -1;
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
            const int refused = send();
            if (refused < 0)
                return false;
            order.skip += refused;
        }
    }
    bool failed = false;
    const bool read = source.forEachRun(
        filter, order,
        [&](const RunRow& row) {
            page.push_back(row);
            if (int(page.size()) >= kPushPage && send() < 0)
                failed = true;
            return !failed;
        },
        error);
    if (!read || failed)
        return false;
    return page.empty() || send() >= 0;
}

// False with `error` naming the first run the server refused, when it refused any.
bool noneRefused(const RunSpool::PushReport& report, std::string& error) {
    if (report.refused.empty())
        return true;
    error = std::to_string(report.refused.size()) + " kept runs were refused, the first " +
            report.refused.front().runId + ": " + report.refused.front().error;
    return false;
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

// The targets in one transaction: a commit each would wait on the disk once a run.
bool RunSpool::markTargets(const std::vector<RunRow>& rows, const std::string& key, std::string& error) {
    QSqlDatabase db = db_->connection();
    if (!db.transaction()) {
        error = db.lastError().text().simplified().toStdString();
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
    error = db.lastError().text().simplified().toStdString();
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
                    std::vector<std::string>* sentIds, const ReconnectPolicy& reconnects) {
    if (!open(error))
        return false;
    RunFilter filter;
    filter.keptFor = spoolKey(server.target());
    return sendPages(*db_, server, filter, true, reconnects, report, error,
                     [this, sentIds](const std::vector<RunRow>& taken, std::string& why) {
                         if (sentIds)
                             for (const RunRow& row : taken)
                                 sentIds->push_back(row.runId);
                         return forget(taken, why);
                     }) &&
           noneRefused(report, error);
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
    error = db.lastError().text().simplified().toStdString();
    db.rollback();
    return false;
}

bool pushAll(ResultsDatabase& source, ResultsDatabase& server, RunSpool::PushReport& report,
             std::string& error, const ReconnectPolicy& reconnects) {
    return sendPages(source, server, {}, false, reconnects, report, error,
                     [](const std::vector<RunRow>&, std::string&) { return true; }) &&
           noneRefused(report, error);
}

} // namespace zarvex
