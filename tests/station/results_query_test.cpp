// The questions of `zarvex results` against a small known database, in SQLite and in
// PostgreSQL alike: each filter and their combinations, the newest first and a limit, the
// summary by day, station and script with its first-run rule (a unit counts once, on its
// first run ever, whatever the range, also when an older run of it arrives later), the
// units per station and outcome, and the failures per error code. Runs still under way
// count in neither. The summaries from the table of first runs that the database keeps are
// the same as those counted from the runs themselves.

#include "pg_cluster.h"

#include "app/record/results_database.h"

#include <QSqlError>
#include <QSqlQuery>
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

// Imported after the runs above: an older run of U3 that becomes its first (on another day,
// station and script, and ok); an older run of U2 still under way, which does not; a run
// without a unit id, a unit of its own.
const KnownRun kLateRuns[] = {
    {"r0", "2026-12-10T07:00:00.000Z", "B", "a", "U3", "bb22", nullptr, "ok", nullptr},
    {"r9", "2026-12-09T12:00:00.000Z", "A", "b", "U2", "aa11", nullptr, "running", nullptr},
    {"r10", "2026-12-12T02:00:00.000Z", "A", "a", nullptr, "aa11", nullptr, "failed", "command-timeout"},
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
            std::vector<RunRow> late;
            for (const KnownRun& run : kLateRuns)
                late.push_back(rowOf(run));
            int added = 0;
            if (db.open(error) && db.insertAll(rows, added, error) && db.insertAll(late, added, error))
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
        {"everything, oldest first",
         {},
         oldest,
         {"r9", "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r10"}},
        {"since a day",
         filter({{&RunFilter::since, "2026-12-11T00:00:00.000Z"}}),
         oldest,
         {"r4", "r5", "r6", "r7", "r8", "r10"}},
        {"until a day",
         filter({{&RunFilter::until, "2026-12-11T00:00:00.000Z"}}),
         oldest,
         {"r9", "r0", "r1", "r2", "r3"}},
        {"one day",
         filter({{&RunFilter::since, "2026-12-11T00:00:00.000Z"},
                 {&RunFilter::until, "2026-12-12T00:00:00.000Z"}}),
         oldest,
         {"r4", "r5", "r6"}},
        {"station", filter({{&RunFilter::station, "A"}}), oldest, {"r9", "r1", "r2", "r5", "r6", "r10"}},
        {"station and slot",
         filter({{&RunFilter::station, "A"}, {&RunFilter::slot, "b"}}),
         oldest,
         {"r9", "r2", "r6"}},
        {"script by sha256",
         filter({{&RunFilter::script, "aa11"}}),
         oldest,
         {"r9", "r1", "r2", "r3", "r6", "r10"}},
        {"script by bundle label", filter({{&RunFilter::script, "fw 1.0"}}), oldest, {"r3"}},
        {"result", filter({{&RunFilter::result, "failed"}}), oldest, {"r1", "r5", "r6", "r10"}},
        {"error code", filter({{&RunFilter::errorCode, "no-prompt-after-upload"}}), oldest, {"r1", "r5"}},
        {"unit", filter({{&RunFilter::unitId, "U2"}}), oldest, {"r9", "r3", "r6"}},
        {"nothing matches", filter({{&RunFilter::station, "C"}}), oldest, {}},
        {"the newest three", {}, newest3, {"r10", "r8", "r7"}},
        {"the first two", {}, RunOrder{false, 2}, {"r9", "r0"}},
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
    ASSERT_EQ(rows.size(), 3u);
    const RunRow& r6 = rows[2];
    EXPECT_EQ(r6.errorCode, "command-timeout");
    EXPECT_EQ(r6.startedAt, "2026-12-11T23:59:59.999Z");
    ASSERT_TRUE(r6.record);
    EXPECT_NE(r6.record->find("\"r6\""), std::string::npos) << *r6.record;
    ASSERT_EQ(r6.loads.size(), 1u);
    EXPECT_EQ(r6.loads[0].version, "2.06");
}

// The rows of `statement`, each as text, asked on the connection of `db`.
std::vector<std::vector<std::string>> rowsOf(ResultsDatabase& db, const Statement& statement, int columns) {
    QSqlQuery query(db.connection());
    query.prepare(statement.sql);
    for (const auto& [name, value] : statement.values)
        query.bindValue(name, value);
    std::vector<std::vector<std::string>> rows;
    EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString() << "\n"
                              << statement.sql.toStdString();
    while (query.next()) {
        rows.emplace_back();
        for (int i = 0; i < columns; ++i)
            rows.back().push_back(query.value(i).toString().toStdString());
    }
    return rows;
}

// U1 (first r1: the 10th, A, aa11, failed; passed later), U2 (first r3: B, fw 1.0, ok; its
// older run r9 is still under way), U3 (first r0, which arrived last: the 10th, B, bb22, ok),
// r4 and r10 (no unit id: units of their own, failed); U4 has no settled run.
TEST_P(ResultsQuestions, SummaryCountsEachUnitOnItsFirstRun) {
    struct Case {
        const char* name;
        SummaryBy by;
        RunFilter filter;
        std::vector<std::tuple<std::string, int, int, int>> rows; // key, units, ok, first pass
    };
    const std::vector<Case> cases = {
        {"by day",
         SummaryBy::Day,
         {},
         {{"2026-12-10", 3, 3, 2}, {"2026-12-11", 1, 0, 0}, {"2026-12-12", 1, 0, 0}}},
        {"by station", SummaryBy::Station, {}, {{"A", 2, 1, 0}, {"B", 3, 2, 2}}},
        {"by script", SummaryBy::Script, {}, {{"aa11", 2, 1, 0}, {"bb22", 2, 1, 1}, {"fw 1.0", 1, 1, 1}}},
        // U2's run of the 11th is not its first: it counts on the 10th, outside the range.
        {"a range",
         SummaryBy::Day,
         filter({{&RunFilter::since, "2026-12-11T00:00:00.000Z"}}),
         {{"2026-12-11", 1, 0, 0}, {"2026-12-12", 1, 0, 0}}},
        {"a range that ends",
         SummaryBy::Station,
         filter({{&RunFilter::since, "2026-12-10T07:30:00.000Z"},
                 {&RunFilter::until, "2026-12-11T09:00:00.000Z"}}),
         {{"A", 1, 1, 0}, {"B", 2, 1, 1}}},
        {"a station",
         SummaryBy::Day,
         filter({{&RunFilter::station, "B"}}),
         {{"2026-12-10", 2, 2, 2}, {"2026-12-11", 1, 0, 0}}},
        // Filters the first runs do not hold ask the run itself.
        {"a script", SummaryBy::Station, filter({{&RunFilter::script, "bb22"}}), {{"B", 2, 1, 1}}},
        {"a first result", SummaryBy::Station, filter({{&RunFilter::result, "failed"}}), {{"A", 2, 1, 0}}},
        {"the unit whose older run came late",
         SummaryBy::Day,
         filter({{&RunFilter::unitId, "U3"}}),
         {{"2026-12-10", 1, 1, 1}}},
        {"only a run under way", SummaryBy::Day, filter({{&RunFilter::unitId, "U4"}}), {}},
        {"nothing", SummaryBy::Day, filter({{&RunFilter::station, "C"}}), {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto rows = db_->summary(c.filter, c.by, error);
        ASSERT_TRUE(rows) << c.name << ": " << error;
        std::vector<std::tuple<std::string, int, int, int>> got;
        for (const SummaryRow& r : *rows)
            got.emplace_back(r.key, int(r.units), int(r.ok), int(r.firstPass));
        EXPECT_EQ(got, c.rows) << c.name;
        std::vector<std::tuple<std::string, int, int, int>> counted;
        for (const auto& r : rowsOf(*db_, summaryStatement(c.filter, c.by, SummarySource::Runs), 4))
            counted.emplace_back(r[0], std::stoi(r[1]), std::stoi(r[2]), std::stoi(r[3]));
        EXPECT_EQ(counted, c.rows) << c.name << ", counted from the runs";
    }
}

TEST_P(ResultsQuestions, UnitsPerStationAndOutcome) {
    const std::vector<std::vector<std::string>> expected = {
        {"A", "failed", "1"}, {"A", "ok", "1"}, {"B", "no-unit", "1"}, {"B", "ok", "2"}};
    EXPECT_EQ(rowsOf(*db_, unitTotalsStatement(SummarySource::FirstRuns), 3), expected) << "kept on insert";
    EXPECT_EQ(rowsOf(*db_, unitTotalsStatement(SummarySource::Runs), 3), expected) << "counted from the runs";
}

TEST_P(ResultsQuestions, FailuresPerErrorCode) {
    struct Case {
        const char* name;
        RunFilter filter;
        std::vector<std::tuple<std::string, int, int>> rows; // code, runs, units
    };
    const std::vector<Case> cases = {
        {"all", {}, {{"command-timeout", 2, 2}, {"no-prompt-after-upload", 2, 2}, {"no-unit", 1, 1}}},
        {"since a day",
         filter({{&RunFilter::since, "2026-12-11T00:00:00.000Z"}}),
         {{"command-timeout", 2, 2}, {"no-prompt-after-upload", 1, 1}, {"no-unit", 1, 1}}},
        {"a station",
         filter({{&RunFilter::station, "A"}}),
         {{"command-timeout", 2, 2}, {"no-prompt-after-upload", 2, 2}}},
        {"none", filter({{&RunFilter::since, "2026-12-12T03:00:00.000Z"}}), {}},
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
