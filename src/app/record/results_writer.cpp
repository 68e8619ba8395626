#include "app/record/results_writer.h"

#include "app/record/results_database.h"
#include "app/record/run_spool.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <libpq-fe.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

namespace zarvex {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHangs = "the database hangs";

void append(std::vector<RunRow>& to, std::deque<RunRow>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
}

} // namespace

int postgresSocket(const QSqlDatabase& db) {
    if (!db.driver() || !db.isOpen())
        return -1;
    const QVariant handle = db.driver()->handle();
    // Qt names the handle's type after libpq's struct (pg_conn*); its documentation says PGconn*.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return -1;
    PGconn* connection = *static_cast<PGconn* const*>(handle.data());
    return connection ? PQsocket(connection) : -1;
}

struct ResultsWriter::Shared {
    ResultsTarget target;
    std::string spoolPath;
    Limits limits;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<RunRow> queue;
    std::vector<RunRow> inFlight;               // the write under way's, until someone answers for them
    std::optional<Clock::time_point> busySince; // a write is under way
    bool stuck = false;                         // the write under way was given up: its runs are in the spool
    bool away = false; // the last write failed or was given up: new runs go to the spool
    std::string awayProblem;
    bool stop = false;
    bool spoolHolds = false;
    bool pushWanted = false; // the owner's end: one more try to send the spool, now
    std::uint64_t keeps = 0; // runs put in the spool so far, by either thread
    Clock::time_point nextTry{};
    int socket = -1; // the connection's, while it is open
    std::vector<Outcome> outcomes;
    std::thread thread;

    // The owner's own spool connection (Qt SQL connections belong to one thread).
    std::unique_ptr<RunSpool> ownerSpool;

    class Side;
    void work();
    void keepInSpool(RunSpool& spool, const std::vector<RunRow>& rows, const std::string& problem);
};

// What the writer's thread alone touches: its connection to the database and to the spool.
class ResultsWriter::Shared::Side {
public:
    explicit Side(Shared& shared) : shared_(shared), db_(shared.target), spool_(shared.spoolPath) {}

    void run();

private:
    struct Work {
        std::vector<RunRow> batch;
        bool pushSpool = false;
        std::uint64_t keepsBefore = 0;
    };
    bool next(Work& work);
    bool write(const Work& work, std::vector<std::string>& pushed, std::string& error);
    void settle(const Work& work, bool written, const std::vector<std::string>& pushed,
                const std::string& error);
    void disconnect();

    Shared& shared_;
    ResultsDatabase db_;
    RunSpool spool_;
    bool connected_ = false;
};

void ResultsWriter::Shared::Side::run() {
    {
        const bool holds = spool_.holdsRunsFor(shared_.target);
        std::lock_guard lock(shared_.mutex);
        shared_.spoolHolds = holds;
    }
    Work work;
    while (next(work)) {
        std::vector<std::string> pushed;
        std::string error;
        const bool written = write(work, pushed, error);
        settle(work, written, pushed, error);
    }
}

// Waits for runs, or for the time to send the spool again; false once the owner has gone.
bool ResultsWriter::Shared::Side::next(Work& work) {
    Shared& s = shared_;
    std::unique_lock lock(s.mutex);
    for (;;) {
        const bool due = s.spoolHolds && (s.pushWanted || Clock::now() >= s.nextTry);
        if (s.stop && s.queue.empty())
            return false;
        if (!s.queue.empty() || due)
            break;
        if (s.spoolHolds)
            s.wake.wait_until(lock, s.nextTry);
        else
            s.wake.wait(lock);
    }
    work.batch.clear();
    while (!s.queue.empty() && int(work.batch.size()) < s.limits.batch) {
        work.batch.push_back(std::move(s.queue.front()));
        s.queue.pop_front();
    }
    work.pushSpool = s.spoolHolds;
    work.keepsBefore = s.keeps;
    s.pushWanted = false;
    s.inFlight = work.batch;
    s.busySince = Clock::now();
    return true;
}

bool ResultsWriter::Shared::Side::write(const Work& work, std::vector<std::string>& pushed,
                                        std::string& error) {
    if (!connected_) {
        connected_ = db_.open(error);
        std::lock_guard lock(shared_.mutex);
        shared_.socket = connected_ ? postgresSocket(db_.connection()) : -1;
    }
    int added = 0;
    bool written = connected_ && (work.batch.empty() || db_.insertAll(work.batch, added, error));
    if (written && work.pushSpool) {
        RunSpool::PushReport report;
        written = spool_.push(db_, report, error, &pushed);
    }
    return written;
}

// The fate of the write's runs. Until its end the writer counts as busy, so that whoever waits
// for it (finish) sees these runs' fate first.
void ResultsWriter::Shared::Side::settle(const Work& work, bool written,
                                         const std::vector<std::string>& pushed, const std::string& error) {
    Shared& s = shared_;
    const std::string problem = error.empty() ? "the database did not answer" : error;
    std::vector<RunRow> unsent;
    bool clean = false;
    std::string why;
    {
        std::lock_guard lock(s.mutex);
        clean = written && !s.stuck;
        if (!clean) {
            // From now on new runs go to the spool; those that came during this write go there too.
            why = s.stuck ? kHangs : problem;
            s.away = true;
            s.awayProblem = why;
            if (!s.stuck)
                unsent = std::move(s.inFlight); // not given up: the writer answers for them
            s.inFlight.clear();
            append(unsent, s.queue);
        }
    }
    if (!clean)
        disconnect(); // a connection that failed or hung is opened anew next time
    if (!unsent.empty())
        s.keepInSpool(spool_, unsent, why);
    std::lock_guard lock(s.mutex);
    s.stuck = false;
    s.busySince.reset();
    s.inFlight.clear();
    for (const std::string& id : pushed)
        s.outcomes.push_back({id, Recorded::Written, {}});
    if (!clean) {
        s.spoolHolds = true;
        s.nextTry = Clock::now() + s.limits.retryEvery;
        return;
    }
    for (const RunRow& row : work.batch)
        s.outcomes.push_back({row.runId, Recorded::Written, {}});
    s.away = false;
    // Runs kept while the spool was being sent may have come after its last page.
    if (work.pushSpool && s.keeps == work.keepsBefore)
        s.spoolHolds = false;
}

void ResultsWriter::Shared::Side::disconnect() {
    if (!connected_)
        return;
    {
        std::lock_guard lock(shared_.mutex);
        shared_.socket = -1; // before the number can be another file's
    }
    db_.close();
    connected_ = false;
}

void ResultsWriter::Shared::keepInSpool(RunSpool& spool, const std::vector<RunRow>& rows,
                                        const std::string& problem) {
    std::string error;
    const bool kept = spool.keep(rows, target, error);
    std::lock_guard lock(mutex);
    if (kept) {
        spoolHolds = true;
        ++keeps;
    }
    for (const RunRow& row : rows)
        outcomes.push_back({row.runId, kept ? Recorded::Kept : Recorded::Lost,
                            kept ? problem : problem + "; the spool " + spool.path() + ": " + error});
}

void ResultsWriter::Shared::work() {
    Side(*this).run();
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
    std::vector<RunRow> queued;
    {
        std::lock_guard lock(shared_->mutex);
        append(queued, shared_->queue);
    }
    if (!queued.empty())
        shared_->keepInSpool(*shared_->ownerSpool, queued, "the writer was stopped before it wrote them");
    // The owner's connection goes with the owner's thread, whichever thread lets go of Shared last.
    shared_->ownerSpool.reset();
    bool busy = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        busy = shared_->busySince.has_value();
    }
    shared_->wake.notify_all();
    // A writer inside a hung server's call may never come back; its runs are in the spool.
    if (busy)
        shared_->thread.detach();
    else
        shared_->thread.join();
}

void ResultsWriter::add(RunRow row) {
    std::string problem;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->stuck && !shared_->away) {
            shared_->queue.push_back(std::move(row));
            shared_->wake.notify_all();
            return;
        }
        problem = shared_->stuck ? kHangs : shared_->awayProblem;
    }
    shared_->keepInSpool(*shared_->ownerSpool, {row}, problem);
}

void ResultsWriter::check() {
    std::vector<RunRow> given;
    {
        std::lock_guard lock(shared_->mutex);
        const bool late = shared_->busySince && Clock::now() - *shared_->busySince > shared_->limits.watchdog;
        if (!late)
            return;
        // Also a connection that opened after the write was given up: the writer's call returns.
        if (shared_->socket >= 0)
            ::shutdown(shared_->socket, SHUT_RDWR);
        shared_->socket = -1;
        if (!shared_->stuck) {
            shared_->stuck = true;
            given = std::move(shared_->inFlight);
            shared_->inFlight.clear();
        }
        append(given, shared_->queue); // runs queued behind the hung write wait no longer
    }
    if (!given.empty())
        shared_->keepInSpool(*shared_->ownerSpool, given, kHangs);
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
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pushWanted = shared_->spoolHolds && !shared_->stuck;
    }
    shared_->wake.notify_all();
    for (;;) {
        check();
        {
            std::lock_guard lock(shared_->mutex);
            const bool pushWaits = shared_->pushWanted && shared_->spoolHolds;
            const bool idle = shared_->queue.empty() && !shared_->busySince && !pushWaits;
            if (idle || shared_->stuck || Clock::now() >= end)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<RunRow> left;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pushWanted = false;
        append(left, shared_->queue);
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
