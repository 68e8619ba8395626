#include "app/record/results_writer.h"

#include "app/record/results_database.h"
#include "app/record/run_spool.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <libpq-fe.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace zarvex {

namespace {

using Clock = std::chrono::steady_clock;

// The socket under a PostgreSQL connection, so that the watchdog can cut it; -1 otherwise.
int socketOf(const QSqlDatabase& db) {
    if (!db.driver())
        return -1;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0)
        return -1;
    PGconn* connection = *static_cast<PGconn* const*>(handle.data());
    return connection ? PQsocket(connection) : -1;
}

} // namespace

struct ResultsWriter::Shared {
    ResultsTarget target;
    std::string spoolPath;
    Limits limits;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<RunRow> queue;
    std::vector<RunRow> inFlight;
    std::optional<Clock::time_point> busySince;
    bool stuck = false; // the write under way was given up: its runs are in the spool
    bool stop = false;
    bool spoolHolds = false;
    Clock::time_point nextTry{};
    int socket = -1; // the connection's, while it is open
    std::vector<Outcome> outcomes;
    std::thread thread;

    // The owner's own spool connection (Qt SQL connections belong to one thread).
    std::unique_ptr<RunSpool> ownerSpool;

    void work();
    void keepInSpool(RunSpool& spool, const std::vector<RunRow>& rows, const std::string& problem);
};

void ResultsWriter::Shared::keepInSpool(RunSpool& spool, const std::vector<RunRow>& rows,
                                        const std::string& problem) {
    std::string error;
    const bool kept = spool.keep(rows, target, error);
    std::lock_guard lock(mutex);
    spoolHolds = spoolHolds || kept;
    for (const RunRow& row : rows)
        outcomes.push_back({row.runId, kept ? Recorded::Kept : Recorded::Lost,
                            kept ? problem : problem + "; the spool " + spool.path() + ": " + error});
}

void ResultsWriter::Shared::work() {
    ResultsDatabase db(target);
    RunSpool spool(spoolPath);
    bool connected = false;
    {
        const bool holds = spool.holdsRunsFor(target);
        std::lock_guard lock(mutex);
        spoolHolds = holds;
    }
    for (;;) {
        std::vector<RunRow> batch;
        bool pushSpool = false;
        {
            std::unique_lock lock(mutex);
            const auto due = [&] { return spoolHolds && Clock::now() >= nextTry; };
            wake.wait_until(lock, nextTry > Clock::now() ? nextTry : Clock::now() + limits.retryEvery,
                            [&] { return stop || !queue.empty() || due(); });
            if (stop && queue.empty())
                return;
            while (!queue.empty() && int(batch.size()) < limits.batch) {
                batch.push_back(std::move(queue.front()));
                queue.pop_front();
            }
            if (batch.empty() && !due())
                continue;
            pushSpool = spoolHolds;
            inFlight = batch;
            busySince = Clock::now();
        }
        std::string error;
        if (!connected) {
            connected = db.open(error);
            std::lock_guard lock(mutex);
            socket = connected ? socketOf(db.connection()) : -1;
        }
        int added = 0;
        bool written = connected && (batch.empty() || db.insertAll(batch, added, error));
        std::vector<std::string> pushed;
        if (written && pushSpool) {
            RunSpool::PushReport report;
            written = spool.push(db, report, error, &pushed);
        }
        if (!written && connected) {
            {
                std::lock_guard lock(mutex);
                socket = -1;
            }
            db.close();
            connected = false;
        }
        // Still counted as busy: whoever waits for the writer sees these runs' fate first.
        bool given = false;
        {
            std::lock_guard lock(mutex);
            given = stuck;
        }
        if (!written && !given && !batch.empty())
            keepInSpool(spool, batch, error.empty() ? "the database did not answer" : error);
        std::lock_guard lock(mutex);
        const bool wasStuck = stuck;
        stuck = false;
        busySince.reset();
        inFlight.clear();
        for (const std::string& id : pushed)
            outcomes.push_back({id, Recorded::Written, {}});
        if (written && !wasStuck) {
            for (const RunRow& row : batch)
                outcomes.push_back({row.runId, Recorded::Written, {}});
            spoolHolds = spoolHolds && !pushSpool;
            continue;
        }
        // Given up by the watchdog, or failed: the connection is opened anew next time.
        if (connected) {
            socket = -1;
            db.close();
            connected = false;
        }
        spoolHolds = true;
        nextTry = Clock::now() + limits.retryEvery;
    }
}

ResultsWriter::ResultsWriter(ResultsTarget target, std::string spoolPath, Limits limits)
    : shared_(std::make_shared<Shared>()) {
    shared_->target = std::move(target);
    shared_->spoolPath = std::move(spoolPath);
    shared_->limits = limits;
    shared_->ownerSpool = std::make_unique<RunSpool>(shared_->spoolPath);
    shared_->thread = std::thread([shared = shared_] { shared->work(); });
}

ResultsWriter::ResultsWriter(ResultsTarget target) : ResultsWriter(std::move(target), unsentRunsPath(), {}) {}

ResultsWriter::~ResultsWriter() {
    bool stuck = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        stuck = shared_->busySince.has_value();
    }
    shared_->wake.notify_all();
    // A writer inside a hung server's call may never come back; its runs are in the spool.
    if (stuck)
        shared_->thread.detach();
    else
        shared_->thread.join();
}

void ResultsWriter::add(RunRow row) {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->stuck) {
            shared_->queue.push_back(std::move(row));
            shared_->wake.notify_all();
            return;
        }
    }
    shared_->keepInSpool(*shared_->ownerSpool, {row}, "the database hangs");
}

void ResultsWriter::check() {
    std::vector<RunRow> given;
    {
        std::lock_guard lock(shared_->mutex);
        const bool late = shared_->busySince && Clock::now() - *shared_->busySince > shared_->limits.watchdog;
        if (!late || shared_->stuck)
            return;
        shared_->stuck = true;
        given = shared_->inFlight;
        if (shared_->socket >= 0)
            ::shutdown(shared_->socket, SHUT_RDWR); // the writer's call returns with an error
        shared_->socket = -1;
    }
    if (!given.empty())
        shared_->keepInSpool(*shared_->ownerSpool, given, "the database hangs");
}

std::vector<ResultsWriter::Outcome> ResultsWriter::takeOutcomes() {
    std::lock_guard lock(shared_->mutex);
    std::vector<Outcome> taken;
    taken.swap(shared_->outcomes);
    return taken;
}

bool ResultsWriter::spoolHoldsRuns() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->spoolHolds;
}

void ResultsWriter::finish(std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        check();
        {
            std::lock_guard lock(shared_->mutex);
            const bool idle = shared_->queue.empty() && !shared_->busySince;
            if (idle || shared_->stuck || Clock::now() >= end)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<RunRow> left;
    {
        std::lock_guard lock(shared_->mutex);
        left.assign(std::make_move_iterator(shared_->queue.begin()),
                    std::make_move_iterator(shared_->queue.end()));
        shared_->queue.clear();
    }
    if (!left.empty())
        shared_->keepInSpool(*shared_->ownerSpool, left, "the database did not answer in time");
    // A write still under way when the time is up is given up as the watchdog gives it up.
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->busySince && !shared_->stuck)
            shared_->busySince = Clock::now() - shared_->limits.watchdog - std::chrono::milliseconds(1);
    }
    check();
}

} // namespace zarvex
