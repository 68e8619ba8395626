#pragma once
// The station's writer of runs: off the slots' path, on a thread of its own with one
// connection that it keeps, the runs that came while it wrote going in one transaction.
// libpq has no time-out of its own for a query, and a frozen server's kernel still
// acknowledges packets, so a connection can hang for ever: a watchdog that the owner's
// event loop turns (check()) sees a write that takes longer than its limit, keeps the runs
// of that write, those queued behind it and every new one in the spool at once, and cuts the
// connection under the writer. After a write that failed or was given up the database counts
// as away: new runs go straight to the spool, and the writer asks the database again every
// `retryEvery` and sends the spool's runs for it as soon as it answers. The database's
// unique run id keeps every run once, whichever way it got there.

#include "app/record/results_target.h"
#include "app/record/run_recorder.h"
#include "app/record/run_row.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QSqlDatabase;

namespace zarvex {

// The socket under an open PostgreSQL connection (what the watchdog shuts); -1 for any other.
int postgresSocket(const QSqlDatabase& db);

class ResultsWriter {
public:
    struct Limits {
        std::chrono::milliseconds watchdog{5000};    // a write that takes longer is stuck
        std::chrono::milliseconds retryEvery{10000}; // how often an absent database is asked again
        int batch = 200;                             // runs a transaction at most
    };
    // `spoolPath`: the spool's file (unsentRunsPath() by default).
    ResultsWriter(ResultsTarget target, std::string spoolPath, Limits limits);
    explicit ResultsWriter(ResultsTarget target);
    // Queued runs go to the spool; leaves a writer that is stuck behind (its runs are in the
    // spool) and waits for one that is not.
    ~ResultsWriter();
    ResultsWriter(const ResultsWriter&) = delete;
    ResultsWriter& operator=(const ResultsWriter&) = delete;

    // Queues a run; its fate comes back through takeOutcomes().
    void add(RunRow row);
    // The watchdog: call it often (every tick of the owner's loop).
    void check();

    struct Outcome {
        std::string runId;
        Recorded recorded;
        std::string problem; // why it is not Written
    };
    // The runs whose fate is known since the last call.
    std::vector<Outcome> takeOutcomes();
    // Whether runs wait in the spool for this database (the last the writer knows).
    bool spoolHoldsRuns() const;

    // Waits up to `limit` for the queue to be written and for one more try to send the spool
    // (the watchdog turning meanwhile); whatever is still unwritten then goes to the spool.
    // The outcomes are then all known.
    void finish(std::chrono::milliseconds limit);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace zarvex
