// A run's record from its start: `running` with the process that runs it, settled as
// interrupted (process-died) once that process is gone, and left alone while it lives or
// when it cannot be looked at. A `zarvex run` killed with SIGKILL is found running and
// settled by `zarvex results import`, in the database and in its file, once.

#include "station_rig.h"

#include "app/record/run_record.h"
#include "app/record/run_settlement.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Stands for the process doing the check: a record naming another host is Unknown, a different
// boot id is Gone, and pid 4242 on this host and boot counts as Gone because the check is run from
// that very process.
const ProcessEntry kHere{"line-host", 4242, "boot-a"};

// Only the `process` value varies between callers. The single message "first" lets the settlement
// test check that the reason is appended after it.
QJsonObject runningRecord(const QJsonValue& process) {
    return QJsonObject{{"schema", kResultSchema},
                       {"run_id", "run-1"},
                       {"result", "running"},
                       {"exit_code", QJsonValue::Null},
                       {"started_at", "2026-12-12T08:00:00.000Z"},
                       {"ended_at", ""},
                       {"messages", QJsonArray{QJsonObject{{"text", "first"}}}},
                       {"process", process}};
}

// The pid goes in as a double because JSON numbers are doubles. The boot id is a QJsonValue so
// that Null can stand for a record without one.
QJsonObject processOf(const char* host, qint64 pid, const QJsonValue& bootId) {
    return QJsonObject{{"host", host}, {"pid", double(pid)}, {"boot_id", bootId}};
}

// A child that has ended and that nobody has waited for yet: a zombie under its pid.
struct Zombie {
    // The member initializer runs before the constructor body, so the fork has already happened
    // when the body checks for the child (pid 0).
    pid_t pid = ::fork();
    Zombie() {
        if (pid == 0)
            ::_exit(0);
        // Its state turns to Z once it has exited; a bound against a child that never runs.
        waitUntil(
            [this] {
                // In /proc/PID/stat the state letter follows the ") " that closes the command
                // name. The result of waitUntil is not checked: after 5000 ms the cases run
                // anyway.
                QFile stat(QString("/proc/%1/stat").arg(pid));
                return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z");
            },
            5000);
    }
    // Reaped only here, so the pid stays a zombie for the whole test that holds this object.
    ~Zombie() { ::waitpid(pid, nullptr, 0); }
};

// A child that lives until it is killed.
struct Sleeper {
    pid_t pid = ::fork();
    Sleeper() {
        // The child blocks in pause() until the destructor's SIGKILL, so its pid is live for the
        // object's lifetime.
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    // Killing and then reaping leaves neither a live child nor a zombie behind.
    ~Sleeper() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// A pid that no process has: one that was reaped.
qint64 deadPid() {
    // Once the child has exited and been reaped, its pid no longer appears as a process.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

} // namespace

TEST(RunSettlement, WhetherARunningRecordsProcessIsThere) {
    const Zombie zombie;
    const Sleeper sleeper;
    // Taken after the Zombie and Sleeper exist, so this reaped pid is distinct from both of
    // theirs.
    const qint64 dead = deadPid();
    struct Case {
        const char* what;
        QJsonObject record;
        RunLiveness liveness;
        // Must occur somewhere in `why`. An empty string always matches, because find("") returns
        // 0.
        const char* said; // a part of why
    };
    // A record whose result is no longer "running" is Finished, whatever its process says: here
    // the pid is dead.
    QJsonObject finished = runningRecord(processOf("line-host", dead, "boot-a"));
    finished["result"] = "ok";
    const std::vector<Case> cases = {
        {"a finished record", finished, RunLiveness::Finished, ""},
        {"its process is there", runningRecord(processOf("line-host", sleeper.pid, "boot-a")),
         RunLiveness::Alive, "is still running"},
        {"no such pid", runningRecord(processOf("line-host", dead, "boot-a")), RunLiveness::Gone,
         "ended without finishing its record"},
        {"only its zombie is left", runningRecord(processOf("line-host", zombie.pid, "boot-a")),
         RunLiveness::Gone, "ended without finishing"},
        {"this very process has its pid", runningRecord(processOf("line-host", 4242, "boot-a")),
         RunLiveness::Gone, "ended without finishing"},
        {"the host restarted since, its pid taken again",
         runningRecord(processOf("line-host", sleeper.pid, "boot-b")), RunLiveness::Gone,
         "line-host has been restarted since"},
        {"no boot id: the pid decides", runningRecord(processOf("line-host", sleeper.pid, QJsonValue::Null)),
         RunLiveness::Alive, "is still running"},
        {"another host's run", runningRecord(processOf("other-host", dead, "boot-a")), RunLiveness::Unknown,
         "cannot be looked at from this host"},
        {"no process named", runningRecord(QJsonValue::Null), RunLiveness::Unknown, "names no process"},
        {"a pid of 0", runningRecord(processOf("line-host", 0, "boot-a")), RunLiveness::Unknown,
         "names no process"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunningCheck check = checkRunning(c.record, kHere);
        EXPECT_EQ(check.liveness, c.liveness);
        // The full `why` is printed on failure so that a wording change shows what was actually
        // said.
        EXPECT_NE(check.why.find(c.said), std::string::npos) << check.why;
    }
}

TEST(RunSettlement, ASettledRecordSaysHowItEnded) {
    // With started_at at 08:00:00.000, this last-seen time gives ended_at exactly and a duration
    // of 12.5 s.
    const QDateTime lastSeen = QDateTime::fromString("2026-12-12T08:00:12.500Z", Qt::ISODateWithMs);
    const QJsonObject settled =
        settledRecord(runningRecord(processOf("line-host", 7, "boot-a")), "its process ended", lastSeen);
    EXPECT_EQ(settled.value("result").toString(), "interrupted");
    EXPECT_EQ(settled.value("error_code").toString(), "process-died");
    // 137 is the shell convention for a death by SIGKILL (128 + 9), even though no exit code was
    // ever observed.
    EXPECT_EQ(settled.value("exit_code").toInt(), 137);
    EXPECT_EQ(settled.value("error").toString(), "its process ended");
    EXPECT_EQ(settled.value("ended_at").toString(), "2026-12-12T08:00:12.500Z");
    EXPECT_DOUBLE_EQ(settled.value("duration_s").toDouble(), 12.5);
    EXPECT_EQ(settled.value("run_id").toString(), "run-1") << "the run keeps its id";
    EXPECT_EQ(settled.value("process").toObject().value("pid").toInt(), 7) << "and its process";
    const QJsonArray messages = settled.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("text").toString(), "first");
    // The reason is appended after the existing message rather than replacing it.
    EXPECT_EQ(messages[1].toObject().value("text").toString(), "its process ended");
}

// The record of a `zarvex run --json` says `running` while the run goes on; an import then
// leaves it alone and says so. Killed with SIGKILL, its record stays `running`, and the
// next import settles it, in the database and in the file; a third adds nothing.
TEST(RunSettlement, ARunKilledMidRunIsSettledByImport) {
    RunFolder folder;
    folder.writeImage("fw.bin", 8000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    // At 9600 baud the run outlasts the first import and is still loading when it is killed.
    UnitProcess unit({"--pty", "--loader-mode", "--baud", "9600"}); // 8000 bytes: about 8 s
    ASSERT_TRUE(unit.started());
    ASSERT_TRUE(QDir().mkpath(folder.path("runs")));
    const QString recordPath = folder.path("runs/result.json");
    ZarvexProcess run(folder.path(""),
                      {"run", "load.sld", "--port", QString::fromStdString(unit.where()), "--json",
                       recordPath, "--transcript", folder.path("runs/transcript.txt")});
    // The record exists from the run's start, already saying "running". The run's stderr is shown
    // if it never appears.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(recordPath); })) << run.stdErr().toStdString();
    const QJsonObject started = readJson(recordPath);
    EXPECT_EQ(started.value("result").toString(), "running");
    EXPECT_TRUE(started.value("exit_code").isNull());
    const QJsonObject process = started.value("process").toObject();
    EXPECT_EQ(process.value("pid").toInteger(), run.pid());
    EXPECT_EQ(process.value("host").toString().toStdString(), thisProcess().host);
    EXPECT_EQ(process.value("boot_id").toString().toStdString(), thisProcess().bootId);

    const QString database = folder.path("results.sqlite");
    // Every import writes into the same database, so the counts accumulate across the three calls.
    const auto import = [&] {
        ZarvexProcess p(folder.path(""), {"results", "import", "runs", "--results", database});
        EXPECT_TRUE(p.waitForEnd());
        EXPECT_EQ(p.exitCode(), 0) << p.stdErr().toStdString();
        return std::pair{QString::fromUtf8(p.stdOut()).trimmed(), p.stdErr()};
    };
    // A running record is not counted as a run: 0 of 0, plus a note on stderr naming the file.
    const auto [whileRunning, note] = import();
    EXPECT_EQ(whileRunning, "imported 0 of 0 runs (0 already recorded, 0 unreadable)");
    EXPECT_TRUE(note.contains("still running, not imported: " + recordPath)) << note.toStdString();
    EXPECT_EQ(readJson(recordPath).value("result").toString(), "running") << "a live run is left alone";

    // Waiting for the unit's first header ensures the kill lands mid-load, not before the run has
    // begun.
    ASSERT_TRUE(unit.waitForEvents("header", 1));
    run.signal(SIGKILL);
    ASSERT_TRUE(run.waitForEnd());
    // No exit code means the process ended by a signal.
    EXPECT_EQ(run.exitCode(), std::nullopt);
    EXPECT_EQ(readJson(recordPath).value("result").toString(), "running") << "what the killed run left";

    // The same file is now counted and imported, and is rewritten as settled in place.
    EXPECT_EQ(import().first, "imported 1 of 1 runs (0 already recorded, 0 unreadable)");
    const QJsonObject settled = readJson(recordPath);
    EXPECT_EQ(settled.value("result").toString(), "interrupted");
    EXPECT_EQ(settled.value("error_code").toString(), "process-died");
    EXPECT_EQ(settled.value("exit_code").toInt(), 137);
    EXPECT_EQ(settled.value("run_id"), started.value("run_id"));
    // Both timestamps share one ISO format, so comparing them as strings orders them in time.
    EXPECT_GE(settled.value("ended_at").toString(), settled.value("started_at").toString());
    const std::vector<RunRow> rows = rowsIn(database);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].runId, started.value("run_id").toString().toStdString());
    EXPECT_EQ(rows[0].result, "interrupted");
    EXPECT_EQ(rows[0].errorCode, "process-died");
    EXPECT_EQ(rows[0].exitCode, 137);

    // A byte snapshot taken before the third import; comparing it afterwards shows that the import
    // left the file untouched.
    const QByteArray file = [&] {
        QFile f(recordPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // One run found, already in the database: nothing imported, and no second row (checked below).
    EXPECT_EQ(import().first, "imported 0 of 1 runs (1 already recorded, 0 unreadable)");
    QFile again(recordPath);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), file) << "a settled record is settled once";
    EXPECT_EQ(rowsIn(database).size(), 1u);
}
