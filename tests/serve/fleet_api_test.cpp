// The line's page and its API over a real zarvex serve: filters, paging and the 400/404
// answers as a table, run against SQLite and (where the server is installed) PostgreSQL;
// the 503 while the database cannot be read and the recovery after; escaping; the CSV.

#include "serve/serve_rig.h"
#include "station/pg_cluster.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace zarvex::test {
namespace {

std::vector<std::string> runIds(const QJsonObject& answer) {
    std::vector<std::string> ids;
    for (const QJsonValue& run : answer["runs"].toArray())
        ids.push_back(run.toObject()["run_id"].toString().toStdString());
    return ids;
}

QJsonObject rowOfKey(const QJsonObject& answer, const QString& key) {
    for (const QJsonValue& row : answer["rows"].toArray())
        if (row.toObject()["key"].toString() == key)
            return row.toObject();
    return {};
}

struct ApiCase {
    const char* what;
    std::string path;
    int status;
    std::vector<std::string> runs; // the run ids in order, where the answer lists runs
    std::function<void(const HttpAnswer&)> check = {};
};

std::vector<ApiCase> apiCases() {
    // The since and until cases share one day, so the fixture's runs split around it: since
    // yesterday gives r5, r4 and r3, and until yesterday at 10:30 UTC gives r3, r2 and r1, which
    // places r3 on yesterday before 10:30 and r4 after it.
    const std::string yesterday = dayBefore(1);
    return {
        {"all runs, newest first", "/api/runs", 200, {"r5", "r4", "r3", "r2", "r1"}},
        {"by station", "/api/runs?station=A", 200, {"r5", "r2", "r1"}},
        {"by station and slot", "/api/runs?station=B&slot=s1", 200, {"r4"}},
        {"by script sha256", "/api/runs?script=" + std::string(kShaB), 200, {"r4", "r3"}},
        {"by script path", "/api/runs?script=%2Fline%2Fa.sld", 200, {"r5", "r2", "r1"}},
        {"by result", "/api/runs?result=failed", 200, {"r4", "r1"}},
        {"by error code", "/api/runs?error_code=timeout", 200, {"r4"}},
        {"by unit", "/api/runs?unit=U1", 200, {"r2", "r1"}},
        {"since a day", "/api/runs?since=" + yesterday, 200, {"r5", "r4", "r3"}},
        {"until a time", "/api/runs?until=" + yesterday + "T10:30:00Z", 200, {"r3", "r2", "r1"}},
        {"nothing matches", "/api/runs?station=Z", 200, {}},
        {"limit 0", "/api/runs?limit=0", 400, {}},
        {"limit over 500", "/api/runs?limit=501", 400, {}},
        {"limit not a number", "/api/runs?limit=ten", 400, {}},
        {"since not a time", "/api/runs?since=yesterday", 400, {}},
        {"until not a date", "/api/runs?until=2026-13-45", 400, {}},
        {"a cursor not made here", "/api/runs?cursor=%25%25", 400, {}},
        {"one run's record",
         "/api/runs/r1",
         200,
         {},
         [](const HttpAnswer& a) {
             // The single-run path answers with the stored record, identified by its schema tag,
             // rather than a list; runApiTable's prefix test leaves "/api/runs/<id>" out, so the
             // empty runs field is never compared.
             EXPECT_EQ(a.json()["schema"].toString(), "zarvex.result/1");
             EXPECT_EQ(a.json()["run_id"].toString(), "r1");
         }},
        {"an unknown run", "/api/runs/no-such-run", 404, {}},
        {"one unit across stations", "/api/units/U1", 200, {"r2", "r1"}},
        {"the hostile unit", "/api/units/%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E", 200, {"r4"}},
        {"an unknown unit", "/api/units/no-such-unit", 404, {}},
        {"yield by station",
         "/api/yield?by=station",
         200,
         {},
         [](const HttpAnswer& a) {
             // Counts are per unit, not per run: station A has three runs (r5, r2, r1) but only
             // two units, and both end ok.
             const QJsonObject rowA = rowOfKey(a.json(), "A");
             EXPECT_EQ(rowA["units"].toInt(), 2);
             EXPECT_EQ(rowA["ok"].toInt(), 2);
             EXPECT_EQ(rowA["failed"].toInt(), 0);
             EXPECT_DOUBLE_EQ(rowA["first_pass_yield"].toDouble(), 0.5); // U1 passed on its second run
             const QJsonObject rowB = rowOfKey(a.json(), "B");
             // Station B holds r4 and r3, two units, and one of them failed (r4, the timeout).
             EXPECT_EQ(rowB["units"].toInt(), 2);
             EXPECT_EQ(rowB["failed"].toInt(), 1);
         }},
        {"yield by script",
         "/api/yield?by=script",
         200,
         {},
         [](const HttpAnswer& a) { EXPECT_EQ(rowOfKey(a.json(), "rel-1")["units"].toInt(), 2); }},
        {"yield by day",
         "/api/yield?by=day&since=" + dayBefore(2),
         200,
         {},
         [](const HttpAnswer& a) {
             // One row per day from dayBefore(2) on; the oldest day's first-pass yield reads 0.0,
             // so no unit passed at its first run that day.
             EXPECT_EQ(a.json()["rows"].toArray().size(), 3);
             EXPECT_DOUBLE_EQ(
                 rowOfKey(a.json(), QString::fromStdString(dayBefore(2)))["first_pass_yield"].toDouble(),
                 0.0);
         }},
        {"yield by something else", "/api/yield?by=shift", 400, {}},
        {"yield since not a time", "/api/yield?since=last-week", 400, {}},
        {"failures by error code",
         "/api/failures",
         200,
         {},
         [](const HttpAnswer& a) { EXPECT_EQ(a.json()["rows"].toArray().size(), 2); }},
        {"failures since not a time", "/api/failures?since=x", 400, {}},
        {"the live station",
         "/api/stations",
         200,
         {},
         [](const HttpAnswer& a) {
             // The live tables hold exactly one station, and the checks rely on slot order: the
             // first slot is loading at a quarter, and the second carries the error code.
             const QJsonArray stations = a.json()["stations"].toArray();
             ASSERT_EQ(stations.size(), 1);
             const QJsonObject s = stations[0].toObject();
             EXPECT_EQ(s["state"].toString(), "running");
             EXPECT_EQ(s["totals"].toObject()["ok"].toInt(), 2);
             const QJsonArray slotList = s["slots"].toArray();
             ASSERT_EQ(slotList.size(), 2);
             EXPECT_EQ(slotList[0].toObject()["phase"].toString(), "loading");
             EXPECT_DOUBLE_EQ(slotList[0].toObject()["progress"].toDouble(), 0.25);
             EXPECT_EQ(slotList[1].toObject()["error_code"].toString(), "checksum-mismatch");
         }},
        {"an unknown API path", "/api/nothing", 404, {}},
        {"an unknown page", "/nothing", 404, {}},
        {"the runs page with a bad limit", "/runs?limit=-1", 400, {}},
        {"the page of an unknown run", "/runs/no-such-run", 404, {}},
        {"the page of an unknown unit", "/units/no-such-unit", 404, {}},
        {"metrics",
         "/metrics",
         200,
         {},
         [](const HttpAnswer& a) {
             // The metrics are Prometheus text, so each check looks for a whole sample line with
             // its labels and value; a change in label order or value format fails it.
             EXPECT_NE(a.body.find("zarvex_units_total{station=\"A\",result=\"ok\"} 2"), std::string::npos)
                 << a.body;
             EXPECT_NE(a.body.find("zarvex_station_up{station=\"A\"} 1"), std::string::npos);
             EXPECT_NE(a.body.find("zarvex_slot_progress{station=\"A\",slot=\"s1\"} 0.25"),
                       std::string::npos);
         }},
    };
}

// For each case the status is checked first, then the run id list, but only for 200 answers on
// listing paths, then the "error" field of every /api/ error, and last the case's own check.
void runApiTable(int port) {
    for (const ApiCase& c : apiCases()) {
        // All cases share one test, so the trace names the failing case in every message below.
        SCOPED_TRACE(c.what);
        const HttpAnswer a = httpGet(port, c.path);
        EXPECT_EQ(a.status, c.status) << c.path << "\n" << a.body;
        // Listing paths are found by prefix: "/api/runs" with or without a query, and
        // "/api/units/…". For these c.runs is compared even when it is empty, so "nothing matches"
        // must list no runs at all.
        const bool listsRuns = c.path == "/api/runs" || c.path.rfind("/api/runs?", 0) == 0 ||
                               c.path.rfind("/api/units/", 0) == 0;
        if (c.status == 200 && listsRuns) {
            EXPECT_EQ(runIds(a.json()), c.runs);
        }
        // Only /api/ errors must be JSON that gives a reason; page paths such as "/runs?limit=-1"
        // are checked for status alone.
        if (c.status >= 400 && c.path.rfind("/api/", 0) == 0) {
            EXPECT_FALSE(a.json()["error"].toString().isEmpty()) << "a JSON answer says why";
        }
        if (c.check)
            c.check(a);
    }
}

// Pages of two, followed through their cursors, give every run once, newest first.
void followPages(int port) {
    std::vector<std::string> seen;
    std::string path = "/api/runs?limit=2";
    // Ten pages cap the walk, so a cursor that never ends cannot hang the test; five runs at two a
    // page need three pages.
    for (int pages = 0; pages < 10; ++pages) {
        const HttpAnswer a = httpGet(port, path);
        ASSERT_EQ(a.status, 200) << a.body;
        for (const std::string& id : runIds(a.json()))
            seen.push_back(id);
        // Only the last page lacks a string "next"; each page before it must be full, so five runs
        // come as pages of 2, 2 and 1.
        if (!a.json()["next"].isString())
            break;
        EXPECT_EQ(runIds(a.json()).size(), 2u);
        // The cursor goes into the query just as it was returned, with no further encoding.
        path = "/api/runs?limit=2&cursor=" + a.json()["next"].toString().toStdString();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"r5", "r4", "r3", "r2", "r1"}));
}

class FleetApiTest : public ::testing::Test {
protected:
    // Each test gets a transcript under runs/A/s1 whose reply line holds a script tag. fillFixture
    // records its path, and later checks look for it escaped or test whether it is shown at all.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        transcript_ = dir_.filePath("runs/A/s1/transcript.txt");
        QDir().mkpath(dir_.filePath("runs/A/s1"));
        QFile file(transcript_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("> LOAD app.bin\n< <script>alert(2)</script>\n");
    }

    QTemporaryDir dir_;
    QString transcript_;
};

// One SQLite file feeds both fillFixture and serve; the table and the paging walk run against the
// same process, which must then exit with 0.
TEST_F(FleetApiTest, AnswersTheTableOverSqlite) {
    const std::string db = dir_.filePath("line.sqlite").toStdString();
    std::string error;
    ASSERT_TRUE(fillFixture(db, transcript_, error)) << error;
    ServeProcess serve;
    ASSERT_TRUE(serve.start({"--results", QString::fromStdString(db)})) << serve.said().toStdString();
    runApiTable(serve.port());
    followPages(serve.port());
    EXPECT_EQ(serve.stop(), 0);
}

TEST_F(FleetApiTest, AnswersTheTableOverPostgres) {
    // Without PostgreSQL binaries the test is skipped, not failed.
    if (PgCluster::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    PgCluster cluster;
    ASSERT_TRUE(cluster.create()) << cluster.error().toStdString();
    const QString url = cluster.url("zarvex");
    std::string error;
    ASSERT_TRUE(fillFixture(url.toStdString(), transcript_, error)) << error;
    ServeProcess serve;
    ASSERT_TRUE(serve.start({"--results", url})) << serve.said().toStdString();
    runApiTable(serve.port());
    followPages(serve.port());
    // The server goes away: 503 with a page that says so; it comes back: the page recovers.
    ASSERT_TRUE(cluster.stop());
    const HttpAnswer down = httpGet(serve.port(), "/api/stations");
    EXPECT_EQ(down.status, 503);
    EXPECT_NE(down.json()["error"].toString().indexOf("cannot be read"), -1) << down.body;
    const HttpAnswer page = httpGet(serve.port(), "/");
    EXPECT_EQ(page.status, 503);
    EXPECT_NE(page.body.find("http-equiv=\"refresh\""), std::string::npos)
        << "the page tries again by itself";
    ASSERT_TRUE(cluster.start()) << cluster.error().toStdString();
    EXPECT_EQ(httpGet(serve.port(), "/api/stations").status, 200);
    EXPECT_EQ(serve.stop(), 0);
}

// serve is started on a path where no database exists yet. Every API, page and metrics path must
// answer 503 and name the missing database, and no file may appear. After fillFixture creates it,
// the same process answers 200.
TEST_F(FleetApiTest, ADatabaseThatIsNotThereIs503UntilItIs) {
    const QString db = dir_.filePath("later.sqlite");
    ServeProcess serve;
    ASSERT_TRUE(serve.start({"--results", db})) << serve.said().toStdString();
    for (const char* path : {"/api/stations", "/api/runs", "/", "/runs", "/yield", "/metrics"}) {
        const HttpAnswer a = httpGet(serve.port(), path);
        EXPECT_EQ(a.status, 503) << path << "\n" << a.body;
        EXPECT_NE(a.body.find("no results database"), std::string::npos) << path << "\n" << a.body;
    }
    EXPECT_FALSE(QFile::exists(db)) << "the page only reads: it makes no database";
    std::string error;
    ASSERT_TRUE(fillFixture(db.toStdString(), transcript_, error)) << error;
    EXPECT_EQ(httpGet(serve.port(), "/api/runs").status, 200);
    EXPECT_EQ(serve.stop(), 0);
}

TEST_F(FleetApiTest, TextFromUnitsIsEscapedAndTheCsvRunsNoFormula) {
    const std::string db = dir_.filePath("line.sqlite").toStdString();
    std::string error;
    ASSERT_TRUE(fillFixture(db, transcript_, error)) << error;
    ServeProcess serve;
    // --runs-root lets run pages include transcripts from under runs/, which the r1 check below
    // needs.
    ASSERT_TRUE(serve.start({"--results", QString::fromStdString(db), "--runs-root", dir_.filePath("runs")}));
    // Each of these pages shows r4's hostile unit id: the runs list, the unit's own page and r4's
    // page. The tag may appear only in escaped form.
    for (const char* path : {"/runs", "/units/%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E", "/runs/r4"}) {
        const HttpAnswer a = httpGet(serve.port(), path);
        EXPECT_EQ(a.status, 200) << path;
        EXPECT_EQ(a.body.find("<img src=x"), std::string::npos) << path;
        EXPECT_NE(a.body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << path;
    }
    const HttpAnswer run = httpGet(serve.port(), "/runs/r1");
    EXPECT_NE(run.body.find("&lt;script&gt;alert(2)&lt;/script&gt;"), std::string::npos)
        << "the transcript, escaped";
    // Station A's CSV holds a cell that begins with '='. It must be quoted, get a leading
    // apostrophe and have its inner quotes doubled, so =HYPERLINK("x") becomes
    // "'=HYPERLINK(""x"")"; the second check finds no bare formula after a comma.
    const HttpAnswer csv = httpGet(serve.port(), "/runs.csv?station=A");
    EXPECT_EQ(csv.status, 200);
    EXPECT_NE(csv.body.find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << csv.body;
    EXPECT_EQ(csv.body.find(",=HYPERLINK"), std::string::npos) << csv.body;
    EXPECT_EQ(serve.stop(), 0);
}

// Each case writes its own database, starts its own serve and asks for r1's page; the transcript
// may be shown only when its path, with links and ".." followed, lies under a given runs root.
TEST_F(FleetApiTest, TranscriptsOnlyFromUnderARunsRoot) {
    const QString outside = dir_.filePath("elsewhere/transcript.txt");
    QDir().mkpath(dir_.filePath("elsewhere"));
    QFile secret(outside);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("SECRET-OUTSIDE\n");
    secret.close();
    const QString link = dir_.filePath("runs/A/s1/linked.txt");
    // A link that sits inside the root but points at the file outside it.
    ASSERT_TRUE(QFile::link(outside, link));
    struct Case {
        const char* what;
        QString transcript;
        QStringList roots;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"under the root", transcript_, {dir_.filePath("runs")}, true},
        {"no runs root given", transcript_, {}, false},
        {"outside every root", outside, {dir_.filePath("runs")}, false},
        {"through a link out of the root", link, {dir_.filePath("runs")}, false},
        {"a path with .. out of the root",
         dir_.filePath("runs/../elsewhere/transcript.txt"),
         {dir_.filePath("runs")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's index in cases names its database (t0.sqlite, t1.sqlite, …), because each
        // case records a different transcript path.
        const QString db = dir_.filePath(QString("t%1.sqlite").arg(&c - cases.data()));
        std::string error;
        ASSERT_TRUE(fillFixture(db.toStdString(), c.transcript, error)) << error;
        QStringList args = {"--results", db};
        for (const QString& root : c.roots)
            args << "--runs-root" << root;
        ServeProcess serve;
        ASSERT_TRUE(serve.start(args)) << serve.said().toStdString();
        const HttpAnswer a = httpGet(serve.port(), "/runs/r1");
        // The run page answers 200 even when its transcript is withheld.
        EXPECT_EQ(a.status, 200);
        // Either text counts as shown: the transcript under the root holds alert(2), and the file
        // outside holds SECRET-OUTSIDE.
        const bool shown = a.body.find("alert(2)") != std::string::npos ||
                           a.body.find("SECRET-OUTSIDE") != std::string::npos;
        EXPECT_EQ(shown, c.shown) << a.body;
        EXPECT_EQ(serve.stop(), 0);
    }
}

} // namespace
} // namespace zarvex::test
