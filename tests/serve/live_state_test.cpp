// The station's live state as its writer puts it into the database: the station run's row and
// a row a slot, a change of phase and the end written, nothing made on a database without the
// tables, and a database that is away costing nothing but the live view.

#include "app/record/database_connection.h"
#include "app/record/results_database.h"
#include "app/station/live_state.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace zarvex::test {
namespace {

constexpr int kPatienceMs = 15000; // what a write may take on a loaded machine

LiveStation sampleStation() {
    return {"bench-3",    "host-a",    4242, "2026-12-12T08:00:00.000Z", "/line/a.sld", std::string(64, 'a'),
            std::nullopt, std::nullopt};
}

LiveSlot slot(const char* name, const char* phase, double progress, const char* unit = "",
              const char* code = "") {
    return {name, phase, unit, progress, "", code};
}

class LiveStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        std::string error;
        target_ = *readResultsTarget(dir_.filePath("line.sqlite").toStdString(), error);
        ResultsDatabase db(target_);
        ASSERT_TRUE(db.open(error)) << error;
        ASSERT_TRUE(openConnection(target_, "live-test", error)) << error;
    }
    void TearDown() override { closeConnection("live-test"); }

    // The first column of the first row of `sql`, or an invalid value.
    QVariant read(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database("live-test", false));
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    // Waits until `sql` reads `wanted`.
    bool readsSoon(const QString& sql, const QVariant& wanted) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kPatienceMs) {
            if (read(sql) == wanted)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    QTemporaryDir dir_;
    ResultsTarget target_;
};

TEST_F(LiveStateTest, WritesTheStationItsSlotsAndItsEnd) {
    {
        LiveStateWriter writer(target_, sampleStation(), std::chrono::milliseconds(100));
        writer.update({{slot("s1", "loading", 0.25, "SN-1"), slot("s2", "waiting", 0)}, 0, 0});
        EXPECT_TRUE(readsSoon("SELECT phase FROM zarvex_station_slots WHERE slot = 's1'", "loading"));
        EXPECT_TRUE(readsSoon("SELECT COUNT(*) FROM zarvex_station_slots", 2));
        EXPECT_EQ(read("SELECT unit_id FROM zarvex_station_slots WHERE slot = 's1'").toString(), "SN-1");
        EXPECT_EQ(read("SELECT position FROM zarvex_station_slots WHERE slot = 's2'").toInt(), 1);
        writer.update({{slot("s1", "done", 0.25, "SN-1", "timeout"), slot("s2", "probing", 0)}, 0, 1});
        EXPECT_TRUE(readsSoon("SELECT error_code FROM zarvex_station_slots WHERE slot = 's1'", "timeout"));
        EXPECT_TRUE(readsSoon("SELECT failed FROM zarvex_stations", 1));
        EXPECT_TRUE(read("SELECT ended_at FROM zarvex_stations").isNull())
            << "a station that runs has no end";
        const double age = read("SELECT ((julianday('now') - 2440587.5) * 86400.0) - heartbeat_s").toDouble();
        EXPECT_LT(age, 15.0) << "the heartbeat is by the database's clock";
        writer.end({{slot("s1", "done", 1.0, "SN-1", "timeout"), slot("s2", "done", 1.0, "SN-2")}, 1, 1});
    }
    EXPECT_FALSE(read("SELECT ended_at FROM zarvex_stations").isNull())
        << "the end is written before the writer goes";
    EXPECT_EQ(read("SELECT ok FROM zarvex_stations").toInt(), 1);
    EXPECT_EQ(read("SELECT unit_id FROM zarvex_station_slots WHERE slot = 's2'").toString(), "SN-2");
    EXPECT_EQ(read("SELECT COUNT(*) FROM zarvex_stations").toInt(), 1) << "one row a station run";
}

TEST_F(LiveStateTest, ADatabaseWithoutTheTablesIsLeftAsItIs) {
    QSqlQuery q(QSqlDatabase::database("live-test", false));
    ASSERT_TRUE(q.exec("DROP TABLE zarvex_station_slots"));
    ASSERT_TRUE(q.exec("DROP TABLE zarvex_stations"));
    {
        LiveStateWriter writer(target_, sampleStation(), std::chrono::milliseconds(100));
        writer.update({{slot("s1", "loading", 0.5)}, 0, 0});
        QThread::msleep(300);
        writer.end({{slot("s1", "done", 1.0)}, 1, 0});
    }
    EXPECT_FALSE(QSqlDatabase::database("live-test", false).tables().contains("zarvex_stations"))
        << "the tables come through the migration, not from a station";
}

// A server that is not there: every update returns at once, and the end gives up within the
// connection's time-out.
TEST(LiveStateAway, ADatabaseThatIsAwayCostsOnlyTheLiveView) {
    QTemporaryDir dir;
    std::string error;
    const auto target = readResultsTarget(
        "postgresql://nobody@localhost:1/none?host=" + dir.filePath("no-socket").toStdString(), error);
    ASSERT_TRUE(target) << error;
    LiveStateWriter writer(*target, sampleStation(), std::chrono::milliseconds(100));
    for (int i = 0; i < 1000; ++i)
        writer.update({{slot("s1", "loading", i / 1000.0)}, 0, 0});
    writer.end({{slot("s1", "done", 1.0)}, 1, 0});
}

} // namespace
} // namespace zarvex::test
