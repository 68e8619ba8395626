// Exactly once under faults, and the rate of takes: 8 taker processes (each a line's unit,
// which logs what it receives, fsync'd, before its value is settled as sent) take every
// value of one pool of 10,000 while a quarter of them are killed with SIGKILL at random
// moments and PostgreSQL (a throwaway cluster on a Unix socket, as the tests make it) is
// restarted once; then the same on an SQLite file, without the restart. For each: the
// logs against the database (no value twice, every value accounted for, free + taken +
// sent == size, the values left taken by killed takers counted apart), takes a second,
// and PASS or MISS against its goal (1,000 on PostgreSQL, 300 on SQLite).
//
// `--size N` and `--processes N` change the race; `--seed N` repeats one; `--sqlite-only`
// and `--postgres-only` run one half. Exit status 1 when a value was not exactly once.

#include "unit_data/pool_race.h"

#include <QCoreApplication>

#include <cstdio>
#include <random>

using namespace zarvex::test;

namespace {

constexpr double kGoalPostgresTakesPerS = 1000;
constexpr double kGoalSqliteTakesPerS = 300;

bool race(Backend backend, RaceSetup setup, double goal) {
    PoolRig rig(backend);
    if (!rig.ready()) {
        std::printf("%s: skipped: %s\n", backendName(backend).c_str(), rig.skipReason().c_str());
        return true;
    }
    setup.backend = backend;
    const RaceOutcome outcome = runRace(rig, setup);
    const double rate = outcome.seconds > 0 ? double(outcome.takes()) / outcome.seconds : 0;
    std::printf("== %s: %d takers, %d values, seed %u\n%s", backendName(backend).c_str(), setup.processes,
                setup.size, setup.seed, describe(outcome).c_str());
    std::printf("takes %lld in %.2f s: %.0f takes/s (goal >= %.0f) %s\n", (long long)outcome.takes(),
                outcome.seconds, rate, goal, rate >= goal ? "PASS" : "MISS");
    // The same without the seconds the server was away: the rate of a line whose server stays.
    if (outcome.restarted && outcome.seconds > outcome.restartSeconds)
        std::printf("  without the %.2f s of the restart: %.0f takes/s\n", outcome.restartSeconds,
                    double(outcome.takes()) / (outcome.seconds - outcome.restartSeconds));
    std::fflush(stdout);
    return outcome.exactlyOnce();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == kTakerFlag)
        return poolTakerMain(args.mid(2));
    RaceSetup setup;
    setup.seed = std::random_device()();
    setup.program = app.applicationFilePath();
    bool sqlite = true, postgres = true;
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--size" && hasValue)
            setup.size = args[++i].toInt();
        else if (args[i] == "--processes" && hasValue)
            setup.processes = args[++i].toInt();
        else if (args[i] == "--seed" && hasValue)
            setup.seed = args[++i].toUInt();
        else if (args[i] == "--sqlite-only")
            postgres = false;
        else if (args[i] == "--postgres-only")
            sqlite = false;
        else {
            std::fprintf(stderr, "pool_bench: unknown argument %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    setup.kills = setup.processes / 4;
    bool exact = true;
    if (postgres)
        exact = race(Backend::Postgres, setup, kGoalPostgresTakesPerS) && exact;
    if (sqlite)
        exact = race(Backend::Sqlite, setup, kGoalSqliteTakesPerS) && exact;
    return exact ? 0 : 1;
}
