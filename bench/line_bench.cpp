// A line of stations writing their live state into one PostgreSQL database, with and without
// the line's page read meanwhile: N stations of M `sim` slots at the real pace (115200 baud,
// a 64 KiB image each), first alone, then while zarvex serve answers 10 clients that each ask
// /api/stations once a second. Printed: each slot's unit rate with the page against without it
// (min and median; goal 0.95 or more), and /api/stations' p50 and p95 as the clients saw it
// (goal: p95 under 100 ms).
//
//   line_bench [--stations N] [--slots M]     (default 20 stations of 16 slots)

#include "station/pg_cluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kImageBytes = 64 * 1024;
constexpr int kClients = 10;
// Every station is started before any is waited on, so all of them write into the one database at
// the same time.
constexpr int kPatienceMs = 30 * 60 * 1000; // a bound against hangs, never a measurement

using Rates = std::map<QString, double>; // "station/slot" -> bytes per second

// Runs the stations at once and reads each unit's rate from their summaries.
Rates runLine(const QTemporaryDir& dir, const QString& url, int stations, int slotCount,
              const QString& round) {
    std::vector<std::unique_ptr<QProcess>> running;
    for (int s = 0; s < stations; ++s) {
        QStringList args = {"station",   "load.sld",
                            "--station", QString("st-%1").arg(s),
                            "--out",     dir.filePath(round + QString("-%1").arg(s)),
                            "--results", url};
        for (int slot = 0; slot < slotCount; ++slot)
            args << "--slot" << QString("s%1=sim:realtime").arg(slot);
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(dir.path());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(ZARVEX_PATH, args);
        running.push_back(std::move(process));
    }
    Rates rates;
    for (int s = 0; s < stations; ++s) {
        // Waiting in station order costs nothing extra: the stations run together, so the total
        // wait is about that of the slowest station.
        running[s]->waitForFinished(kPatienceMs);
        // Each station writes its summary into its own folder under the round's name, so the
        // "alone" and "watched" rounds never read each other's files.
        QFile summary(dir.filePath(round + QString("-%1/summary.json").arg(s)));
        summary.open(QIODevice::ReadOnly);
        for (const QJsonValue& unit :
             QJsonDocument::fromJson(summary.readAll()).object()["units"].toArray()) {
            const QJsonObject u = unit.toObject();
            const double seconds = u["duration_s"].toDouble();
            // Only units that ended "ok" with a positive duration get a rate, so a zero duration
            // never divides; e.g. 65536 bytes in 6.0 s gives about 10923 bytes per second.
            if (u["result"].toString() == "ok" && seconds > 0)
                rates[QString("st-%1/%2").arg(s).arg(u["slot"].toString())] = kImageBytes / seconds;
        }
    }
    return rates;
}

// Takes a copy, sorts it and picks index floor(size × share), clamped to the last element; e.g.
// with 10 values, share 0.5 picks index 5 and share 0.95 picks index 9. An empty input gives 0.
double at(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(double(values.size()) * share))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int stations = 20;
    int slotCount = 16;
    // Arguments are read in pairs; a trailing flag with no value is ignored, and a non-numeric
    // value becomes 0 through atoi.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--stations")
            stations = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--slots")
            slotCount = std::atoi(argv[i + 1]);
    }
    zarvex::test::PgCluster cluster;
    // An empty PostgreSQL bin folder skips create(), and the error text is printed either way.
    if (zarvex::test::PgCluster::binFolder().isEmpty() || !cluster.create()) {
        std::fprintf(stderr, "line_bench: PostgreSQL: %s\n", cluster.error().toUtf8().constData());
        return 1;
    }
    const QString url = cluster.url("zarvex");
    QTemporaryDir dir;
    QFile image(dir.filePath("fw.bin"));
    image.open(QIODevice::WriteOnly);
    // The image has exactly kImageBytes bytes, which is the byte count runLine divides by each
    // unit's duration.
    image.write(QByteArray(kImageBytes, '\x5a'));
    image.close();
    QFile script(dir.filePath("load.sld"));
    script.open(QIODevice::WriteOnly);
    script.write("_LF fw.bin\n_LA 8000\n_LD\n");
    script.close();
    // The schema is migrated once, before any station or the server uses the database.
    QProcess::execute(ZARVEX_PATH, {"results", "migrate", "--results", url});
    std::printf("line_bench: %d stations of %d sim slots at the real pace, %d KiB each\n", stations,
                slotCount, kImageBytes / 1024);

    // This round runs before serve is started, so it measures the stations with no page being
    // read.
    const Rates alone = runLine(dir, url, stations, slotCount, "alone");

    QProcess serve;
    serve.setReadChannel(QProcess::StandardError);
    // Port 0 lets the system pick a free port; the server's stderr is read below to learn which
    // port it chose.
    serve.start(ZARVEX_PATH, {"serve", "--results", url, "--listen", "127.0.0.1:0"});
    int port = 0;
    QString said;
    // The text is accumulated because the URL may arrive split across reads. The loop gives up
    // with port 0 after 10 s without new output.
    while (port == 0 && serve.waitForReadyRead(10000)) {
        said += QString::fromUtf8(serve.readAllStandardError());
        const auto found = QRegularExpression(R"(http://127\.0\.0\.1:(\d+)/)").match(said);
        port = found.hasMatch() ? found.captured(1).toInt() : 0;
    }
    std::atomic<bool> polling{true};
    std::mutex lock;
    std::vector<double> answerMs;
    int failures = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&] {
            // Each thread has its own client; only the timing list and the failure count are
            // shared, and both are guarded by the lock.
            httplib::Client client("127.0.0.1", port);
            while (polling) {
                QElapsedTimer timer;
                timer.start();
                const auto answer = client.Get("/api/stations");
                const double ms = double(timer.nsecsElapsed()) / 1e6;
                {
                    const std::lock_guard guard(lock);
                    if (answer && answer->status == 200)
                        answerMs.push_back(ms);
                    else
                        ++failures;
                }
                // Sleeping for the rest of the second keeps each client at about one request a
                // second; an answer slower than 1 s means no pause at all.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, 1000 - int(ms))));
            }
        });
    const Rates watched = runLine(dir, url, stations, slotCount, "watched");
    // The clients stop only after the watched round, and each finishes its current request before
    // join returns.
    polling = false;
    for (std::thread& client : clients)
        client.join();
    serve.terminate();
    serve.waitForFinished(10000);

    std::vector<double> ratios;
    // Only slots that were ok in both rounds give a ratio; e.g. 9800 / 10000 bytes per second
    // gives 0.98.
    for (const auto& [slot, rate] : watched)
        if (alone.count(slot))
            ratios.push_back(rate / alone.at(slot));
    std::printf("units ok: %zu alone, %zu with the page\n", alone.size(), watched.size());
    std::printf("unit rate with the page / without: min %.3f, median %.3f (goal >= 0.95)\n", at(ratios, 0),
                at(ratios, 0.5));
    std::printf(
        "/api/stations seen by %d clients: %zu answers, %d failed, p50 %.1f ms, p95 %.1f ms (p95 / 100 ms "
        "goal: %.2f)\n",
        kClients, answerMs.size(), failures, at(answerMs, 0.5), at(answerMs, 0.95), at(answerMs, 0.95) / 100);
    return 0;
}
