// `zarvex station` at scale: 16 slots against 16 zarvex-units on pseudo-terminals at an
// emulated 115200 baud, and 64 slots at an emulated 921600 baud (--waits prompt, and fixed
// beside it), 1 MiB each, all at once.
// Printed: each unit's rate as the unit measured it against the line rate (min and median;
// goal 0.97 or more), whether every image arrived intact, and the CPU the station used
// (itself and its runs) in all, per unit and per MiB, beside the wall time. Then 64 `sim`
// slots (the unit model in process), in virtual time and at the real pace: the station's
// wall time against that of one such run alone.
//
// `--pty-only` runs the pseudo-terminal cases alone, `--fast-only` the 64 slots at 921600
// alone, `--sim-only` the simulated ones.

#include "support/unit_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using zarvex::test::UnitProcess;

namespace {

constexpr int kSimSlots = 64;
constexpr int kBaud = 115200;
constexpr int kImageBytes = 1024 * 1024;
constexpr int kSmallImageBytes = 16 * 1024; // for the simulated unit at the real pace
constexpr int kPatienceMs = 30 * 60 * 1000; // a bound against hangs, never a measurement

double cpuSecondsOfChildren() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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
    QFile small(dir.filePath("small.bin"));
    small.open(QIODevice::WriteOnly);
    small.write(image.left(kSmallImageBytes));
    QFile smallScript(dir.filePath("small.sld"));
    smallScript.open(QIODevice::WriteOnly);
    smallScript.write("_LF small.bin\n_LA 8000\n_LV 1.0\n_LD\n");
}

// The CPU seconds a running process has used itself (not its children), from /proc.
double ownCpuSeconds(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // After the command's name in parentheses: fields 3 on; utime and stime are 14 and 15.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// Runs the station; its exit status, or -1. `ownS`: the station process alone, as last seen.
int runStation(const QTemporaryDir& dir, const QString& out, const QStringList& slotArgs, double& wallS,
               double& cpuS, double& ownS, const QString& script = "load.sld", int baud = kBaud,
               const QString& waits = "fixed") {
    QProcess station;
    station.setWorkingDirectory(dir.path());
    // The station's screen goes to a file, shown when the station fails.
    const QString screen = dir.filePath(out + "-screen.txt");
    station.setStandardErrorFile(screen);
    const double cpuBefore = cpuSecondsOfChildren();
    QElapsedTimer wall;
    wall.start();
    station.start(ZARVEX_PATH, QStringList{"station", script, "-b", QString::number(baud), "--out", out,
                                           "--waits", waits} +
                                   slotArgs);
    while (station.state() != QProcess::NotRunning && wall.elapsed() < kPatienceMs) {
        const double own = ownCpuSeconds(station.processId());
        ownS = own >= 0 ? own : ownS;
        station.waitForFinished(50);
    }
    wallS = double(wall.elapsed()) / 1000.0;
    cpuS = cpuSecondsOfChildren() - cpuBefore; // the station and the runs it waited for
    const int status = station.state() != QProcess::NotRunning        ? -1
                       : station.exitStatus() == QProcess::NormalExit ? station.exitCode()
                                                                      : -1;
    if (status != 0) {
        QFile said(screen);
        said.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "the station's screen:\n%s\n", said.readAll().right(4000).constData());
    }
    return status;
}

struct SimRun {
    double wallS = -1; // -1: the run failed
    double cpuS = 0;
};

// One `zarvex run` of `script` against the simulated unit on `port`.
SimRun singleSimRun(const QTemporaryDir& dir, const QString& script, const QString& port) {
    QProcess run;
    run.setWorkingDirectory(dir.path());
    const double cpuBefore = cpuSecondsOfChildren();
    QElapsedTimer wall;
    wall.start();
    run.start(ZARVEX_PATH, QStringList{"run", script, "--port", port, "-b", QString::number(kBaud), "-q",
                                       "--progress", "none"});
    if (!run.waitForFinished(kPatienceMs) || run.exitCode() != 0)
        return {};
    return {double(wall.elapsed()) / 1000.0, cpuSecondsOfChildren() - cpuBefore};
}

// 64 slots on `port` against one run alone. With the unit model in virtual time a run is
// mostly process start-up, so the cores bound the station: its floor is the CPU of the
// runs spread over them. At the real pace the runs wait on the line and overlap.
bool benchSimSlots(const QTemporaryDir& dir, const char* what, const QString& script, const QString& port) {
    const SimRun single = singleSimRun(dir, script, port);
    QStringList slotArgs;
    for (int i = 0; i < kSimSlots; ++i)
        slotArgs << "--slot" << QString("m%1=%2").arg(i + 1, 2, 10, QChar('0')).arg(port);
    double wallS = 0;
    double cpuS = 0;
    double ownS = 0;
    const int status = runStation(dir, "out-" + port.section(',', -1), slotArgs, wallS, cpuS, ownS, script);
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("%d sim slots, %s: exit %d, %.2f s wall; one run alone %.2f s wall, %.3f s CPU; "
                "ratio %.2f\n",
                kSimSlots, what, status, wallS, single.wallS, single.cpuS,
                single.wallS > 0 ? wallS / single.wallS : 0.0);
    std::printf("  CPU %.3f s per unit (the station itself %.3f s per unit); the %ld cores' floor, "
                "64 runs' CPU / cores: %.2f s\n",
                cpuS / kSimSlots, ownS / kSimSlots, cores, cpuS / double(cores));
    return status == 0 && single.wallS > 0;
}

int benchBothSimSlots(const QTemporaryDir& dir) {
    const bool virtualOk = benchSimSlots(dir, "virtual time, 1 MiB", "load.sld", "sim:loader-mode");
    const bool realOk = benchSimSlots(dir, "real pace, 16 KiB", "small.sld", "sim:loader-mode,realtime");
    return virtualOk && realOk ? 0 : 1;
}

// `unitCount` units on pseudo-terminals at `baud`, all at once; true when every image arrived intact.
bool benchPtySlots(const QTemporaryDir& dir, int unitCount, int baud, const QString& waits = "fixed") {
    std::vector<std::unique_ptr<UnitProcess>> units;
    QStringList slotArgs;
    for (int i = 0; i < unitCount; ++i) {
        units.push_back(std::make_unique<UnitProcess>(
            QStringList{"--pty", "--loader-mode", "--baud", QString::number(baud), "--timeout", "1800"}));
        if (!units.back()->started()) {
            std::fprintf(stderr, "zarvex-unit did not start\n");
            return false;
        }
        slotArgs << "--slot"
                 << QString("s%1=%2").arg(i + 1, 2, 10, QChar('0')).arg(units.back()->where().c_str());
    }
    double wallS = 0;
    double cpuS = 0;
    double ownS = 0;
    const int status = runStation(dir, QString("out-%1x%2-%3").arg(unitCount).arg(baud).arg(waits), slotArgs,
                                  wallS, cpuS, ownS, "load.sld", baud, waits);
    std::vector<double> ratios;
    int intact = 0;
    for (const auto& unit : units) {
        const auto images = unit->events("image");
        if (images.empty())
            continue;
        ratios.push_back(images[0].value("bytes_per_second").toDouble() / (baud / 10.0));
        intact += images[0].value("verdict").toString() == "ok" ? 1 : 0;
    }
    std::sort(ratios.begin(), ratios.end());
    const double mib = double(kImageBytes) * unitCount / (1024.0 * 1024.0);
    std::printf("station of %d slots, %d baud, %d bytes each, --waits %s: exit %d, %d of %d images intact\n",
                unitCount, baud, kImageBytes, qPrintable(waits), status, intact, unitCount);
    if (!ratios.empty())
        std::printf("  unit rate / line rate (%d B/s): min %.3f, median %.3f (goal >= 0.97)\n", baud / 10,
                    ratios.front(), ratios[ratios.size() / 2]);
    std::printf(
        "  station CPU (itself and its runs): %.2f s in %.1f s wall, %.3f s per unit, %.3f s per MiB, "
        "%.1f %% of one core per unit\n",
        cpuS, wallS, cpuS / unitCount, cpuS / mib, 100.0 * cpuS / unitCount / wallS);
    std::printf("  of that the station process itself: %.2f s, %.3f s per unit\n", ownS, ownS / unitCount);
    return status == 0 && intact == unitCount;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    writeFiles(dir);
    if (app.arguments().contains("--sim-only"))
        return benchBothSimSlots(dir);
    // At 921600 the waiting on the unit is what keeps the cores free; the fixed waits (the
    // classic, every drain polled each millisecond) are printed beside it.
    const auto fast = [&] {
        const bool prompt = benchPtySlots(dir, 64, 921600, "prompt");
        const bool fixed = benchPtySlots(dir, 64, 921600, "fixed");
        return prompt && fixed;
    };
    if (app.arguments().contains("--fast-only"))
        return fast() ? 0 : 1;
    const bool slowOk = benchPtySlots(dir, 16, kBaud);
    const bool fastOk = fast();
    if (app.arguments().contains("--pty-only"))
        return slowOk && fastOk ? 0 : 1;
    return benchBothSimSlots(dir) == 0 && slowOk && fastOk ? 0 : 1;
}
