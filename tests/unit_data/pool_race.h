#pragma once
// Exactly once under faults: taker processes take every value of one pool while some of them
// are killed with SIGKILL at random moments and (PostgreSQL) the server restarts once. Each
// taker is a line's unit: it takes a value for a run, writes what it received to its own
// log (fsync'd), and only then settles the value as sent. Afterwards the logs and the
// database are compared: no value reached two units, every value is free, taken or sent
// (free + taken + sent == size), every sent value was received, and a value taken by a
// process killed before it logged stays taken and is counted apart.
//
// The takers are this program again, started with `--pool-taker URL POOL INDEX LOG`.

#include "pool_rig.h"

#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace zarvex::test {

inline constexpr const char* kTakerFlag = "--pool-taker";

// The taker's whole life (args after kTakerFlag); its exit status: 0 the pool is empty,
// 3 the database stayed away, 2 usage.
int poolTakerMain(const QStringList& args);

struct RaceSetup {
    Backend backend = Backend::Postgres;
    int processes = 8;
    int size = 10000;
    int kills = 2;
    bool restart = true; // PostgreSQL only
    unsigned seed = 0;
    QString program; // this program, to start the takers
};

struct RaceOutcome {
    std::int64_t size = 0, free = 0, taken = 0, sent = 0;
    std::int64_t received = 0;        // lines in the units' logs
    std::int64_t duplicates = 0;      // values received more than once
    std::int64_t sentUnreceived = 0;  // sent in the database, in no log
    std::int64_t receivedNotHeld = 0; // in a log, yet free (or unknown) in the database
    std::int64_t takenReceived = 0;   // a unit killed between its log and the settle
    std::int64_t takenUnreceived = 0; // killed between the take and the log
    int killed = 0;
    bool restarted = false;
    double seconds = 0;                // from the first taker's start to the last one's end
    double restartSeconds = 0;         // of them, while the server stopped and started again
    std::vector<std::string> problems; // takers that failed, a database that cannot be read

    std::int64_t takes() const { return taken + sent; }
    bool exactlyOnce() const {
        return problems.empty() && duplicates == 0 && sentUnreceived == 0 && receivedNotHeld == 0 &&
               free == 0 && free + taken + sent == size;
    }
};

// Runs the race on a fresh database of `setup.backend`; the rig must be ready.
RaceOutcome runRace(PoolRig& rig, const RaceSetup& setup);

// The outcome on lines for people, ending with the exactly-once verdict.
std::string describe(const RaceOutcome& outcome);

} // namespace zarvex::test
