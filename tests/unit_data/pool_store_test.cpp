// The pool store on SQLite and PostgreSQL: takes hand out each value once, all of a run's
// pools or none; settles move values to sent or back to free; a run's second take gets the
// same values; secret values are recorded by a per-pool HMAC; takers on several
// connections at once never get the same value.

#include "pool_rig.h"

#include "app/unit_data/pool_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

using namespace zarvex;
using namespace zarvex::test;

namespace {

UnitDataClaim claim(const std::string& runId, const std::string& station = "line1", int slot = 1) {
    return UnitDataClaim{QString::fromStdString(runId), QString::fromStdString(station), slot};
}

class PoolStoreTest : public ::testing::TestWithParam<Backend> {
protected:
    // A new rig for each test gives every test an empty database; without a server or folder the
    // test is skipped, not failed.
    void SetUp() override {
        rig_ = std::make_unique<PoolRig>(GetParam());
        if (!rig_->ready())
            GTEST_SKIP() << rig_->skipReason();
    }

    // Only an EXPECT, so a failed open still returns null and callers must assert on the pointer
    // before using it.
    std::unique_ptr<PoolStore> open() {
        std::string error;
        std::unique_ptr<PoolStore> store = PoolStore::open(rig_->target(), error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    // A missing pool is recorded as a failure but yields a default level, so the test carries on
    // and reports more.
    PoolLevel level(PoolStore& store, const std::string& pool) {
        for (const PoolLevel& level : store.levels())
            if (level.name == pool)
                return level;
        ADD_FAILURE() << "no level of " << pool;
        return {};
    }

    std::unique_ptr<PoolRig> rig_;
};

TEST_P(PoolStoreTest, TakesInOrderSettlesAndFreesOnlyWhatWasNotSent) {
    ASSERT_EQ(rig_->makePool("serial", numbered("S", 3)), "");
    ASSERT_EQ(rig_->makePool("mac", numbered("M", 3)), "");
    auto store = open();
    ASSERT_TRUE(store);

    // Values come back in the order the pools were asked for: serial first, mac second.
    const UnitDataTake first = store->take({"serial", "mac"}, claim("run-1"));
    ASSERT_FALSE(first.failure) << first.failure->message;
    ASSERT_EQ(first.values.size(), 2u);
    EXPECT_EQ(first.values[0].pool, "serial");
    EXPECT_EQ(first.values[0].value, "S1");
    EXPECT_EQ(first.values[0].recorded, "S1");
    EXPECT_FALSE(first.values[0].secret);
    EXPECT_EQ(first.values[1].value, "M1");

    // Values go out in sequence, so run-2 gets S2 and M2.
    const UnitDataTake second = store->take({"serial", "mac"}, claim("run-2", "line1", 2));
    ASSERT_FALSE(second.failure);
    EXPECT_EQ(second.values[0].value, "S2");

    // run-1 sent its serial but never its MAC: the MAC goes back to free and out again.
    EXPECT_FALSE(store->settle("run-1", {"serial"}));
    // Counts after the settle: serial has S1 sent, S2 taken by run-2 and S3 free; mac has M1
    // freed, M2 taken and M3 free, so two are free.
    PoolLevel serial = level(*store, "serial");
    EXPECT_EQ(serial.free, 1);
    EXPECT_EQ(serial.taken, 1);
    EXPECT_EQ(serial.sent, 1);
    PoolLevel mac = level(*store, "mac");
    EXPECT_EQ(mac.free, 2);
    EXPECT_EQ(mac.taken, 1);
    EXPECT_EQ(mac.free + mac.taken + mac.sent, mac.size);

    const UnitDataTake third = store->take({"mac"}, claim("run-3"));
    ASSERT_FALSE(third.failure);
    // The freed M1 goes out before M3: the lowest free value is handed out first.
    EXPECT_EQ(third.values[0].value, "M1");

    // Settling again changes nothing: the serial stays sent, nothing else moves.
    EXPECT_FALSE(store->settle("run-1", {}));
    serial = level(*store, "serial");
    EXPECT_EQ(serial.sent, 1);
    EXPECT_EQ(serial.free, 1);
    // The assignment row of a sent value still names its run after the second settle.
    EXPECT_EQ(
        rig_->scalar("SELECT run_id FROM zarvex_pool_assignments WHERE pool = 'serial' AND value = 'S1'"),
        "run-1");
}

TEST_P(PoolStoreTest, AnEmptyPoolTakesNothingFromTheOthers) {
    ASSERT_EQ(rig_->makePool("serial", numbered("S", 5)), "");
    ASSERT_EQ(rig_->makePool("key", numbered("K", 1)), "");
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_FALSE(store->take({"key"}, claim("run-1")).failure);

    // All or none: key is empty, so serial gives nothing either and keeps its five free values.
    const UnitDataTake refused = store->take({"serial", "key"}, claim("run-2"));
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->code, ErrorCode::PoolEmpty);
    EXPECT_NE(refused.failure->message.find("'key'"), std::string::npos) << refused.failure->message;
    EXPECT_TRUE(refused.values.empty());
    EXPECT_EQ(level(*store, "serial").free, 5);

    // Freed by its run's settle, the key goes to the next run.
    EXPECT_FALSE(store->settle("run-1", {}));
    const UnitDataTake next = store->take({"serial", "key"}, claim("run-3"));
    ASSERT_FALSE(next.failure) << next.failure->message;
    // values[1] is the key because the order follows the request.
    EXPECT_EQ(next.values[1].value, "K1");
}

TEST_P(PoolStoreTest, UnknownPoolsAndMissingDatabasesAreUnavailable) {
    ASSERT_EQ(rig_->makePool("serial", numbered("S", 2)), "");
    auto store = open();
    ASSERT_TRUE(store);
    const UnitDataTake unknown = store->take({"serial", "nosuch"}, claim("run-1"));
    ASSERT_TRUE(unknown.failure);
    EXPECT_EQ(unknown.failure->code, ErrorCode::PoolUnavailable);
    EXPECT_NE(unknown.failure->message.find("'nosuch'"), std::string::npos) << unknown.failure->message;
    EXPECT_EQ(level(*store, "serial").free, 2);

    std::string error;
    ResultsTarget elsewhere = rig_->target();
    // Both fields are changed so that the target misses on either backend: the file path for
    // SQLite, the database name for PostgreSQL.
    elsewhere.path += ".missing";
    elsewhere.database += "_missing";
    EXPECT_FALSE(PoolStore::open(elsewhere, error));
    EXPECT_FALSE(error.empty());
}

TEST_P(PoolStoreTest, ARunTakesOneValueAPoolHoweverOftenItAsks) {
    ASSERT_EQ(rig_->makePool("serial", numbered("S", 4)), "");
    auto store = open();
    ASSERT_TRUE(store);
    const UnitDataTake first = store->take({"serial"}, claim("run-1"));
    // The same pool twice in one take, and a second take by the same run, both return the value
    // run-1 already holds.
    const UnitDataTake again = store->take({"serial", "serial"}, claim("run-1"));
    ASSERT_FALSE(first.failure);
    ASSERT_FALSE(again.failure);
    ASSERT_EQ(again.values.size(), 2u);
    EXPECT_EQ(again.values[0].value, first.values[0].value);
    EXPECT_EQ(again.values[1].value, first.values[0].value);
    EXPECT_EQ(level(*store, "serial").taken, 1);
}

TEST_P(PoolStoreTest, SecretValuesAreRecordedByTheirPoolsHmac) {
    ASSERT_EQ(rig_->makePool("key", {"1234", "5678"}, true), "");
    ASSERT_EQ(rig_->makePool("key2", {"1234"}, true), "");
    auto store = open();
    ASSERT_TRUE(store);
    const UnitDataTake a = store->take({"key", "key2"}, claim("run-1"));
    ASSERT_FALSE(a.failure);
    EXPECT_TRUE(a.values[0].secret);
    EXPECT_EQ(a.values[0].value, "1234");
    EXPECT_EQ(a.values[0].recorded.rfind("hmac-sha256:", 0), 0u) << a.values[0].recorded;
    // Twelve characters of prefix plus 64 hex digits, the 32 bytes of a SHA-256 digest.
    EXPECT_EQ(a.values[0].recorded.size(), 12u + 64u);
    EXPECT_EQ(a.values[0].recorded.find("1234"), std::string::npos);
    // The same value in another pool is another HMAC: each pool has its own key.
    EXPECT_NE(a.values[0].recorded, a.values[1].recorded);
    EXPECT_EQ(rig_->scalar("SELECT COUNT(DISTINCT hmac_key) FROM zarvex_pools"), "2");
}

// Takers on their own connections at once, as the stations of a line: every value goes
// out once, and the pool is empty after exactly its size.
TEST_P(PoolStoreTest, ConcurrentTakersNeverShareAValue) {
    constexpr int kTakers = 4;
    constexpr int kSize = 120;
    ASSERT_EQ(rig_->makePool("serial", numbered("S", kSize)), "");
    std::vector<std::vector<std::string>> got(kTakers);
    // One entry per taker: 0 until it stops, 1 when it stopped on an empty pool, -1 on any other
    // failure. A taker that could not open its store stays 0 and fails the check below.
    std::vector<int> empties(kTakers, 0);
    std::vector<std::thread> takers;
    for (int t = 0; t < kTakers; ++t)
        takers.emplace_back([&, t] {
            std::string error;
            // Each thread has a store of its own, and so a connection of its own.
            std::unique_ptr<PoolStore> store = PoolStore::open(rig_->target(), error);
            if (!store)
                return;
            for (int i = 0;; ++i) {
                const UnitDataTake take =
                    store->take({"serial"}, claim("t" + std::to_string(t) + "-" + std::to_string(i), "s", t));
                if (take.failure) {
                    empties[t] = take.failure->code == ErrorCode::PoolEmpty ? 1 : -1;
                    return;
                }
                got[t].push_back(take.values[0].value);
            }
        });
    for (std::thread& taker : takers)
        taker.join();
    std::multiset<std::string> all;
    for (int t = 0; t < kTakers; ++t) {
        EXPECT_EQ(empties[t], 1) << "taker " << t << " stopped on another failure";
        all.insert(got[t].begin(), got[t].end());
    }
    // The multiset counts every value handed out, duplicates included; the set below then shows
    // that all 120 are different.
    EXPECT_EQ(all.size(), std::size_t(kSize));
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), std::size_t(kSize));
}

TEST_P(PoolStoreTest, TheDatabaseRefusesAValueTwice) {
    ASSERT_EQ(rig_->makePool("serial", numbered("S", 2)), "");
    auto store = open();
    ASSERT_TRUE(store);
    // run-1 now holds S1, which the second UPDATE below relies on.
    ASSERT_FALSE(store->take({"serial"}, claim("run-1")).failure);
    std::string error;
    // A value twice in a pool, and a run holding two values of one pool: both refused.
    EXPECT_FALSE(rig_->execute("INSERT INTO zarvex_pool_values (pool, seq, value, recorded) VALUES"
                               " ('serial', 99, 'S1', 'S1')",
                               error));
    // Giving S2 to run-1 would give that run a second value of serial.
    EXPECT_FALSE(rig_->execute(
        "UPDATE zarvex_pool_values SET state = 'taken', run_id = 'run-1' WHERE value = 'S2'", error));
    // The test expects this to be refused as an unknown state; the states seen elsewhere are free,
    // taken and sent.
    EXPECT_FALSE(rig_->execute("UPDATE zarvex_pool_values SET state = 'lost' WHERE value = 'S2'", error));
}

INSTANTIATE_TEST_SUITE_P(Databases, PoolStoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

} // namespace

// A restarted server: the store's next take connects again, and the values it hands out
// follow on from those before.
TEST(PoolStorePostgres, TakesGoOnAfterTheServerRestarts) {
    PoolRig rig(Backend::Postgres);
    if (!rig.ready())
        GTEST_SKIP() << rig.skipReason();
    ASSERT_EQ(rig.makePool("serial", numbered("S", 3)), "");
    std::string error;
    std::unique_ptr<PoolStore> store = PoolStore::open(rig.target(), error);
    ASSERT_TRUE(store) << error;
    // S1 is taken before the restart, so the next value after it must be S2.
    ASSERT_FALSE(store->take({"serial"}, claim("run-1")).failure);
    // Restarts the cluster that every PostgreSQL rig shares, while the store still holds its old
    // connection.
    ASSERT_TRUE(PoolRig::restartPostgres());
    const UnitDataTake after = store->take({"serial"}, claim("run-2"));
    ASSERT_FALSE(after.failure) << after.failure->message;
    EXPECT_EQ(after.values[0].value, "S2");
    // Settling through the reconnected store succeeds as well.
    EXPECT_FALSE(store->settle("run-2", {"serial"}));
}

// The station's role with the grants the README gives it takes and settles; without UPDATE
// on the values it cannot take, and says so as an unavailable pool.
TEST(PoolStorePostgres, TheStationsGrantsAreEnough) {
    PoolRig rig(Backend::Postgres);
    if (!rig.ready())
        GTEST_SKIP() << rig.skipReason();
    ASSERT_EQ(rig.makePool("serial", numbered("S", 3)), "");
    std::string error;
    // Roles belong to the whole cluster, not to one database, so the names are numbered to stay
    // unique when the test runs again in the same program.
    static int roles = 0;
    const std::string line = "line" + std::to_string(++roles);
    const std::string reader = "reader" + std::to_string(roles);
    // Grants for a station: read pools, read and update values, read and insert assignments. The
    // reader only reads pools and values.
    ASSERT_TRUE(rig.execute("CREATE ROLE " + line + " LOGIN; CREATE ROLE " + reader +
                                " LOGIN; GRANT SELECT ON zarvex_pools TO " + line +
                                "; GRANT SELECT, UPDATE ON zarvex_pool_values TO " + line +
                                "; GRANT SELECT, INSERT ON zarvex_pool_assignments TO " + line +
                                "; GRANT SELECT ON zarvex_pools, zarvex_pool_values TO " + reader,
                            error))
        << error;
    // A copy of the rig's target that logs in as the given role.
    const auto as = [&](const std::string& role) {
        ResultsTarget target = rig.target();
        target.user = role;
        return target;
    };
    std::unique_ptr<PoolStore> station = PoolStore::open(as(line), error);
    ASSERT_TRUE(station) << error;
    const UnitDataTake taken = station->take({"serial"}, claim("run-1"));
    ASSERT_FALSE(taken.failure) << taken.failure->message;
    EXPECT_FALSE(station->settle("run-1", {"serial"}));

    std::unique_ptr<PoolStore> onlyReads = PoolStore::open(as(reader), error);
    ASSERT_TRUE(onlyReads) << error;
    // SELECT alone is enough to list the level of the one pool.
    EXPECT_EQ(onlyReads->levels().size(), 1u);
    // Without UPDATE the take fails, and the server's refusal reaches the message.
    const UnitDataTake refused = onlyReads->take({"serial"}, claim("run-2"));
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->code, ErrorCode::PoolUnavailable);
    EXPECT_NE(refused.failure->message.find("permission denied"), std::string::npos)
        << refused.failure->message;
}
