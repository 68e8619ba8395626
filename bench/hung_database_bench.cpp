// `zarvex station` recording into PostgreSQL (a throwaway cluster on a Unix socket, as the
// tests make it), with `sim` slots in --loop, the unit model in virtual time:
// - 64 slots with PostgreSQL against 64 slots with the default SQLite file: units a second
//   of each, measured in turns in one run, and their ratio (goal 0.95 or more).
// - A hung database: the unit rate before; then every process of the cluster stopped with
//   SIGSTOP for 30 s and the rate meanwhile (goal 0.9 of before or more); then SIGCONT, and
//   within 60 s of it every run of the station's summary in the database exactly once and
//   none left in the spool.
// Each goal is printed with PASS or MISS. The figures count the units the station's
// summary.json gives, so that they are the station's own; the machine's other work shows in
// them, which is why each comparison is made in one run.
//
// `--slots N` sets the hung database's slots (default 8); `--compare-only` and `--hung-only`
// run one half; `--no-freeze` leaves the server running, to see the rate's drift alone.

#include "pg_cluster.h"

#include "app/record/results_database.h"
#include "app/record/run_spool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include <csignal>

using namespace zarvex;
using zarvex::test::PgCluster;

namespace {

constexpr int kCompareSlots = 64;
constexpr int kCompareTurns = 2;
constexpr int kWarmUpMs = 5000;
constexpr int kCompareWindowMs = 20000;
constexpr int kBeforeMs = 30000;
constexpr int kFreezeMs = 30000;
constexpr int kAfterThawMs = 15000; // the station goes on after the thaw, then is stopped
constexpr int kSettleMs = 60000;    // from the thaw: every run in the database by then
constexpr int kPatienceMs = 120000; // a bound against hangs, never a measurement
constexpr double kCompareGoal = 0.95;
constexpr double kFreezeGoal = 0.9;
constexpr int kImageBytes = 16 * 1024;

const char* verdict(bool met) {
    return met ? "PASS" : "MISS";
}

void writeFiles(const QTemporaryDir& dir) {
    QByteArray image(kImageBytes, '\0');
    for (int i = 0; i < kImageBytes; ++i)
        image[i] = char((i * 37 + 11) & 0xFF);
    QFile file(dir.filePath("image.bin"));
    file.open(QIODevice::WriteOnly);
    file.write(image);
    QFile script(dir.filePath("load.sld"));
    script.open(QIODevice::WriteOnly);
    script.write("_LF image.bin\n_LA 8000\n_LV 1.0\n_LD\n");
}

QJsonObject summaryOf(const QString& out) {
    QFile file(out + "/summary.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

int unitsSoFar(const QString& out) {
    return summaryOf(out).value("totals").toObject().value("units").toInt();
}

// A station of `slotCount` sim slotCount in --loop; its spool in a folder of its own.
class StationProcess {
public:
    StationProcess(const QTemporaryDir& dir, const QString& name, int slotCount, const QString& results)
        : out_(dir.filePath("out-" + name)) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data-" + name));
        spool_ = dir.filePath("data-" + name + "/zarvex/unsent.sqlite").toStdString();
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(dir.path());
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(out_ + "-screen.txt");
        QStringList args{"station", "load.sld", "--loop", "--out", out_, "--station", name, "-b", "115200"};
        if (!results.isEmpty())
            args << "--results" << results;
        for (int i = 0; i < slotCount; ++i)
            args << "--slot" << QString("m%1=sim:loader-mode").arg(i + 1, 2, 10, QChar('0'));
        process_.start(ZARVEX_PATH, args);
        process_.waitForStarted();
    }
    ~StationProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    bool running() { return process_.state() == QProcess::Running; }
    int units() const { return unitsSoFar(out_); }
    // Waits `ms` (less if the station ends); the units it finished meanwhile.
    int unitsDuring(int ms) {
        const int before = units();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && running())
            process_.waitForFinished(int(std::min<qint64>(200, ms - timer.elapsed())));
        return units() - before;
    }
    // Ctrl-C: the units in progress finish, the records are written; the exit status.
    int stop() {
        ::kill(pid_t(process_.processId()), SIGINT);
        if (!process_.waitForFinished(kPatienceMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    const QString& out() const { return out_; }
    const std::string& spool() const { return spool_; }

private:
    QProcess process_;
    QString out_;
    std::string spool_;
};

// 64 slotCount with each database in turns of the same length; units a second of each.
bool compareDatabases(const QTemporaryDir& dir, const QString& url) {
    double units[2] = {0, 0};
    double seconds[2] = {0, 0};
    for (int turn = 0; turn < kCompareTurns; ++turn) {
        for (int db = 0; db < 2; ++db) {
            const QString name = QString("compare-%1-%2").arg(db == 0 ? "sqlite" : "pg").arg(turn);
            StationProcess station(dir, name, kCompareSlots, db == 0 ? QString() : url);
            station.unitsDuring(kWarmUpMs);
            units[db] += station.unitsDuring(kCompareWindowMs);
            seconds[db] += kCompareWindowMs / 1000.0;
            const int status = station.stop();
            if (status != 0)
                std::printf("  %s: the station exited with status %d\n", qPrintable(name), status);
        }
    }
    const double sqliteRate = units[0] / seconds[0];
    const double pgRate = units[1] / seconds[1];
    const double ratio = sqliteRate > 0 ? pgRate / sqliteRate : 0;
    std::printf("%d sim slots, %d turns of %d s each: SQLite %.1f units/s, PostgreSQL %.1f units/s, "
                "ratio %.3f (goal >= %.2f) %s\n",
                kCompareSlots, kCompareTurns, kCompareWindowMs / 1000, sqliteRate, pgRate, ratio,
                kCompareGoal, verdict(ratio >= kCompareGoal));
    return ratio >= kCompareGoal;
}

// How many times each run id of the station is in the database.
std::map<std::string, int> runsInDatabase(const ResultsTarget& target, const std::string& station) {
    std::map<std::string, int> counts;
    ResultsDatabase db(target);
    std::string error;
    if (!db.open(error))
        return counts;
    RunFilter filter;
    filter.station = station;
    db.forEachRun(
        filter, {},
        [&](const RunRow& row) {
            ++counts[row.runId];
            return true;
        },
        error);
    return counts;
}

// Runs left in a spool file (0 when there is none).
int runsInSpool(const std::string& path) {
    if (!QFile::exists(QString::fromStdString(path)))
        return 0;
    ResultsTarget local;
    local.text = local.path = path;
    ResultsDatabase db(local);
    std::string error;
    int count = 0;
    if (!db.open(error, false))
        return -1;
    db.forEachRun(
        {}, {},
        [&](const RunRow&) {
            ++count;
            return true;
        },
        error);
    return count;
}

struct Settled {
    int expected = 0;   // run ids in the station's summary
    int missing = 0;    // of them not in the database
    int duplicated = 0; // in it more than once
    int foreign = 0;    // in it but not in the summary
    int spooled = 0;    // left in the spool
    bool met() const {
        return expected > 0 && missing == 0 && duplicated == 0 && foreign == 0 && spooled == 0;
    }
};

Settled compareWithSummary(const StationProcess& station, const ResultsTarget& target,
                           const std::string& name) {
    Settled s;
    std::set<std::string> ids;
    for (const QJsonValue& unit : summaryOf(station.out()).value("units").toArray())
        ids.insert(unit.toObject().value("run_id").toString().toStdString());
    s.expected = int(ids.size());
    const std::map<std::string, int> counts = runsInDatabase(target, name);
    for (const std::string& id : ids) {
        const auto at = counts.find(id);
        s.missing += at == counts.end() ? 1 : 0;
    }
    for (const auto& [id, count] : counts) {
        s.duplicated += count > 1 ? 1 : 0;
        s.foreign += ids.count(id) == 0 ? 1 : 0;
    }
    s.spooled = runsInSpool(station.spool());
    return s;
}

bool hungDatabase(const QTemporaryDir& dir, PgCluster& cluster, const QString& url, int slotCount,
                  bool freeze) {
    std::string error;
    const ResultsTarget target = *readResultsTarget(url.toStdString(), error);
    const std::string name = "hung";
    StationProcess station(dir, QString::fromStdString(name), slotCount, url);
    station.unitsDuring(kWarmUpMs);
    const int before = station.unitsDuring(kBeforeMs);
    if (freeze && !cluster.freeze()) {
        std::printf("cannot freeze the cluster: %s\n", qPrintable(cluster.error()));
        return false;
    }
    const int during = station.unitsDuring(kFreezeMs);
    const bool thawed = !freeze || cluster.thaw();
    QElapsedTimer sinceThaw;
    sinceThaw.start();
    const int after = station.unitsDuring(kAfterThawMs);
    const int status = station.stop();
    Settled settled;
    while (!(settled = compareWithSummary(station, target, name)).met() && sinceThaw.elapsed() < kSettleMs)
        QThread::msleep(500);
    const double beforeRate = before / (kBeforeMs / 1000.0);
    const double duringRate = during / (kFreezeMs / 1000.0);
    const double ratio = beforeRate > 0 ? duringRate / beforeRate : 0;
    std::printf("%d sim slots into PostgreSQL: %.2f units/s before, %.2f units/s while every process of "
                "the server was stopped for %d s: ratio %.3f (goal >= %.2f) %s\n",
                slotCount, beforeRate, duringRate, kFreezeMs / 1000, ratio, kFreezeGoal,
                verdict(ratio >= kFreezeGoal));
    std::printf(
        "  after the thaw%s: %d units in %d s, then Ctrl-C (exit %d); %.1f s after the thaw: %d runs in "
        "the summary, %d missing from the database, %d in it more than once, %d not the station's, %d "
        "left in the spool (goal: each once, none left, within %d s) %s\n",
        thawed ? "" : " (SIGCONT failed)", after, kAfterThawMs / 1000, status,
        double(sinceThaw.elapsed()) / 1000.0, settled.expected, settled.missing, settled.duplicated,
        settled.foreign, settled.spooled, kSettleMs / 1000, verdict(settled.met()));
    if (!settled.met() || status < 0) {
        QFile screen(station.out() + "-screen.txt");
        screen.open(QIODevice::ReadOnly);
        std::printf("the station's screen (end):\n%s\n", screen.readAll().right(3000).constData());
    }
    return ratio >= kFreezeGoal && settled.met();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = int(args.indexOf("--slots"));
    const int slotCount = at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : 8;
    if (PgCluster::binFolder().isEmpty()) {
        std::printf("the PostgreSQL server (initdb, pg_ctl) is not installed\n");
        return 1;
    }
    QTemporaryDir dir;
    writeFiles(dir);
    PgCluster cluster;
    if (!cluster.create()) {
        std::printf("the cluster: %s\n", qPrintable(cluster.error()));
        return 1;
    }
    const QString url = cluster.url("zarvex");
    bool met = true;
    if (!args.contains("--hung-only"))
        met = compareDatabases(dir, url) && met;
    if (!args.contains("--compare-only"))
        met = hungDatabase(dir, cluster, url, slotCount > 0 ? slotCount : 8, !args.contains("--no-freeze")) &&
              met;
    return met ? 0 : 1;
}
