/*
 * Runs the exactly-once race and also serves as each taker's body. runRace fills a pool with
 * numbered values and starts `setup.processes` copies of this program as takers. Each taker loops:
 * take a value, append "VALUE RUN" to its own log with fsync, then settle the value. Meanwhile the
 * parent polls how many lines the logs hold and, at random shares of the pool, kills a taker with
 * SIGKILL or restarts PostgreSQL. Once all takers have ended or the deadline passes, compare reads
 * the pool's rows against the logs to fill the RaceOutcome that describe prints.
 */
#include "pool_race.h"

#include "app/unit_data/pool_store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <random>
#include <sstream>

namespace zarvex::test {

namespace {

constexpr const char* kPool = "race";
// The pause between retries. With kPatience this allows roughly 4500 attempts before giving up.
constexpr std::chrono::milliseconds kRetryPause{20};
constexpr std::chrono::seconds kPatience{90}; // a database away longer than this fails the taker
// The parent's polling interval, which is also the upper bound of the random delay before a fault.
constexpr int kPollMs = 30;
// The parent stops waiting after ten minutes and kills any taker still running.
constexpr int kTakerDeadlineMs = 600000;

// Appends the line and waits until it is on disk.
bool logReceived(int fd, const std::string& line) {
    // write may write only part of the line, so the loop continues from where it stopped. An error
    // or zero bytes gives false. fsync makes a logged line a promise that the value reached disk
    // before the taker settles it.
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n <= 0)
            return false;
        written += std::size_t(n);
    }
    return ::fsync(fd) == 0;
}

// Retries `attempt` while the pools are unreachable; false when they stay away.
template <typename Attempt> bool patiently(Attempt attempt) {
    // `attempt` runs at least once, since the deadline is always ahead at the start.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
        if (attempt())
            return true;
        std::this_thread::sleep_for(kRetryPause);
    }
    return false;
}

// Lines of complete "VALUE RUN" records in the units' logs; a line cut short by a kill is
// no value received.
std::vector<std::pair<std::string, std::string>> receivedValues(const QStringList& logs) {
    // Only text up to a '\n' is read, so a tail left by a kill mid-write is dropped. A line
    // without exactly two fields is skipped, and so is a log that cannot be opened.
    std::vector<std::pair<std::string, std::string>> values;
    for (const QString& path : logs) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        qsizetype start = 0;
        for (qsizetype end = text.indexOf('\n'); end >= 0; start = end + 1, end = text.indexOf('\n', start)) {
            const QList<QByteArray> fields = text.mid(start, end - start).split(' ');
            if (fields.size() == 2)
                values.emplace_back(fields[0].toStdString(), fields[1].toStdString());
        }
    }
    return values;
}

qint64 receivedCount(const QStringList& logs) {
    // Counts newline bytes, not complete records. It is only a progress measure for timing the
    // faults, and it rereads every log on each poll.
    qint64 lines = 0;
    for (const QString& path : logs) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            lines += file.readAll().count('\n');
    }
    return lines;
}

// A value's row: its state, and its run id, which is empty when the row has none.
struct DatabaseValue {
    std::string state;
    std::string runId;
};

// Compares the logs with the database's values.
void compare(PoolRig& rig, const QStringList& logs, RaceOutcome& outcome) {
    std::string error;
    std::map<std::string, DatabaseValue> values;
    PoolConnection connection(rig.target());
    if (!connection.open(error)) {
        outcome.problems.push_back("the database cannot be read: " + error);
        return;
    }
    QSqlQuery query = connection.query();
    if (!connection.run(query,
                        "SELECT value, state, COALESCE(run_id, '') FROM zarvex_pool_values WHERE pool = ?",
                        {QString(kPool)}, error)) {
        outcome.problems.push_back("the values cannot be read: " + error);
        return;
    }
    while (query.next())
        values[query.value(0).toString().toStdString()] = {query.value(1).toString().toStdString(),
                                                           query.value(2).toString().toStdString()};
    // `size` counts the pool's rows, since each value is one map key.
    outcome.size = std::int64_t(values.size());
    std::map<std::string, int> receivedTimes;
    // Each logged line counts as received. A value's second appearance adds one duplicate, and
    // later appearances add none. A value counts as not held when the database lacks it, has it
    // free, or gives it to a run other than the one that logged it.
    for (const auto& [value, runId] : receivedValues(logs)) {
        ++outcome.received;
        if (++receivedTimes[value] == 2)
            ++outcome.duplicates;
        const auto at = values.find(value);
        if (at == values.end() || at->second.state == "free" || at->second.runId != runId)
            ++outcome.receivedNotHeld;
    }
    for (const auto& [value, held] : values) {
        const bool received = receivedTimes.count(value) > 0;
        // Any state other than free or taken counts as sent. A taken value is split by whether a
        // log has it: logged means the taker died between the log and the settle, unlogged means
        // it died between the take and the log.
        if (held.state == "free")
            ++outcome.free;
        else if (held.state == "taken")
            ++(received ? outcome.takenReceived : outcome.takenUnreceived);
        else
            ++outcome.sent;
        if (held.state == "taken")
            ++outcome.taken;
        if (held.state == "sent" && !received)
            ++outcome.sentUnreceived;
    }
}

} // namespace

int poolTakerMain(const QStringList& args) {
    // The four arguments are URL, pool, index and log path. Any other count is a usage error.
    if (args.size() != 4)
        return 2;
    std::string error;
    ResultsTarget target = *readResultsTarget(args[0].toStdString(), error);
    const std::string pool = args[1].toStdString();
    const QString index = args[2];
    // O_APPEND keeps each line at the log's end, and O_CLOEXEC keeps the fd out of any child
    // process.
    const int fd = ::open(args[3].toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return 2;
    std::unique_ptr<PoolStore> store;
    if (!patiently([&] { return bool(store = PoolStore::open(target, error)); }))
        return 3;
    for (int n = 0;; ++n) {
        // One claim per value, e.g. taker 3's sixth value goes to run p3-5 on line "race" with
        // number 3.
        const UnitDataClaim claim{QString("p%1-%2").arg(index).arg(n), "race", index.toInt()};
        UnitDataTake take;
        bool empty = false;
        // The same run asks again after a lost connection, and gets the value it may have taken.
        if (!patiently([&] {
                take = store->take({pool}, claim);
                // An empty pool is this taker's normal end. Any other failure is retried with the
                // same claim.
                empty = take.failure && take.failure->code == ErrorCode::PoolEmpty;
                return !take.failure || empty;
            }))
            return 3;
        if (empty)
            return 0;
        // Logging before the settle is what lets a kill leave a value taken but never
        // sent-and-unreceived.
        if (!logReceived(fd, take.values[0].value + " " + claim.runId.toStdString() + "\n"))
            return 3;
        // Retried until settle reports no failure, so a restart between take and settle cannot
        // leave a logged value unsettled.
        if (!patiently([&] { return !store->settle(claim.runId, {pool}); }))
            return 3;
    }
}

RaceOutcome runRace(PoolRig& rig, const RaceSetup& setup) {
    RaceOutcome outcome;
    std::vector<std::string> values;
    for (int i = 1; i <= setup.size; ++i)
        values.push_back(QString("RV%1").arg(i, 6, 10, QChar('0')).toStdString());
    if (const std::string problem = rig.makePool(kPool, values); !problem.empty()) {
        outcome.problems.push_back("the pool cannot be made: " + problem);
        return outcome;
    }
    // The seed fixes the fault shares and the delays, so a failing race can be repeated.
    std::mt19937 random(setup.seed);
    QTemporaryDir logsDir;
    QStringList logs;
    std::vector<std::unique_ptr<QProcess>> takers;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < setup.processes; ++i) {
        logs << logsDir.filePath(QString("unit-%1.log").arg(i));
        auto taker = std::make_unique<QProcess>();
        // Takers' stderr goes to this process's stderr.
        taker->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        taker->start(setup.program,
                     {kTakerFlag, QString::fromStdString(rig.url()), kPool, QString::number(i), logs.back()});
        takers.push_back(std::move(taker));
    }
    // The moments of the faults, as shares of the pool received: kills of the first takers
    // (which are as any other), and the restart.
    std::uniform_real_distribution<double> share(0.1, 0.85);
    std::vector<std::pair<double, int>> faults; // share, taker (-1: the restart)
    // Kills target takers 0 to kills-1, which take like any other.
    for (int k = 0; k < setup.kills; ++k)
        faults.emplace_back(share(random), k);
    if (setup.restart && setup.backend == Backend::Postgres)
        faults.emplace_back(share(random), -1);
    // Sorting by share puts the faults in firing order. With size 10000, a share of 0.3 fires once
    // 3000 lines are logged.
    std::sort(faults.begin(), faults.end());
    std::uniform_int_distribution<int> jitterMs(0, kPollMs);
    std::size_t next = 0;
    const auto running = [&] {
        for (const auto& taker : takers)
            if (taker->state() != QProcess::NotRunning)
                return true;
        return false;
    };
    // Ends when every taker has stopped or the deadline passes.
    while (running() && clock.elapsed() < kTakerDeadlineMs) {
        for (const auto& taker : takers)
            taker->waitForFinished(0);
        // At most one fault fires per poll, and only in sorted order.
        if (next < faults.size() && receivedCount(logs) >= qint64(faults[next].first * setup.size)) {
            QThread::msleep(jitterMs(random));
            const int who = faults[next].second;
            if (who < 0) {
                QElapsedTimer restart;
                restart.start();
                outcome.restarted = PoolRig::restartPostgres();
                outcome.restartSeconds = double(restart.elapsed()) / 1000.0;
                if (!outcome.restarted)
                    outcome.problems.push_back("the server could not be restarted");
            } else if (takers[who]->state() != QProcess::NotRunning) {
                ::kill(pid_t(takers[who]->processId()), SIGKILL);
                ++outcome.killed;
            }
            ++next;
        }
        QThread::msleep(kPollMs);
    }
    outcome.seconds = double(clock.elapsed()) / 1000.0;
    // A taker still running is killed and reported. A normal exit with a non-zero code (2 usage, 3
    // database away) is reported. A taker ended by SIGKILL is a crash exit and is not reported.
    for (std::size_t i = 0; i < takers.size(); ++i) {
        QProcess& taker = *takers[i];
        if (taker.state() != QProcess::NotRunning) {
            taker.kill();
            taker.waitForFinished();
            outcome.problems.push_back("taker " + std::to_string(i) + " did not end");
        } else if (taker.exitStatus() == QProcess::NormalExit && taker.exitCode() != 0) {
            outcome.problems.push_back("taker " + std::to_string(i) + " failed with exit status " +
                                       std::to_string(taker.exitCode()));
        }
    }
    compare(rig, logs, outcome);
    return outcome;
}

// Prints the counts with the balance check shown as == or !=, then every problem, then the
// verdict.
std::string describe(const RaceOutcome& o) {
    std::ostringstream out;
    out << "values " << o.size << ": free " << o.free << ", taken " << o.taken << ", sent " << o.sent
        << " (free + taken + sent " << (o.free + o.taken + o.sent == o.size ? "==" : "!=") << " size)\n"
        << "received by units " << o.received << ", twice " << o.duplicates << "; sent but never received "
        << o.sentUnreceived << "; received but not held " << o.receivedNotHeld << "\n"
        << "left taken by killed takers: " << o.takenReceived << " received before the kill, "
        << o.takenUnreceived << " never received\n"
        << "takers killed " << o.killed << ", server restarted " << (o.restarted ? "yes" : "no");
    if (o.restarted)
        out << " (stopped and started in " << o.restartSeconds << " s)";
    out << "\n";
    for (const std::string& problem : o.problems)
        out << "problem: " << problem << "\n";
    out << "exactly once: " << (o.exactlyOnce() ? "PASS" : "FAIL") << "\n";
    return out.str();
}

} // namespace zarvex::test
