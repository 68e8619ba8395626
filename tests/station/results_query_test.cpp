// The questions of `zarvex results` against a small known database, in SQLite and in
// PostgreSQL alike: each filter and their combinations, the newest first and a limit, the
// summary by day, station and script with its first-run rule (a unit counts once, on its
// first run ever, whatever the range), and the failures per error code. Runs still under
// way count in neither.

#include "pg_cluster.h"

#include "app/record/results_database.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace zarvex;
using zarvex::test::PgCluster;

namespace {

struct KnownRun {
    const char* id;
    const char* startedAt;
    const char* station;
    const char* slot;
    const char* unit; // null: no unit id
    const char* sha;
    const char* label; // null: a plain script
    const char* result;
    const char* errorCode; // null when ok
};

// U1 fails, then passes; U2 passes, then fails; r4 has no unit id; U3 fails, then passes
// on the next day; U4 is still running.
const KnownRun kRuns[] = {
    {"r1", "2026-12-10T08:00:00.000Z", "A", "a", "U1", "aa11", nullptr, "failed", "no-prompt-after-upload"},
    {"r2", "2026-12-10T09:00:00.000Z", "A", "b", "U1", "aa11", nullptr, "ok", nullptr},
    {"r3", "2026-12-10T10:00:00.000Z", "B", "a", "U2", "aa11", "fw 1.0", "ok", nullptr},
    {"r4", "2026-12-11T08:00:00.000Z", "B", "a", nullptr, "bb22", nullptr, "no-unit", "no-unit"},
    {"r5", "2026-12-11T09:00:00.000Z", "A", "a", "U3", "bb22", nullptr, "failed", "no-prompt-after-upload"},
    {"r6", "2026-12-11T23:59:59.999Z", "A", "b", "U2", "aa11", nullptr, "failed", "command-timeout"},
    {"r7", "2026-12-12T00:00:00.000Z", "B", "b", "U4", "bb22", nullptr, "running", nullptr},
    {"r8", "2026-12-12T01:00:00.000Z", "B", "a", "U3", "bb22", nullptr, "ok", nullptr},
};

std::optional<std::string> maybe(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

RunRow rowOf(const KnownRun& run) {
    RunRow row;
    row.runId = run.id;
    row.station = run.station;
    row.slot = run.slot;
    row.port = "COM5";
    row.startedAt = row.endedAt = run.startedAt;
    row.scriptPath = "/lines/load.sld";
    row.scriptSha256 = run.sha;
    row.unitId = maybe(run.unit);
    row.bundleLabel = maybe(run.label);
    row.result = run.result;
    row.errorCode = maybe(run.errorCode);
    row.record = std::string("{\"run_id\":\"") + run.id + "\"}";
    row.loads = {{"/lines/fw.bin", "ab", 10, "1f", 10, run.result, "2.06"}};
    return row;
}

// One database of each kind, with the runs above.
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::optional<ResultsTarget> target() = 0;
};

class SqliteBackend : public Backend {
public:
    std::optional<ResultsTarget> target() override {
        std::string error;
        return readResultsTarget(dir_.filePath("results.sqlite").toStdString(), error);
    }

private:
    QTemporaryDir dir_;
};

class PostgresBackend : public Backend {
public:
    std::optional<ResultsTarget> target() override {
        if (PgCluster::binFolder().isEmpty())
            return std::nullopt;
        if (!made_) {
            made_ = true;
            if (!cluster_.create())
                return std::nullopt;
        }
        std::string error;
        return readResultsTarget(cluster_.url("zarvex").toStdString(), error);
    }

private:
    PgCluster cluster_;
    bool made_ = false;
};

class ResultsQuestions : public testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        backends_["sqlite"] = std::make_unique<SqliteBackend>();
        backends_["postgresql"] = std::make_unique<PostgresBackend>();
        for (auto& [name, backend] : backends_) {
            const auto target = backend->target();
            if (!target)
                continue;
            ResultsDatabase db(*target);
            std::string error;
            std::vector<RunRow> rows;
            for (const KnownRun& run : kRuns)
                rows.push_back(rowOf(run));
            int added = 0;
            if (db.open(error) && db.insertAll(rows, added, error))
                ready_.insert(name);
        }
    }
    static void TearDownTestSuite() { backends_.clear(); }

    void SetUp() override {
        if (!ready_.count(GetParam()))
            GTEST_SKIP() << GetParam() << " is not available here";
        db_ = std::make_unique<ResultsDatabase>(*backends_.at(GetParam())->target());
        std::string error;
        ASSERT_TRUE(db_->open(error)) << error;
    }

    std::vector<std::string> ids(const RunFilter& filter, const RunOrder& order = {}) {
        std::vector<std::string> found;
        std::string error;
        EXPECT_TRUE(db_->forEachRun(
            filter, order,
            [&](const RunRow& row) {
                found.push_back(row.runId);
                EXPECT_EQ(row.loads.size(), 1u) << row.runId;
                return true;
            },
            error))
            << error;
        return found;
    }

    static inline std::map<std::string, std::unique_ptr<Backend>> backends_;
    static inline std::set<std::string> ready_;
    std::unique_ptr<ResultsDatabase> db_;
};

RunFilter
filter(std::initializer_list<std::pair<std::optional<std::string> RunFilter::*, const char*>> given) {
    RunFilter f;
    for (const auto& [field, value] : given)
        f.*field = value;
    return f;
}

TEST_P(ResultsQuestions, FiltersAndOrder) {
    struct Case {
        const char* name;
        RunFilter filter;
        RunOrder order;
        std::vector<std::string> ids;
    };
    const RunOrder oldest;
    const RunOrder newest3{true, 3};
    const std::vector<Case> cases = {
        {"everything, oldest first", {}, oldest, {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8"}},
        {"since a day",
         filter({{&RunFilter::since, "2026-12-11T00:00:00.000Z"}}),
         oldest,
         {"r4", "r5", "r6", "r7", "r8"}},
        {"until a day",
         filter({{&RunFilter::until, "2026-12-11T00:00:00.000Z"}}),
         oldest,
         {"r1", "r2", "r3"}},
        {"one day",
         filter({{&RunFilter::since, "2026-12-11T00:00:00.000Z"},
                 {&RunFilter::until, "2026-12-12T00:00:00.000Z"}}),
         oldest,
         {"r4", "r5", "r6"}},
        {"station", filter({{&RunFilter::station, "A"}}), oldest, {"r1", "r2", "r5", "r6"}},
        {"station and slot",
         filter({{&RunFilter::station, "A"}, {&RunFilter::slot, "b"}}),
         oldest,
         {"r2", "r6"}},
        {"script by sha256", filter({{&RunFilter::script, "aa11"}}), oldest, {"r1", "r2", "r3", "r6"}},
        {"script by bundle label", filter({{&RunFilter::script, "fw 1.0"}}), oldest, {"r3"}},
        {"result", filter({{&RunFilter::result, "failed"}}), oldest, {"r1", "r5", "r6"}},
        {"error code", filter({{&RunFilter::errorCode, "no-prompt-after-upload"}}), oldest, {"r1", "r5"}},
        {"unit", filter({{&RunFilter::unitId, "U2"}}), oldest, {"r3", "r6"}},
        {"nothing matches", filter({{&RunFilter::station, "C"}}), oldest, {}},
        {"the newest three", {}, newest3, {"r8", "r7", "r6"}},
        {"the first two", {}, RunOrder{false, 2}, {"r1", "r2"}},
        {"a station's newest", filter({{&RunFilter::station, "B"}}), RunOrder{true, 1}, {"r8"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(c.filter, c.order), c.ids) << c.name;
}

TEST_P(ResultsQuestions, ARunReadBackWhole) {
    std::vector<RunRow> rows;
    std::string error;
    RunOrder order;
    order.withRecord = true;
    ASSERT_TRUE(db_->forEachRun(
        filter({{&RunFilter::unitId, "U2"}}), order,
        [&](const RunRow& row) {
            rows.push_back(row);
            return true;
        },
        error))
        << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].errorCode, "command-timeout");
    EXPECT_EQ(rows[1].startedAt, "2026-12-11T23:59:59.999Z");
    ASSERT_TRUE(rows[1].record);
    EXPECT_NE(rows[1].record->find("\"r6\""), std::string::npos) << *rows[1].record;
    ASSERT_EQ(rows[1].loads.size(), 1u);
    EXPECT_EQ(rows[1].loads[0].version, "2.06");
}

TEST_P(ResultsQuestions, SummaryCountsEachUnitOnItsFirstRun) {
    struct Case {
        const char* name;
        SummaryBy by;
        RunFilter filter;
        std::vector<std::tuple<std::string, int, int, int>> rows; // key, units, ok, first pass
    };
    const std::vector<Case> cases = {
        {"by day", SummaryBy::Day, {}, {{"2026-12-10", 2, 2, 1}, {"2026-12-11", 2, 1, 0}}},
        {"by station", SummaryBy::Station, {}, {{"A", 2, 2, 0}, {"B", 2, 1, 1}}},
        {"by script", SummaryBy::Script, {}, {{"aa11", 1, 1, 0}, {"bb22", 2, 1, 0}, {"fw 1.0", 1, 1, 1}}},
        // U2's run of the 11th is not its first: it counts on the 10th, outside the range.
        {"a range",
         SummaryBy::Day,
         filter({{&RunFilter::since, "2026-12-11T00:00:00.000Z"}}),
         {{"2026-12-11", 2, 1, 0}}},
        {"a station",
         SummaryBy::Day,
         filter({{&RunFilter::station, "B"}}),
         {{"2026-12-10", 1, 1, 1}, {"2026-12-11", 1, 0, 0}}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto rows = db_->summary(c.filter, c.by, error);
        ASSERT_TRUE(rows) << c.name << ": " << error;
        std::vector<std::tuple<std::string, int, int, int>> got;
        for (const SummaryRow& r : *rows)
            got.emplace_back(r.key, int(r.units), int(r.ok), int(r.firstPass));
        EXPECT_EQ(got, c.rows) << c.name;
    }
}

TEST_P(ResultsQuestions, FailuresPerErrorCode) {
    struct Case {
        const char* name;
        RunFilter filter;
        std::vector<std::tuple<std::string, int, int>> rows; // code, runs, units
    };
    const std::vector<Case> cases = {
        {"all", {}, {{"no-prompt-after-upload", 2, 2}, {"command-timeout", 1, 1}, {"no-unit", 1, 1}}},
        {"since a day",
         filter({{&RunFilter::since, "2026-12-11T00:00:00.000Z"}}),
         {{"command-timeout", 1, 1}, {"no-prompt-after-upload", 1, 1}, {"no-unit", 1, 1}}},
        {"a station",
         filter({{&RunFilter::station, "A"}}),
         {{"no-prompt-after-upload", 2, 2}, {"command-timeout", 1, 1}}},
        {"none", filter({{&RunFilter::since, "2026-12-12T00:00:00.000Z"}}), {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto rows = db_->failures(c.filter, error);
        ASSERT_TRUE(rows) << c.name << ": " << error;
        std::vector<std::tuple<std::string, int, int>> got;
        for (const FailureRow& r : *rows)
            got.emplace_back(r.errorCode, int(r.runs), int(r.units));
        EXPECT_EQ(got, c.rows) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, ResultsQuestions, testing::Values("sqlite", "postgresql"));

} // namespace
