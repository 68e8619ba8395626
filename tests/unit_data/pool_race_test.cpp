// A smaller form of the exactly-once benchmark (bench/pool_bench.cpp): 8 taker processes
// empty one pool while a quarter of them are killed with SIGKILL at random moments and,
// in PostgreSQL, the server restarts once; no value reaches two units and every value is
// accounted for. No figure of speed is asserted here.

#include "pool_race.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <random>

using namespace zarvex::test;

namespace {

class PoolRaceTest : public ::testing::TestWithParam<Backend> {};

TEST_P(PoolRaceTest, NoValueReachesTwoUnitsWhateverIsKilled) {
    PoolRig rig(GetParam());
    if (!rig.ready())
        GTEST_SKIP() << rig.skipReason();
    RaceSetup setup;
    setup.backend = GetParam();
    setup.processes = 8;
    setup.kills = 2;
    setup.size = 1200;
    setup.seed = std::random_device()();
    setup.program = QCoreApplication::applicationFilePath();
    const RaceOutcome outcome = runRace(rig, setup);
    const std::string said = describe(outcome) + "seed " + std::to_string(setup.seed);
    EXPECT_TRUE(outcome.exactlyOnce()) << said;
    EXPECT_EQ(outcome.size, setup.size) << said;
    EXPECT_EQ(outcome.killed, setup.kills) << said;
    EXPECT_EQ(outcome.restarted, GetParam() == Backend::Postgres) << said;
    EXPECT_EQ(outcome.taken, outcome.takenReceived + outcome.takenUnreceived) << said;
    EXPECT_LE(outcome.taken, setup.kills) << said; // at most one value a killed taker
}

INSTANTIATE_TEST_SUITE_P(Databases, PoolRaceTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

} // namespace
