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

    // The spooler: its own thread and SQLite connection, so that keeping runs costs neither the
    // owner's loop (the slots) nor the writer a wait on the file.
    struct Unsent {
        RunRow row;
        std::string problem;
    };
    std::deque<Unsent> toSpool;
    bool spooling = false; // a batch of toSpool is being kept
    bool spoolerStop = false;
    std::condition_variable spoolWake;
    std::thread spooler;

    class Side;
    void work();
    void spoolWork();
    // With the mutex held: the runs go to the spool, their fate comes back as outcomes.
    void spoolLocked(std::vector<RunRow> rows, const std::string& problem);
    bool spoolIdleLocked() const { return toSpool.empty() && !spooling; }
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

// The fate of the write's runs, told in one step with the end of the write, so that whoever
// waits for the writer (finish) sees it and the watchdog can no longer give the runs up.
void ResultsWriter::Shared::Side::settle(const Work& work, bool written,
                                         const std::vector<std::string>& pushed, const std::string& error) {
    Shared& s = shared_;
    std::unique_lock lock(s.mutex);
    const bool clean = written && !s.stuck;
    for (const std::string& id : pushed)
        s.outcomes.push_back({id, Recorded::Written, {}});
    if (clean) {
        for (const RunRow& row : work.batch)
            s.outcomes.push_back({row.runId, Recorded::Written, {}});
        s.away = false;
        // Runs kept while the spool was being sent may have come after its last page.
        if (work.pushSpool && s.keeps == work.keepsBefore)
            s.spoolHolds = false;
    } else {
        // From now on new runs go to the spool; those that came during this write go there too.
        s.awayProblem = s.stuck ? kHangs : error.empty() ? "the database did not answer" : error;
        s.away = true;
        std::vector<RunRow> unsent;
        if (!s.stuck)
            unsent = std::move(s.inFlight); // not given up: the writer answers for them
        append(unsent, s.queue);
        s.spoolLocked(std::move(unsent), s.awayProblem);
        s.spoolHolds = true;
        s.nextTry = Clock::now() + s.limits.retryEvery;
    }
    s.stuck = false;
    s.busySince.reset();
    s.inFlight.clear();
    if (clean || !connected_)
        return;
    // A connection that failed or hung is opened anew next time.
    s.socket = -1; // before the number can be another file's
    lock.unlock();
    db_.close();
    connected_ = false;
}

void ResultsWriter::Shared::spoolLocked(std::vector<RunRow> rows, const std::string& problem) {
    if (rows.empty())
        return;
    for (RunRow& row : rows)
        toSpool.push_back({std::move(row), problem});
    spoolWake.notify_all();
}

void ResultsWriter::Shared::spoolWork() {
    RunSpool spool(spoolPath);
    for (;;) {
        std::vector<Unsent> batch;
        {
            std::unique_lock lock(mutex);
            spoolWake.wait(lock, [this] { return !toSpool.empty() || spoolerStop; });
            if (toSpool.empty())
                return;
            batch.assign(std::make_move_iterator(toSpool.begin()), std::make_move_iterator(toSpool.end()));
            toSpool.clear();
            spooling = true;
        }
        std::vector<RunRow> rows;
        for (const Unsent& unsent : batch)
            rows.push_back(unsent.row);
        std::string error;
        const bool kept = spool.keep(rows, target, error);
        {
            std::lock_guard lock(mutex);
            if (kept) {
                spoolHolds = true;
                ++keeps;
            }
            for (const Unsent& unsent : batch)
                outcomes.push_back(
                    {unsent.row.runId, kept ? Recorded::Kept : Recorded::Lost,
                     kept ? unsent.problem : unsent.problem + "; the spool " + spool.path() + ": " + error});
            spooling = false;
        }
        wake.notify_all(); // the writer's next try counts from now
    }
}

void ResultsWriter::Shared::work() {
    Side(*this).run();
}

ResultsWriter::ResultsWriter(ResultsTarget target, std::string spoolPath, Limits limits)
    : shared_(std::make_shared<Shared>()) {
    shared_->target = std::move(target);
    shared_->spoolPath = std::move(spoolPath);
    shared_->limits = limits;
    shared_->spooler = std::thread([shared = shared_] { shared->spoolWork(); });
    shared_->thread = std::thread([shared = shared_] { shared->work(); });
}

ResultsWriter::ResultsWriter(ResultsTarget target) : ResultsWriter(std::move(target), unsentRunsPath(), {}) {}

ResultsWriter::~ResultsWriter() {
    bool busy = false;
    {
        std::lock_guard lock(shared_->mutex);
        std::vector<RunRow> queued;
        append(queued, shared_->queue);
        shared_->spoolLocked(std::move(queued), "the writer was stopped before it wrote them");
        shared_->spoolerStop = true;
        shared_->stop = true;
        busy = shared_->busySince.has_value();
    }
    shared_->spoolWake.notify_all();
    shared_->wake.notify_all();
    shared_->spooler.join(); // a local file: done within SQLite's busy time-out
    // A writer inside a hung server's call may never come back; its runs are in the spool.
    if (busy)
        shared_->thread.detach();
    else
        shared_->thread.join();
}

void ResultsWriter::add(RunRow row) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stuck || shared_->away) {
        std::vector<RunRow> one;
        one.push_back(std::move(row));
        shared_->spoolLocked(std::move(one), shared_->stuck ? kHangs : shared_->awayProblem);
        return;
    }
    shared_->queue.push_back(std::move(row));
    shared_->wake.notify_all();
}

void ResultsWriter::check() {
    std::lock_guard lock(shared_->mutex);
    const bool late = shared_->busySince && Clock::now() - *shared_->busySince > shared_->limits.watchdog;
    if (!late)
        return;
    // Also a connection that opened after the write was given up: the writer's call returns.
    if (shared_->socket >= 0)
        ::shutdown(shared_->socket, SHUT_RDWR);
    shared_->socket = -1;
    std::vector<RunRow> given;
    if (!shared_->stuck) {
        shared_->stuck = true;
        given = std::move(shared_->inFlight);
        shared_->inFlight.clear();
    }
    append(given, shared_->queue); // runs queued behind the hung write wait no longer
    shared_->spoolLocked(std::move(given), kHangs);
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
    bool asked = false; // for one more try to send the spool, once the rest is done
    for (;;) {
        check();
        {
            std::lock_guard lock(shared_->mutex);
            const bool rest = shared_->queue.empty() && !shared_->busySince && shared_->spoolIdleLocked();
            if (rest && !asked) {
                asked = true;
                shared_->pushWanted = shared_->spoolHolds && !shared_->stuck;
                shared_->wake.notify_all();
            }
            const bool idle = rest && !(shared_->pushWanted && shared_->spoolHolds);
            if ((asked && idle) || shared_->stuck || Clock::now() >= end)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pushWanted = false;
        std::vector<RunRow> left;
        append(left, shared_->queue);
        shared_->spoolLocked(std::move(left), "the database did not answer in time");
        // A write still under way when the time is up is given up as the watchdog gives it up.
        if (shared_->busySince && !shared_->stuck)
            shared_->busySince = Clock::now() - shared_->limits.watchdog - std::chrono::milliseconds(1);
    }
    check();
    // The spool is a local file: its answers come within SQLite's busy time-out.
    for (;;) {
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->spoolIdleLocked())
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace zarvex
